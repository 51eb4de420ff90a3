#include "blur/RecursiveGaussianBlur.h"
#include "TestPlanes.h"

#include <gtest/gtest.h>

#include <cmath>

using blurtest::At;
using blurtest::CountingAbortTester;
using blurtest::MakePlane;
using blurtest::RecordingSink;

namespace
{
// Normalised 1-D samples of a Gaussian at -radius .. radius.
std::vector<double> SampledGaussian(double sigma, int radius)
{
    std::vector<double> g;
    double sum = 0.0;
    for (int d = -radius; d <= radius; ++d)
    {
        g.push_back(std::exp(-double(d * d) / (2.0 * sigma * sigma)));
        sum += g.back();
    }
    for (double& v : g)
        v /= sum;
    return g;
}

VlResult Blur(SingleChannelImage<float>& plane, double sigma, bool edgeFlag = true)
{
    VlResult result(-1);
    CountingAbortTester never;
    RecursiveGaussianBlur(result, plane, sigma, never, edgeFlag, nullptr, 0.0, 1.0);
    return result;
}

bool Unchanged(const SingleChannelImage<float>& plane, const SingleChannelImage<float>& original)
{
    const VlRect r = plane.Rect();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (At(plane, x, y) != At(original, x, y))
                return false;
    return true;
}

struct DispatchCase
{
    double sigma;
    int width;
    bool changes;
};

TEST(RecursiveGaussianBlur, ChoosesTheMethodBySigma)
{
    // A plane 3 samples wide tells the methods apart: the recursion leaves it alone, the direct kernel not.
    const DispatchCase cases[] = {{0.005, 8, false}, {0.3, 8, true},      {0.3, 3, true},  {0.4999, 3, true},
                                  {0.5, 3, false},   {0.5, 8, true},      {4.0, 3, false}, {0.0, 8, false},
                                  {NAN, 8, false},   {INFINITY, 8, false}};
    for (const DispatchCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "sigma " << c.sigma << " width " << c.width);
        const VlRect rect(0, 0, c.width, 8);
        auto noise = [](int x, int y) { return float((x * 7 + y * 3) % 5); };
        auto plane = MakePlane(rect, noise);
        auto original = MakePlane(rect, noise);
        EXPECT_EQ(Blur(*plane, c.sigma).Code(), 0);
        EXPECT_EQ(!Unchanged(*plane, *original), c.changes);
    }
}

TEST(RecursiveGaussianBlur, DirectMethodIsTheSampledGaussian)
{
    for (double sigma : {0.3, 0.45})
    {
        SCOPED_TRACE(sigma);
        auto plane =
            MakePlane(VlRect(-4, 10, 5, 19), [](int x, int y) { return x == 0 && y == 14 ? 1.0f : 0.0f; });
        Blur(*plane, sigma);
        const std::vector<double> g = SampledGaussian(sigma, 2);
        for (int y = 10; y < 19; ++y)
            for (int x = -4; x < 5; ++x)
            {
                const int dx = x;
                const int dy = y - 14;
                const double expected =
                    (std::abs(dx) <= 2 && std::abs(dy) <= 2) ? g[size_t(dx + 2)] * g[size_t(dy + 2)] : 0.0;
                EXPECT_NEAR(At(*plane, x, y), expected, 1e-7) << x << "," << y;
            }
    }
}

TEST(RecursiveGaussianBlur, DirectMethodReflectsWithoutRepeatingTheRightEdge)
{
    // Values depend on the column only, so the vertical taps sum to 1 and each result is the 1-D
    // weighted sum of the reflected columns: left of column 0 the taps read columns 0 then 1 (the edge
    // repeated); right of column 3 they read columns 2 then 1 (not repeated).
    const double sigma = 0.45;
    auto plane = MakePlane(VlRect(0, 0, 4, 5), [](int x, int) { return float(x); });
    Blur(*plane, sigma);
    const std::vector<double> g = SampledGaussian(sigma, 2);
    const double columns[4][5] = {{1, 0, 0, 1, 2}, {0, 0, 1, 2, 3}, {0, 1, 2, 3, 2}, {1, 2, 3, 2, 1}};
    for (int x = 0; x < 4; ++x)
    {
        double expected = 0.0;
        for (int t = 0; t < 5; ++t)
            expected += g[size_t(t)] * columns[x][t];
        for (int y = 0; y < 5; ++y)
            EXPECT_NEAR(At(*plane, x, y), expected, 1e-6) << x << "," << y;
    }
}

TEST(RecursiveGaussianBlur, RecursionAgreesWithTheSampledGaussian)
{
    // The third-order recursion of Young and van Vliet only approximates a Gaussian: along one line its
    // impulse response is off by up to 7 % of the peak (its width runs up to a quarter wider at small
    // sigma), so the two-dimensional response stays within 12 % of the peak. It keeps the total weight.
    // The plane is wide enough for the recursion's tails, which are longer than the Gaussian's.
    for (double sigma : {0.8, 1.5, 2.4999, 2.5, 4.0, 9.0})
    {
        SCOPED_TRACE(sigma);
        const int radius = int(std::ceil(8 * sigma)) + 4;
        const VlRect rect(0, 0, 2 * radius + 1, 2 * radius + 1);
        auto plane =
            MakePlane(rect, [radius](int x, int y) { return x == radius && y == radius ? 1.0f : 0.0f; });
        Blur(*plane, sigma);
        const std::vector<double> g = SampledGaussian(sigma, radius);
        const double peak = g[size_t(radius)] * g[size_t(radius)];
        double sum = 0.0;
        double worst = 0.0;
        for (int y = 0; y < rect.bottom; ++y)
            for (int x = 0; x < rect.right; ++x)
            {
                sum += At(*plane, x, y);
                worst = std::max(worst, std::abs(At(*plane, x, y) - g[size_t(x)] * g[size_t(y)]));
            }
        EXPECT_LT(worst, 0.12 * peak);
        EXPECT_NEAR(sum, 1.0, 1e-4);
        // Symmetric about the impulse, whatever the direction of the passes.
        EXPECT_NEAR(At(*plane, radius - 2, radius + 1), At(*plane, radius + 2, radius - 1), 1e-6 * peak);
    }
}

