/*
 * Checks the noise field first and then the grain pass built on it. The field tests pin down
 * octave weights, tables, corner values, clamping and the dependence on the seed. The pass tests
 * run ApplyGrain on small planes in place, build a second FBMField from the same seed, amplitude
 * and cell size, and compare the samples after converting them to display space. That works only
 * while the helpers below use the same cell size formula and gamma as the pass. The last test
 * covers progress reports and aborts.
 */
#include "BlurTilePlanes.h"
#include "blur/ApplyGrain.h"
#include "blur/FBMField.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace blurtile;

TEST(FilmGrain, OctaveWeightsAreTheNormalisedPowersOfThePersistence)
{
    const FBMField<float> field(7, 0.1f, 4.0f);
    ASSERT_EQ(field.octaveCount, 5);
    // Each weight is 0.65 times the one before, scaled so that the five add up to 1.33: 1.33 / (1
    // + 0.65 + 0.65² + 0.65³ + 0.65⁴) = 1.33 / 2.52563 = 0.5266 for the first.
    const float expected[] = {0.526601f, 0.342291f, 0.222489f, 0.144618f, 0.094002f};
    float sum = 0.0f;
    for (int k = 0; k < 5; ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_NEAR(field.octaveWeights[k], expected[k], 1e-6f);
        sum += field.octaveWeights[k];
    }
    EXPECT_NEAR(sum, 1.33f, 1e-6f);
}

TEST(FilmGrain, TablesArePermutationsAndGradientsAreEvenlySpaced)
{
    const float amplitude = 0.25f;
    const NoiseField<float> field(12345, amplitude, 3.0f);
    // Sorting a copy and comparing it with 0..4095 proves that each value occurs exactly once; the
    // field's own order is still needed by the checks below.
    std::vector<int> permutation(field.permutation, field.permutation + 4096);
    std::sort(permutation.begin(), permutation.end());
    for (int j = 0; j < 4096; ++j)
    {
        ASSERT_EQ(permutation[std::size_t(j)], j);
    }
    // Every entry keeps the gradient index it was made with: the two tables are shuffled together.
    for (int j = 0; j < 4096; ++j)
    {
        ASSERT_EQ(field.gradientIndex[j], field.permutation[j] % 256);
    }
    ASSERT_EQ(field.gradientTableSize, 258);
    std::vector<float> gradients(field.gradients.get(), field.gradients.get() + 258);
    // The gradients are stored in no assumed order, so they are sorted before the spacing is
    // checked. For amplitude 0.25 they run from -0.3 to 0.3 in 257 steps of about 0.00233.
    std::sort(gradients.begin(), gradients.end());
    for (int j = 0; j < 258; ++j)
    {
        SCOPED_TRACE(j);
        EXPECT_NEAR(gradients[std::size_t(j)], 1.2 * (-amplitude + 2.0 * amplitude * j / 257.0), 1e-6);
    }
    EXPECT_NE(field.permutation[0], 0); // shuffled
}

TEST(FilmGrain, OneOctaveAtACellCornerIsHalfItsGradient)
{
    const NoiseField<float> field(99, 0.3f, 4.0f);
    // At a corner the fade weights vanish and only Q(0, 0) = 0.5·g[q] remains.
    for (int cx : {0, 3, 4095, 4096, -2})
    {
        for (int cy : {0, 7, 100})
        {
            SCOPED_TRACE(testing::Message() << cx << "," << cy);
            // Both operands of the XOR fit in 12 bits, so the result stays within the 4096 entries
            // of gradientIndex. With cells of 4 pixels, pixel (cx * 4, cy * 4) lies exactly on
            // corner (cx, cy).
            const int q = field.gradientIndex[field.permutation[cx & 4095] ^ (cy & 4095)];
            EXPECT_FLOAT_EQ(field.GetRawValue(cx * 4, cy * 4), 0.5f * field.gradients[q]);
        }
    }
}

