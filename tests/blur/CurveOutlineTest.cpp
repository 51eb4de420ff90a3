/*
 * Checks the curve geometry behind aperture outlines: building blade and heart shapes from joined
 * quadratic segments, stretching them, and measuring the signed distance from a point to them.
 * Expected values come from independent routes, namely dense sampling, a polygon through sampled
 * outline points, hand-computed coordinates and a long double root finder. Distances to a whole
 * outline are positive inside and negative outside, while the distance to one segment has no sign.
 * The outline tests depend on segments that join end to start, with the last one closing onto the
 * first.
 */
#include "blur/ApertureOutlineBuilders.h"
#include "blur/CurveDistance.h"
#include "blur/ParametricLine.h"
#include "blur/PolygonOutline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Weights the control points by u^2, 2tu and t^2, which add up to 1. At t = 0.5 the weights are
// 1/4, 1/2 and 1/4, so the curve passes halfway between the chord's middle and the control point.
CurvePoint Evaluate(const QuadraticBezierConnectedCurve& curve, double t)
{
    const double u = 1.0 - t;
    return {u * u * curve[0].x + 2.0 * t * u * curve[1].x + t * t * curve[2].x,
            u * u * curve[0].y + 2.0 * t * u * curve[1].y + t * t * curve[2].y};
}

double Norm(const CurvePoint& p)
{
    return std::hypot(p.x, p.y);
}

// The true distance by dense sampling, refined by a ternary search around the best sample.
double SampledDistance(const CurvePoint& p0, const CurvePoint& p1, const CurvePoint& p2, const CurvePoint& q)
{
    const QuadraticBezierConnectedCurve curve = {p0, p1, p2};
    auto distanceAt = [&](double t)
    {
        const CurvePoint b = Evaluate(curve, t);
        return std::hypot(b.x - q.x, b.y - q.y);
    };
    constexpr int samples = 4000;
    // Starting at index 0 makes t = 0 a candidate although the loop begins at 1; on a tie the
    // earlier sample stays.
    int bestIndex = 0;
    for (int i = 1; i <= samples; ++i)
    {
        if (distanceAt(double(i) / samples) < distanceAt(double(bestIndex) / samples))
        {
            bestIndex = i;
        }
    }
    // The bracket reaches one sample to each side of the best one, and clamping keeps it on the
    // segment. With bestIndex 0 it runs from 0 to 1/4000, so a nearest point at the segment's
    // start is still found.
    double lo = std::max(0.0, double(bestIndex - 1) / samples);
    double hi = std::min(1.0, double(bestIndex + 1) / samples);
    // Each step keeps two thirds of the bracket, so 200 steps shrink it far below double
    // resolution. The search relies on the distance having a single minimum inside the bracket,
    // which is why the dense sampling has to come first.
    for (int k = 0; k < 200; ++k)
    {
        const double a = lo + (hi - lo) / 3.0;
        const double b = hi - (hi - lo) / 3.0;
        if (distanceAt(a) < distanceAt(b))
        {
            hi = b;
        }
        else
        {
            lo = a;
        }
    }
    return distanceAt((lo + hi) / 2.0);
}

QuadraticBezierConnectedCurveList MakeList(std::initializer_list<QuadraticBezierConnectedCurve> curves)
{
    // Segments are appended in the given order and nothing here checks that they join, so callers
    // must list them end to start around the outline.
    QuadraticBezierConnectedCurveList list;
    for (const QuadraticBezierConnectedCurve& curve : curves)
    {
        list.Append(curve);
    }
    return list;
}
} // namespace

