/*
 * Turns a shape id and integer parameters into one of three concrete descriptors and hands it to
 * the kernel together with its edge profile. The shape's position in ApertureShapeIds selects the
 * branch and also gives the blade count, so the order of that table matters here. Cloning goes the
 * other way, from a descriptor's kind back to its concrete type.
 */
#include "blur/KernelShapeFactory.h"

#include "blur/ApertureOutlineBuilders.h"
#include "blur/ApertureShapeIds.h"
#include "blur/KernelShapeDescriptorUsingEllipse.h"
#include "blur/KernelShapeDescriptorUsingPolygon.h"
#include "blur/KernelShapeDescriptorUsingQuadraticBezierCurve.h"
#include "render/ParameterReaders.h"

#include <algorithm>

namespace
{
// Positions in ApertureShapeIds; they must match that table's order.
constexpr int circleIndex = 0;
constexpr int heartIndex = 1;

int FindShape(const QString& shapeId)
{
    for (size_t k = 0; k < ApertureShapeIds.size(); ++k)
    {
        if (shapeId == ApertureShapeIds[k])
        {
            return static_cast<int>(k);
        }
    }
    return circleIndex;
}
} // namespace

void CreateKernelShape(const QString& shapeId, const ParameterMap& parameters, float radius,
                       BlurKernel& kernel)
{
    const int shapeIndex = FindShape(shapeId);
    // These defaults serve the circle drawn with curves: it skips the block below and becomes ten
    // blades of curvature 1.
    int blades = 10;
    float curvature = 1.0f;
    if (shapeIndex != circleIndex)
    {
        curvature = static_cast<float>(ReadIntParameter(parameters, FourCharCode("HVbc"))) * 0.01f;
        // Index 2 gives three blades, index 3 four. The heart gets 2 as well, but its branch
        // doesn't use it.
        blades = shapeIndex + 1;
    }

    // Degrees to radians, limited to one turn rather than wrapped: 90 gives about 1.5708, while
    // 400 stays at 6.2831855.
    const float rotation =
        std::clamp(static_cast<float>(ReadIntParameter(parameters, FourCharCode("HVro")) * 0.017453292), 0.0f,
                   6.2831855f);
    const float creamy = 0.01f * static_cast<float>(ReadIntParameter(parameters, FourCharCode("HVcr")));
    const float aspect = ZoomAspect(static_cast<float>(ReadIntParameter(parameters, FourCharCode("HVsf"))));
    const bool useCurves = ReadBoolParameter(parameters, FourCharCode("HVqb"));

    std::shared_ptr<KernelShapeDescriptor> descriptor;
    // The order of the tests matters: the heart is taken before curvature is looked at, and
    // useCurves sends even straight blades to the curve builder.
    if (shapeIndex == circleIndex && !useCurves)
    {
        descriptor = std::make_shared<KernelShapeDescriptorUsingEllipse>();
    }
    else if (shapeIndex == heartIndex)
    {
        QuadraticBezierConnectedCurveList outline;
        BuildHeartCurves(outline, rotation);
        descriptor = std::make_shared<KernelShapeDescriptorUsingQuadraticBezierCurve>(outline);
    }
    else if (curvature <= 0.1f && !useCurves)
    {
        // Straight or inward-bent blades: a polygon (a star for negative curvature).
        PolygonOutline outline;
        BuildBladePolygon(outline, blades, rotation, curvature);
        descriptor = std::make_shared<KernelShapeDescriptorUsingPolygon>(outline);
    }
    else
    {
        QuadraticBezierConnectedCurveList outline;
        BuildBladeCurves(outline, blades, rotation, curvature);
        descriptor = std::make_shared<KernelShapeDescriptorUsingQuadraticBezierCurve>(outline);
    }

    // A positive Creamy softens the edge; a negative one dims the core instead.
    const float edgeSoftness = creamy >= 0.0f ? creamy : 0.0f;
    // Creamy at -30 gives a core of 0.3, passed twice below, with an edge softness of 0; at 30 the
    // softness is 0.3 and the core 0.
    const float core = creamy < 0.0f ? -creamy : 0.0f;
    kernel.SetShape(std::move(descriptor), edgeSoftness, core, core, radius, aspect);
}

std::shared_ptr<KernelShapeDescriptor> CloneKernelShape(const KernelShapeDescriptor& shape)
{
    // The kind must match the concrete type, since the casts are unchecked. A new kind needs a
    // case here, or its clone is null.
    switch (shape.kind)
    {
    case KernelShapeDescriptor::Ellipse:
        return std::make_shared<KernelShapeDescriptorUsingEllipse>(
            static_cast<const KernelShapeDescriptorUsingEllipse&>(shape));
    case KernelShapeDescriptor::QuadraticBezierCurve:
        return std::make_shared<KernelShapeDescriptorUsingQuadraticBezierCurve>(
            static_cast<const KernelShapeDescriptorUsingQuadraticBezierCurve&>(shape));
    case KernelShapeDescriptor::Polygon:
        return std::make_shared<KernelShapeDescriptorUsingPolygon>(
            static_cast<const KernelShapeDescriptorUsingPolygon&>(shape));
    default:
        return nullptr;
    }
}
