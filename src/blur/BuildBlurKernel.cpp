/*
 * Prepares the kernel for a blur in two steps that share one object: the shape is created from the
 * parameters and radius, then the focus levels are set on it. The cell-side query repeats the
 * first step alone, so it sees the same shape a real blur would use.
 */
#include "blur/BuildBlurKernel.h"

#include "blur/BlurKernel.h"
#include "blur/BlurParameters.h"
#include "blur/KernelShapeFactory.h"
#include "blur/LensBlurPlanes.h"

#include <cmath>

void BuildBlurKernel(const ParameterMap& parameters, float blurRadius,
                     const SingleChannelImage<float>& focusPlane, BlurKernel& kernel)
{
    CreateKernelShape(ReadStringParameter(parameters, halvo::kApertureShapeKey), parameters, blurRadius,
                      kernel);
    const float amount = float(halvo::ReadIntParameter(parameters, halvo::kAmountRange));
    const float zoom = float(halvo::ReadIntParameter(parameters, halvo::kZoomRange));
    // The product is what zoom adds; with amount at 0 it vanishes for a finite aspect, leaving a
    // density of 1.
    const float density = amount * 0.0001f * zoom * std::sqrt(ZoomAspect(zoom)) + 1.0f;
    kernel.SetLevelsFromPlane(focusPlane, density);
}

int BlurCellSide(const ParameterMap& parameters, float blurRadius)
{
    BlurKernel kernel;
    CreateKernelShape(ReadStringParameter(parameters, halvo::kApertureShapeKey), parameters, blurRadius,
                      kernel);
    return LayeredBlurCellSide(kernel);
}
