#pragma once

#include "image/Image.h"
#include "image/VlRect.h"

#include <memory>

// One resampling job: one tile of the destination, filled from the whole source (see ImageResize).
template <typename T>
struct ScaleTileData
{
    // A view of the destination over the tile, in the destination's coordinates. The view's deleter holds the
    // destination itself, so a job keeps the pixels it writes alive even when their owner lets go of them
    // (the image pyramid clearing while a build pass is still running).
    std::shared_ptr<Image<T>> destinationTile;
    // Shared by every job of one resample and only read.
    std::shared_ptr<const Image<T>> source;
    // Only the sizes of the two extents enter the pixel mapping, not their positions.
    VlRect sourceRect;
    VlRect destinationRect;
    // A ScaleMethod; any other value writes nothing.
    int method = 0;
};
