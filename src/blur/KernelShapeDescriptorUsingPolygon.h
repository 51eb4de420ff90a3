#pragma once

#include "blur/KernelShapeDescriptor.h"
#include "blur/PolygonOutline.h"

// Straight-sided blades. Prepare scales and stretches the unit outline to pixels; a sample is one
// signed distance to the prepared outline.
class KernelShapeDescriptorUsingPolygon final : public KernelShapeDescriptor
{
public:
    explicit KernelShapeDescriptorUsingPolygon(const PolygonOutline& outline);

    void Prepare(float radius, float strength, float angle, float aspect, float edgeSoftness,
                 float coreExtent, float coreWeight) override;

    PolygonOutline shape;    // unit size
    PolygonOutline prepared; // in pixels, empty until the first Prepare
    float edgeHalfWidth = 0.0f;
    float coreStart = 0.0f; // inward distance from the outline where the dimmed core's band starts
    float coreWeight = 0.0f;
};