TEST(PerpendicularBisector, RunsThroughTheMiddleTurnedCounterClockwise)
{
    // The chord (2, 0) turned a quarter counter-clockwise points along (0, 2), and the expected
    // direction (0, 1) shows that it is scaled to unit length. PointAt therefore takes its
    // parameter as a distance: -0.5 lands half a unit below the origin point.
    const ParametricLine line = PerpendicularBisector({0.0, 0.0}, {2.0, 0.0});
    EXPECT_DOUBLE_EQ(line.originX, 1.0);
    EXPECT_DOUBLE_EQ(line.originY, 0.0);
    EXPECT_DOUBLE_EQ(line.directionX, 0.0);
    EXPECT_DOUBLE_EQ(line.directionY, 1.0);
    const CurvePoint p = line.PointAt(-0.5);
    EXPECT_DOUBLE_EQ(p.x, 1.0);
    EXPECT_DOUBLE_EQ(p.y, -0.5);

    // Two equal points have no chord to turn, so the direction falls back to the x axis instead of
    // becoming a division by zero length.
    const ParametricLine degenerate = PerpendicularBisector({3.0, 4.0}, {3.0, 4.0});
    EXPECT_DOUBLE_EQ(degenerate.originX, 3.0);
    EXPECT_DOUBLE_EQ(degenerate.originY, 4.0);
    EXPECT_DOUBLE_EQ(degenerate.directionX, 1.0);
    EXPECT_DOUBLE_EQ(degenerate.directionY, 0.0);
}

TEST(QuadraticBezierConnectedCurveList, TransformStretchesEveryControlPoint)
{
    QuadraticBezierConnectedCurveList list = MakeList({{{1.0, 1.0}, {1.0, -1.0}, {2.0, 0.0}}});
    // The factor 3 acts along the 45 degree axis and 0.5 across it. (1, 1) lies on that axis and
    // becomes (3, 3), (1, -1) lies across it and becomes (0.5, -0.5), and (2, 0) is the sum of the
    // two, so it maps to (3.5, 2.5).
    list.Transform(3.0, 0.5, pi / 4.0);
    const QuadraticBezierConnectedCurve& curve = list.Curves()[0];
    EXPECT_NEAR(curve[0].x, 3.0, 1e-12);
    EXPECT_NEAR(curve[0].y, 3.0, 1e-12);
    EXPECT_NEAR(curve[1].x, 0.5, 1e-12);
    EXPECT_NEAR(curve[1].y, -0.5, 1e-12);
    EXPECT_NEAR(curve[2].x, 3.5, 1e-12);
    EXPECT_NEAR(curve[2].y, 2.5, 1e-12);
}

TEST(BuildBladeCurves, SidesJoinTipToTipAndBendWithCurvature)
{
    const int n = 5;
    const float rotation = 0.4f;
    for (float curvature : {0.0f, 0.3f, 1.0f, -0.5f, -1.0f})
    {
        SCOPED_TRACE(curvature);
        QuadraticBezierConnectedCurveList list;
        list.Append({{7.0, 7.0}, {7.0, 7.0}, {7.0, 7.0}}); // replaced by the builder
        BuildBladeCurves(list, n, rotation, curvature);
        ASSERT_EQ(list.Curves().size(), size_t(n));
        const double step = 2.0 * pi / n;
        for (int i = 0; i < n; ++i)
        {
            const QuadraticBezierConnectedCurve& curve = list.Curves()[i];
            ASSERT_EQ(curve.size(), 3u);
            const double tipAngle = rotation + i * step;
            EXPECT_NEAR(curve[0].x, std::cos(tipAngle), 1e-8);
            EXPECT_NEAR(curve[0].y, std::sin(tipAngle), 1e-8);
            // The index wraps, so the last side is compared with the first one and the outline has
            // to close.
            const QuadraticBezierConnectedCurve& next = list.Curves()[(i + 1) % n];
            EXPECT_DOUBLE_EQ(curve[2].x, next[0].x);
            EXPECT_DOUBLE_EQ(curve[2].y, next[0].y);

            // The side's middle lies on the side direction, at a distance set by the curvature.
            const double chordMiddle = std::cos(step / 2.0);
            const double sideAngle = tipAngle + step / 2.0;
            const CurvePoint middle = Evaluate(curve, 0.5);
            // Positive curvature moves the side's middle from the chord towards the unit circle,
            // and negative curvature pulls it towards the centre by up to 40 percent. For five
            // sides chordMiddle is about 0.809: curvature 0.3 gives about 0.866, 1 gives 1, and
            // -0.5 gives about 0.647.
            const double expected = curvature >= 0.0f ? chordMiddle + curvature * (1.0 - chordMiddle)
                                                      : chordMiddle * (1.0 + 0.4 * curvature);
            EXPECT_NEAR(Norm(middle), expected, 1e-8);
            // atan2 answers within -pi to pi, while sideAngle grows past pi on later sides. For i
            // = 4 it is about 6.055, which remainder folds to about -0.228.
            EXPECT_NEAR(std::atan2(middle.y, middle.x), std::remainder(sideAngle, 2.0 * pi), 1e-8);
            if (curvature == 0.0f)
            {
                // Without curvature the control point sits on the chord's middle, so the segment
                // is a straight line.
                EXPECT_NEAR(curve[1].x, (curve[0].x + curve[2].x) / 2.0, 1e-15);
                EXPECT_NEAR(curve[1].y, (curve[0].y + curve[2].y) / 2.0, 1e-15);
            }
        }
    }
}

