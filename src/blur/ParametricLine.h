#pragma once

#include "blur/QuadraticBezierConnectedCurveList.h"

// A line origin + t * direction.
struct ParametricLine
{
    double originX = 0.0;
    double originY = 0.0;
    double directionX = 0.0;
    double directionY = 0.0;

    CurvePoint PointAt(double t) const;
};

// The line through the middle of a and b, directed along a->b turned a quarter turn counter-clockwise
// (unit length); (1, 0) when a and b (nearly) coincide.
ParametricLine PerpendicularBisector(const CurvePoint& a, const CurvePoint& b);
