/*
 * Checks a spatially varying blur, in which a focus plane sets how strongly each pixel is blurred.
 * ComputeLevelSectorWeights shares a pixel out among focus levels and angular sectors,
 * LensBlurPlanes sums the convolutions of those pairs by their weights, and LensBlurSingleKernel
 * blends linearly between levels. DirectBlur supplies slow reference results, computed sample by
 * sample, for the transform-based blurs. A kernel's levels are filled, by hand or by
 * SetLevelsFromPlane, before a blur runs. LensBlurSingleKernel overwrites its sources, so a test
 * that needs them afterwards keeps a copy.
 */
#include "TestPlanes.h"
#include "blur/BlurKernel.h"
#include "blur/KernelShapeDescriptorUsingEllipse.h"
#include "blur/LensBlurPlanes.h"
#include "blur/LensBlurSingleKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using blurtest::At;
using blurtest::CountingAbortTester;
using blurtest::MakePlane;
using blurtest::RecordingSink;

namespace
{
using PlanePtr = std::shared_ptr<SingleChannelImage<float>>;
using PlaneList = std::vector<PlanePtr>;

constexpr float kPi = 3.1415927f;

// Leaves the focus levels for the caller to set. The disc is round at aspect 1, so its rotation
// then has no real effect; a larger aspect makes the angle matter.
BlurKernel Disc(float radius, float aspect = 1.0f)
{
    BlurKernel kernel;
    kernel.SetShape(std::make_shared<KernelShapeDescriptorUsingEllipse>(), 0.0f, 0.0f, 0.0f, radius, aspect);
    return kernel;
}

// Repeatable values from 0 to 1 in steps of 1/127, also for the negative coordinates in the
// margins, because the mask keeps the low seven bits. Noise(1, 0) is 73 / 127, about 0.575.
float Noise(int x, int y)
{
    return float(((x * 73 + y * 151) ^ (x * y)) & 127) / 127.0f;
}

// The direct convolution of source with the kernel of one focus level rasterised at the given angle (and
// zoom stretch strength).
PlanePtr DirectBlur(const BlurKernel& kernel, float focus, float angle,
                    const SingleChannelImage<float>& source, const VlRect& output, int reach,
                    float strength = 0.0f)
{
    // The odd side gives each offset from -reach to reach its own cell. The kernel's centre is at
    // (0, 0) and negative offsets wrap to the far edge: with reach 4 the side is 9 and dx = -1
    // reads column 8.
    const int side = 2 * reach + 1;
    auto taps = MakePlane(VlRect(0, 0, side, side), 0.0f);
    RasterizeKernel(kernel, focus, strength, angle, *taps);
    auto result = MakePlane(output, 0.0f);
    for (int y = output.top; y < output.bottom; ++y)
        for (int x = output.left; x < output.right; ++x)
        {
            double sum = 0.0;
            // Reading source at x - dx makes this a true convolution, not a correlation, which
            // matters for kernels that are not symmetric. The source must extend beyond output by
            // reach on each side.
            for (int dy = -reach; dy <= reach; ++dy)
                for (int dx = -reach; dx <= reach; ++dx)
                    sum += double(At(*taps, (dx + side) % side, (dy + side) % side)) *
                           At(source, x - dx, y - dy);
            *result->SampleAddress(x, y) = float(sum);
        }
    return result;
}

void ExpectPlanesNear(const SingleChannelImage<float>& actual, const SingleChannelImage<float>& expected,
                      const VlRect& area, float tolerance)
{
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            ASSERT_NEAR(At(actual, x, y), At(expected, x, y), tolerance) << x << "," << y;
}

TEST(ComputeLevelSectorWeights, FocusTentTimesOneSector)
{
    // Focus 0.1, 0.3, 0.5, 0.6 across; the level at 0.5 between neighbours at 0.25 and 0.75.
    const float focusValues[4] = {0.1f, 0.3f, 0.5f, 0.6f};
    auto focus = MakePlane(VlRect(0, 0, 4, 4), [&](int x, int) { return focusValues[x]; });
    auto angles = MakePlane(VlRect(0, 0, 4, 4), 0.3f);
    // The fill of -5 lies outside the range of weights, so a sample left unwritten would show.
    auto weights = MakePlane(VlRect(0, 0, 4, 4), -5.0f);
    const VlRect bounds = ComputeLevelSectorWeights({0.25f, 0.5f, 0.5f, 0.75f}, {0.0f, 0.0f, kPi, kPi},
                                                    *focus, *angles, *weights);
    // Rising side: (0.3 - 0.25) / 0.25 = 0.2. Falling side: (0.75 - 0.6) / 0.25 = 0.6. The angle
    // trapezoid is flat from 0 to pi, so it contributes a factor of 1.
    const float expected[4] = {0.0f, 0.2f, 1.0f, 0.6f};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_NEAR(At(*weights, x, y), expected[x], 1e-6) << x << "," << y;
    EXPECT_EQ(bounds, VlRect(1, 0, 4, 4));
}

TEST(ComputeLevelSectorWeights, AngleTentWrapsByPi)
{
    // Sector 0 of 5: centre pi/10, half-width pi/5; an angle of 3.0 lies 0.4558 beyond its centre
    // through the wrap at pi.
    const float sw = float(3.141592654 / 5);
    const float c = 0.5f * sw;
    const float angleValues[4] = {c, 3.0f, 1.5f, c + sw};
    auto focus = MakePlane(VlRect(2, 3, 6, 4), 0.0f);
    auto angles = MakePlane(VlRect(2, 3, 6, 4), [&](int x, int) { return angleValues[x - 2]; });
    auto weights = MakePlane(VlRect(2, 3, 6, 4), -5.0f);
    const VlRect bounds = ComputeLevelSectorWeights({-1.0f, 0.0f, 0.0f, 1.0f}, {c - sw, c, c, c + sw}, *focus,
                                                    *angles, *weights);
    EXPECT_NEAR(At(*weights, 2, 3), 1.0f, 1e-6);
    // The sector starts at c - sw, about -0.314, and 3.0 is equivalent to 3.0 - pi, about -0.142.
    // That is on the rising side, with weight 1 - 0.4558 / 0.6283, about 0.275.
    EXPECT_NEAR(At(*weights, 3, 3), 1.0f - (kPi + c - 3.0f) / sw, 1e-5);
    EXPECT_EQ(At(*weights, 4, 3), 0.0f);
    EXPECT_NEAR(At(*weights, 5, 3), 0.0f, 1e-6);
    EXPECT_EQ(bounds, VlRect(2, 3, 4, 4));
}

TEST(ComputeLevelSectorWeights, NoWeightGivesTheEmptyRectangle)
{
    auto focus = MakePlane(VlRect(0, 0, 4, 4), 0.9f);
    auto angles = MakePlane(VlRect(0, 0, 4, 4), 1.0f);
    auto weights = MakePlane(VlRect(0, 0, 4, 4), 0.0f);
    // Focus 0.9 lies past the end of the trapezoid at 0.5, so the product is 0 at every pixel
    // whatever the angle. The result must equal a default VlRect, not just some rectangle without
    // area.
    const VlRect bounds = ComputeLevelSectorWeights({-1.0f, 0.0f, 0.0f, 0.5f}, {0.0f, 0.0f, kPi, kPi}, *focus,
                                                    *angles, *weights);
    EXPECT_EQ(bounds, VlRect());
}

TEST(ComputeLevelSectorWeights, AllLevelsAndSectorsSumToOne)
{
    // Levels inside (0, 1), so that focus values lie below the first and above the last as well.
    const std::vector<float> levels = {0.05f, 0.2f, 0.55f, 0.9f, 0.95f};
    const VlRect rect(0, 0, 16, 16);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto focus = MakePlane(rect, [&](int, int) { return unit(random); });
    auto angles = MakePlane(rect, [&](int, int) { return unit(random) * kPi; });
    auto weights = MakePlane(rect, 0.0f);
    auto total = MakePlane(rect, 0.0f);
    for (int sectors : {1, 3, 5})
    {
        FillPlane(*total, 0.0f, rect);
        const float sw = float(3.141592654 / sectors);
        for (size_t i = 0; i < levels.size(); ++i)
        {
            const bool first = i == 0;
            const bool last = i + 1 == levels.size();
            // Outer levels get a flat side, as no neighbour exists there to take the remaining
            // share. Between levels the two slopes add up to 1: focus 0.1 gives level 0.05 a
            // weight of 0.667 and level 0.2 a weight of 0.333.
            const Trapezoid focusTrapezoid = {first ? -1.0f : levels[i - 1], first ? 0.0f : levels[i],
                                              last ? 100.0f : levels[i], last ? 101.0f : levels[i + 1]};
            for (int k = 0; k < sectors; ++k)
            {
                const float c = (float(k) + 0.5f) * sw;
                // One sector takes a flat trapezoid, because a lone tent of half-width pi would
                // fall to 0.5 at angles 0 and pi with no neighbour to make up the rest.
                const Trapezoid angleTrapezoid =
                    sectors == 1 ? Trapezoid{0.0f, 0.0f, kPi, kPi} : Trapezoid{c - sw, c, c, c + sw};
                ComputeLevelSectorWeights(focusTrapezoid, angleTrapezoid, *focus, *angles, *weights);
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x)
                        *total->SampleAddress(x, y) += At(*weights, x, y);
            }
        }
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_NEAR(At(*total, x, y), 1.0f, 1e-5) << sectors << " sectors at " << x << "," << y;
    }
}