TEST(BuildHeartCurves, HeartIsClosedBulgesOutwardAndPointsDown)
{
    QuadraticBezierConnectedCurveList heart;
    BuildHeartCurves(heart, 0.0f);
    const auto& curves = heart.Curves();
    ASSERT_EQ(curves.size(), 8u);

    PolygonOutline corners;
    double farthest = 0.0;
    for (size_t i = 0; i < curves.size(); ++i)
    {
        EXPECT_DOUBLE_EQ(curves[i][2].x, curves[(i + 1) % 8][0].x);
        EXPECT_DOUBLE_EQ(curves[i][2].y, curves[(i + 1) % 8][0].y);
        // Collects only the joints, which gives the straight-edged polygon under the curves that
        // the control points are tested against below.
        corners.AddPoint({float(curves[i][0].x), float(curves[i][0].y)});
        farthest = std::max(farthest, Norm(curves[i][0]));
    }
    // The first joint is repeated at the end to close the polygon.
    corners.AddPoint({float(curves[0][0].x), float(curves[0][0].y)});
    EXPECT_NEAR(farthest, 0.9, 1e-12);

    // Dip at the top, tip at the bottom, both on the vertical through the centre.
    const double h = 0.9 / std::sqrt(1.25);
    EXPECT_NEAR(curves[0][0].x, 0.0, 1e-6);
    EXPECT_NEAR(curves[0][0].y, 0.7 * h, 1e-12);
    EXPECT_NEAR(curves[4][0].x, 0.0, 1e-6);
    EXPECT_NEAR(curves[4][0].y, -1.0 * h, 1e-12);

    for (size_t i = 0; i < curves.size(); ++i)
    {
        SCOPED_TRACE(i);
        const CurvePoint& control = curves[i][1];
        // A negative distance puts the control point outside the polygon of joints. Since a
        // quadratic segment bends towards its control point, this shows that each side bulges
        // outward.
        EXPECT_LT(DistanceToPolygonEdges(corners, {float(control.x), float(control.y)}), 0.0f);
    }

    // With h about 0.805 the dip lies at y = 0.563 and the tip at y = -0.805, so the probes at
    // 0.6, -0.75 and -0.85 fall just beyond or just within those two points.
    EXPECT_GT(DistanceToCurveList(heart, {0.0, 0.0}), 0.0);
    EXPECT_LT(DistanceToCurveList(heart, {0.0, -0.85}), 0.0); // below the tip
    EXPECT_GT(DistanceToCurveList(heart, {0.0, -0.75}), 0.0); // just above it
    EXPECT_LT(DistanceToCurveList(heart, {0.0, 0.6}), 0.0);   // in the dip
    EXPECT_GT(DistanceToCurveList(heart, {-0.4, 0.6}), 0.0);  // in a lobe
}

TEST(BuildHeartCurves, RotationTurnsTheHeart)
{
    QuadraticBezierConnectedCurveList upright;
    QuadraticBezierConnectedCurveList turned;
    BuildHeartCurves(upright, 0.0f);
    BuildHeartCurves(turned, float(pi / 2.0));
    for (size_t i = 0; i < 8; ++i)
    {
        for (size_t k = 0; k < 3; ++k)
        {
            const CurvePoint& a = upright.Curves()[i][k];
            const CurvePoint& b = turned.Curves()[i][k];
            // A quarter turn counter-clockwise takes (x, y) to (-y, x). The tolerance leaves room
            // for the angle, which is rounded to float before it is passed.
            EXPECT_NEAR(b.x, -a.y, 1e-6);
            EXPECT_NEAR(b.y, a.x, 1e-6);
        }
    }
}

