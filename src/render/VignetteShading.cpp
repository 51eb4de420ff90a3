/*
 * Shades the planes of one strip in place, row by row. The two Apply functions turn images into
 * sample rows and the sink and abort tester into callbacks, and the Shade functions behind them
 * check coverage before any pixel is touched. Shade then settles the mode once and picks one
 * instantiation of ShadeRows. A weight source only has to offer BeginRow and a call per column,
 * and BeginRow must come first on each row.
 */
#include "render/VignetteShading.h"

#include "image/ProgressUpdateSink.h"
#include "render/AbortTester.h"
#include "render/ImageRows.h"
#include "render/RenderException.h"

#include <algorithm>
#include <cmath>

namespace halvo
{
namespace
{

// Reads the weight plane along the current row, which BeginRow points it at.
struct VignetteMaskCursor
{
    // Borrowed: the rows it points at must outlive the cursor.
    const SampleRows<const float>* plane = nullptr;
    const float* row = nullptr;

    void BeginRow(int rowStartX, int y) { row = plane->At(rowStartX, y); }
    // The column counts from the rowStartX given to BeginRow, not from the image's left edge.
    float operator()(int column) const { return row[std::ptrdiff_t(column) * plane->pixelStep]; }
};

// Computes the superellipse weight along the current row.
struct NaturalWeight
{
    NaturalVignetteShape shape;

