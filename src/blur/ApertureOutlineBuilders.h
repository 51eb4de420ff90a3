#pragma once

#include "blur/PolygonOutline.h"
#include "blur/QuadraticBezierConnectedCurveList.h"

// Builders of the built-in aperture outlines at unit size: blade tips lie on the unit circle, the
// heart's farthest point at 0.9. Angles are radians, counter-clockwise from +x, y pointing up.

// n straight-sided blades, tip i at angle rotation + i * 2pi / n. Each side gets a middle point:
// curvature 0 keeps it on the chord (a regular n-gon), positive values push it out towards the circle,
// negative ones pull it in (a star at -1). Replaces the outline's content: 2n + 1 points, closed.
void BuildBladePolygon(PolygonOutline& out, int n, float rotation, float curvature);

// n blades with one quadratic segment per side; curvature 1 bends each side through the circle at its
// middle, 0 keeps it straight, negative values bend it inwards. Replaces the list's content.
void BuildBladeCurves(QuadraticBezierConnectedCurveList& out, int n, float rotation, float curvature);

// The heart: eight outward-bulging segments, counter-clockwise, the dip at the top and the tip at the
// bottom before rotation. Replaces the list's content.
void BuildHeartCurves(QuadraticBezierConnectedCurveList& out, float rotation);
