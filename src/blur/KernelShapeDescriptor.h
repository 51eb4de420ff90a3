#pragma once

#include <cstdint>

// The aperture shape of one blur kernel. Prepare fits it to a pixel radius, a stretch and an edge profile
// just before each rasterisation; the rasteriser then evaluates the concrete type chosen by `kind`
// (no virtual call per pixel).
//
// Descriptors are always owned through a std::shared_ptr made from the concrete type, which destroys
// the concrete object; the destructor is therefore protected and not virtual. Prepare mutates the
// descriptor: one thread at a time.
class KernelShapeDescriptor
{
public:
    enum Kind : int32_t
    {
        Ellipse = 1,
        QuadraticBezierCurve = 2,
        Polygon = 3,
    };

    // radius: blur radius in pixels; strength (0..1): how much of the aspect stretch applies; angle
    // (radians): direction of the stretch; edgeSoftness, coreExtent, coreWeight: the edge profile.
    virtual void Prepare(float radius, float strength, float angle, float aspect, float edgeSoftness,
                         float coreExtent, float coreWeight) = 0;

    int32_t kind;

protected:
    explicit KernelShapeDescriptor(int32_t shapeKind) : kind(shapeKind) {}
    KernelShapeDescriptor(const KernelShapeDescriptor&) = default;
    KernelShapeDescriptor& operator=(const KernelShapeDescriptor&) = default;
    ~KernelShapeDescriptor() = default;
};

// The stretch of a kernel shape: sx along the stretch direction, sy across it. strength scales how much
// of the aspect applies; an aspect below 1 stretches across instead of along.
struct KernelStretch
{
    float sx;
    float sy;
};
KernelStretch ComputeKernelStretch(float strength, float aspect);