    void BeginRow(int rowStartX, int y)
    {
        // The shape is this object's own copy, so storing the row position in it leaves the
        // caller's shape unchanged.
        shape.rowStartX = rowStartX;
        shape.rowY = y;
    }
    float operator()(int column) const { return shape.WeightAt(shape.rowStartX + column, shape.rowY); }
};

// max(c, 0), with NaN taken as 0 as well.
inline float NonNegative(float c)
{
    // NaN fails the comparison and so becomes 0. Without this, std::pow of a negative value with a
    // fractional exponent would give NaN.
    return c > 0.0f ? c : 0.0f;
}

bool Covers(const VlRect& outer, const VlRect& inner)
{
    // Touching edges count as covered, since right and bottom are exclusive.
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

void CheckPlanes(const std::vector<SampleRows<float>>& planes)
{
    // Must come first, because the loop below and the callers use planes.front().
    if (planes.empty())
    {
        throw RenderException();
    }
    for (const SampleRows<float>& plane : planes)
    {
        // An empty strip has no pixels to shade, so its planes may have no origin. Otherwise each
        // plane must hold the whole first rectangle, as ShadeRows uses that rectangle's
        // coordinates on all of them.
        if (!planes.front().rect.IsEmpty() &&
            (plane.origin == nullptr || !Covers(plane.rect, planes.front().rect)))
        {
            throw RenderException();
        }
    }
}

// One loop for all eight shadings: the weight source, the channel layout (grey: fewer than three planes;
// colour: R, G, B first) and the mode are compile-time choices, so the pixel loop has no branches on them.
template <bool colourLayout, VignetteMode mode, typename Weight>
void ShadeRows(const std::vector<SampleRows<float>>& planes, const std::vector<float>& colour, float gamma,
               float amount, float desaturation, float recovery, Weight& weight,
               const ShadingMonitor& monitor)
{
    const VlRect rect = planes.front().rect;
    const std::size_t count = planes.size();
    const float inverseGamma = 1.0f / gamma;
    std::vector<float*> rows(count);
    std::vector<float> c(count);

    if (monitor.report)
    {
        monitor.report(0.0);
    }
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        weight.BeginRow(rect.left, y);
        for (std::size_t k = 0; k < count; ++k)
        {
            rows[k] = planes[k].At(rect.left, y);
        }
        if (monitor.check)
        {
            // May throw to abort. Rows finished before that have already been written back, so the
            // strip is then left partly shaded.
            monitor.check();
        }
        if (monitor.report)
        {
            // A strip of four rows reports 0, 0.25, 0.5 and 0.75 here; the final 1 follows the
            // loop.
            monitor.report(float(y - rect.top) / float(rect.bottom - rect.top));
        }
        for (int i = 0; i < rect.right - rect.left; ++i)
        {
            for (std::size_t k = 0; k < count; ++k)
            {
                c[k] = std::pow(NonNegative(rows[k][std::ptrdiff_t(i) * planes[k].pixelStep]), inverseGamma);
            }
            const float w = weight(i);

            if constexpr (colourLayout)
            {
                float luma;
                float u;
                float v;
                RgbToYuv(c[0], c[1], c[2], luma, u, v);
                if constexpr (mode == VignetteMode::Blend)
                {
                    // Chroma is scaled before the blend, so the vignette colour itself is not
                    // desaturated. With desaturation 0.5 and w 0.2 the factor is 0.5 * -0.8 + 1 =
                    // 0.6; at w 1 it is 1.
                    const float chroma = desaturation * (w - 1.0f) + 1.0f;
                    u = u * chroma;
                    v = v * chroma;
                    // The blend share: w 0.25 and amount 0.8 give 0.75 * 0.8 = 0.6 of the way to
                    // the colour. The first three colour entries are Y, U and V here, matching
                    // luma, u and v.
                    const float a = (1.0f - w) * amount;
                    luma = luma + (colour[0] - luma) * a;
                    u = u + (colour[1] - u) * a;
                    v = v + (colour[2] - v) * a;
                    // Planes after the first three have no part in the YUV conversion, so they
                    // blend directly with their own display-space entry.
                    for (std::size_t k = 3; k < count; ++k)
                    {
                        c[k] = c[k] + (colour[k] - c[k]) * a;
                    }
                }
                else
                {
                    const float chroma = 1.0f - desaturation * (1.0f - w);
                    u = u * chroma;
                    v = v * chroma;
                    // The recovery factor is taken from the luma before it is lowered. With w 0.5
                    // and amount 0.4 the full drop is 0.2: luma 0.6 falls to 0.4, while luma 0.9
                    // with recovery 1 gets about half the drop and ends near 0.8.
                    luma = luma - (1.0f - w) * amount * HighlightRecovery(luma, recovery);
                }
                YuvToRgb(luma, u, v, c[0], c[1], c[2]);
            }
            else if constexpr (mode == VignetteMode::Blend)
            {
                // Fewer than three planes carry no chroma, so desaturation has no effect in this
                // layout.
                const float a = (1.0f - w) * amount;
                for (std::size_t k = 0; k < count; ++k)
                {
                    c[k] = c[k] + (colour[k] - c[k]) * a;
                }
            }
            else
            {
                // The grey value serves as its own luma for the highlight recovery.
                c[0] = c[0] - (1.0f - w) * amount * HighlightRecovery(c[0], recovery);
            }

            for (std::size_t k = 0; k < count; ++k)
            {
                // Darkening or the way back from YUV can push a value below 0, which is cut off
                // before the power. Values above 1 are kept.
                rows[k][std::ptrdiff_t(i) * planes[k].pixelStep] = std::pow(NonNegative(c[k]), gamma);
            }
        }
    }
    if (monitor.report)
    {
        monitor.report(1.0);
    }
}

template <typename Weight>
void Shade(const std::vector<SampleRows<float>>& planes, int style, float gamma, std::vector<float> colour,
           float amount, float desaturation, float recovery, Weight& weight, const ShadingMonitor& monitor)
{
    // Must run before ShadeRows: it changes the local colour and amount, and the loops rely on an
    // amount that is no longer negative.
    const VignetteMode mode = PrepareVignetteColour(colour, planes.size(), amount, style);
    // The same limit of three planes decides in PrepareVignetteColour whether the colour becomes
    // YUV. The two must agree, or the blend would mix YUV with RGB.
    const bool colourLayout = planes.size() >= 3;
    if (colourLayout && mode == VignetteMode::Blend)
    {
        ShadeRows<true, VignetteMode::Blend>(planes, colour, gamma, amount, desaturation, recovery, weight,
                                             monitor);
    }
    else if (colourLayout)
    {
        ShadeRows<true, VignetteMode::Darken>(planes, colour, gamma, amount, desaturation, recovery, weight,
                                              monitor);
    }
    else if (mode == VignetteMode::Blend)
    {
        ShadeRows<false, VignetteMode::Blend>(planes, colour, gamma, amount, desaturation, recovery, weight,
                                              monitor);
    }
    else
    {
        ShadeRows<false, VignetteMode::Darken>(planes, colour, gamma, amount, desaturation, recovery, weight,
                                               monitor);
    }
}

} // namespace

VignetteMode PrepareVignetteColour(std::vector<float>& colour, std::size_t planeCount, float& amount,
                                   int style)
{
    // Every plane needs a colour entry; a short colour must not send the loops past its end.
    if (colour.size() < planeCount)
    {
        colour.resize(planeCount, 1.0f);
    }
    // Zero takes this branch too: the blend share is then 0 and only the desaturation shows.
    if (amount >= 0.0f)
    {
        if (planeCount >= 3)
        {
            float y;
            float u;
            float v;
            RgbToYuv(colour[0], colour[1], colour[2], y, u, v);
            colour[0] = y;
            colour[1] = u;
            colour[2] = v;
        }
        return VignetteMode::Blend;
    }
    // From here the sign lives in the returned mode: -0.4 becomes 0.4 with Darken, or with Blend
    // for the black style.
    amount = -amount;
    if (style == kVignetteStyleBlack)
    {
        // Black is all zeros in YUV as well as in RGB, so no conversion is needed for either
        // layout.
        std::fill(colour.begin(), colour.end(), 0.0f);
        return VignetteMode::Blend;
    }
    return VignetteMode::Darken;
}

void ShadeNaturalVignette(const std::vector<SampleRows<float>>& planes, int style, float gamma,
                          std::vector<float> colour, float amount, float desaturation, float recovery,
                          const NaturalVignetteShape& shape, const ShadingMonitor& monitor)
{
    CheckPlanes(planes);
    NaturalWeight weight{shape};
    Shade(planes, style, gamma, std::move(colour), amount, desaturation, recovery, weight, monitor);
}

void ShadeRegionVignette(const std::vector<SampleRows<float>>& planes, int style, float gamma,
                         std::vector<float> colour, float amount, float desaturation, float recovery,
                         const SampleRows<const float>& weight, const ShadingMonitor& monitor)
{
    CheckPlanes(planes);
    // Checked after CheckPlanes, which guarantees a first plane to compare with. The cursor does
    // no bounds check of its own, so a smaller weight plane would be read past its edge.
    if (!planes.front().rect.IsEmpty() &&
        (weight.origin == nullptr || !Covers(weight.rect, planes.front().rect)))
    {
        throw RenderException();
    }
    // The row stays null until ShadeRows calls BeginRow.
    VignetteMaskCursor cursor{&weight, nullptr};
    Shade(planes, style, gamma, std::move(colour), amount, desaturation, recovery, cursor, monitor);
}

} // namespace halvo

