/*
 * Checks how CreateKernelShape turns a shape id, a parameter map and a radius into a filled
 * BlurKernel. Parameters builds the map, Build runs the factory on a fresh kernel, and PolygonOf
 * or CurvesOf reach the outline inside the resulting descriptor. The descriptor's kind decides
 * which of the two applies: 3 holds a polygon, 2 holds Bezier curves, and 1 has no outline to
 * inspect here.
 */
#include "blur/KernelShapeFactory.h"
#include "blur/ApertureShapeIds.h"
#include "blur/KernelShapeDescriptorUsingPolygon.h"
#include "blur/KernelShapeDescriptorUsingQuadraticBezierCurve.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A key needs at least four characters, since exactly four are read; a longer key is cut to its
// first four.
ParameterMap Parameters(std::initializer_list<std::pair<const char*, QVariant>> values)
{
    ParameterMap map;
    for (const auto& [key, value] : values)
    {
        char code[5] = {key[0], key[1], key[2], key[3], 0};
        map.insert(FourCharCode(code), value);
    }
    return map;
}

BlurKernel Build(const QString& id, const ParameterMap& parameters, float radius = 12.0f)
{
    BlurKernel kernel;
    CreateKernelShape(id, parameters, radius, kernel);
    return kernel;
}

// The cast is unchecked, so the kernel must hold a kind-3 descriptor. The reference points into
// that descriptor, so keep the kernel alive while using it.
const PolygonOutline& PolygonOf(const BlurKernel& kernel)
{
    return static_cast<const KernelShapeDescriptorUsingPolygon&>(*kernel.shape).shape;
}

const QuadraticBezierConnectedCurveList& CurvesOf(const BlurKernel& kernel)
{
    return static_cast<const KernelShapeDescriptorUsingQuadraticBezierCurve&>(*kernel.shape).shape;
}
} // namespace

TEST(ApertureShapeIds, ElevenIdsInSelectorOrder)
{
    ASSERT_EQ(ApertureShapeIds.size(), 11u);
    EXPECT_EQ(ApertureShapeIds[0], u"Internal&Circle");
    EXPECT_EQ(ApertureShapeIds[1], u"Internal&Heart");
    for (int k = 2; k < 11; ++k)
    {
        EXPECT_EQ(ApertureShapeIds[k].toString(), QString("Internal&%1 Blades").arg(k + 1));
    }
}

TEST(CreateKernelShape, ChoosesTheDescriptorByIdCurvatureAndFlag)
{
    struct Case
    {
        const char* id;
        int curvature; // HVbc
        bool useCurves;
        int kind;
        size_t sides; // curves of a kind-2 outline, edges of a kind-3 outline
    };
    // Five blades straddle the switch: 10 still gives a polygon with two edges per blade, 11 gives
    // one curve per blade, and the flag forces curves even at 0. Unknown, empty, wrongly cased or
    // space-padded ids fall back to kind 1.
    const Case cases[] = {
        {"Internal&Circle", 0, false, 1, 0},       {"Internal&Circle", -100, false, 1, 0},
        {"Internal&Circle", 0, true, 2, 10},       {"Internal&Heart", 0, false, 2, 8},
        {"Internal&Heart", -50, true, 2, 8},       {"Internal&3 Blades", 0, false, 3, 6},
        {"Internal&5 Blades", 10, false, 3, 10},   {"Internal&5 Blades", 11, false, 2, 5},
        {"Internal&5 Blades", -100, false, 3, 10}, {"Internal&5 Blades", 0, true, 2, 5},
        {"Internal&11 Blades", 100, false, 2, 11}, {"", 50, false, 1, 0},
        {"Internal&12 Blades", 50, false, 1, 0},   {"internal&heart", 0, false, 1, 0},
        {"Internal&Heart ", 0, false, 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.id << " HVbc " << c.curvature << " HVqb " << c.useCurves);
        const BlurKernel kernel = Build(c.id, Parameters({{"HVbc", c.curvature}, {"HVqb", c.useCurves}}));
        ASSERT_TRUE(kernel.shape);
        EXPECT_EQ(kernel.shape->kind, c.kind);
        if (c.kind == 2)
        {
            EXPECT_EQ(CurvesOf(kernel).Curves().size(), c.sides);
        }
        if (c.kind == 3)
        {
            EXPECT_EQ(PolygonOf(kernel).Edges().size(), c.sides);
        }
    }
}

TEST(CreateKernelShape, CircleWithCurvesIsTenSidesThroughTheUnitCircle)
{
    const BlurKernel kernel =
        Build("Internal&Circle", Parameters({{"HVbc", -80}, {"HVqb", true}, {"HVro", 45}}));
    for (const QuadraticBezierConnectedCurve& side : CurvesOf(kernel).Curves())
    {
        // The middle of a side of curvature 1 lies on the unit circle.
        const double x = 0.25 * side[0].x + 0.5 * side[1].x + 0.25 * side[2].x;
        const double y = 0.25 * side[0].y + 0.5 * side[1].y + 0.25 * side[2].y;
        EXPECT_NEAR(std::hypot(x, y), 1.0, 1e-9);
    }
    // As ten blades it takes the aperture rotation; the curvature parameter is not read.
    EXPECT_NEAR(CurvesOf(kernel).Curves()[0][0].x, std::sqrt(0.5), 1e-7);
    EXPECT_NEAR(CurvesOf(kernel).Curves()[0][0].y, std::sqrt(0.5), 1e-7);
}

