#pragma once

#include "blur/KernelShapeDescriptor.h"
#include "blur/QuadraticBezierConnectedCurveList.h"

// Curved blades and the heart. Prepare scales and stretches the unit outline to pixels; a sample is one
// signed distance to the prepared outline.
class KernelShapeDescriptorUsingQuadraticBezierCurve final : public KernelShapeDescriptor
{
public:
    explicit KernelShapeDescriptorUsingQuadraticBezierCurve(const QuadraticBezierConnectedCurveList& outline);

    void Prepare(float radius, float strength, float angle, float aspect, float edgeSoftness,
                 float coreExtent, float coreWeight) override;

    QuadraticBezierConnectedCurveList shape;    // unit size
    QuadraticBezierConnectedCurveList prepared; // in pixels, empty until the first Prepare
    float edgeHalfWidth = 0.0f;
    float coreStart = 0.0f; // inward distance from the outline where the dimmed core's band starts
    float coreWeight = 0.0f;
};
