/*
 * Mixes sharp and blurred float planes by weights taken from a focus or mask plane. The lens blur
 * turns focus into weights, reflects them into the margin, multiplies the sources by them, blurs
 * colours and weights together and divides one by the other, so weighting has to come before the
 * blur and division after it. A separate routine mixes each plane with its own Gaussian blur along
 * the mask's middle level, in gamma-encoded space. Weighting and compositing write into the
 * caller's planes, and nothing is kept between calls.
 */
#include "blur/SelectionBlend.h"

#include "blur/BlurKernel.h"
#include "blur/LensBlurPlanes.h"
#include "blur/LensBlurSingleKernel.h"
#include "blur/RecursiveGaussianBlur.h"
#include "image/ImageOperations.h"
#include "image/ProgressUpdateSink.h"
#include "render/AbortTester.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Expects t within 0..1, which the callers ensure by testing both ends first; beyond that the
// cubic turns back instead of staying at 0 or 1. Smoothstep(0.25) is 0.0625 · 2.5 = 0.15625.
float Smoothstep(float t)
{
    return t * t * (3.0f - t - t);
}
} // namespace

void BuildWeightMask(const SingleChannelImage<float>& focusPlane, float a, float b, float s,
                     SingleChannelImage<float>& out)
{
    // The loop below visits only the overlap with the focus plane, so the rest of out has to be
    // zeroed here.
    FillPlane(out, 0.0f, out.Rect());
    const VlRect area = focusPlane.Rect().Intersection(out.Rect());
    if (area.IsEmpty())
    {
        return;
    }
    // Keeps the divisions by o finite when s is 0 or negative; the ramp then shrinks to
    // practically a step.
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
            // With a <= b, fall leaves 0 only where rise is already 1, so the difference stays
            // within 0..1. For a = 0, b = 0.9, s = 0.1, focus 0.95 gives rise 1 and fall
            // Smoothstep(0.5) = 0.5, hence weight 0.5.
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
    // Capped at the inner size so that the reflection reads inner samples only: an inner part 3
    // wide beside a margin of 5 fills just the nearest 3 columns.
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
    // Rows are copied at full outer width once the side margins are filled, which is what gives
    // the corners their reflected values.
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

namespace
{

// Walks out's rectangle row by row, writing op(a, b) of the samples at the same place; out may be a or b.
// The operation is a template argument, so it is inlined into the loop.
template <typename Op>
void CombinePlanes(const SingleChannelImage<float>& a, const SingleChannelImage<float>& b,
                   SingleChannelImage<float>& out, Op op)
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
            po[i] = op(pa[i], pb[i]);
        }
    }
}

} // namespace

void MultiplyPlanes(const SingleChannelImage<float>& a, const SingleChannelImage<float>& b,
                    SingleChannelImage<float>& out)
{
    CombinePlanes(a, b, out, [](float x, float y) { return x * y; });
}

void DividePlanes(const SingleChannelImage<float>& numerator, const SingleChannelImage<float>& denominator,
                  SingleChannelImage<float>& out)
{
    // Testing d > 1e-7 rather than the reverse also sends a NaN denominator to 0.
    CombinePlanes(numerator, denominator, out, [](float n, float d) { return d > 1e-7f ? n / d : 0.0f; });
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
    // Planes without a partner in the other list are left as they are.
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
                // Weight 0 gives the sharp value back; sharp 0.2, blurred 0.6 and weight 0.25 give
                // 0.4 · 0.25 + 0.2 = 0.3.
                blurred[i] = (blurred[i] - sharp[i]) * weight[i] + sharp[i];
            }
        }
    }
}

void NormalizedLensBlur(const std::vector<std::shared_ptr<SingleChannelImage<float>>>& sourcePlanes,
                        const std::vector<std::shared_ptr<SingleChannelImage<float>>>& destinationPlanes,
                        const BlurKernel& kernel, const SingleChannelImage<float>& focusPlane,
                        SingleChannelImage<float>& workPlane, const QPointF& centre, float twist,
                        ProgressUpdateSink& progress, const AbortTester& abortTester)
{
    // An empty source list raises std::out_of_range here, before any plane is changed.
    const VlRect block = sourcePlanes.at(0)->Rect();
    // M receives blur(w), computed in the same blur call as blur(I·w) so the kernels serve both.
    const std::shared_ptr<SingleChannelImage<float>> blurredWeight =
        AllocatePlane(ImageFormat::Plane(), block);
    // The subtraction is exact in float, so 0.9f + band is exactly 1 and the weight reaches 0 at
    // focus 1.
    const float band = 1.0f - 0.9f;
    BuildWeightMask(focusPlane, 0.0f, 0.9f, band, workPlane);
    // The mask is 0 beyond the focus plane; without the reflection the margin's colours would be
    // multiplied away and add nothing to the blur near the border.
    MirrorPlaneOutsideRect(workPlane, focusPlane.Rect());
    const std::size_t n = destinationPlanes.size();
    for (std::size_t i = 0; i < n; ++i)
    {
        // Overwrites the source colours, so a caller that still needs the sharp pixels must hold
        // its own copy.
        MultiplyPlanes(*sourcePlanes[i], workPlane, *sourcePlanes[i]);
    }

    // The work plane joins the blur as a non-owning view; it stays the caller's.
    std::vector<std::shared_ptr<SingleChannelImage<float>>> sources(sourcePlanes.begin(), sourcePlanes.end());
    sources.push_back(std::make_shared<SingleChannelImage<float>>(workPlane, workPlane.Rect()));
    std::vector<std::shared_ptr<SingleChannelImage<float>>> destinations(destinationPlanes.begin(),
                                                                         destinationPlanes.end());
    // The weight goes last in both lists; it shares an index with its blurred counterpart only if
    // the caller passes as many sources as destinations.
    destinations.push_back(blurredWeight);

    if (kernel.aspect <= 0.01f)
    {
        LensBlurSingleKernel(sources, destinations, kernel, focusPlane, progress, abortTester);
        // The level blend transforms its sources in place; the caller reads w afterwards.
        BuildWeightMask(focusPlane, 0.0f, 0.9f, band, workPlane);
    }
    else
    {
        LensBlurPlanes(sources, destinations, kernel, focusPlane, centre, twist, progress, abortTester);
    }
    for (std::size_t j = 0; j < n; ++j)
    {
        // Restores the brightness lost to the weighting: if half of the kernel falls on weight 0
        // and the rest on colour 0.8, the blurs give 0.4 and 0.5, and the quotient is 0.8 again.
        DividePlanes(*destinationPlanes[j], *blurredWeight, *destinationPlanes[j]);
    }
}