// The output starts at (3, 2) rather than the origin, so an index taken without the plane's offset
// would show. Several tests spell out these bounds as literals; change both together.
struct LensSetup
{
    VlRect output{3, 2, 27, 22};
    int radius = 3;
    PlaneList sources;
    PlaneList destinations;
    PlanePtr focus;
};

// Planes are shifted views of the noise, 17 columns apart, so that swapped planes would be
// noticed. Destinations start at -9, outside the noise range. The default margin of 4 is the
// radius 3 plus 1, the reach that the tests give DirectBlur for this disc.
LensSetup MakeSetup(const std::function<float(int, int)>& focusValue, int planes = 1, int margin = 4)
{
    LensSetup s;
    const VlRect sourceRect = s.output.Inflated(margin);
    for (int i = 0; i < planes; ++i)
    {
        s.sources.push_back(MakePlane(sourceRect, [i](int x, int y) { return Noise(x + 17 * i, y); }));
        s.destinations.push_back(MakePlane(s.output, -9.0f));
    }
    s.focus = MakePlane(sourceRect, focusValue);
    return s;
}

TEST(LensBlurPlanes, OneLevelWithoutZoomIsThePlainConvolution)
{
    LensSetup s = MakeSetup([](int, int) { return 0.0f; }, 2);
    BlurKernel kernel = Disc(float(s.radius));
    // A level is a radius followed by its focus.
    kernel.levels = {{float(s.radius), 0.0f}};
    CountingAbortTester never;
    RecordingSink progress;
    const float twist = 0.4f;
    LensBlurPlanes(s.sources, s.destinations, kernel, *s.focus, QPointF(10.0, 10.0), twist, progress, never);
    for (size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        // The only pair is drawn with rotation pi/2 + twist.
        auto expected = DirectBlur(kernel, 0.0f, kPi / 2 + twist, *s.sources[i], s.output, s.radius + 1);
        ExpectPlanesNear(*s.destinations[i], *expected, s.output, 1e-5f);
    }
    EXPECT_EQ(progress.reports, std::vector<double>{1.0});
}

