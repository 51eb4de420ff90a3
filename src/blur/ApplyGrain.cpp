/*
 * Derives a cell size and amplitude from the settings and the image diagonal, builds one noise
 * field, then walks the shared rectangle row by row. A pixel's single noise value, weighted by its
 * local blur, is added to each of its colour planes, which is what keeps the grain monochrome. Row
 * addresses come from the first plane's rectangle, so the other colour planes must cover it too.
 */
#include "blur/ApplyGrain.h"

#include "blur/FBMField.h"
#include "image/ProgressUpdateSink.h"
#include "render/AbortTester.h"

#include <algorithm>
#include <cmath>

void ApplyGrain(const std::vector<std::shared_ptr<SingleChannelImage<float>>>& planes, int colourCount,
                const SingleChannelImage<float>& focusPlane, float strength, float size, float blurRadius,
                float diagonal, float gamma, int seed, ProgressUpdateSink& sink,
                const AbortTester& abortTester)
{
    const float cells = (0.9f * size + 0.1f) * 0.005f * diagonal;
    const float cellSize = std::max(1.0f, cells);
    const float amplitude = 0.2f * strength * std::min(1.0f, cells);
    const FBMField<float> field(seed, amplitude, cellSize);
    abortTester.CheckAbort();

    if (planes.empty())
    {
        return;
    }
    VlRect area = planes[0]->Rect();
    area.Intersect(focusPlane.Rect());
    if (area.IsEmpty())
    {
        return;
    }

    // Keeps a negative or oversized count from indexing past the plane list.
    const int colours = std::clamp(colourCount, 0, int(planes.size()));
    const float halfCell = 0.5f * cellSize;
    const float inverseGamma = 1.0f / gamma;
    const int width = area.right - area.left;
    std::vector<float*> rows(std::size_t(colours), nullptr);
    for (int y = area.top; y < area.bottom; ++y)
    {
        abortTester.CheckAbort();
        // The last row reports exactly 1, and the test also avoids 0 / 0 when the area is a single
        // row high.
        sink.Update(y >= area.bottom - 1 ? 1.0 : double(y - area.top) / double(area.bottom - 1 - area.top));
        for (int k = 0; k < colours; ++k)
        {
            rows[std::size_t(k)] = planes[std::size_t(k)]->SampleAddress(area.left, y);
        }
        const float* focus = focusPlane.SampleAddress(area.left, y);
        for (int i = 0; i < width; ++i)
        {
            const float local = (1.0f - focus[i]) * blurRadius;
            // With cells of 4 pixels and a blur radius of 10, focus 0.9 gives a local radius of 1,
            // half of the 2-pixel half cell, so half the grain.
            float share = local / halfCell;
            if (local < 0.0f)
            {
                share = 0.0f;
            }
            else if (local >= halfCell)
            {
                share = 1.0f;
            }
            // In-focus pixels take no grain; skipping the field there changes nothing but the time.
            const float grain = share == 0.0f ? 0.0f : share * field.GetValue(area.left + i, y);
            for (int k = 0; k < colours; ++k)
            {
                float& v = rows[std::size_t(k)][i];
                // Both clamps are needed: a negative base with a fractional exponent gives NaN,
                // and grain can push a dark pixel below zero.
                const float display = std::pow(std::max(0.0f, v), inverseGamma) + grain;
                v = std::pow(std::max(0.0f, display), gamma);
            }
        }
    }
}
