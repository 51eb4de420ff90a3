#pragma once

#include "image/Image.h"
#include "render/SampleRows.h"

namespace halvo
{

// The rows of an image or view for the pixel kernels.
template <typename T>
SampleRows<T> RowsOf(const Image<T>& image)
{
    return SampleRows<T>{image.Samples(), image.pixelStep, image.rowStep, image.Rect()};
}

template <typename T>
SampleRows<const T> ConstRowsOf(const Image<T>& image)
{
    return SampleRows<const T>{image.Samples(), image.pixelStep, image.rowStep, image.Rect()};
}

} // namespace halvo
