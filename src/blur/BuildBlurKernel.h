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

// The side of the cells the layered blur convolves in for these parameters at blurRadius (the shape alone
// decides it, not the focus levels), so that a stage can cut its tiles along them.
int BlurCellSide(const ParameterMap& parameters, float blurRadius);
