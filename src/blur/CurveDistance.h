#pragma once

#include "blur/QuadraticBezierConnectedCurveList.h"

// Closed-form distances to quadratic curve outlines, in double precision. Each connected curve of a
// list contributes the segment of its first three control points (start, control, end).

// Signed distance from q to the outline: positive inside (even-odd rule), negative outside.
double DistanceToCurveList(const QuadraticBezierConnectedCurveList& outline, const CurvePoint& q);

// Unsigned distance from q to the quadratic segment p0 (start), p1 (control), p2 (end). The nearest
// point is a root of a cubic; where the cubic is degenerate a single stationary point stands for all,
// which on a segment's axis of symmetry is its vertex.
double DistanceToQuadraticSegment(const CurvePoint& p0, const CurvePoint& p1, const CurvePoint& p2,
                                  const CurvePoint& q);

namespace halvo
{
// The factors F1, F2, F3 with which the three real roots of a depressed cubic u^3 + p u + q = 0 are
// u_k = (-3q / p) * F_k, for R = 27q^2 / (2p^3) in (-2, 0) and w = R + 1. Series replace the
// trigonometric form near both ends of that range, where it loses precision.
void ThreeRootFactors(double R, double w, double factors[3]);
} // namespace halvo
