#pragma once

#include <vector>

// A control point of a curved aperture outline, y pointing up, the aperture centre at the origin.
struct CurvePoint
{
    double x = 0.0;
    double y = 0.0;
};

// A chain of quadratic Bezier segments: start, control, end, control, end, ... Each segment's end is
// the next one's start. The built-in outlines use exactly one segment (three points) per curve.
using QuadraticBezierConnectedCurve = std::vector<CurvePoint>;

// A closed outline made of connected quadratic curves; consecutive curves share their end and start.
class QuadraticBezierConnectedCurveList
{
public:
    virtual ~QuadraticBezierConnectedCurveList() = default;

    void Clear() { curves.clear(); }
    void Append(const QuadraticBezierConnectedCurve& curve) { curves.push_back(curve); }

    const std::vector<QuadraticBezierConnectedCurve>& Curves() const { return curves; }

    // Stretches every control point by sx along the direction of angle (radians) and by sy across it,
    // about the origin.
    void Transform(double sx, double sy, double angle);

private:
    std::vector<QuadraticBezierConnectedCurve> curves;
};
