/*
 * Fits a curved unit outline to pixels and derives its edge and core distances from the depth of
 * its centre, which must be measured after the transform so that it is in pixels.
 */
#include "blur/KernelShapeDescriptorUsingQuadraticBezierCurve.h"

#include "blur/CurveDistance.h"

#include <algorithm>
#include <cmath>

KernelShapeDescriptorUsingQuadraticBezierCurve::KernelShapeDescriptorUsingQuadraticBezierCurve(
    const QuadraticBezierConnectedCurveList& outline)
    : KernelShapeDescriptor(QuadraticBezierCurve), shape(outline)
{
}

void KernelShapeDescriptorUsingQuadraticBezierCurve::Prepare(float radius, float strength, float angle,
                                                             float aspect, float edgeSoftness,
                                                             float coreExtent, float weight)
{
    const KernelStretch stretch = ComputeKernelStretch(strength, aspect);
    prepared = shape;
    prepared.Transform(stretch.sx * radius, stretch.sy * radius, angle);
    const double centreDepth = DistanceToCurveList(prepared, {0.0, 0.0});
    // The floor of 1e-7 keeps the edge band wider than zero at a positive radius, even for a hard
    // edge.
    edgeHalfWidth = radius * std::max(edgeSoftness, 1e-7f);
    const double depthFactor = std::max(edgeSoftness, 1.0f - coreExtent);
    // With centre depth 40, softness 0.2 and extent 0.9 the larger factor, 0.2, wins and the core
    // starts 8 pixels inwards.
    coreStart = static_cast<float>(std::max(1.0, depthFactor * std::fabs(centreDepth)));
    coreWeight = weight;
}