TEST(DistanceToQuadraticSegment, MatchesDenseSamplingOnRandomSegments)
{
    // The fixed seed repeats the same segments on each run, so the case number and coordinates in
    // the failure message can be used to reproduce a failure.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> coordinate(-50.0, 50.0);
    for (int k = 0; k < 3000; ++k)
    {
        const CurvePoint p0 = {coordinate(random), coordinate(random)};
        const CurvePoint p1 = {coordinate(random), coordinate(random)};
        const CurvePoint p2 = {coordinate(random), coordinate(random)};
        const CurvePoint q = {coordinate(random), coordinate(random)};
        const double expected = SampledDistance(p0, p1, p2, q);
        ASSERT_NEAR(DistanceToQuadraticSegment(p0, p1, p2, q), expected, 1e-6)
            << "case " << k << ": " << p0.x << "," << p0.y << " " << p1.x << "," << p1.y << " " << p2.x << ","
            << p2.y << " q " << q.x << "," << q.y;
    }
}

TEST(DistanceToQuadraticSegment, MatchesDenseSamplingOnBladeSides)
{
    // Points near the outlines the kernels are drawn from: pixel grids around scaled blade sides.
    for (float curvature : {0.2f, 0.6f, 1.0f, -0.7f})
    {
        QuadraticBezierConnectedCurveList list;
        BuildBladeCurves(list, 6, 0.1f, curvature);
        // Equal factors scale the unit outline to radius 37 whatever the angle, so the grid below
        // covers points inside it, near the side and beyond it.
        list.Transform(37.0, 37.0, 0.0);
        const QuadraticBezierConnectedCurve& side = list.Curves()[1];
        for (int row = -40; row <= 40; row += 3)
        {
            for (int col = -40; col <= 40; col += 3)
            {
                // Rows count downwards while y points up, hence the negated row. The small offset
                // keeps the query points off whole coordinates.
                const CurvePoint q = {col + 0.0001, -row + 0.0001};
                ASSERT_NEAR(DistanceToQuadraticSegment(side[0], side[1], side[2], q),
                            SampledDistance(side[0], side[1], side[2], q), 1e-6)
                    << curvature << " at " << col << ", " << row;
            }
        }
    }
}

TEST(DistanceToQuadraticSegment, DegenerateCubicWithoutRealRootGivesZero)
{
    // k3 below 1e-16 and a quadratic without real root: the closed form answers 0.
    const double a = 7e-9;
    const CurvePoint p0 = {0.0, 0.0};
    const CurvePoint p1 = {1000.0, 0.0};
    const CurvePoint p2 = {2000.0 + a, 0.0};
    // The second difference p0 - 2 p1 + p2 is a, whose square is 4.9e-17. Setting the derivative
    // of the squared distance to zero then leaves about 2.1e-5 t^2 + 2.7e6 t + 1e17 once the cubic
    // term is dropped. Its discriminant is about -1.1e12, so there is no real root; the distant
    // query point is what makes the constant term large enough for that.
    EXPECT_EQ(DistanceToQuadraticSegment(p0, p1, p2, {-1e14, 0.0}), 0.0);
}

