#pragma once

#include "image/ProgressUpdateSink.h"
#include "image/VlRect.h"

#include <vector>

// The final render's progress over the whole image: the finished tiles' share of the area plus the current
// tile's share scaled by the fraction reported for it, in steps of 1/scale, never moving backwards.
// Touched only by the driver's thread.
class FinalRenderingProgress : public ProgressUpdateSink
{
public:
    explicit FinalRenderingProgress(std::vector<VlRect> tiles);

    // fraction of the current tile. Ignored once every tile is done.
    void Update(double fraction) override;
    // Tile n is rendered next; n = the tile count once all are done.
    void SetCurrentTile(int n);

    // The fraction of the whole render: value / scale.
    double Fraction() const { return static_cast<double>(value) / scale; }

    int value = 0;
    int currentTile = 0;
    int tileCount = 0;
    int scale = 1000;
    // Per tile its area divided by the total area of all tiles.
    std::vector<double> weights;
    // The sum of the weights of the tiles before currentTile.
    double offset = 0.0;
};