TEST(RecursiveGaussianBlur, TransposedPlaneGivesTheTransposedResult)
{
    // Rows and columns run through different code (columns side by side in blocks); the separable
    // filter must treat both directions alike, up to the rounding between the passes.
    const VlRect rect(0, 0, 21, 13);
    const VlRect transposedRect(0, 0, 13, 21);
    auto noise = [](int x, int y) { return float((x * 37 + y * 91 + x * y) % 23) / 23.0f; };
    for (bool edgeFlag : {true, false})
    {
        SCOPED_TRACE(edgeFlag);
        auto plane = MakePlane(rect, noise);
        auto transposed = MakePlane(transposedRect, [&](int x, int y) { return noise(y, x); });
        Blur(*plane, 1.7, edgeFlag);
        Blur(*transposed, 1.7, edgeFlag);
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 21; ++x)
                ASSERT_NEAR(At(*plane, x, y), At(*transposed, y, x), 2e-6) << x << "," << y;
    }
}

TEST(RecursiveGaussianBlur, ConstantPlaneStaysConstantWithEdgeExtension)
{
    // The widest sigma reaches far past this small plane: the backward recursion has to start from the
    // settled forward values for the border samples to stay exact.
    for (double sigma : {0.2, 0.45, 0.5, 1.0, 3.0, 20.0})
    {
        SCOPED_TRACE(sigma);
        auto plane = MakePlane(VlRect(3, -2, 19, 10), 0.7f);
        Blur(*plane, sigma);
        for (int y = -2; y < 10; ++y)
            for (int x = 3; x < 19; ++x)
                ASSERT_NEAR(At(*plane, x, y), 0.7f, 1e-5) << x << "," << y;
    }
}

TEST(RecursiveGaussianBlur, ZeroExtensionDarkensTowardsTheBorder)
{
    for (double sigma : {0.4, 2.0})
    {
        SCOPED_TRACE(sigma);
        auto plane = MakePlane(VlRect(0, 0, 40, 40), 1.0f);
        Blur(*plane, sigma, false);
        const float corner = At(*plane, 0, 0);
        const float edge = At(*plane, 20, 0);
        const float centre = At(*plane, 20, 20);
        EXPECT_LT(corner, edge);
        EXPECT_LT(edge, 0.99f);
        EXPECT_NEAR(centre, 1.0f, 1e-4);
        EXPECT_LT(At(*plane, 39, 20), 0.99f);
        EXPECT_LT(At(*plane, 20, 39), 0.99f);
    }
}

TEST(RecursiveGaussianBlur, DirectMethodStopsOnAbortWithResultOne)
{
    auto plane = MakePlane(VlRect(0, 0, 6, 6), [](int x, int y) { return x == 2 && y == 3 ? 1.0f : 0.0f; });
    auto untouched =
        MakePlane(VlRect(0, 0, 6, 6), [](int x, int y) { return x == 2 && y == 3 ? 1.0f : 0.0f; });
    CountingAbortTester abortAtFourthColumn(4);
    VlResult result;
    RecursiveGaussianBlur(result, *plane, 0.4, abortAtFourthColumn, true, nullptr, 0.0, 1.0);
    EXPECT_EQ(result.Code(), 1);
    EXPECT_GT(At(*plane, 1, 3), 0.0f); // finished column, blurred
    EXPECT_GT(At(*plane, 2, 2), 0.0f);
    for (int x = 3; x < 6; ++x)
        for (int y = 0; y < 6; ++y)
            EXPECT_EQ(At(*plane, x, y), At(*untouched, x, y)) << x << "," << y;
}

TEST(RecursiveGaussianBlur, RecursionRaisesOnAbort)
{
    auto plane = MakePlane(VlRect(0, 0, 16, 16), 1.0f);
    CountingAbortTester abortAtFifthLine(5);
    VlResult result;
    EXPECT_THROW(RecursiveGaussianBlur(result, *plane, 2.0, abortAtFifthLine, true, nullptr, 0.0, 1.0),
                 RenderAbortException);
}

TEST(RecursiveGaussianBlur, ReportsRowsThenColumnsOverTheRange)
{
    auto plane = MakePlane(VlRect(0, 0, 10, 5), 1.0f);
    CountingAbortTester never;
    RecordingSink sink;
    VlResult result;
    RecursiveGaussianBlur(result, *plane, 1.0, never, true, &sink, 0.2, 0.6);
    ASSERT_EQ(sink.reports.size(), 15u);
    EXPECT_DOUBLE_EQ(sink.reports[0], 0.2);
    EXPECT_DOUBLE_EQ(sink.reports[1], 0.2 + 0.2 / 5);
    EXPECT_DOUBLE_EQ(sink.reports[5], 0.4); // first column
    EXPECT_DOUBLE_EQ(sink.reports[14], 0.4 + 0.2 * 9 / 10);

    RecordingSink direct;
    RecursiveGaussianBlur(result, *plane, 0.3, never, true, &direct, 0.2, 0.6);
    ASSERT_EQ(direct.reports.size(), 10u);
    EXPECT_DOUBLE_EQ(direct.reports[0], 0.2 + 0.4 / 10);
    EXPECT_DOUBLE_EQ(direct.reports[9], 0.6);
}
} // namespace
