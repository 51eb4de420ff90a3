#pragma once

#include "blur/LinearLight.h"
#include "image/SingleChannelImage.h"

#include <algorithm>

// Fills the plane over its rectangle with the selection coverage of mask: the mask sample scaled to 0..1,
// with its contrast raised by edge (0: unchanged; towards 1: a hard threshold at one half), clamped to
// 0..1; positions outside the mask's rectangle count as unselected. inverted stores 1 − coverage.
template <typename T>
void WriteMaskPlane(SingleChannelImage<float>& plane, const SingleChannelImage<T>& mask, float edge,
                    bool inverted)
{
    const VlRect area = plane.Rect();
    if (area.IsEmpty())
    {
        return;
    }
    const float half = edge * 0.5f;
    const float scale = 1.0f / std::max(1e-4f, 1.0f - half - half);
    const float offset = 0.0f - half * scale;
    const VlRect inside = area.Intersection(mask.Rect());
    const float outside = inverted ? 1.0f : 0.0f;
    for (int y = area.top; y < area.bottom; ++y)
    {
        float* out = plane.SampleAddress(area.left, y);
        const bool rowInside = y >= inside.top && y < inside.bottom;
        for (int x = area.left; x < area.right; ++x, ++out)
        {
            if (!rowInside || x < inside.left || x >= inside.right)
            {
                *out = outside;
                continue;
            }
            const float m = float(*mask.SampleAddress(x, y));
            const float v = std::clamp(m * SampleScale<T>() * scale + offset, 0.0f, 1.0f);
            *out = inverted ? 1.0f - v : v;
        }
    }
}
