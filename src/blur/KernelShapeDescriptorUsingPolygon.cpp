/*
 * Fits a straight-sided unit outline to pixels, then measures it to place the soft edge and the
 * dimmed core.
 */
#include "blur/KernelShapeDescriptorUsingPolygon.h"

#include <algorithm>
#include <cmath>

KernelShapeDescriptorUsingPolygon::KernelShapeDescriptorUsingPolygon(const PolygonOutline& outline)
    : KernelShapeDescriptor(Polygon), shape(outline)
{
}

void KernelShapeDescriptorUsingPolygon::Prepare(float radius, float strength, float angle, float aspect,
                                                float edgeSoftness, float coreExtent, float weight)
{
    const KernelStretch stretch = ComputeKernelStretch(strength, aspect);
    // Starting from the unit outline each time keeps repeated calls from compounding the scale.
    prepared = shape;
    prepared.Transform(stretch.sx * radius, stretch.sy * radius, angle);
    const float centreDepth = DistanceToPolygonEdges(prepared, {0.0f, 0.0f});
    edgeHalfWidth = radius * std::max(edgeSoftness, 1e-7f);
    // Centre depth 20, softness 0 and extent 0.25 start the core 15 pixels inwards; it never
    // starts less than 1 pixel in.
    coreStart = std::max(1.0f, std::max(edgeSoftness, 1.0f - coreExtent) * std::fabs(centreDepth));
    coreWeight = weight;
}