void SmoothBlendWithMask(const std::vector<std::shared_ptr<SingleChannelImage<float>>>& sourcePlanes,
                         const std::vector<std::shared_ptr<SingleChannelImage<float>>>& destinationPlanes,
                         const SingleChannelImage<float>& maskPlane, float smoothing, float gamma,
                         ProgressUpdateSink& progress, const AbortTester& abortTester)
{
    if (sourcePlanes.empty() || destinationPlanes.empty())
    {
        return;
    }
    const std::size_t n = std::min(sourcePlanes.size(), destinationPlanes.size());
    // Two steps for blurring and shaping the edge, three for each destination plane: 3 planes make
    // 11 steps.
    const double step = 1.0 / double(3 * destinationPlanes.size() + 2);
    const VlRect area =
        sourcePlanes[0]->Rect().Intersection(destinationPlanes[0]->Rect()).Intersection(maskPlane.Rect());
    if (area.IsEmpty())
    {
        progress.Update(1.0);
        return;
    }
    // The edge weights are worked out in a copy, because the mask is read-only and the Gaussian
    // filters in place.
    SingleChannelImage<float> edge(ImageFormat::Plane(), area);
    SingleChannelImage<float> display(ImageFormat::Plane(), area);
    SingleChannelImage<float> blurred(ImageFormat::Plane(), area);
    CopyPlaneOverlap(edge, maskPlane);

    // The direct method reports an abort through its result instead of raising; raise it here.
    auto gaussian = [&abortTester](SingleChannelImage<float>& plane, double sigma)
    {
        VlResult result = 0;
        // Lines continue by their edge samples, since zeros would pull mask and colours down at
        // the border. No sink is passed, as each call would restart progress at 0.
        RecursiveGaussianBlur(result, plane, sigma, abortTester, true, nullptr, 0.0, 1.0);
        if (result != 0)
        {
            abortTester.CheckAbort();
        }
    };

    gaussian(edge, double(0.5f * smoothing));
    double done = std::min(step, 1.0);
    progress.Update(done);

    const int width = area.right - area.left;
    for (int y = area.top; y < area.bottom; ++y)
    {
        abortTester.CheckAbort();
        float* e = edge.SampleAddress(area.left, y);
        for (int i = 0; i < width; ++i)
        {
            const float m = e[i];
            // The two ramps form a bump over the mask level: 0.25 gives 0.5 − 0, 0.5 gives 1 − 0,
            // 0.75 gives 1 − 0.5, and 0 and 1 both give 0.
            const float up = m < 0.0f ? 0.0f : m > 0.5f ? 1.0f : Smoothstep(m + m);
            const float down = m < 0.5f ? 0.0f : m > 1.0f ? 1.0f : Smoothstep((m - 0.5f) / 0.5f);
            e[i] = std::clamp(up - down, 0.0f, 1.0f);
        }
    }
    done = std::min(2.0 * step, 1.0);
    progress.Update(done);
    auto advance = [&]()
    {
        done = std::min(done + step, 1.0);
        progress.Update(done);
    };

    const float inverseGamma = 1.0f / gamma;
    for (std::size_t k = 0; k < n; ++k)
    {
        for (int y = area.top; y < area.bottom; ++y)
        {
            abortTester.CheckAbort();
            const float* in = sourcePlanes[k]->SampleAddress(area.left, y);
            float* g = display.SampleAddress(area.left, y);
            for (int i = 0; i < width; ++i)
            {
                // A negative base with a fractional exponent gives NaN, which the Gaussian would
                // then spread along rows and columns.
                g[i] = std::pow(std::max(in[i], 0.0f), inverseGamma);
            }
        }
        advance();
        // The encoded plane stays sharp in display for the mix below, while the copy is blurred.
        CopyPlaneOverlap(blurred, display);
        gaussian(blurred, double(smoothing));
        advance();
        for (int y = area.top; y < area.bottom; ++y)
        {
            // An abort raised here leaves this destination plane written only down to the previous
            // row.
            abortTester.CheckAbort();
            const float* g = display.SampleAddress(area.left, y);
            const float* h = blurred.SampleAddress(area.left, y);
            const float* e = edge.SampleAddress(area.left, y);
            float* out = destinationPlanes[k]->SampleAddress(area.left, y);
            for (int i = 0; i < width; ++i)
            {
                // Source samples are no longer needed by now, so the destination may be the same
                // plane. With gamma 2, g = 0.2, h = 0.6 and e = 0.5 mix to 0.4 and decode to 0.16.
                out[i] = std::pow((h[i] - g[i]) * e[i] + g[i], gamma);
            }
        }
        advance();
    }
    // Closes the gap left when there are fewer sources than destinations, as the steps count every
    // destination.
    progress.Update(1.0);
}
