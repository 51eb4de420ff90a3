#pragma once

#include "image/VlRect.h"

#include <cstddef>

namespace halvo
{

// Rows of samples addressed in image coordinates: the part of a plane, mask or view that a pixel kernel
// walks. The kernels of the depth map and the vignette take these, so that they stay free of image
// ownership and of the task machinery; the stages make them from their views. Never owns the samples.
template <typename T>
struct SampleRows
{
    // The sample of pixel (rect.left, rect.top).
    T* origin = nullptr;
    // Samples from one pixel to the next, and from one row to the next.
    std::ptrdiff_t pixelStep = 1;
    std::ptrdiff_t rowStep = 0;
    VlRect rect;

    // The first sample of row y (which must lie in rect).
    T* Row(int y) const { return origin + std::ptrdiff_t(y - rect.top) * rowStep; }
    T* At(int x, int y) const { return Row(y) + std::ptrdiff_t(x - rect.left) * pixelStep; }
    bool Contains(int x, int y) const
    {
        return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
    }
    // The same samples restricted to area, which must lie inside rect (or be empty).
    SampleRows Sub(const VlRect& area) const
    {
        if (area.IsEmpty())
        {
            return SampleRows{nullptr, pixelStep, rowStep, VlRect()};
        }
        return SampleRows{At(area.left, area.top), pixelStep, rowStep, area};
    }
};

} // namespace halvo
