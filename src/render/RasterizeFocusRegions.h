#pragma once

#include "image/SingleChannelImage.h"
#include "image/VlRect.h"
#include "render/RegionList.h"
#include "render/SampleRows.h"

#include <algorithm>
#include <cmath>
#include <functional>

class AbortTester;

// Screens the coverage of every region of the list (radial, planar, half-planar; closed curves add
// nothing) into every pixel of plane's rectangle, in list order: p + c - p * c, so the result does not
// depend on the order. reference is the whole image in the plane's coordinates, whose diagonal is the unit
// of region geometry; plane may be a view of part of it. abort, if given, is checked between regions and
// may raise RenderAbortException.
void RasterizeFocusRegions(const RegionList& list, SingleChannelImage<float>& plane, const VlRect& reference,
                           const AbortTester* abort = nullptr);

namespace halvo
{

// One radial, planar or half-planar region prepared for the pixel loop: its centre in pixels, the
// rotation and the reciprocal pixel radii, computed once per region in single precision.
struct RegionCoverage
{
    // False when the region adds nothing: closed curves, unknown types, and degenerate geometry (a zero
    // radius, or anything not finite), which would otherwise put NaN into the plane.
    bool covers = false;
    float centreX = 0.0f;
    float centreY = 0.0f;
    float cosAngle = 1.0f;
    float sinAngle = 0.0f;
    float inverseRadiusX = 0.0f;
    float inverseRadiusY = 0.0f;
    float feather = 0.0000001f;

    // The coverage of pixel (px, py) at integer coordinates: 1 inside the core, 0 beyond the feathered
    // edge, a smoothstep between. Never NaN for a region that covers.
    float At(int px, int py) const
    {
        const float dx = float(px) - centreX;
        const float dy = float(py) - centreY;
        const float u = (cosAngle * dx + sinAngle * dy) * inverseRadiusX;
        const float v = (-sinAngle * dx + cosAngle * dy) * inverseRadiusY;
        const float r = std::sqrt(u * u + v * v);
        float outside;
        if (r < 1.0f - feather)
        {
            outside = 0.0f;
        }
        else if (r > 1.0f + feather)
        {
            outside = 1.0f;
        }
        else
        {
            const float t = ((r - 1.0f) + feather) / (2.0f * feather);
            outside = std::clamp(t * t * (3.0f - 2.0f * t), 0.0f, 1.0f);
        }
        return 1.0f - outside;
    }
};

// Prepares region against the reference rectangle R (the whole image in the plane's coordinates). A
// half-planar region becomes the band of half-width ry + 1 whose soft edge starts at its centre line.
RegionCoverage PrepareRegionCoverage(const SingleRegion& region, const VlRect& reference);

// Screens the region's coverage c into every sample p of plane: p + c - p * c.
void ScreenRegionCoverage(const SingleRegion& region, const SampleRows<float>& plane,
                          const VlRect& reference);

// Screens every region of the list into plane, in list order. betweenRegions (if set) runs before each
// region, so that a long list can be abandoned by throwing from it.
void ScreenRegions(const RegionList& list, const SampleRows<float>& plane, const VlRect& reference,
                   const std::function<void()>& betweenRegions = {});

} // namespace halvo