TEST(LensBlurPlanes, ReportsProgressCellByCellUpToOne)
{
    // Focus 0 on the left, 1 on the right, over an output of six cells: the reports rise, one or more per
    // cell convolved, and end at 1.
    const VlRect output(0, 0, 3 * 256, 2 * 256 - 40);
    auto source = MakePlane(output.Inflated(4), [](int x, int y) { return Noise(x, y); });
    auto focus = MakePlane(output.Inflated(4), [](int x, int) { return x < 300 ? 0.0f : 1.0f; });
    auto destination = MakePlane(output, 0.0f);
    BlurKernel kernel = Disc(3.0f);
    kernel.levels = {{3.0f, 0.0f}, {0.0f, 1.0f}};
    // The count of six rests on this side: a width of 768 gives three columns, and a height of 472
    // gives two rows, the second 216 high.
    ASSERT_EQ(LayeredBlurCellSide(kernel), 256);
    CountingAbortTester never;
    RecordingSink progress;
    LensBlurPlanes({source}, {destination}, kernel, *focus, QPointF(), 0.0f, progress, never);
    ASSERT_GE(progress.reports.size(), 6u);
    EXPECT_TRUE(std::is_sorted(progress.reports.begin(), progress.reports.end()));
    EXPECT_GT(progress.reports.front(), 0.0);
    EXPECT_DOUBLE_EQ(progress.reports.back(), 1.0);
}

