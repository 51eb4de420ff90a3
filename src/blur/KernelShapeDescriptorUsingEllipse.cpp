/*
 * Reduces a stretched circle to inverse scales, a rotation and two radial bands, which the sampler
 * then reads for each pixel.
 */
#include "blur/KernelShapeDescriptorUsingEllipse.h"

#include <cmath>

void KernelShapeDescriptorUsingEllipse::Prepare(float radius, float strength, float angle, float aspect,
                                                float edgeSoftness, float coreExtent, float weight)
{
    const KernelStretch stretch = ComputeKernelStretch(strength, aspect);
    inverseStretchX = 1.0f / stretch.sx;
    inverseStretchY = 1.0f / stretch.sy;
    sinAngle = std::sin(angle);
    cosAngle = std::cos(angle);
    // The constants leave a band about 2.4e-7 r wide even for a hard edge.
    innerRadius = (0.9999999f - edgeSoftness) * radius;
    outerRadius = (1.0000001f + edgeSoftness) * radius;
    // The core's band ends at coreExtent of a radius one pixel shorter and starts two softnesses
    // further in: radius 11, extent 0.5 and softness 0.1 give about 3 to 5.
    coreInnerRadius = (coreExtent - 1e-7f - 2.0f * edgeSoftness) * (radius - 1.0f);
    coreOuterRadius = coreExtent * (radius - 1.0f);
    coreWeight = weight;
}