TEST(FilmGrain, FieldsDependOnlyOnTheSeedAndAreClamped)
{
    const FBMField<float> a(31, 0.05f, 2.0f);
    const FBMField<float> b(31, 0.05f, 2.0f);
    const FBMField<float> c(32, 0.05f, 2.0f);
    int differing = 0;
    float largest = 0.0f;
    for (int y = 0; y < 40; ++y)
    {
        for (int x = 0; x < 40; ++x)
        {
            ASSERT_EQ(a.GetValue(x, y), b.GetValue(x, y));
            differing += a.GetValue(x, y) != c.GetValue(x, y);
            largest = std::max(largest, std::fabs(a.GetValue(x, y)));
        }
    }
    // 1500 of the 1600 pixels leaves room for values that happen to coincide, for example where
    // both fields are clamped to the same limit.
    EXPECT_GT(differing, 1500);
    EXPECT_LE(largest, 0.05f);
    // The lower bound keeps the clamp check meaningful: a field of zeros would pass the upper one.
    EXPECT_GT(largest, 0.01f);

    const int xs[4] = {1, 2, 3, 50};
    const int ys[4] = {9, 8, 7, 60};
    float four[4];
    a.GetValues4(xs, ys, four);
    for (int i = 0; i < 4; ++i)
    {
        // The four-at-once path must give the very same floats as the scalar one, hence no
        // tolerance. The coordinates are not neighbours, so each lane has to look up its own cell.
        EXPECT_EQ(four[i], a.GetValue(xs[i], ys[i]));
    }
}

namespace
{
// Settings of one ApplyGrain call. The defaults give cells of 2.8 pixels, and with focus 0 the
// radius of 100 is far beyond what full grain needs, so a test changes only what it is about.
struct GrainRun
{
    float strength = 0.5f;
    float size = 0.2f;
    float blurRadius = 100.0f;
    float diagonal = 2000.0f;
    int seed = 4;
};

// Changes the samples of the given planes in place. Only the first `colours` planes receive grain;
// the gamma is fixed at 2.2, which Display has to match.
void Grain(const PlaneList& planes, int colours, const SingleChannelImage<float>& focus, const GrainRun& run)
{
    RecordingSink sink;
    NeverAbort never;
    ApplyGrain(planes, colours, focus, run.strength, run.size, run.blurRadius, run.diagonal, 2.2f, run.seed,
               sink, never);
}

// Cell size in pixels before the lower limit of one pixel. Below 1 the value no longer sets the
// cells but scales the amplitude, as the small-image test shows.
float CellSize(const GrainRun& run)
{
    return (0.9f * run.size + 0.1f) * 0.005f * run.diagonal;
}

// Linear to display value. Negative input becomes 0 first, since pow of a negative base with a
// fractional exponent is NaN.
float Display(float linear)
{
    return std::pow(std::max(0.0f, linear), 1.0f / 2.2f);
}
} // namespace

TEST(FilmGrain, GrainIsTheSeededFieldAddedInDisplaySpace)
{
    const VlRect rect(10, 20, 42, 44);
    // Linear value whose display value is 0.5, so the grain can be read off as the difference from
    // 0.5.
    const float grey = std::pow(0.5f, 2.2f);
    PlaneList planes{Plane(rect, grey), Plane(rect, grey), Plane(rect, grey), Plane(rect, 0.7f)};
    auto focus = Plane(VlRect(0, 0, 100, 100), 0.0f);
    const GrainRun run;
    Grain(planes, 3, *focus, run);

    // Cells of (0.9·0.2 + 0.1)·0.005·2000 = 2.8 pixels; amplitude 0.2·0.5.
    const FBMField<float> field(run.seed, 0.2f * 0.5f, CellSize(run));
    int changed = 0;
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        for (int x = rect.left; x < rect.right; ++x)
        {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            // The field is sampled at absolute image coordinates, not relative to the plane. The
            // rectangle starts at (10, 20) so that a mix-up of the two would show.
            const float expected = 0.5f + field.GetValue(x, y);
            for (int k = 0; k < 3; ++k)
            {
                ASSERT_NEAR(Display(At(*planes[std::size_t(k)], x, y)), expected, 2e-6f);
            }
            ASSERT_EQ(At(*planes[3], x, y), 0.7f); // alpha untouched
            changed += std::fabs(expected - 0.5f) > 1e-3f;
        }
    }
    // The plane has 32 × 24 = 768 pixels; a pass that adds nothing, matched by a field of zeros,
    // would fail here.
    EXPECT_GT(changed, 600);
}

