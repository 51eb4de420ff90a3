/*
 * Stretches a curved outline through its control points alone, which suffices because Bezier
 * curves follow affine maps of their control points.
 */
#include "blur/QuadraticBezierConnectedCurveList.h"

#include <cmath>

void QuadraticBezierConnectedCurveList::Transform(double sx, double sy, double angle)
{
    const double s = std::sin(angle);
    const double c = std::cos(angle);
    for (QuadraticBezierConnectedCurve& curve : curves)
    {
        for (CurvePoint& p : curve)
        {
            // Turns by -angle, putting the stretch direction on x.
            const double x1 = c * p.x + s * p.y;
            const double y1 = c * p.y - s * p.x;
            const double x2 = sx * x1;
            const double y2 = sy * y1;
            p.x = c * x2 - s * y2;
            p.y = s * x2 + c * y2;
        }
    }
}
