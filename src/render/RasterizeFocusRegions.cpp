/*
 * Turns focus regions into soft masks and blends them into a float plane. RasterizeFocusRegions
 * wraps the abort check in a callback, ScreenRegions walks the list, and each region is reduced
 * once to a RegionCoverage that is then evaluated pixel by pixel. The blend builds on what the
 * plane already holds, so the plane needs its starting values before the call.
 */
#include "render/RasterizeFocusRegions.h"

#include "render/AbortTester.h"
#include "render/ImageRows.h"
#include "render/RadialRegion.h"

#include <cmath>

namespace halvo
{

RegionCoverage PrepareRegionCoverage(const SingleRegion& region, const VlRect& reference)
{
    const int type = region.GetType();
    const auto* radial = dynamic_cast<const RadialRegion*>(&region);
    // The cast gives access to the geometry fields and the range test keeps out other types;
    // failing either returns the default coverage, whose covers is false.
    if (radial == nullptr || type < SingleRegion::RadialType || type > SingleRegion::HalfPlanarType)
    {
        return RegionCoverage();
    }

    RegionCoverage coverage;
    coverage.sinAngle = std::sin(radial->angle);
    coverage.cosAngle = std::cos(radial->angle);
    float x = float(radial->x);
    float y = float(radial->y);
    float rx = radial->rx;
    float ry = radial->ry;
    float feather = radial->feather;
    if (type == SingleRegion::HalfPlanarType)
    {
        // The half-plane is a band one diagonal further along its normal, of half-width ry + 1, whose
        // transition starts exactly on the region's own centre line.
        x -= coverage.sinAngle;
        y += coverage.cosAngle;
        // Needs ry before it grows on the next line. With ry 0.25 the feather is 0.2 and the
        // half-width 1.25: full coverage ends 0.8 * 1.25 = 1 diagonal from the shifted centre, and
        // the fade ends at 1.2 * 1.25 = 1.5.
        feather = ry / (ry + 1.0f);
        ry += 1.0f;
    }

    const float diagonal = SingleRegion::Diagonal(reference);
    const QPointF half = SingleRegion::HalfSize(reference);
    coverage.centreX = float(half.x()) + x * diagonal;
    coverage.centreY = float(half.y()) + y * diagonal;
    coverage.inverseRadiusX = 1.0f / (rx * diagonal);
    coverage.inverseRadiusY = 1.0f / (ry * diagonal);
    // RegionCoverage::At divides by twice the feather, so a hard edge needs this floor. With this
    // argument order std::max passes a NaN feather through, and the finite test below rejects it.
    coverage.feather = std::max(feather, 0.0000001f);

    // A zero radius gives an infinite factor and 0 * inf = NaN at the centre; a region that collapses to
    // nothing covers nothing.
    coverage.covers = std::isfinite(coverage.centreX) && std::isfinite(coverage.centreY) &&
                      std::isfinite(coverage.sinAngle) && std::isfinite(coverage.cosAngle) &&
                      std::isfinite(coverage.inverseRadiusX) && std::isfinite(coverage.inverseRadiusY) &&
                      std::isfinite(coverage.feather);
    return coverage;
}

void ScreenRegionCoverage(const SingleRegion& region, const SampleRows<float>& plane, const VlRect& reference)
{
    const RegionCoverage coverage = PrepareRegionCoverage(region, reference);
    if (!coverage.covers || plane.rect.IsEmpty())
    {
        return;
    }
    for (int py = plane.rect.top; py < plane.rect.bottom; ++py)
    {
        float* p = plane.Row(py);
        for (int px = plane.rect.left; px < plane.rect.right; ++px, p += plane.pixelStep)
        {
            // A sample of 0.5 under coverage 0.5 becomes 0.75; coverage 0 leaves it unchanged.
            const float c = coverage.At(px, py);
            *p = *p + c - *p * c;
        }
    }
}

void ScreenRegions(const RegionList& list, const SampleRows<float>& plane, const VlRect& reference,
                   const std::function<void()>& betweenRegions)
{
    // A copy of the pointers: the regions stay alive even if the list is refilled meanwhile.
    const std::vector<std::shared_ptr<SingleRegion>> regions = list.regions;
    for (const auto& region : regions)
    {
        if (betweenRegions)
        {
            // An exception thrown here leaves the regions screened so far in the plane.
            betweenRegions();
        }
        if (region)
        {
            ScreenRegionCoverage(*region, plane, reference);
        }
    }
}

} // namespace halvo

void RasterizeFocusRegions(const RegionList& list, SingleChannelImage<float>& plane, const VlRect& reference,
                           const AbortTester* abort)
{
    std::function<void()> betweenRegions;
    if (abort != nullptr)
    {
        betweenRegions = [abort] { abort->CheckAbort(); };
    }
    halvo::ScreenRegions(list, halvo::RowsOf(plane), reference, betweenRegions);
}