TEST(FilmGrain, StrengthFadesInWithTheBlurAndInFocusPixelsGetNone)
{
    // Cells of 2.8 pixels, so the grain is full once (1 − focus)·radius reaches 1.4.
    const VlRect rect(0, 0, 4, 1);
    const float grey = std::pow(0.5f, 2.2f);
    PlaneList planes{Plane(rect, grey)};
    // With radius 2 the blur at these pixels is 0, 0.7, 1.6 and -0.4. Divided by 1.4 and limited
    // to 0..1, that gives grain shares of 0, 0.5, 1 and 0.
    const float focusValues[] = {1.0f, 0.65f, 0.2f, 1.2f};
    auto focus = Plane(rect, [&](int x, int) { return focusValues[x]; });
    GrainRun run;
    run.blurRadius = 2.0f;
    Grain(planes, 1, *focus, run);
    const FBMField<float> field(run.seed, 0.2f * 0.5f, CellSize(run));
    EXPECT_NEAR(Display(At(*planes[0], 0, 0)), 0.5f, 1e-6f);
    EXPECT_NEAR(Display(At(*planes[0], 1, 0)), 0.5f + 0.5f * field.GetValue(1, 0), 2e-6f);
    EXPECT_NEAR(Display(At(*planes[0], 2, 0)), 0.5f + field.GetValue(2, 0), 2e-6f);
    EXPECT_NEAR(Display(At(*planes[0], 3, 0)), 0.5f, 1e-6f); // focus above 1 counts as in focus
}

TEST(FilmGrain, SmallImagesUseOnePixelCellsAndAWeakerAmplitude)
{
    // diagonal 200 with size 0: F = 0.1 · 0.005 · 200 = 0.1, so cells of 1 pixel and amplitude 0.2·s·0.1.
    const VlRect rect(0, 0, 16, 16);
    const float grey = std::pow(0.5f, 2.2f);
    PlaneList planes{Plane(rect, grey)};
    auto focus = Plane(rect, 0.0f);
    GrainRun run;
    run.size = 0.0f;
    run.strength = 1.0f;
    run.diagonal = 200.0f;
    Grain(planes, 1, *focus, run);
    const float cells = CellSize(run);
    ASSERT_LT(cells, 1.0f);
    // Both effects of a cell size below 1 are in these arguments: the cells are held at 1 pixel
    // and the amplitude drops to 0.2 · 1 · 0.1 = 0.02, the bound checked in the loop.
    const FBMField<float> field(run.seed, 0.2f * cells, 1.0f);
    for (int y = 0; y < 16; ++y)
    {
        for (int x = 0; x < 16; ++x)
        {
            ASSERT_NEAR(Display(At(*planes[0], x, y)), 0.5f + field.GetValue(x, y), 2e-6f);
            ASSERT_LE(std::fabs(Display(At(*planes[0], x, y)) - 0.5f), 0.02f + 1e-6f);
        }
    }
}

