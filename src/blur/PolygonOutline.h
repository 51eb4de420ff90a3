#pragma once

#include <vector>

// A point of a straight-sided aperture outline, y pointing up, the aperture centre at the origin.
struct OutlinePoint
{
    float x = 0.0f;
    float y = 0.0f;
};

// One straight edge of a polygon outline, with what the distance and inside tests need precomputed.
struct PolygonEdge
{
    float x0 = 0.0f;
    float y0 = 0.0f;
    float dirX = 0.0f; // unit direction from the start point to the end point
    float dirY = 0.0f;
    float length = 0.0f;
    float inverseSlope = 0.0f; // dirX / dirY, 0 for a horizontal edge
};

// A polygon outline in outline order. A closed outline repeats its first point at the end; edge i runs
// from point i to point i + 1, so there is always one edge fewer than points.
class PolygonOutline
{
public:
    void Clear();

    // Appends p, and the edge from the current last point to p when there is one.
    void AddPoint(const OutlinePoint& p);

    // Stretches by sx along the direction of angle (radians) and by sy across it, about the origin,
    // then rebuilds the edges from the new points.
    void Transform(float sx, float sy, float angle);

    const std::vector<OutlinePoint>& Points() const { return points; }
    const std::vector<PolygonEdge>& Edges() const { return edges; }

private:
    std::vector<OutlinePoint> points;
    std::vector<PolygonEdge> edges;
};

// Signed distance from p to the outline: positive inside, negative outside (even-odd rule). Only edge
// start points count as vertices, and no distance exceeds 1000, so an outline without edges is 1000 away.
float DistanceToPolygonEdges(const PolygonOutline& outline, const OutlinePoint& p);
