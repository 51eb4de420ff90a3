#pragma once

#include "blur/CurveDistance.h"
#include "blur/KernelShapeDescriptorUsingEllipse.h"
#include "blur/KernelShapeDescriptorUsingPolygon.h"
#include "blur/KernelShapeDescriptorUsingQuadraticBezierCurve.h"

#include <cmath>

// Per-sample evaluation of a prepared aperture shape, shared by the kernel rasteriser and the thumbnails.
// The kind is dispatched once per image, so the pixel loops run without virtual calls.
namespace halvo
{
// 0 below a, 1 above b, a cubic ease between. A band of zero width (a == b == v) counts as reached.
template <typename Real>
inline Real KernelSmoothStep(Real v, Real a, Real b)
{
    if (v < a)
    {
        return Real(0);
    }
    if (v > b || !(b > a))
    {
        return Real(1);
    }
    const Real t = (v - a) / (b - a);
    return t * t * (Real(3) - Real(2) * t);
}

// Value of an outline shape at signed distance d (positive inside): a soft edge of half-width R around
// the outline, and a core dimmed by coreWeight from S deeper inwards.
template <typename Real>
inline float OutlineValue(Real d, float edgeHalfWidth, float coreStart, float coreWeight)
{
    const Real R = edgeHalfWidth;
    const Real S = coreStart;
    const Real edge = KernelSmoothStep<Real>(d, -R, R);
    Real core = Real(0);
    if (d >= S)
    {
        const Real band = R + R;
        if (d > S + band || !(band > Real(0)))
        {
            core = Real(1);
        }
        else
        {
            const Real t = (d - S) / band;
            core = t * t * (Real(3) - Real(2) * t);
        }
    }
    return static_cast<float>(edge - core * Real(coreWeight));
}

// Calls visit(sampler) with a callable sampler(x, y) -> value for the prepared shape, x to the right
// and y up, in pixels from the centre.
template <typename Visit>
void VisitShapeSampler(const KernelShapeDescriptor& shape, Visit&& visit)
{
    switch (shape.kind)
    {
    case KernelShapeDescriptor::Ellipse:
    {
        const auto& e = static_cast<const KernelShapeDescriptorUsingEllipse&>(shape);
        visit(
            [&e](float x, float y)
            {
                const float X = (x * e.cosAngle + y * e.sinAngle) * e.inverseStretchX;
                const float Y = (y * e.cosAngle - x * e.sinAngle) * e.inverseStretchY;
                const float rho = std::sqrt(X * X + Y * Y);
                return (1.0f - KernelSmoothStep(rho, e.innerRadius, e.outerRadius)) -
                       (1.0f - KernelSmoothStep(rho, e.coreInnerRadius, e.coreOuterRadius)) * e.coreWeight;
            });
        break;
    }
    case KernelShapeDescriptor::QuadraticBezierCurve:
    {
        const auto& c = static_cast<const KernelShapeDescriptorUsingQuadraticBezierCurve&>(shape);
        visit(
            [&c](float x, float y)
            {
                const double d = DistanceToCurveList(c.prepared, {x, y});
                return OutlineValue<double>(d, c.edgeHalfWidth, c.coreStart, c.coreWeight);
            });
        break;
    }
    case KernelShapeDescriptor::Polygon:
    {
        const auto& p = static_cast<const KernelShapeDescriptorUsingPolygon&>(shape);
        visit(
            [&p](float x, float y)
            {
                const float d = DistanceToPolygonEdges(p.prepared, {x, y});
                return OutlineValue<float>(d, p.edgeHalfWidth, p.coreStart, p.coreWeight);
            });
        break;
    }
    default:
        break;
    }
}
} // namespace halvo