TEST(LensBlurPlanes, OutputsCutAlongTheCellsGiveTheWholeResult)
{
    // Every cell's transform block depends only on the cell, so blurring the output in two pieces cut on
    // the cell grid gives the whole output's samples exactly, zoom sectors and their small weights included.
    const VlRect output(7, 5, 7 + 600, 5 + 120);
    const int margin = 40;
    auto source = MakePlane(output.Inflated(margin), [](int x, int y) { return Noise(x, y); });
    auto focus = MakePlane(output.Inflated(margin), [](int x, int y)
                           { return std::clamp(float(x) / 600.0f + float(y) / 400.0f, 0.0f, 1.0f); });
    BlurKernel kernel = Disc(12.0f, ZoomAspect(30.0f));
    // One kernel serves both runs. Its levels come from the entire focus plane; taken from each
    // piece alone they could differ, and the exact comparison would no longer hold.
    kernel.SetLevelsFromPlane(*focus, 1.0f);
    const int side = LayeredBlurCellSide(kernel);
    ASSERT_LT(side, output.Width());
    CountingAbortTester never;
    RecordingSink progress;
    const QPointF centre(300.0, 60.0);
    auto whole = MakePlane(output, 0.0f);
    LensBlurPlanes({source}, {whole}, kernel, *focus, centre, 0.2f, progress, never);
    auto pieces = MakePlane(output, 0.0f);
    // Cells are counted from the output's top-left corner, so the second piece starts on a cell
    // boundary of the whole.
    const int cut = output.left + side;
    for (const VlRect& piece : {VlRect(output.left, output.top, cut, output.bottom),
                                VlRect(cut, output.top, output.right, output.bottom)})
    {
        // The view shares the samples of pieces, so both calls write into the one plane compared
        // below.
        auto view = std::make_shared<SingleChannelImage<float>>(*pieces, piece);
        LensBlurPlanes({source}, {view}, kernel, *focus, centre, 0.2f, progress, never);
    }
    for (int y = output.top; y < output.bottom; ++y)
        for (int x = output.left; x < output.right; ++x)
            ASSERT_EQ(At(*pieces, x, y), At(*whole, x, y)) << x << "," << y;
}

TEST(LensBlurPlanes, ConstantPlaneStaysConstantWithLevelsZoomAndTwist)
{
    // Inside the output the focus jumps by 0.7 or -0.4 from column to column, so neighbouring
    // pixels weigh the levels differently. The margin of 8 leaves room for the disc that zoom
    // stretches.
    LensSetup s = MakeSetup([](int x, int y) { return float((x * 7 + y * 3) % 11) / 10.0f; }, 1, 8);
    FillPlane(*s.sources[0], 0.4f, s.sources[0]->Rect());
    BlurKernel kernel = Disc(3.0f, ZoomAspect(25.0f));
    kernel.SetLevelsFromPlane(*s.focus, 1.0f);
    ASSERT_GT(kernel.levels.size(), 2u);
    CountingAbortTester never;
    RecordingSink progress;
    // A kernel whose samples sum to 1 leaves a constant unchanged, and the pair weights also sum
    // to 1; a lost or doubled weight would move the result away from 0.4.
    LensBlurPlanes(s.sources, s.destinations, kernel, *s.focus, QPointF(14.5, 11.0), 0.3f, progress, never);
    for (int y = s.output.top; y < s.output.bottom; ++y)
        for (int x = s.output.left; x < s.output.right; ++x)
            ASSERT_NEAR(At(*s.destinations[0], x, y), 0.4f, 1e-5) << x << "," << y;
    EXPECT_NEAR(progress.reports.back(), 1.0, 1e-6);
}