TEST(FilmGrain, TiledGrainEqualsWholeGrainAndSeedsDiffer)
{
    const VlRect rect(0, 0, 48, 36);
    auto value = [](int x, int y) { return float((x * 7 + y * 13) % 17) / 17.0f; };
    // Columns 0 to 5 are in focus and get no grain, so tile borders are tested with and without
    // it. That leaves 42 × 36 = 1512 pixels that a new seed can change, well above the 1000 asked
    // for below.
    auto focus = Plane(rect, [](int x, int) { return x < 6 ? 1.0f : 0.1f; });
    auto whole = Plane(rect, value);
    Grain(PlaneList{whole}, 1, *focus, GrainRun{});

    auto tiled = Plane(rect, value);
    for (const VlRect& tile : rect.SplitIntoTiles(5))
    {
        // The view shares its samples with `tiled`, so each call fills in one tile of the same
        // plane. Every call builds its field anew from the seed, and absolute coordinates make the
        // tiles join without seams.
        Grain(PlaneList{View(*tiled, tile)}, 1, *focus, GrainRun{});
    }
    GrainRun otherSeed;
    otherSeed.seed = 5;
    auto reseeded = Plane(rect, value);
    Grain(PlaneList{reseeded}, 1, *focus, otherSeed);

    int differing = 0;
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        for (int x = rect.left; x < rect.right; ++x)
        {
            // Exact equality on purpose: even a rounding difference between tiles could show up as
            // a seam.
            ASSERT_EQ(At(*tiled, x, y), At(*whole, x, y)) << x << "," << y;
            differing += At(*reseeded, x, y) != At(*whole, x, y);
        }
    }
    EXPECT_GT(differing, 1000);
}

TEST(FilmGrain, NegativeSamplesCountAsZeroAndTheSumStaysNonNegative)
{
    const VlRect rect(0, 0, 8, 8);
    auto plane = Plane(rect, -0.5f);
    auto focus = Plane(rect, 0.0f);
    Grain(PlaneList{plane}, 1, *focus, GrainRun{});
    const FBMField<float> field(GrainRun{}.seed, 0.2f * 0.5f, CellSize(GrainRun{}));
    for (int y = 0; y < 8; ++y)
    {
        for (int x = 0; x < 8; ++x)
        {
            const float g = field.GetValue(x, y);
            // The -0.5 is raised to 0 before the grain is added, so only g itself remains, and a
            // negative g ends at 0. The linear sample is compared directly because Display would
            // hide a negative result.
            ASSERT_NEAR(At(*plane, x, y), g > 0.0f ? std::pow(g, 2.2f) : 0.0f, 1e-6f);
        }
    }
}

TEST(FilmGrain, ReportsPerRowAndStopsOnAbort)
{
    const VlRect rect(0, 0, 5, 4);
    auto plane = Plane(rect, 0.25f);
    auto focus = Plane(VlRect(0, 1, 5, 10), 0.0f); // the first row lies outside the focus plane
    RecordingSink sink;
    NeverAbort never;
    ApplyGrain(PlaneList{plane}, 1, *focus, 0.5f, 0.0f, 10.0f, 1000.0f, 2.2f, 1, sink, never);
    // Only rows 1 to 3 overlap the focus plane. Progress is the row's index over the last index:
    // 0/2, 1/2, 2/2.
    EXPECT_EQ(sink.reports, (std::vector<double>{0.0, 0.5, 1.0}));
    EXPECT_EQ(At(*plane, 2, 0), 0.25f);

    // Check 1 follows the field's construction, check 2 starts the first row: an abort there leaves the
    // planes untouched; an abort at the third row keeps the two rows done.
    auto untouched = Plane(rect, 0.25f);
    AbortAtCheck atFirstRow(2);
    EXPECT_THROW(
        ApplyGrain(PlaneList{untouched}, 1, *focus, 0.5f, 0.0f, 10.0f, 1000.0f, 2.2f, 1, sink, atFirstRow),
        RenderAbortException);
    EXPECT_EQ(At(*untouched, 2, 1), 0.25f);
    auto partial = Plane(rect, 0.25f);
    // After the check that follows construction, rows 1, 2 and 3 start with checks 2, 3 and 4.
    // Stopping at check 4 therefore leaves row 3 as it was and row 2 finished.
    AbortAtCheck atThirdRow(4);
    EXPECT_THROW(
        ApplyGrain(PlaneList{partial}, 1, *focus, 0.5f, 0.0f, 10.0f, 1000.0f, 2.2f, 1, sink, atThirdRow),
        RenderAbortException);
    EXPECT_EQ(At(*partial, 2, 3), 0.25f);
    EXPECT_EQ(At(*partial, 2, 2), At(*plane, 2, 2));
}
