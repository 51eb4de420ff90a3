/*
 * Evaluates points on a line and builds perpendicular bisectors, whose unit direction makes t the
 * distance from the midpoint.
 */
#include "blur/ParametricLine.h"

#include <cmath>

CurvePoint ParametricLine::PointAt(double t) const
{
    return {originX + t * directionX, originY + t * directionY};
}

ParametricLine PerpendicularBisector(const CurvePoint& a, const CurvePoint& b)
{
    ParametricLine line;
    line.originX = (a.x + b.x) / 2.0;
    line.originY = (a.y + b.y) / 2.0;
    const double dx = -(b.y - a.y);
    const double dy = b.x - a.x;
    const double length = std::sqrt(dx * dx + dy * dy);
    // Coincident points would otherwise divide 0 by 0 and give a NaN direction.
    if (length < 1e-10)
    {
        line.directionX = 1.0;
        line.directionY = 0.0;
    }
    else
    {
        line.directionX = dx / length;
        line.directionY = dy / length;
    }
    return line;
}