TEST(CreateKernelShape, NegativeCurvatureMakesAStar)
{
    const BlurKernel kernel = Build("Internal&5 Blades", Parameters({{"HVbc", -100}}));
    const std::vector<OutlinePoint>& points = PolygonOf(kernel).Points();
    // Odd points are the side points between the tips. HVbc -100 pulls them to a tenth of the
    // chord middle: cos 36 degrees is 0.809, so they sit 0.0809 from the centre.
    const float chordMiddle = std::cos(3.14159265f / 5.0f);
    for (size_t i = 1; i < points.size(); i += 2)
    {
        EXPECT_NEAR(std::hypot(points[i].x, points[i].y), 0.1f * chordMiddle, 1e-6f);
    }
}

TEST(CreateKernelShape, RotationIsClampedToOneTurn)
{
    struct Case
    {
        int degrees;
        float radians;
    };
    // Out-of-range angles stick at the ends instead of wrapping: -30 acts as 0 and 400 as 360,
    // which puts the tip at (1, 0). Wrapped, 400 would be 40 degrees, with the tip at (0.77,
    // 0.64).
    const Case cases[] = {{0, 0.0f}, {90, 1.5707963f}, {-30, 0.0f}, {359, 6.2657318f}, {400, 6.2831855f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.degrees);
        const BlurKernel kernel = Build("Internal&4 Blades", Parameters({{"HVro", c.degrees}}));
        const OutlinePoint tip = PolygonOf(kernel).Points()[0];
        EXPECT_NEAR(tip.x, std::cos(c.radians), 1e-6f);
        EXPECT_NEAR(tip.y, std::sin(c.radians), 1e-6f);
    }

    // The heart turns too: rotated a quarter turn counter-clockwise its tip points right.
    const BlurKernel heart = Build("Internal&Heart", Parameters({{"HVro", 90}}));
    // Curve 4 of the eight starts at the tip. Unrotated it lies at (0, -0.805), and a quarter turn
    // maps (x, y) to (-y, x), giving (0.805, 0).
    const CurvePoint tip = CurvesOf(heart).Curves()[4][0];
    EXPECT_NEAR(tip.x, 0.9 / std::sqrt(1.25), 1e-6);
    EXPECT_NEAR(tip.y, 0.0, 1e-6);
}

TEST(CreateKernelShape, CreamyZoomAndRadiusReachTheKernel)
{
    struct Case
    {
        int creamy;
        int zoom;
        float edgeSoftness, coreExtent, coreWeight, aspect;
    };
    // HVcr splits by sign: a positive value becomes edge softness in hundredths, a negative one
    // sets core extent and core weight alike. Zoom 0, 25 and 100 give aspects 1, 2 and 5, which
    // fits 1 + zoom / 25.
    const Case cases[] = {
        {40, 0, 0.4f, 0.0f, 0.0f, 1.0f},
        {-40, 25, 0.0f, 0.4f, 0.4f, 2.0f},
        {0, 100, 0.0f, 0.0f, 0.0f, 5.0f},
        {-100, 0, 0.0f, 1.0f, 1.0f, 1.0f},
    };
    // With HVbc and HVqb absent these ids yield kinds 1, 2 and 3, so the scalar fields are checked
    // for each descriptor type.
    for (const char* id : {"Internal&Circle", "Internal&Heart", "Internal&7 Blades"})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << id << " HVcr " << c.creamy << " HVsf " << c.zoom);
            BlurKernel kernel;
            // A stale level is planted first, to show that the factory empties the list.
            kernel.levels = {{3.0f, 0.5f}};
            CreateKernelShape(id, Parameters({{"HVcr", c.creamy}, {"HVsf", c.zoom}}), 17.5f, kernel);
            EXPECT_TRUE(kernel.levels.empty());
            EXPECT_FLOAT_EQ(kernel.radius, 17.5f);
            EXPECT_FLOAT_EQ(kernel.edgeSoftness, c.edgeSoftness);
            EXPECT_FLOAT_EQ(kernel.coreExtent, c.coreExtent);
            EXPECT_FLOAT_EQ(kernel.coreWeight, c.coreWeight);
            EXPECT_FLOAT_EQ(kernel.aspect, c.aspect);
        }
    }
}

TEST(CreateKernelShape, MissingParametersReadAsZero)
{
    const BlurKernel kernel = Build("Internal&6 Blades", ParameterMap());
    ASSERT_EQ(kernel.shape->kind, 3); // curvature 0: straight blades
    EXPECT_NEAR(PolygonOf(kernel).Points()[0].x, 1.0f, 1e-7f);
    EXPECT_EQ(kernel.edgeSoftness, 0.0f);
    EXPECT_EQ(kernel.coreWeight, 0.0f);
    EXPECT_EQ(kernel.aspect, 1.0f);
}
