/*
 * Checks how the kernel shapes are fitted to a radius before rasterising. ComputeKernelStretch
 * turns a strength and an aspect into two scale factors, and each descriptor's Prepare applies
 * them together with radius, angle, edge softness and core settings. The ellipse keeps radii,
 * while polygon and curves keep the unit outline in `shape` and a scaled copy in `prepared`.
 * Prepare can be called again and again on one descriptor, and the tests rely on that.
 */
#include "blur/ApertureOutlineBuilders.h"
#include "blur/KernelShapeDescriptorUsingEllipse.h"
#include "blur/KernelShapeDescriptorUsingPolygon.h"
#include "blur/KernelShapeDescriptorUsingQuadraticBezierCurve.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(KernelStretch, AspectStretchesAlongOrAcrossByStrength)
{
    struct Case
    {
        float strength, aspect, sx, sy;
    };
    // An aspect above 1 stretches x by 1 + strength · (aspect - 1): 0.5 with 3 gives 2. Below 1 it
    // stretches y by 1 + strength · (1/aspect - 1): 0.25 with 0.5 gives 1.25. Neither factor falls
    // below 1, so the kernel never shrinks.
    const Case cases[] = {
        {0.0f, 3.0f, 1.0f, 1.0f}, {1.0f, 3.0f, 3.0f, 1.0f}, {0.5f, 3.0f, 2.0f, 1.0f},
        {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 0.5f, 1.0f, 2.0f}, {0.25f, 0.5f, 1.0f, 1.25f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.strength << " " << c.aspect);
        const KernelStretch stretch = ComputeKernelStretch(c.strength, c.aspect);
        EXPECT_FLOAT_EQ(stretch.sx, c.sx);
        EXPECT_FLOAT_EQ(stretch.sy, c.sy);
    }
}

TEST(KernelShapeDescriptorUsingEllipse, PrepareFitsRadiiStretchAndCore)
{
    KernelShapeDescriptorUsingEllipse ellipse;
    EXPECT_EQ(ellipse.kind, 1);

    ellipse.Prepare(10.0f, 0.5f, 0.3f, 2.0f, 0.2f, 0.0f, 0.0f);
    // Strength 0.5 with aspect 2 stretches by 1.5; the descriptor keeps the reciprocal.
    EXPECT_FLOAT_EQ(ellipse.inverseStretchX, 1.0f / 1.5f);
    EXPECT_FLOAT_EQ(ellipse.inverseStretchY, 1.0f);
    EXPECT_FLOAT_EQ(ellipse.sinAngle, std::sin(0.3f));
    EXPECT_FLOAT_EQ(ellipse.cosAngle, std::cos(0.3f));
    EXPECT_FLOAT_EQ(ellipse.innerRadius, 8.0f);
    EXPECT_FLOAT_EQ(ellipse.outerRadius, 12.0f);
    // Softness 0.2 gives 10 ± 2, but the band must be slightly wider than 4 because the small
    // margin of a hard edge is added to the softness as well.
    EXPECT_GT(ellipse.outerRadius - ellipse.innerRadius, 4.0f);

    // A hard edge still leaves a band, about 2.4e-7 r wide.
    ellipse.Prepare(100.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.4f, 0.4f);
    EXPECT_LT(ellipse.innerRadius, 100.0f);
    EXPECT_GT(ellipse.outerRadius, 100.0f);
    EXPECT_NEAR(ellipse.outerRadius - ellipse.innerRadius, 2.4e-5f, 1e-5f);
    // The core is measured from radius - 1, here 99, so it ends at 39.6. Its inner radius must
    // stay a little smaller, so that this band has a width too.
    EXPECT_NEAR(ellipse.coreInnerRadius, 0.4f * 99.0f, 1e-4f);
    EXPECT_FLOAT_EQ(ellipse.coreOuterRadius, 0.4f * 99.0f);
    EXPECT_LT(ellipse.coreInnerRadius, ellipse.coreOuterRadius);
    EXPECT_FLOAT_EQ(ellipse.coreWeight, 0.4f);

    // A radius of 0 is valid input and gives 0 for both radii exactly.
    ellipse.Prepare(0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(ellipse.innerRadius, 0.0f);
    EXPECT_EQ(ellipse.outerRadius, 0.0f);
}

TEST(KernelShapeDescriptorUsingPolygon, PrepareScalesTheOutlineAndPlacesTheCore)
{
    PolygonOutline square;
    BuildBladePolygon(square, 4, 0.0f, 0.0f);
    KernelShapeDescriptorUsingPolygon polygon(square);
    EXPECT_EQ(polygon.kind, 3);
    EXPECT_TRUE(polygon.prepared.Points().empty());

    // Aspect 1, r = 50: the centre lies 50 cos(pi/4) inside the square.
    const float depth = 50.0f * std::cos(3.14159265f / 4.0f);
    struct Case
    {
        float edgeSoftness, coreExtent, edgeHalfWidth, coreStart;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 50.0f * 1e-7f, depth},        // a hard edge, the core band beyond the centre
        {0.3f, 0.0f, 15.0f, depth},                //
        {0.0f, 0.4f, 50.0f * 1e-7f, 0.6f * depth}, // a hollow core from 60 % of the depth inwards
        {0.0f, 1.0f, 50.0f * 1e-7f, 1.0f},         // never closer to the outline than one pixel
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.edgeSoftness << " " << c.coreExtent);
        // The same descriptor is prepared for every case. Results stay right only because each
        // call starts from the unit outline and not from the previous result.
        polygon.Prepare(50.0f, 1.0f, 0.0f, 1.0f, c.edgeSoftness, c.coreExtent, c.coreExtent);
        EXPECT_FLOAT_EQ(polygon.edgeHalfWidth, c.edgeHalfWidth);
        EXPECT_NEAR(polygon.coreStart, c.coreStart, 1e-4f);
        EXPECT_FLOAT_EQ(polygon.coreWeight, c.coreExtent);
    }
    // Nine points make eight edges. Points 0 and 2 are corners, on the x and the y axis, which the
    // stretch check below uses.
    EXPECT_EQ(polygon.shape.Points().size(), 9u);
    EXPECT_FLOAT_EQ(polygon.shape.Points()[0].x, 1.0f); // the unit outline is kept

    // Zoom stretch along the angle: aspect 3 at full strength along x triples the tips on x.
    polygon.Prepare(10.0f, 1.0f, 0.0f, 3.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_NEAR(polygon.prepared.Points()[0].x, 30.0f, 1e-4f);
    EXPECT_NEAR(polygon.prepared.Points()[2].y, 10.0f, 1e-4f);
    EXPECT_EQ(polygon.prepared.Edges().size(), 8u);
}

