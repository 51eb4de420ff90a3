#pragma once

#include "image/ParameterMap.h"
#include "image/SingleChannelImage.h"

class BlurKernel;

// Fills kernel for one blur task: the aperture shape named by "Aperture Shape" (the circle when missing)
// at blurRadius with the map's rotation, curvature, creamy and zoom, then the focus levels of the whole
// focus plane, so that every tile of a render blurs with the same levels. Zoom raises the level density,
// since its stretched kernels change faster with the radius.
void BuildBlurKernel(const ParameterMap& parameters, float blurRadius,
                     const SingleChannelImage<float>& focusPlane, BlurKernel& kernel);