TEST(LensBlurPlanes, PixelAtALevelTakesThatLevelsBlurOnly)
{
    // Left half focus 0 (level 0, radius 3), right half focus 1 (the sharp level): away from the seam each
    // side is its own level's convolution.
    LensSetup s = MakeSetup([](int x, int) { return x < 15 ? 0.0f : 1.0f; });
    BlurKernel kernel = Disc(3.0f);
    kernel.levels = {{3.0f, 0.0f}, {0.0f, 1.0f}};
    CountingAbortTester never;
    RecordingSink progress;
    LensBlurPlanes(s.sources, s.destinations, kernel, *s.focus, QPointF(0.0, 0.0), 0.0f, progress, never);
    auto blurred = DirectBlur(kernel, 0.0f, kPi / 2, *s.sources[0], s.output, 4);
    // Weights apply to the output pixel, not to the source. Column 14 therefore still blurs in
    // samples from beyond the seam, and the two checked areas can meet at column 15.
    ExpectPlanesNear(*s.destinations[0], *blurred, VlRect(3, 2, 15, 22), 1e-5f);
    ExpectPlanesNear(*s.destinations[0], *s.sources[0], VlRect(15, 2, 27, 22), 1e-5f);
}

TEST(LensBlurPlanes, ZoomCutsLevelsIntoSectorsAndEveryPairAddsItsWeightedConvolution)
{
    // Zoom 25 gives aspect 2 and 5 zoom steps: 5 sectors at focus 0 down to 3 at focus 1. With twist and a
    // focus ramp of several levels, over an output of several cells, each output pixel is the sum over all
    // pairs of its weight (every weight above 0) times that pair's direct convolution.
    const VlRect output(5, 3, 5 + 300, 3 + 90);
    const int margin = 12;
    auto source = MakePlane(output.Inflated(margin), [](int x, int y) { return Noise(x, y); });
    auto focus = MakePlane(output.Inflated(margin),
                           [](int x, int y) { return std::clamp(float(x + y) / 300.0f, 0.0f, 1.0f); });
    BlurKernel kernel = Disc(4.0f, ZoomAspect(25.0f));
    kernel.SetLevelsFromPlane(*focus, 1.0f);
    ASSERT_GT(kernel.levels.size(), 2u);
    const QPointF centre(150.0, 40.0);
    const float twist = 0.3f;
    auto destination = MakePlane(output, -9.0f);
    CountingAbortTester never;
    RecordingSink progress;
    LensBlurPlanes({source}, {destination}, kernel, *focus, centre, twist, progress, never);

    auto angles = MakePlane(output,
                            [&](int x, int y)
                            {
                                // Rows grow downwards, so y is subtracted from the centre to get a
                                // conventional angle. Adding pi to negative angles folds opposite
                                // directions together: straight below the centre, -pi/2 becomes
                                // pi/2, the same as straight above.
                                float a =
                                    std::atan2(float(centre.y()) - float(y), float(x) - float(centre.x()));
                                return a < 0.0f ? a + kPi : a;
                            });
    auto expected = MakePlane(output, 0.0f);
    auto weights = MakePlane(output, 0.0f);
    const std::vector<FocusLevel>& levels = kernel.levels;
    for (size_t i = 0; i < levels.size(); ++i)
    {
        const float f = levels[i].focus;
        // Zoom weakens with focus, to half strength at focus 1. With 5 steps, focus 0 gives 5
        // sectors, 0.5 gives floor(3.75 + 0.5) = 4 and 1 gives floor(2.5 + 0.5) = 3.
        const float zoomShare = 1.0f - 0.5f * f;
        const int sectors = std::max(1, int(std::floor(float(kernel.GetZoomStepCount()) * zoomShare + 0.5f)));
        const float sw = float(3.141592654 / sectors);
        const bool first = i == 0;
        const bool last = i + 1 == levels.size();
        const Trapezoid focusTrapezoid = {first ? -1.0f : levels[i - 1].focus, first ? 0.0f : f,
                                          last ? 100.0f : f, last ? 101.0f : levels[i + 1].focus};
        for (int k = 0; k < sectors; ++k)
        {
            const float c = (float(k) + 0.5f) * sw;
            const Trapezoid angleTrapezoid =
                sectors == 1 ? Trapezoid{0.0f, 0.0f, kPi, kPi} : Trapezoid{c - sw, c, c, c + sw};
            // A pair without weight adds nothing, and skipping it spares a direct blur of 25 by 25
            // taps for each of 27000 pixels.
            if (ComputeLevelSectorWeights(focusTrapezoid, angleTrapezoid, *focus, *angles, *weights)
                    .IsEmpty())
                continue;
            // The rotation is the sector's centre plus the twist, and zoomShare is passed as the
            // stretch strength. Using margin as the reach reads the source right up to its border.
            auto blurred = DirectBlur(kernel, f, c + twist, *source, output, margin, zoomShare);
            for (int y = output.top; y < output.bottom; ++y)
                for (int x = output.left; x < output.right; ++x)
                    *expected->SampleAddress(x, y) += At(*weights, x, y) * At(*blurred, x, y);
        }
    }
    ExpectPlanesNear(*destination, *expected, output, 2e-5f);
}