TEST(KernelShapeDescriptorUsingQuadraticBezierCurve, PrepareScalesTheOutlineAndPlacesTheCore)
{
    QuadraticBezierConnectedCurveList heart;
    BuildHeartCurves(heart, 0.0f);
    KernelShapeDescriptorUsingQuadraticBezierCurve curves(heart);
    EXPECT_EQ(curves.kind, 2);
    EXPECT_TRUE(curves.prepared.Curves().empty());

    // Strength 0.5 with aspect 2 gives a factor of 1.5, and the angle of 90 degrees turns it from
    // x to y. The edge half width is 0.1 · 40 = 4.
    curves.Prepare(40.0f, 0.5f, 3.14159265f / 2.0f, 2.0f, 0.1f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(curves.edgeHalfWidth, 4.0f);
    // Stretched by 1.5 along the vertical: the heart's tip moves from 0.9 * 40 to 1.5 times that.
    const double h = 0.9 / std::sqrt(1.25);
    EXPECT_NEAR(curves.prepared.Curves()[4][0].y, -1.5 * 40.0 * h, 1e-4);
    // This point's x lies across the stretch, so it is scaled by the radius alone: -40 · 0.5 ·
    // 0.805 = -16.1.
    EXPECT_NEAR(curves.prepared.Curves()[1][0].x, -40.0 * 0.5 * h, 1e-4);
    EXPECT_NEAR(curves.shape.Curves()[4][0].y, -h, 1e-12);

    // With a hollow core the band starts at (1 - extent) of the centre's depth.
    QuadraticBezierConnectedCurveList round;
    BuildBladeCurves(round, 10, 0.0f, 1.0f);
    KernelShapeDescriptorUsingQuadraticBezierCurve disc(round);
    disc.Prepare(20.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f);
    // The outline is close to a circle of radius 20, so half the depth is about 10. Quadratic
    // curves only approximate a circle, hence the wide tolerance.
    EXPECT_NEAR(disc.coreStart, 10.0f, 0.1f);
    EXPECT_FLOAT_EQ(disc.coreWeight, 0.5f);
    disc.Prepare(20.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    // Without a hollow core the band starts at the centre itself, the full depth of about 20.
    EXPECT_NEAR(disc.coreStart, 20.0f, 0.2f);
}
