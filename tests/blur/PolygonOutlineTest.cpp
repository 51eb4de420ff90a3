/*
 * Checks a polygon outline that keeps its points and, between neighbouring points, edges with
 * precomputed length, direction and inverse slope. DistanceToPolygonEdges measures from a point to
 * that outline, positive inside and negative outside; hand-picked probes and an independently
 * computed reference cover it. Further tests cover Transform and the outlines of
 * BuildBladePolygon. An outline is closed only when its last point repeats the first: AddPoint
 * does not do this, while the blade builder does.
 */
#include "blur/PolygonOutline.h"
#include "blur/ApertureOutlineBuilders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
constexpr float pi = 3.14159265f;

PolygonOutline MakeOutline(std::initializer_list<OutlinePoint> points)
{
    PolygonOutline outline;
    for (const OutlinePoint& p : points)
    {
        outline.AddPoint(p);
    }
    return outline;
}

// Independent reference: nearest distance to the segments, sign by the winding number.
float ReferenceSignedDistance(const std::vector<OutlinePoint>& points, OutlinePoint p)
{
    // Doubles keep the reference finer than the float result under test. Consecutive points must
    // differ, since the projection divides by the squared edge length.
    double best = 1e30;
    double winding = 0.0;
    for (size_t i = 0; i + 1 < points.size(); ++i)
    {
        const double ax = points[i].x, ay = points[i].y, bx = points[i + 1].x, by = points[i + 1].y;
        const double dx = bx - ax, dy = by - ay;
        double t = ((p.x - ax) * dx + (p.y - ay) * dy) / (dx * dx + dy * dy);
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::hypot(ax + t * dx - p.x, ay + t * dy - p.y));
        // This is the signed angle at p between the two ends of the edge. Over a closed outline
        // the angles sum to about 2 pi or -2 pi inside and to 0 outside, so 3.0 separates the two
        // for either drawing direction.
        winding += std::atan2((ax - p.x) * (by - p.y) - (ay - p.y) * (bx - p.x),
                              (ax - p.x) * (bx - p.x) + (ay - p.y) * (by - p.y));
    }
    const bool inside = std::fabs(winding) > 3.0;
    return static_cast<float>(inside ? best : -best);
}
} // namespace

TEST(PolygonOutline, AddPointBuildsEdgesBetweenConsecutivePoints)
{
    PolygonOutline outline = MakeOutline({{1.0f, 1.0f}});
    EXPECT_EQ(outline.Points().size(), 1u);
    EXPECT_TRUE(outline.Edges().empty());

    outline.AddPoint({4.0f, 5.0f});
    outline.AddPoint({6.0f, 5.0f});
    ASSERT_EQ(outline.Edges().size(), 2u);
    // From (1, 1) to (4, 5) the steps are 3 and 4: length 5, direction (0.6, 0.8), and inverse
    // slope 3 / 4, which is x per y.
    const PolygonEdge& slanted = outline.Edges()[0];
    EXPECT_FLOAT_EQ(slanted.x0, 1.0f);
    EXPECT_FLOAT_EQ(slanted.y0, 1.0f);
    EXPECT_FLOAT_EQ(slanted.length, 5.0f);
    EXPECT_FLOAT_EQ(slanted.dirX, 0.6f);
    EXPECT_FLOAT_EQ(slanted.dirY, 0.8f);
    EXPECT_FLOAT_EQ(slanted.inverseSlope, 0.75f);
    const PolygonEdge& horizontal = outline.Edges()[1];
    EXPECT_FLOAT_EQ(horizontal.x0, 4.0f);
    EXPECT_FLOAT_EQ(horizontal.dirX, 1.0f);
    // A horizontal edge has no rise to divide by, so 0 is stored instead of 2 / 0.
    EXPECT_FLOAT_EQ(horizontal.inverseSlope, 0.0f);

    outline.Clear();
    EXPECT_TRUE(outline.Points().empty());
    EXPECT_TRUE(outline.Edges().empty());
}

TEST(PolygonOutline, SignedDistanceOfHandPickedPoints)
{
    // A 2x2 square and a diamond whose side vertices lie at the heights of the probes.
    const PolygonOutline square = MakeOutline({{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}});
    // At height 0 two edges meet in each of the corners (1, 0) and (-1, 0). Counting such a corner
    // twice, or not at all, when casting a ray would turn the inside probe at (0.5, 0) into an
    // outside one.
    const PolygonOutline diamond = MakeOutline({{0, -1}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}});
    struct Case
    {
        const char* name;
        const PolygonOutline* outline;
        OutlinePoint p;
        float expected;
    };
    const Case cases[] = {
        {"square centre", &square, {1.0f, 1.0f}, 1.0f},
        {"square near left side", &square, {0.25f, 1.0f}, 0.25f},
        {"square right of it", &square, {3.0f, 1.0f}, -1.0f},
        {"square beyond a corner", &square, {3.0f, 3.0f}, -std::sqrt(2.0f)},
        {"square on a side", &square, {2.0f, 1.0f}, 0.0f},
        {"diamond at a vertex height, inside", &diamond, {0.5f, 0.0f}, 0.5f / std::sqrt(2.0f)},
        {"diamond at a vertex height, outside", &diamond, {1.5f, 0.0f}, -0.5f},
        {"diamond at a vertex height, far left", &diamond, {-3.0f, 0.0f}, -2.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(DistanceToPolygonEdges(*c.outline, c.p), c.expected, 1e-6f);
    }
}

