#pragma once

#include "blur/BlurKernel.h"
#include "image/ParameterMap.h"
#include "image/SingleChannelImage.h"

#include <mutex>

// The kernel that every task of one blur stage run builds alike (the shape of the parameters and the focus
// levels of the whole focus plane), built by the first task that asks and copied by the others: the levels'
// histogram of the whole plane costs each task as much as it costs one. Thread-safe.
class SharedBlurKernel
{
public:
    // A copy of the kernel with a shape of its own, since rasterising prepares the shape. Raises what
    // building raises (std::bad_alloc); a later call then builds again.
    BlurKernel Get(const ParameterMap& parameters, float blurRadius,
                   const SingleChannelImage<float>& focusPlane);

private:
    std::once_flag built;
    BlurKernel kernel;
};