TEST(DistanceToCurveList, SignAndDistanceOnSimpleOutlines)
{
    // A triangle of straight segments (control points at the chord middles), one side horizontal.
    const QuadraticBezierConnectedCurveList triangle = MakeList({
        {{-1.0, -1.0}, {0.0, -1.0}, {1.0, -1.0}},
        {{1.0, -1.0}, {0.5, 0.5}, {0.0, 2.0}},
        {{0.0, 2.0}, {-0.5, 0.5}, {-1.0, -1.0}},
    });
    // A disc-like outline of four curved sides through the unit circle's axis points.
    QuadraticBezierConnectedCurveList round;
    BuildBladeCurves(round, 4, 0.0f, 1.0f);
    // Gives the distance without a sign, so the table below adds the minus for points outside.
    auto nearestOnRound = [&](const CurvePoint& q)
    {
        double best = 1e9;
        for (const QuadraticBezierConnectedCurve& c : round.Curves())
        {
            best = std::min(best, SampledDistance(c[0], c[1], c[2], q));
        }
        return best;
    };

    struct Case
    {
        const char* name;
        const QuadraticBezierConnectedCurveList* outline;
        CurvePoint q;
        double expected;
    };
    // The slanted side through (1, -1) and (0, 2) lies on 3x + y = 2, so the centre is 2 /
    // sqrt(10), about 0.632, from it and nearer to it than to the base at distance 1. The point
    // (-2, -1) is level with the base but outside, so a sign found by counting crossings must not
    // be misled by an edge that runs along the same height.
    const Case cases[] = {
        {"triangle centre", &triangle, {0.0, 0.0}, 2.0 / std::sqrt(10.0)},
        {"triangle, on the horizontal side", &triangle, {0.0, -1.0}, 0.0},
        {"triangle, level with the horizontal side", &triangle, {-2.0, -1.0}, -1.0},
        {"triangle, below", &triangle, {0.0, -3.0}, -2.0},
        {"triangle, beyond the apex", &triangle, {0.0, 3.0}, -1.0},
        {"triangle, on a slanted side", &triangle, {0.5, 0.5}, 0.0},
        {"round, inside", &round, {0.3, 0.1}, nearestOnRound({0.3, 0.1})},
        {"round, inside near a side", &round, {-0.5, -0.55}, nearestOnRound({-0.5, -0.55})},
        {"round, on a tip", &round, {1.0, 0.0}, 0.0},
        {"round, outside a tip", &round, {2.0, 0.0}, -1.0},
        {"round, outside a side", &round, {-1.0, 0.9}, -nearestOnRound({-1.0, 0.9})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(DistanceToCurveList(*c.outline, c.q), c.expected, 1e-9);
    }
}

TEST(DistanceToCurveList, SignMatchesPolygonOfSampledOutline)
{
    QuadraticBezierConnectedCurveList heart;
    BuildHeartCurves(heart, 0.7f);
    heart.Transform(20.0, 20.0, 0.0);
    PolygonOutline sampled;
    for (const QuadraticBezierConnectedCurve& curve : heart.Curves())
    {
        // Stops before t = 1 because the next curve supplies that joint as its own t = 0; only the
        // very first point has to be repeated after the loop to close the polygon.
        for (int i = 0; i < 200; ++i)
        {
            const CurvePoint p = Evaluate(curve, i / 200.0);
            sampled.AddPoint({float(p.x), float(p.y)});
        }
    }
    sampled.AddPoint({float(heart.Curves()[0][0].x), float(heart.Curves()[0][0].y)});
    for (int row = -20; row <= 20; ++row)
    {
        for (int col = -20; col <= 20; ++col)
        {
            const CurvePoint q = {col + 0.0001, -row + 0.0001};
            const float polygonDistance = DistanceToPolygonEdges(sampled, {float(q.x), float(q.y)});
            if (std::fabs(polygonDistance) < 0.05f)
            {
                continue; // too near the outline for the sampled polygon to decide
            }
            const double d = DistanceToCurveList(heart, q);
            ASSERT_EQ(d > 0.0, polygonDistance > 0.0f) << col << ", " << row;
            ASSERT_NEAR(std::fabs(d), std::fabs(polygonDistance), 0.01) << col << ", " << row;
        }
    }
}

namespace
{
// The three roots of u^3 - 3u + q = 0 (p = -3) by the standard trigonometric form, polished by Newton steps
// in extended precision, ascending.
std::array<long double, 3> ReferenceRoots(long double q)
{
    std::array<long double, 3> roots;
    // With u = 2 cos(a) the equation becomes 2 cos(3a) = -q, so 3a is acos(-q / 2) plus whole
    // turns. This needs q within -2 to 2. For q = 1, phi is 120 degrees and the roots are 2
    // cos(40), 2 cos(-80) and 2 cos(-200), about 1.532, 0.347 and -1.879.
    const long double phi = std::acos(-q / 2.0L);
    for (int k = 0; k < 3; ++k)
    {
        long double u = 2.0L * std::cos(phi / 3.0L - 2.0L * 3.141592653589793238462643L * k / 3.0L);
        for (int step = 0; step < 60; ++step)
        {
            const long double f = u * u * u - 3.0L * u + q;
            const long double slope = 3.0L * u * u - 3.0L;
            // The slope vanishes at u = 1 and u = -1, where two roots meet for q = 2 or -2.
            // Stopping there avoids dividing by zero.
            if (slope == 0.0L)
            {
                break;
            }
            u -= f / slope;
        }
        roots[k] = u;
    }
    std::sort(roots.begin(), roots.end());
    return roots;
}

std::array<double, 3> FactorRoots(double R)
{
    // With p = -3: R = 27q^2 / (2p^3) = -q^2 / 2, and the roots are m * F_k with m = -3q / p = q.
    const double q = std::sqrt(-2.0 * R);
    double factors[3];
    halvo::ThreeRootFactors(R, R + 1.0, factors);
    std::array<double, 3> roots = {q * factors[0], q * factors[1], q * factors[2]};
    // Both root sets are sorted so they can be compared index by index, whatever order the factors
    // arrive in.
    std::sort(roots.begin(), roots.end());
    return roots;
}
} // namespace

TEST(ThreeRootFactors, SeriesAndTrigonometricFormsGiveTheCubicsRoots)
{
    // x is the distance from the nearer end of the three-root range; the series take over below 0.0001.
    for (bool nearZero : {true, false})
    {
        for (double x : {1e-9, 1e-7, 3e-5, 0.0000999999, 0.0001, 0.0001000001, 0.0003, 0.01, 0.3, 0.8})
        {
            SCOPED_TRACE(testing::Message() << (nearZero ? "R near 0" : "R near -2") << ", x " << x);
            // Three values of x sit just below, at and just above 0.0001, so a jump between the
            // two forms would show. For R = -1e-9, q is about 4.5e-5 and the outer factors are
            // near 38730 in size; multiplying by q brings them back to roots near 1.73 before the
            // comparison.
            const double R = nearZero ? -x : x - 2.0;
            const std::array<double, 3> roots = FactorRoots(R);
            const std::array<long double, 3> expected = ReferenceRoots(std::sqrt(-2.0L * R));
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_NEAR(roots[k], double(expected[k]), 2e-12);
            }
        }
    }
}