TEST(PolygonOutline, DistancesAreCappedAtOneThousand)
{
    // Without edges there is no nearest distance, so the cap itself comes back with the outside
    // sign, even for a probe on the lone point.
    EXPECT_FLOAT_EQ(DistanceToPolygonEdges(MakeOutline({{0.0f, 0.0f}}), {0.0f, 0.0f}), -1000.0f);
    EXPECT_FLOAT_EQ(DistanceToPolygonEdges(PolygonOutline(), {5.0f, 5.0f}), -1000.0f);
    const PolygonOutline square = MakeOutline({{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}});
    EXPECT_FLOAT_EQ(DistanceToPolygonEdges(square, {5000.0f, 5000.0f}), -1000.0f);
}

TEST(PolygonOutline, SignedDistanceMatchesReferenceOnBladeShapes)
{
    std::mt19937 random(17);
    // Blade points stay within the unit circle, so a range of 1.3 gives probes on both sides of
    // the outline.
    std::uniform_real_distribution<float> coordinate(-1.3f, 1.3f);
    for (int n : {3, 5, 8, 11})
    {
        for (float curvature : {-1.0f, -0.4f, 0.0f, 0.1f})
        {
            SCOPED_TRACE(testing::Message() << n << " blades, curvature " << curvature);
            PolygonOutline outline;
            BuildBladePolygon(outline, n, 0.3f, curvature);
            for (int k = 0; k < 300; ++k)
            {
                const OutlinePoint p = {coordinate(random), coordinate(random)};
                ASSERT_NEAR(DistanceToPolygonEdges(outline, p), ReferenceSignedDistance(outline.Points(), p),
                            2e-6f)
                    << p.x << ", " << p.y;
            }
        }
    }
}

TEST(PolygonOutline, TransformStretchesAlongTheAngleAndRebuildsEdges)
{
    struct Case
    {
        float sx, sy, angle;
        OutlinePoint in, out;
    };
    // The first factor scales along the angle, the second across it. At 45 degrees (1, 1) lies
    // along the axis and is tripled; (1, -1) lies across it and is halved.
    const Case cases[] = {
        {2.0f, 1.0f, 0.0f, {1.0f, 1.0f}, {2.0f, 1.0f}},
        {2.0f, 1.0f, pi / 2.0f, {1.0f, 1.0f}, {1.0f, 2.0f}},
        {3.0f, 0.5f, pi / 4.0f, {1.0f, 1.0f}, {3.0f, 3.0f}},
        {3.0f, 0.5f, pi / 4.0f, {1.0f, -1.0f}, {0.5f, -0.5f}},
        {0.0f, 0.0f, 1.0f, {1.0f, -1.0f}, {0.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sx << " " << c.sy << " " << c.angle);
        PolygonOutline outline = MakeOutline({{0.0f, 0.0f}, c.in});
        outline.Transform(c.sx, c.sy, c.angle);
        ASSERT_EQ(outline.Edges().size(), 1u);
        EXPECT_NEAR(outline.Points()[1].x, c.out.x, 1e-6f);
        EXPECT_NEAR(outline.Points()[1].y, c.out.y, 1e-6f);
        if (c.sx != 0.0f)
        {
            EXPECT_NEAR(outline.Edges()[0].length, std::hypot(c.out.x, c.out.y), 1e-6f);
        }
    }
}

// Positive curvature moves the side points from the chord middle towards the circle: 0.5 + 0.5 *
// (1 - 0.5) = 0.75. Negative curvature pulls them inwards by up to nine tenths: 0.5 * (1 - 0.9 *
// 0.5) = 0.275.
TEST(BuildBladePolygon, PointsLieWhereTheCurvatureSays)
{
    struct Case
    {
        float curvature;
        float sideRadius; // distance of the side points from the centre, for three blades
    };
    // The chord middle of a triangle inscribed in the unit circle lies at 0.5.
    const Case cases[] = {{0.0f, 0.5f}, {-1.0f, 0.05f}, {-0.5f, 0.275f}, {1.0f, 1.0f}, {0.5f, 0.75f}};
    const float rotation = 0.2f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.curvature);
        PolygonOutline outline;
        outline.AddPoint({9.0f, 9.0f}); // replaced by the builder
        BuildBladePolygon(outline, 3, rotation, c.curvature);
        const std::vector<OutlinePoint>& points = outline.Points();
        ASSERT_EQ(points.size(), 7u);
        EXPECT_EQ(outline.Edges().size(), 6u);
        EXPECT_FLOAT_EQ(points[6].x, points[0].x);
        EXPECT_FLOAT_EQ(points[6].y, points[0].y);
        for (int i = 0; i < 3; ++i)
        {
            const float tipAngle = rotation + static_cast<float>(i) * 2.0f * pi / 3.0f;
            EXPECT_NEAR(points[2 * i].x, std::cos(tipAngle), 1e-6f);
            EXPECT_NEAR(points[2 * i].y, std::sin(tipAngle), 1e-6f);
            // A side point lies halfway between two tips, pi / 3 past the earlier one for three
            // blades.
            const float sideAngle = tipAngle + pi / 3.0f;
            EXPECT_NEAR(points[2 * i + 1].x, c.sideRadius * std::cos(sideAngle), 1e-6f);
            EXPECT_NEAR(points[2 * i + 1].y, c.sideRadius * std::sin(sideAngle), 1e-6f);
        }
    }
}