namespace
{

std::vector<halvo::SampleRows<float>>
RowsOfPlanes(const std::vector<std::shared_ptr<SingleChannelImage<float>>>& planes)
{
    std::vector<halvo::SampleRows<float>> rows;
    rows.reserve(planes.size());
    for (const auto& plane : planes)
    {
        // A null entry is refused here, before it is dereferenced.
        if (!plane)
        {
            throw RenderException();
        }
        rows.push_back(halvo::RowsOf(*plane));
    }
    return rows;
}

// A null sink or abort tester leaves its callback empty, which ShadeRows tests before each call.
// The callbacks hold the raw pointers, so the monitor must not outlive either object.
halvo::ShadingMonitor MonitorOf(ProgressUpdateSink* sink, AbortTester* abort)
{
    halvo::ShadingMonitor monitor;
    if (sink != nullptr)
    {
        monitor.report = [sink](double fraction) { sink->Update(fraction); };
    }
    if (abort != nullptr)
    {
        monitor.check = [abort] { abort->CheckAbort(); };
    }
    return monitor;
}

} // namespace

void ApplyNaturalVignette(std::vector<std::shared_ptr<SingleChannelImage<float>>>& planes, int style,
                          float gamma, std::vector<float> colour, float amount, float desaturation,
                          float recovery, float size, float feather, float roundness, VlRect reference,
                          ProgressUpdateSink* sink, AbortTester* abort)
{
    halvo::ShadeNaturalVignette(RowsOfPlanes(planes), style, gamma, std::move(colour), amount, desaturation,
                                recovery, NaturalVignetteShape::Make(size, feather, roundness, reference),
                                MonitorOf(sink, abort));
}

void ApplyRegionVignette(std::vector<std::shared_ptr<SingleChannelImage<float>>>& planes, int style,
                         float gamma, std::vector<float> colour, float amount, float desaturation,
                         float recovery, const SingleChannelImage<float>& weight, ProgressUpdateSink* sink,
                         AbortTester* abort)
{
    // The rows and the monitor are temporaries that last until this call returns, which is long
    // enough for the cursor that points at the weight rows.
    halvo::ShadeRegionVignette(RowsOfPlanes(planes), style, gamma, std::move(colour), amount, desaturation,
                               recovery, halvo::ConstRowsOf(weight), MonitorOf(sink, abort));
}
