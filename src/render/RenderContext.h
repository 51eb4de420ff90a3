#pragma once

#include "image/SingleChannelImage.h"
#include "render/RegionList.h"

#include <memory>
#include <tuple>
#include <vector>

// What the stages of one render hand to each other. The set-up task refills it at the start of every tile
// of a final render and of every preview pass; the later stages read the scalar fields and the region
// lists and write only their own strips of the planes and the focus plane, and their own centroid entry.
// It stays with the pipeline between renders, holding the last tile's planes.
struct RenderContext
{
    RenderContext()
    {
        blurRegions.Clear();
        vignetteRegions.Clear();
    }

    // Colour channels of the destination image.
    int colorChannelCount = 0;
    // colorChannelCount, plus 1 for the alpha plane when hasAlpha.
    int planeCount = 0;
    // Seed of this render's random sequences: the pipeline's seed plus the host's current image index.
    int renderSeed = 0;
    // What a preview shows (HVpp normal, HVpd the blur mask, HVpv the vignette mask); HVpp in final renders.
    int displayMode = 0;
    // The source has alpha and some of it is below full opacity.
    bool hasAlpha = false;
    bool hostHasSelection = false;
    // Samples are raised to this power to reach linear light.
    float gamma = 2.2f;
    // Lens-blur radius in render pixels.
    float blurRadius = 0.0f;
    // Smooth-blending amount; 0 without a host selection.
    float smoothing = 0.0f;
    // Sharpness of the selection edge.
    float selectionEdge = 0.0f;
    // Working planes in linear light, premultiplied: the colour planes in channel order, then alpha. They
    // cover the destination rectangle grown by the smoothing extents.
    std::vector<std::shared_ptr<SingleChannelImage<float>>> planes;
    // 1 in focus, 0 full blur, over the whole image in render coordinates.
    std::shared_ptr<SingleChannelImage<float>> focusPlane;
    // Margins by which the planes exceed the destination rectangle.
    int smoothingExtentX = 0;
    int smoothingExtentY = 0;
    RegionList blurRegions;
    RegionList vignetteRegions;
    // One (sum of x·f, sum of y·f, sum of f) per depth-map task, f the focus value.
    std::vector<std::tuple<float, float, float>> zoomCentroids;
};