TEST(DistanceToCurveList, EqualsTheNearestSegmentsClosedFormExactly)
{
    // The list skips segments that cannot be nearer; the result must be the plain minimum, bit for bit.
    QuadraticBezierConnectedCurveList heart;
    BuildHeartCurves(heart, 0.3f);
    heart.Transform(30.0, 20.0, 0.5);
    QuadraticBezierConnectedCurveList blades;
    BuildBladeCurves(blades, 7, 0.2f, 0.6f);
    blades.Transform(25.0, 25.0, 0.0);
    QuadraticBezierConnectedCurveList bentIn;
    BuildBladeCurves(bentIn, 4, 0.0f, -0.8f);
    bentIn.Transform(40.0, 10.0, 1.0);
    for (const QuadraticBezierConnectedCurveList* outline : {&heart, &blades, &bentIn})
    {
        for (int row = -45; row <= 45; ++row)
        {
            for (int col = -45; col <= 45; ++col)
            {
                const CurvePoint q = {col * 0.7 + 0.0001, -row * 0.7 + 0.0001};
                double expected = 1e11;
                for (const QuadraticBezierConnectedCurve& c : outline->Curves())
                {
                    expected = std::min(expected, DistanceToQuadraticSegment(c[0], c[1], c[2], q));
                }
                // Exact equality is meant: the magnitude must come from the same closed form on
                // the same segment, so a skip that drops the nearest segment fails here even if
                // the difference is tiny. The sign is removed because the per-segment distances
                // carry none.
                ASSERT_EQ(std::fabs(DistanceToCurveList(*outline, q)), expected) << col << ", " << row;
            }
        }
    }
}
