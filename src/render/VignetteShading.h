#pragma once

#include "image/ParameterMap.h"
#include "image/SingleChannelImage.h"
#include "render/NaturalVignetteShape.h"
#include "render/SampleRows.h"

#include <functional>
#include <memory>
#include <vector>

class AbortTester;
class ProgressUpdateSink;

// The arithmetic of the vignette: it moves the outer area of the image towards a colour (blend) or lowers
// its luma while sparing highlights (darken), and can desaturate it. The weight w of a pixel, 1 untouched
// and 0 full effect, comes from the natural superellipse or from a weight plane. Shading happens in display
// space: each linear plane value is raised to 1 / gamma (negative values as 0), shaded, and raised back.
// Each call works in place on the planes of one task's strip; nothing is shared between calls.
namespace halvo
{

// The one style value that changes the shading: a negative amount then blends towards black instead of
// darkening.
inline constexpr int kVignetteStyleBlack = FourCharCode("HVmu");

enum class VignetteMode
{
    Blend,
    Darken
};

// Where the shading reports its progress (0 at the start, the share of rows done at the start of each
// row, 1 at the end) and tests for abort (once per row, by throwing). Either may be empty.
struct ShadingMonitor
{
    std::function<void(double)> report;
    std::function<void()> check;
};

// Luma and chroma of display-space RGB, and back, in single precision in this order of operations.
inline void RgbToYuv(float r, float g, float b, float& y, float& u, float& v)
{
    y = r * 0.299f + g * 0.587f + b * 0.114f;
    u = ((b - y) * 0.436f) / 0.886f;
    v = ((r - y) * 0.615f) / 0.701f;
}

inline void YuvToRgb(float y, float u, float v, float& r, float& g, float& b)
{
    const float bu = (u * 0.886f) / 0.436f;
    const float rv = (v * 0.701f) / 0.615f;
    r = y + rv;
    // 0.299 / 0.587 and 0.114 / 0.587 in single precision.
    g = (y - rv * 0.50936967f) - bu * 0.19420783f;
    b = y + bu;
}

// How much of the darkening a display-space luma gets: all of it below 0.8, 1 - recovery above 1, and a
// smoothstep between.
inline float HighlightRecovery(float luma, float recovery)
{
    if (luma < 0.8f)
    {
        return 1.0f;
    }
    if (luma > 1.0f)
    {
        return 1.0f - recovery;
    }
    // 0.19999999 is 1 - 0.8 in single precision.
    const float u = (luma - 0.8f) / 0.19999999f;
    return 1.0f - u * u * ((3.0f - u) - u) * recovery;
}

// Makes amount non-negative and the colour ready for the loops, and returns the mode. A non-negative
// amount blends towards the colour (its first three entries become Y, U, V with three or more planes); a
// negative one darkens, or with the black style blends towards black.
VignetteMode PrepareVignetteColour(std::vector<float>& colour, std::size_t planeCount, float& amount,
                                   int style);

// The natural vignette on planes (views over one strip; the first sets the rows and columns, the others
// must cover it). colour holds one display-space value per plane; missing entries count as white.
void ShadeNaturalVignette(const std::vector<SampleRows<float>>& planes, int style, float gamma,
                          std::vector<float> colour, float amount, float desaturation, float recovery,
                          const NaturalVignetteShape& shape, const ShadingMonitor& monitor);

// The region vignette: as above with w read from weight, which must cover the first plane's rectangle.
void ShadeRegionVignette(const std::vector<SampleRows<float>>& planes, int style, float gamma,
                         std::vector<float> colour, float amount, float desaturation, float recovery,
                         const SampleRows<const float>& weight, const ShadingMonitor& monitor);

} // namespace halvo

// The vignette on the colour planes of one task's strip (views over it; the first sets the rows and columns):
// the natural superellipse from size, feather and roundness over the reference rectangle. amount (its sign
// chooses the mode), desaturation and recovery are the parameters times 0.01; colour holds one display-space
// value per plane. sink gets 0, the share of rows done per row and 1; abort is checked per row. Either may be
// null. Raises RenderAbortException on abort, RenderException when a plane does not cover the strip.
void ApplyNaturalVignette(std::vector<std::shared_ptr<SingleChannelImage<float>>>& planes, int style,
                          float gamma, std::vector<float> colour, float amount, float desaturation,
                          float recovery, float size, float feather, float roundness, VlRect reference,
                          ProgressUpdateSink* sink, AbortTester* abort);

// As above with the weight of each pixel read from weight (1 untouched, 0 full effect), which must cover the
// strip.
void ApplyRegionVignette(std::vector<std::shared_ptr<SingleChannelImage<float>>>& planes, int style,
                         float gamma, std::vector<float> colour, float amount, float desaturation,
                         float recovery, const SingleChannelImage<float>& weight, ProgressUpdateSink* sink,
                         AbortTester* abort);
