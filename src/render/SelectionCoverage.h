#pragma once

#include "render/SampleRows.h"

#include <algorithm>
#include <type_traits>

namespace halvo
{

// 0..1 for every input; NaN (a float mask can hold anything) counts as 0, not selected.
inline float ClampUnit(float value)
{
    return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
}

// Full scale of a selection-mask sample: 255, 32768 or 1.
template <typename T>
inline constexpr float kMaskFullScale = 1.0f;
template <>
inline constexpr float kMaskFullScale<unsigned char> = 255.0f;
template <>
inline constexpr float kMaskFullScale<unsigned short> = 32768.0f;

// Writes map(mask sample) into every sample of target that the mask covers, and outside into the rest.
// mask may be null: then nothing is covered.
template <typename T, typename Map>
void MapMaskIntoPlane(const SampleRows<const T>* mask, const SampleRows<float>& target, float outside,
                      Map map)
{
    if (target.rect.IsEmpty())
    {
        return;
    }
    const VlRect overlap = mask != nullptr ? target.rect.Intersection(mask->rect) : VlRect();
    for (int y = target.rect.top; y < target.rect.bottom; ++y)
    {
        float* out = target.Row(y);
        int x = target.rect.left;
        if (!overlap.IsEmpty() && y >= overlap.top && y < overlap.bottom)
        {
            for (; x < overlap.left; ++x, out += target.pixelStep)
            {
                *out = outside;
            }
            const T* m = mask->At(overlap.left, y);
            for (; x < overlap.right; ++x, out += target.pixelStep, m += mask->pixelStep)
            {
                *out = map(*m);
            }
        }
        for (; x < target.rect.right; ++x, out += target.pixelStep)
        {
            *out = outside;
        }
    }
}

// The focus value the selection gives each pixel of target: the mask coverage with its edge sharpened by
// edge (0 keeps the coverage, 1 makes a hard threshold at one half), inverted when asked. Pixels outside
// the mask, or all of them without a mask, are not selected.
template <typename T>
void WriteSelectionFocus(const SampleRows<const T>* mask, const SampleRows<float>& target, float edge,
                         bool inverted)
{
    const float h = 0.5f * edge;
    const float g = 1.0f / std::max(0.0001f, 1.0f - 2.0f * h);
    const auto focus = [=](T sample)
    {
        // Dividing, not multiplying by the reciprocal: 8-bit masks land exactly on k / 255.
        float m;
        if constexpr (std::is_same_v<T, float>)
        {
            m = sample;
        }
        else if constexpr (std::is_same_v<T, unsigned char>)
        {
            m = float(sample) / 255.0f;
        }
        else
        {
            m = float(sample) * (1.0f / 32768.0f);
        }
        const float s = ClampUnit(m * g - h * g);
        return inverted ? 1.0f - s : s;
    };
    MapMaskIntoPlane<T>(mask, target, inverted ? 1.0f : 0.0f, focus);
}

// The weight a selection gives the region vignette (1 where the image stays untouched), with the edge
// sharpened as above but in the vignette's own order of operations.
template <typename T>
void WriteSelectionWeight(const SampleRows<const T>* mask, const SampleRows<float>& target, float edge,
                          bool inverted)
{
    const float scale = 1.0f / kMaskFullScale<T>;
    const float h = edge * 0.5f;
    const float s = 1.0f / std::max(1.0f - h - h, 0.0001f);
    const float offset = 0.0f - h * s;
    const auto weight = [=](T sample)
    {
        const float v = ClampUnit(float(sample) * scale * s + offset);
        return inverted ? 1.0f - v : v;
    };
    MapMaskIntoPlane<T>(mask, target, inverted ? 1.0f : 0.0f, weight);
}

} // namespace halvo
