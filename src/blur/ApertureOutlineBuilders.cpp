/*
 * Computes closed outlines around the origin, either as a list of points or as connected quadratic
 * segments. The two blade builders share one scheme: they lay out the n tips and the directions
 * halfway between them, then derive one extra point per side from the chord's middle and the
 * curvature. The heart builder instead scales and turns a fixed table of corners and offsets each
 * control point along the side's perpendicular bisector. Nothing is kept between calls; each
 * builder clears its output before filling it.
 */
#include "blur/ApertureOutlineBuilders.h"

#include "blur/ParametricLine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

void BuildBladePolygon(PolygonOutline& out, int n, float rotation, float curvature)
{
    const float step = 6.2831855f / static_cast<float>(n);
    std::vector<OutlinePoint> tips(n);
    std::vector<OutlinePoint> sideDirections(n);
    for (int i = 0; i < n; ++i)
    {
        const float theta = rotation + static_cast<float>(i) * step;
        tips[i] = {std::cos(theta), std::sin(theta)};
        const float middle = theta + step / 2.0f;
        sideDirections[i] = {std::cos(middle), std::sin(middle)};
    }

    out.Clear();
    for (int i = 0; i < n; ++i)
    {
        const OutlinePoint& tip = tips[i];
        const OutlinePoint& next = tips[(i + 1) % n];
        const OutlinePoint chordMiddle = {(tip.x + next.x) / 2.0f, (tip.y + next.y) / 2.0f};
        OutlinePoint side;
        // Both branches give the chord's middle at 0, so the shape changes without a jump there.
        // With n = 4 the chord's middle lies 0.707 from the centre: curvature 0.5 moves the side
        // point to 0.854, 1 to the circle.
        if (curvature >= 0.0f)
        {
            side.x = chordMiddle.x + curvature * (sideDirections[i].x - chordMiddle.x);
            side.y = chordMiddle.y + curvature * (sideDirections[i].y - chordMiddle.y);
        }
        else
        {
            // The factor stays at 0.1 for curvature -1, so the side points stop short of the
            // centre instead of meeting in it.
            const float pull = 1.0f + 0.9f * curvature;
            side.x = chordMiddle.x * pull;
            side.y = chordMiddle.y * pull;
        }
        out.AddPoint(tip);
        out.AddPoint(side);
    }
    // Repeating the first tip closes the outline; with n = 0 there is no tip to read and the
    // outline stays empty.
    if (n > 0)
    {
        out.AddPoint(tips[0]);
    }
}

void BuildBladeCurves(QuadraticBezierConnectedCurveList& out, int n, float rotation, float curvature)
{
    const double step = 6.283185308 / static_cast<double>(static_cast<float>(n));
    std::vector<CurvePoint> tips(n);
    std::vector<CurvePoint> sideDirections(n);
    for (int i = 0; i < n; ++i)
    {
        const double theta = static_cast<double>(rotation) + i * step;
        tips[i] = {std::cos(theta), std::sin(theta)};
        const double middle = theta + step / 2.0;
        sideDirections[i] = {std::cos(middle), std::sin(middle)};
    }

    const double bend = curvature;
    out.Clear();
    for (int i = 0; i < n; ++i)
    {
        const CurvePoint& tip = tips[i];
        // The wrap-around makes the last segment end on tip 0, so no closing point is added.
        const CurvePoint& next = tips[(i + 1) % n];
        const CurvePoint chordMiddle = {(tip.x + next.x) / 2.0, (tip.y + next.y) / 2.0};
        CurvePoint control;
        if (curvature >= 0.0f)
        {
            // A control point at 2M - m puts the segment's middle (t = 0.5) on M at curvature 1.
            const CurvePoint& m = chordMiddle;
            control.x = m.x + bend * (2.0 * sideDirections[i].x - m.x - m.x);
            control.y = m.y + bend * (2.0 * sideDirections[i].y - m.y - m.y);
        }
        else
        {
            // At curvature -1 the control point lies at 0.2 of the chord's middle, and the curve,
            // passing halfway between the two, at 0.6.
            const double pull = 1.0 + 0.8 * bend;
            control.x = chordMiddle.x * pull;
            control.y = chordMiddle.y * pull;
        }
        out.Append({tip, control, next});
    }
}

namespace
{
struct HeartCorner
{
    CurvePoint point;
    // Belongs to the side from this corner to the next one in the table, the last side returning
    // to the first corner.
    double bulge;
};

// Counter-clockwise from the dip; the bulge is how far each side's control point lies outside its chord.
constexpr std::array<HeartCorner, 8> heartCorners = {{
    {{0.0, 0.7}, 0.15},
    {{-0.5, 1.0}, 0.2},
    {{-1.0, 0.5}, 0.05},
    {{-1.0, 0.0}, 0.3},
    {{0.0, -1.0}, 0.3},
    {{1.0, 0.0}, 0.05},
    {{1.0, 0.5}, 0.2},
    {{0.5, 1.0}, 0.15},
}};
} // namespace

void BuildHeartCurves(QuadraticBezierConnectedCurveList& out, float rotation)
{
    out.Clear();

    double farthest = 0.0;
    for (const HeartCorner& corner : heartCorners)
    {
        farthest =
            std::max(farthest, std::sqrt(corner.point.x * corner.point.x + corner.point.y * corner.point.y));
    }
    // The farthest corners, such as (-0.5, 1), lie at 1.118, so h is about 0.805.
    const double h = 0.9 / farthest;

    // Summed in double, since a float rotation of 2 would round the small offset away.
    const double angle = static_cast<double>(rotation) + 1e-7;
    const double s = std::sin(angle);
    const double c = std::cos(angle);
    std::array<CurvePoint, 8> turned;
    for (size_t i = 0; i < heartCorners.size(); ++i)
    {
        const CurvePoint& p = heartCorners[i].point;
        turned[i] = {(p.x * c - p.y * s) * h, (p.x * s + p.y * c) * h};
    }

    for (size_t i = 0; i < turned.size(); ++i)
    {
        const size_t j = (i + 1) % turned.size();
        const ParametricLine bisector = PerpendicularBisector(turned[i], turned[j]);
        // The bisector points inwards on a counter-clockwise outline, so a negative parameter bulges out.
        const CurvePoint control = bisector.PointAt(-heartCorners[i].bulge);
        out.Append({turned[i], control, turned[j]});
    }
}
