#pragma once

#include "blur/LinearLight.h"
#include "image/Image.h"
#include "image/SingleChannelImage.h"

#include <QPoint>

#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

// Fills the planes over the first plane's rectangle with the source in linear light, premultiplied:
// colour plane i = (sample_i · scale)^gamma · a for i < colourCount, and, when hasAlpha, the last plane
// (index planeCount − 1) = a = (alpha · scale)^gamma; without hasAlpha a is 1 and the source's alpha, if
// any, is ignored. Positions outside the source read the source mirrored about its edges (VlRect::
// MirrorPoint), so a kernel margin beyond the image sees a reflection of it. Nothing is clamped. Every plane
// must cover the first plane's rectangle; the source must not be empty.
template <typename T>
void ReadSourcePlanes(const Image<T>& source, float gamma, int colourCount, int planeCount, bool hasAlpha,
                      const std::vector<std::shared_ptr<SingleChannelImage<float>>>& planes)
{
    if (planes.empty() || source.Rect().IsEmpty())
    {
        return;
    }
    const VlRect area = planes[0]->Rect();
    if (area.IsEmpty())
    {
        return;
    }
    const VlRect& from = source.Rect();
    const ImageFormat& format = source.format;
    const int colourOffset = format.hasAlpha && !format.alphaLast ? 1 : 0;
    const int alphaIndex = format.alphaLast ? format.colorChannels : 0;
    const int alphaPlane = planeCount - 1;

    // The reflection is separable, so one column map serves every row.
    const int width = area.right - area.left;
    std::vector<std::ptrdiff_t> columnOffset(std::size_t(width), 0);
    for (int i = 0; i < width; ++i)
    {
        const int x = from.MirrorPoint(QPoint(area.left + i, from.top)).x();
        columnOffset[std::size_t(i)] = std::ptrdiff_t(x - from.left) * source.pixelStep;
    }
    std::vector<float*> rows(planes.size(), nullptr);

    auto readRows = [&](auto linear)
    {
        for (int y = area.top; y < area.bottom; ++y)
        {
            const int sy = from.MirrorPoint(QPoint(from.left, y)).y();
            const T* sourceRow = source.PixelAddress(from.left, sy);
            for (std::size_t k = 0; k < planes.size(); ++k)
            {
                rows[k] = planes[k]->SampleAddress(area.left, y);
            }
            for (int i = 0; i < width; ++i)
            {
                const T* pixel = sourceRow + columnOffset[std::size_t(i)];
                const float a = hasAlpha ? linear(pixel[alphaIndex]) : 1.0f;
                if (hasAlpha)
                {
                    rows[std::size_t(alphaPlane)][i] = a;
                }
                for (int c = 0; c < colourCount; ++c)
                {
                    rows[std::size_t(c)][i] = linear(pixel[colourOffset + c]) * a;
                }
            }
        }
    };

    if constexpr (std::is_integral_v<T>)
    {
        const halvo::LinearLightTable<T> table(gamma);
        readRows([&table](T sample) { return table[sample]; });
    }
    else
    {
        readRows([gamma](T sample) { return std::pow(float(sample) * SampleScale<T>(), gamma); });
    }
}
