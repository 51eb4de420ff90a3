/*
 * Builds the kernel once, from the first successful call's arguments, and returns copies; later
 * calls' arguments are ignored.
 */
#include "blur/SharedBlurKernel.h"

#include "blur/BuildBlurKernel.h"
#include "blur/KernelShapeFactory.h"

BlurKernel SharedBlurKernel::Get(const ParameterMap& parameters, float blurRadius,
                                 const SingleChannelImage<float>& focusPlane)
{
    std::call_once(built, [&] { BuildBlurKernel(parameters, blurRadius, focusPlane, kernel); });
    BlurKernel copy = kernel;
    // A kernel without a shape is copied as is.
    if (kernel.shape)
    {
        copy.shape = CloneKernelShape(*kernel.shape);
    }
    return copy;
}
