#pragma once

#include "blur/KernelShapeDescriptor.h"

// The circle, stretched into an ellipse by Zoom. Prepare reduces it to a handful of numbers so that a
// sample costs a few multiplications.
class KernelShapeDescriptorUsingEllipse final : public KernelShapeDescriptor
{
public:
    KernelShapeDescriptorUsingEllipse() : KernelShapeDescriptor(Ellipse) {}

    void Prepare(float radius, float strength, float angle, float aspect, float edgeSoftness,
                 float coreExtent, float coreWeight) override;

    // Written by Prepare; undefined before the first call.
    float inverseStretchX;
    float inverseStretchY;
    float sinAngle;
    float cosAngle;
    float innerRadius; // the soft edge runs from here ...
    float outerRadius; // ... to here, in pixels after removing the stretch
    float coreInnerRadius;
    float coreOuterRadius;
    float coreWeight;
};