TEST(LensBlurPlanes, SharpPixelsKeepTheirSamplesExactly)
{
    // The sharp level's kernel is one sample: pixels that only it weighs keep their values to the last bit,
    // not the values a transform there and back would round them to.
    LensSetup s = MakeSetup([](int x, int) { return x < 15 ? 0.0f : 1.0f; }, 2);
    BlurKernel kernel = Disc(3.0f);
    kernel.levels = {{3.0f, 0.0f}, {0.0f, 1.0f}};
    CountingAbortTester never;
    RecordingSink progress;
    LensBlurPlanes(s.sources, s.destinations, kernel, *s.focus, QPointF(0.0, 0.0), 0.0f, progress, never);
    for (size_t i = 0; i < 2; ++i)
        for (int y = 2; y < 22; ++y)
            for (int x = 15; x < 27; ++x)
                ASSERT_EQ(At(*s.destinations[i], x, y), At(*s.sources[i], x, y))
                    << i << " at " << x << "," << y;
}

TEST(LensBlurPlanes, AbortRaises)
{
    LensSetup s = MakeSetup([](int, int) { return 0.0f; });
    BlurKernel kernel = Disc(3.0f);
    kernel.levels = {{3.0f, 0.0f}};
    RecordingSink progress;
    // The numbers choose which abort check fires, so the exception is tried at several stages. One
    // setup serves all four runs because LensBlurPlanes leaves its sources as they were.
    for (int call : {1, 2, 4, 6})
    {
        CountingAbortTester abortAt(call);
        EXPECT_THROW(
            LensBlurPlanes(s.sources, s.destinations, kernel, *s.focus, QPointF(), 0.0f, progress, abortAt),
            RenderAbortException)
            << call;
    }
}

TEST(LensBlurSingleKernel, OneLevelAgreesWithTheLayeredBlur)
{
    LensSetup layered = MakeSetup([](int, int) { return 0.0f; }, 2);
    // LensBlurSingleKernel transforms its sources in place, so it gets its own setup with equal
    // samples.
    LensSetup single = MakeSetup([](int, int) { return 0.0f; }, 2);
    BlurKernel kernel = Disc(3.0f);
    kernel.levels = {{3.0f, 0.0f}};
    CountingAbortTester never;
    RecordingSink progress;
    LensBlurPlanes(layered.sources, layered.destinations, kernel, *layered.focus, QPointF(), 0.0f, progress,
                   never);
    RecordingSink singleProgress;
    // This blur takes neither centre nor twist. The results still agree, because the disc is round
    // and focus 0 sits exactly on the only level.
    LensBlurSingleKernel(single.sources, single.destinations, kernel, *single.focus, singleProgress, never);
    for (size_t i = 0; i < 2; ++i)
        ExpectPlanesNear(*single.destinations[i], *layered.destinations[i], single.output, 1e-5f);
    // Two forward transforms and one level, in thirds.
    ASSERT_EQ(singleProgress.reports.size(), 3u);
    EXPECT_NEAR(singleProgress.reports[2], 1.0, 1e-12);
}

