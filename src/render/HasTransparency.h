#pragma once

#include "image/Image.h"

#include <type_traits>

namespace halvo
{

// Full opacity of a sample type: 255, 32768 or 1.
template <typename T>
constexpr T FullScale()
{
    if constexpr (std::is_same_v<T, unsigned char>)
    {
        return 255;
    }
    else if constexpr (std::is_same_v<T, unsigned short>)
    {
        return 32768;
    }
    else
    {
        return T(1);
    }
}

} // namespace halvo

// True when the image has alpha and some alpha sample is below full opacity; stops at the first one.
template <typename T>
bool HasTransparency(const Image<T>& image)
{
    if (!image.format.hasAlpha)
    {
        return false;
    }
    const VlRect& rect = image.Rect();
    const int alpha = image.format.AlphaIndex();
    const T opaque = halvo::FullScale<T>();
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        const T* sample = image.PixelAddress(rect.left, y) + alpha;
        for (int x = rect.left; x < rect.right; ++x, sample += image.pixelStep)
        {
            if (*sample < opaque)
            {
                return true;
            }
        }
    }
    return false;
}
