/*
 * Turns aspect and strength into two stretch factors: aspect 0.5 at strength 0.5 gives {1, 1.5}.
 */
#include "blur/KernelShapeDescriptor.h"

KernelStretch ComputeKernelStretch(float strength, float aspect)
{
    if (aspect >= 1.0f)
    {
        return {1.0f + strength * (aspect - 1.0f), 1.0f};
    }
    return {1.0f, 1.0f + strength * (1.0f / aspect - 1.0f)};
}
