/*
 * Keeps a polygon outline as points plus edges derived from them, and measures signed distance to
 * it. Each edge caches its direction, length and inverse slope, so a change to the points must
 * reach the edges too: adding a point extends both lists, a transform rebuilds the edges. The
 * distance query reads the edges alone.
 */
#include "blur/PolygonOutline.h"

#include <algorithm>
#include <cmath>

namespace
{
PolygonEdge MakeEdge(const OutlinePoint& from, const OutlinePoint& to)
{
    PolygonEdge edge;
    const float dx = to.x - from.x;
    const float dy = to.y - from.y;
    edge.x0 = from.x;
    edge.y0 = from.y;
    edge.length = std::sqrt(dx * dx + dy * dy);
    edge.dirX = dx / edge.length;
    edge.dirY = dy / edge.length;
    // A nearly horizontal edge gets 0 to keep the division finite; the ray test then takes x0 as
    // its crossing.
    edge.inverseSlope = std::fabs(edge.dirY) < 1e-7f ? 0.0f : edge.dirX / edge.dirY;
    return edge;
}
} // namespace

void PolygonOutline::Clear()
{
    points.clear();
    edges.clear();
}

void PolygonOutline::AddPoint(const OutlinePoint& p)
{
    if (!points.empty())
    {
        edges.push_back(MakeEdge(points.back(), p));
    }
    points.push_back(p);
}

void PolygonOutline::Transform(float sx, float sy, float angle)
{
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    for (OutlinePoint& p : points)
    {
        // Into the frame of the stretch direction, scale, and back.
        const float x1 = c * p.x + s * p.y;
        const float y1 = c * p.y - s * p.x;
        const float x2 = sx * x1;
        const float y2 = sy * y1;
        p.x = c * x2 - s * y2;
        p.y = s * x2 + c * y2;
    }
    edges.clear();
    for (size_t i = 1; i < points.size(); ++i)
    {
        edges.push_back(MakeEdge(points[i - 1], points[i]));
    }
}

float DistanceToPolygonEdges(const PolygonOutline& outline, const OutlinePoint& p)
{
    const std::vector<PolygonEdge>& edges = outline.Edges();
    float nearestPerpendicular = 1e6f;
    float nearestVertexSquared = 1e6f;
    for (const PolygonEdge& edge : edges)
    {
        const float dx = p.x - edge.x0;
        const float dy = p.y - edge.y0;
        // Distance along the edge to the foot of p: for (0,0) to (4,0) and p (1,3), t is 1 and the
        // perpendicular distance 3.
        const float t = dx * edge.dirX + dy * edge.dirY;
        if (t >= 0.0f && t <= edge.length)
        {
            nearestPerpendicular = std::min(nearestPerpendicular, std::fabs(edge.dirX * dy - edge.dirY * dx));
        }
        nearestVertexSquared = std::min(nearestVertexSquared, dx * dx + dy * dy);
    }
    // The vertex minimum is squared until here, so its start value 1e6 becomes 1000.
    const float distance = std::min(nearestPerpendicular, std::sqrt(nearestVertexSquared));

    // Even-odd rule on a ray towards -x; the half-open span counts a shared vertex once.
    bool inside = false;
    const size_t count = edges.size();
    for (size_t i = 0; i < count; ++i)
    {
        const PolygonEdge& edge = edges[i];
        // Taking the end height from the next edge's start, wrapping to edge 0, lets neighbours
        // compare the identical value at a shared vertex.
        const float yNext = edges[(i + 1) % count].y0;
        if ((edge.y0 < p.y && p.y <= yNext) || (yNext < p.y && p.y <= edge.y0))
        {
            const float x = edge.x0 + (p.y - edge.y0) * edge.inverseSlope;
            if (p.x > x)
            {
                inside = !inside;
            }
        }
    }
    return inside ? distance : -distance;
}
