#pragma once

#include "image/VlRect.h"

#include <vector>

// tiles (a partition of area) with every edge inside area moved to the nearest line of a grid of cellSide
// from area's top-left corner; edges on area's border stay. Tiles that shrink to nothing are dropped; the
// rest still cover area without overlap.
std::vector<VlRect> SnapTilesToCells(const std::vector<VlRect>& tiles, const VlRect& area, int cellSide);
