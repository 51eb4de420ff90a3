/*
 * Moves inner tile edges to the nearest cell boundary counted from the area's origin, so edges
 * that coincided still coincide.
 */
#include "blur/TileCells.h"

namespace
{
int Snap(int edge, int first, int last, int cellSide)
{
    if (edge <= first || edge >= last)
        return edge;
    // With first 0 and cellSide 8, edge 13 gives 17 / 8 = 2 cells, hence 16.
    const int cells = (edge - first + cellSide / 2) / cellSide;
    const int snapped = first + cells * cellSide;
    return snapped < last ? snapped : last;
}
} // namespace

std::vector<VlRect> SnapTilesToCells(const std::vector<VlRect>& tiles, const VlRect& area, int cellSide)
{
    if (cellSide <= 1)
        return tiles;
    std::vector<VlRect> snapped;
    snapped.reserve(tiles.size());
    for (const VlRect& tile : tiles)
    {
        const VlRect moved(Snap(tile.left, area.left, area.right, cellSide),
                           Snap(tile.top, area.top, area.bottom, cellSide),
                           Snap(tile.right, area.left, area.right, cellSide),
                           Snap(tile.bottom, area.top, area.bottom, cellSide));
        // A narrow tile vanishes when both edges snap together.
        if (!moved.IsEmpty())
            snapped.push_back(moved);
    }
    return snapped;
}
