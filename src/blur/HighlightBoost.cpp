/*
 * Brightens out-of-focus highlights one pixel at a time, with a single share per pixel applied to
 * all its planes. The percentage helpers turn user settings into the threshold and gain that the
 * per-pixel pass takes as plain numbers; that pass does not check whether the boost is on.
 */
#include "blur/HighlightBoost.h"

#include <algorithm>
#include <cmath>

void ApplyHighlightBoost(const std::vector<std::shared_ptr<SingleChannelImage<float>>>& sourcePlanes,
                         const std::vector<std::shared_ptr<SingleChannelImage<float>>>& destinationPlanes,
                         const SingleChannelImage<float>& focusPlane, float threshold, float band, float gain)
{
    if (sourcePlanes.empty() || destinationPlanes.empty())
    {
        return;
    }
    // Only the first planes bound the area, so the other planes must cover it too.
    const VlRect area =
        sourcePlanes[0]->Rect().Intersection(destinationPlanes[0]->Rect()).Intersection(focusPlane.Rect());
    if (area.IsEmpty())
    {
        return;
    }

    // A zero band would divide by zero below; 1e-6 makes it a hard threshold at T.
    band = std::max(band, 1e-6f);
    const float lo = threshold - band / 2.0f;
    const float hi = threshold + band / 2.0f;
    const float bandSquared = band * band;
    const std::size_t planeCount = std::min(sourcePlanes.size(), destinationPlanes.size());
    // The smaller plane count decides: three sources with one destination still use the first
    // plane alone.
    const bool colour = planeCount >= 3;

    std::vector<const float*> in(planeCount);
    std::vector<float*> out(planeCount);
    const int width = area.right - area.left;
    for (int y = area.top; y < area.bottom; ++y)
    {
        for (std::size_t k = 0; k < planeCount; ++k)
        {
            in[k] = sourcePlanes[k]->SampleAddress(area.left, y);
            out[k] = destinationPlanes[k]->SampleAddress(area.left, y);
        }
        const float* focus = focusPlane.SampleAddress(area.left, y);
        for (int i = 0; i < width; ++i)
        {
            // Read before any plane of this pixel is written, so boosting in place does not alter
            // its own weight.
            const float lum = colour ? (0.114f * in[2][i] + 0.587f * in[1][i]) + 0.299f * in[0][i] : in[0][i];
            float weight = 0.0f;
            if (lum >= hi)
            {
                weight = 1.0f;
            }
            else if (lum >= lo)
            {
                const float d = lum - hi;
                // With threshold 0.96 and band 0.2, hi is 1.06; lum 0.96 gives d = -0.1, s = 0.75
                // and weight 0.5625.
                const float s = 1.0f - d * d / bandSquared;
                weight = std::fabs(d) > band ? 0.0f : s * s;
            }
            const float share = std::fabs(1.0f - focus[i]) * weight;
            for (std::size_t k = 0; k < planeCount; ++k)
            {
                const float p = in[k][i];
                out[k][i] = p + (gain * p - p) * share;
            }
        }
    }
}

float HighlightBoostThreshold(int percent)
{
    const float share = float(percent) * 0.01f;
    return 1.0f - share * share;
}

float HighlightBoostGain(int percent)
{
    const float share = float(percent) * 0.01f;
    return 20.0f * share * share + 1.0f;
}

bool HighlightBoostIsOn(int thresholdPercent, int amountPercent)
{
    // Amount 0 means gain 1, which changes nothing, but threshold 0 still maps to 1.0 and would
    // boost brighter samples.
    return thresholdPercent >= 1 && amountPercent >= 1;
}
