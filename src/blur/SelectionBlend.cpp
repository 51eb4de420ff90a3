#include "blur/SelectionBlend.h"

#include "image/ImageOperations.h"

#include <algorithm>
#include <cstring>

namespace
{
float Smoothstep(float t)
{
    return t * t * (3.0f - t - t);
}
} // namespace

void BuildWeightMask(const SingleChannelImage<float>& focusPlane, float a, float b, float s,
                     SingleChannelImage<float>& out)
{
    FillPlane(out, 0.0f, out.Rect());
    const VlRect area = focusPlane.Rect().Intersection(out.Rect());
    if (area.IsEmpty())
    {
        return;
    }
    const float o = std::max(s, 1e-7f);
    const int width = area.right - area.left;
    for (int y = area.top; y < area.bottom; ++y)
    {
        const float* focus = focusPlane.SampleAddress(area.left, y);
        float* weight = out.SampleAddress(area.left, y);
        for (int i = 0; i < width; ++i)
        {
            const float v = focus[i];
            const float rise = v < a - o ? 0.0f : v > a ? 1.0f : Smoothstep((v - a + o) / o);
            const float fall = v < b ? 0.0f : v > b + o ? 1.0f : Smoothstep((v - b) / o);
            weight[i] = rise - fall;
        }
    }
}

void MirrorPlaneOutsideRect(SingleChannelImage<float>& plane, const VlRect& rect)
{
    const VlRect outer = plane.Rect();
    const VlRect inner = outer.Intersection(rect);
    if (inner.IsEmpty())
    {
        return;
    }
    const int innerWidth = inner.right - inner.left;
    const int innerHeight = inner.bottom - inner.top;
    const int leftCount = std::min(inner.left - outer.left, innerWidth);
    const int rightCount = std::min(outer.right - inner.right, innerWidth);
    for (int y = inner.top; y < inner.bottom; ++y)
    {
        // Indexed from the inner part's left edge.
        float* row = plane.SampleAddress(inner.left, y);
        for (int j = 0; j < leftCount; ++j)
        {
            row[-1 - j] = row[j];
        }
        for (int k = 0; k < rightCount; ++k)
        {
            row[innerWidth + k] = row[innerWidth - 1 - k];
        }
    }
    const std::size_t rowBytes = std::size_t(outer.right - outer.left) * sizeof(float);
    const int aboveCount = std::min(inner.top - outer.top, innerHeight);
    const int belowCount = std::min(outer.bottom - inner.bottom, innerHeight);
    for (int j = 0; j < aboveCount; ++j)
    {
        std::memcpy(plane.SampleAddress(outer.left, inner.top - 1 - j),
                    plane.SampleAddress(outer.left, inner.top + j), rowBytes);
    }
    for (int k = 0; k < belowCount; ++k)
    {
        std::memcpy(plane.SampleAddress(outer.left, inner.bottom + k),
                    plane.SampleAddress(outer.left, inner.bottom - 1 - k), rowBytes);
    }
}

void MultiplyPlanes(const SingleChannelImage<float>& a, const SingleChannelImage<float>& b,
                    SingleChannelImage<float>& out)
{
    const VlRect area = out.Rect();
    if (area.IsEmpty())
    {
        return;
    }
    const int width = area.right - area.left;
    for (int y = area.top; y < area.bottom; ++y)
    {
        const float* pa = a.SampleAddress(area.left, y);
        const float* pb = b.SampleAddress(area.left, y);
        float* po = out.SampleAddress(area.left, y);
        for (int i = 0; i < width; ++i)
        {
            po[i] = pa[i] * pb[i];
        }
    }
}

void DividePlanes(const SingleChannelImage<float>& numerator, const SingleChannelImage<float>& denominator,
                  SingleChannelImage<float>& out)
{
    const VlRect area = out.Rect();
    if (area.IsEmpty())
    {
        return;
    }
    const int width = area.right - area.left;
    for (int y = area.top; y < area.bottom; ++y)
    {
        const float* pn = numerator.SampleAddress(area.left, y);
        const float* pd = denominator.SampleAddress(area.left, y);
        float* po = out.SampleAddress(area.left, y);
        for (int i = 0; i < width; ++i)
        {
            po[i] = pd[i] > 1e-7f ? pn[i] / pd[i] : 0.0f;
        }
    }
}

void CompositeSharpAndBlurred(const std::vector<std::shared_ptr<SingleChannelImage<float>>>& sharpPlanes,
                              const std::vector<std::shared_ptr<SingleChannelImage<float>>>& blurredPlanes,
                              const SingleChannelImage<float>& weightPlane)
{
    if (blurredPlanes.empty())
    {
        return;
    }
    const VlRect area = blurredPlanes[0]->Rect();
    if (area.IsEmpty())
    {
        return;
    }
    const std::size_t count = std::min(sharpPlanes.size(), blurredPlanes.size());
    const int width = area.right - area.left;
    for (int y = area.top; y < area.bottom; ++y)
    {
        const float* weight = weightPlane.SampleAddress(area.left, y);
        for (std::size_t k = 0; k < count; ++k)
        {
            const float* sharp = sharpPlanes[k]->SampleAddress(area.left, y);
            float* blurred = blurredPlanes[k]->SampleAddress(area.left, y);
            for (int i = 0; i < width; ++i)
            {
                blurred[i] = (blurred[i] - sharp[i]) * weight[i] + sharp[i];
            }
        }
    }
}