TEST(LensBlurSingleKernel, BlendsLinearlyBetweenLevelsAndKeepsSharpPixels)
{
    // Columns: focus 0 (level 0's blur), 0.25 (a quarter of the way to the sharp level), 1 (sharp).
    auto focusValue = [](int x, int) { return x < 12 ? 0.0f : x < 18 ? 0.25f : 1.0f; };
    LensSetup s = MakeSetup(focusValue);
    // Copied before the blur, which replaces the source samples by their spectrum.
    auto original = MakePlane(s.sources[0]->Rect(), [&](int x, int y) { return At(*s.sources[0], x, y); });
    BlurKernel kernel = Disc(3.0f);
    kernel.levels = {{3.0f, 0.0f}, {0.0f, 1.0f}};
    CountingAbortTester never;
    RecordingSink progress;
    LensBlurSingleKernel(s.sources, s.destinations, kernel, *s.focus, progress, never);
    auto blurred = DirectBlur(kernel, 0.0f, 0.0f, *original, s.output, 4);
    for (int y = s.output.top; y < s.output.bottom; ++y)
        for (int x = s.output.left; x < s.output.right; ++x)
        {
            // The levels are at 0 and 1, so focus itself is the blend factor: at 0.25 the pixel is
            // three quarters blurred and one quarter original.
            const float t = focusValue(x, y);
            const float expected = At(*blurred, x, y) + (At(*original, x, y) - At(*blurred, x, y)) * t;
            ASSERT_NEAR(At(*s.destinations[0], x, y), expected, 1e-5) << x << "," << y;
        }
    // The transforms ran in place: the source's first sample is now the spectrum's DC term, the sum.
    double sum = 0.0;
    const VlRect r = original->Rect();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            sum += At(*original, x, y);
    EXPECT_NEAR(At(*s.sources[0], r.left, r.top), sum, 1e-3);
}

TEST(BlendPlaneByRamp, MovesTowardsTheBlendedPlaneByTheRamp)
{
    const float rampValues[5] = {-0.5f, 0.0f, 0.25f, 1.0f, 3.0f};
    auto ramp = MakePlane(VlRect(0, 0, 5, 1), [&](int x, int) { return rampValues[x]; });
    auto s = MakePlane(VlRect(-1, 0, 6, 2), 20.0f);
    auto out = MakePlane(VlRect(0, 0, 5, 1), 10.0f);
    // The share is (ramp - 0) / (1 - 0), limited to the range 0 to 1: 0.25 gives 10 + 0.25 * (20 -
    // 10) = 12.5, while 3.0 stops at 20 and -0.5 stays at 10.
    BlendPlaneByRamp(0.0f, *s, 1.0f, *ramp, *out);
    const float expected[5] = {10.0f, 10.0f, 12.5f, 20.0f, 20.0f};
    for (int x = 0; x < 5; ++x)
        EXPECT_FLOAT_EQ(At(*out, x, 0), expected[x]) << x;

    // Equal bounds: below keeps, above takes, exactly at the bound keeps (never a NaN sample).
    auto atBound = MakePlane(VlRect(0, 0, 3, 1), [](int x, int) { return 0.4f + 0.1f * float(x); });
    auto out2 = MakePlane(VlRect(0, 0, 3, 1), 10.0f);
    // The width between the bounds is 0 here, so a plain division would be 0 / 0 for the middle
    // sample.
    BlendPlaneByRamp(0.5f, *s, 0.5f, *atBound, *out2);
    EXPECT_EQ(At(*out2, 0, 0), 10.0f);
    EXPECT_EQ(At(*out2, 1, 0), 10.0f);
    EXPECT_EQ(At(*out2, 2, 0), 20.0f);
}
} // namespace
