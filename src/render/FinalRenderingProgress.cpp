/*
 * Turns each tile's own progress into a whole-image value weighted by tile area. From the second
 * tile on, SetCurrentTile must run before Update, which adds to its offset.
 */
#include "render/FinalRenderingProgress.h"

#include <algorithm>
#include <cmath>

FinalRenderingProgress::FinalRenderingProgress(std::vector<VlRect> tiles)
    : tileCount(static_cast<int>(tiles.size()))
{
    weights.reserve(tiles.size());
    double total = 0.0;
    for (const VlRect& tile : tiles)
    {
        const double area =
            static_cast<double>(tile.right - tile.left) * static_cast<double>(tile.bottom - tile.top);
        weights.push_back(area);
        total += area;
    }
    for (double& weight : weights)
    {
        // A zero total area makes the weights NaN, so value stays 0.
        weight /= total;
    }
}

void FinalRenderingProgress::Update(double fraction)
{
    if (currentTile < 0 || currentTile >= tileCount)
    {
        return;
    }
    // With weights 0.25 and 0.75 and the second tile half done, 1000 * (0.375 + 0.25) gives 625.
    const double v =
        std::floor(scale * (weights[static_cast<std::size_t>(currentTile)] * fraction + offset) + 0.5);
    // NaN never counts; the value only grows.
    if (v > value)
    {
        value = static_cast<int>(std::min(v, static_cast<double>(scale)));
    }
}

void FinalRenderingProgress::SetCurrentTile(int n)
{
    currentTile = std::clamp(n, 0, tileCount);
    offset = 0.0;
    for (int i = 0; i < currentTile; ++i)
    {
        offset += weights[static_cast<std::size_t>(i)];
    }
}
