#include "render/NaturalVignetteShape.h"

#include <cstdint>

namespace
{
// Toward zero; saturating, since the product comes from parameters.
std::int64_t TruncToInt64(float value)
{
    if (!(std::fabs(value) < 9.0e18f))
    {
        return std::isnan(value) ? 0 : (value < 0.0f ? INT64_MIN / 2 : INT64_MAX / 2);
    }
    return std::int64_t(value);
}

float BlendedRadius(std::int64_t side, std::int64_t mean, float roundness, float sizeFactor)
{
    const std::int64_t blended = side + TruncToInt64(float(mean - side) * roundness);
    return float(blended) * 0.5f * sizeFactor;
}
} // namespace

NaturalVignetteShape NaturalVignetteShape::Make(float size, float feather, float roundness,
                                                const VlRect& reference)
{
    // 64-bit sides: a reference rectangle from outside could overflow an int difference.
    const std::int64_t width = std::int64_t(reference.right) - reference.left;
    const std::int64_t height = std::int64_t(reference.bottom) - reference.top;

    NaturalVignetteShape shape;
    shape.halfWidth = float(width / 2);
    shape.halfHeight = float(height / 2);

    const float sizeFactor = 0.8f * size + 0.7f;
    const std::int64_t mean = (width + height) / 2;
    const float pull = roundness > 0.0f ? roundness : 0.0f;
    // A zero radius gives an infinite reciprocal; WeightAt then answers 0 (full effect) everywhere.
    shape.inverseRadiusX = 1.0f / BlendedRadius(width, mean, pull, sizeFactor);
    shape.inverseRadiusY = 1.0f / BlendedRadius(height, mean, pull, sizeFactor);

    shape.exponent = (-roundness > 0.0f ? -roundness : 0.0f) * 6.0f + 2.0f;
    shape.inverseExponent = 1.0f / shape.exponent;
    shape.featherHalfWidth = (feather > 1e-7f ? feather : 1e-7f) * 0.5f;
    return shape;
}
