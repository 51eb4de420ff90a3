// The vignette's arithmetic: the natural superellipse, colour preparation, the four shadings over a
// natural or plane weight, highlight recovery, progress and abort per row, and degenerate input.
#include "render/VignetteShading.h"
#include "render/NaturalVignetteShape.h"
#include "render/RenderException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace
{

using halvo::SampleRows;

constexpr float kGamma = 2.2f;
const VlRect kRef(0, 0, 3000, 2000);
// With style 0 the sign of the amount picks the effect: positive blends towards the colour,
// negative darkens.
const int kLighten = 0;
const int kStyleBlack = halvo::kVignetteStyleBlack;

// The planes hold linear samples, while the tests state their values in display space. Linear and
// Display undo each other for values from 0 up; a negative base with this fractional exponent
// gives NaN, so a negative sample has to be written into a plane directly.
float Linear(float display)
{
    return std::pow(display, kGamma);
}

float Display(float linear)
{
    return std::pow(linear, 1.0f / kGamma);
}

// A set of equal-sized planes over one rectangle, plus a weight plane over it.
struct Strip
{
    // Takes one inner list per plane, one for grey and three for colour, in display values row by
    // row. Each list needs Width times Height values, since the views built from it span the whole
    // rectangle. The single weight fills the entire weight plane: 0 lets the vignette act in full,
    // 1 keeps the pixel.
    Strip(const VlRect& rect, const std::vector<std::vector<float>>& displayValues, float weight)
        : rect(rect), weights(std::size_t(rect.Width()) * rect.Height(), weight)
    {
        for (const auto& values : displayValues)
        {
            std::vector<float> plane;
            for (float value : values)
            {
                plane.push_back(Linear(value));
            }
            planes.push_back(plane);
        }
    }
    // The views point into this strip's own vectors, so shading through them changes the strip in
    // place. The strip must outlive them, and its planes must not be resized while they are in
    // use. Samples are packed: the one at (x, y) has index (y - top) * width + (x - left).
    std::vector<SampleRows<float>> Rows()
    {
        std::vector<SampleRows<float>> rows;
        for (auto& plane : planes)
        {
            rows.push_back(SampleRows<float>{plane.data(), 1, rect.Width(), rect});
        }
        return rows;
    }
    SampleRows<const float> WeightRows() const
    {
        return SampleRows<const float>{weights.data(), 1, rect.Width(), rect};
    }
    // The index counts samples row by row from the strip's top-left corner, not from the image's
    // origin.
    float DisplayAt(std::size_t plane, std::size_t index) const { return Display(planes[plane][index]); }

    VlRect rect;
    std::vector<std::vector<float>> planes;
    std::vector<float> weights;
};

// Shades the strip in place under its own weight plane, with an empty monitor, so nothing is
// reported and nothing can abort.
void ShadeWithWeight(Strip& strip, int style, std::vector<float> colour, float amount, float desaturation,
                     float recovery)
{
    halvo::ShadeRegionVignette(strip.Rows(), style, kGamma, colour, amount, desaturation, recovery,
                               strip.WeightRows(), {});
}

TEST(NaturalVignetteShape, FactoryDefaultsOnALandscapeImage)
{
    // size 0.9, roundness 0.8, feather 0.5: t = 1.42, blended sides 2600 and 2400, exponent 2.
    const auto shape = NaturalVignetteShape::Make(0.9f, 0.5f, 0.8f, kRef);
    EXPECT_EQ(shape.halfWidth, 1500.0f);
    EXPECT_EQ(shape.halfHeight, 1000.0f);
    // Spelled out in float with the same constants instead of written as 1.42f, because the radii
    // below are compared for exact equality.
    const float t = 0.8f * 0.9f + 0.7f;
    EXPECT_EQ(shape.inverseRadiusX, 1.0f / (2600.0f * 0.5f * t));
    EXPECT_EQ(shape.inverseRadiusY, 1.0f / (2400.0f * 0.5f * t));
    EXPECT_EQ(shape.exponent, 2.0f);
    EXPECT_EQ(shape.featherHalfWidth, 0.25f);

    // The corner is 1500 / 1846 across and 1000 / 1704 down, a distance of about 1.002, near the
    // middle of the feather band from 0.75 to 1.25. The left edge at mid-height is at 0.813,
    // further in. Both expected weights fit a cubic smooth step over that band; a straight ramp
    // would give 0.495 and 0.875.
    EXPECT_NEAR(shape.WeightAt(0, 0), 0.493f, 1e-3f);
    EXPECT_NEAR(shape.WeightAt(0, 1000), 0.957f, 1e-3f);
    // The top edge at mid-width is at 1000 / 1704 = 0.587, inside the band's inner limit of 0.75,
    // so the weight is exactly 1.
    EXPECT_EQ(shape.WeightAt(1500, 0), 1.0f);
    EXPECT_EQ(shape.WeightAt(1500, 1000), 1.0f);
}

TEST(NaturalVignetteShape, RoundnessBlendsTheRadiiAndRaisesTheExponent)
{
    const float t = 0.8f * 0.5f + 0.7f;
    const auto circle = NaturalVignetteShape::Make(0.5f, 0.5f, 1.0f, kRef);
    // Roundness 1 brings both sides to their mean, (3000 + 2000) / 2 = 2500, which makes the shape
    // a circle.
    EXPECT_EQ(circle.inverseRadiusX, 1.0f / (2500.0f * 0.5f * t));
    EXPECT_EQ(circle.inverseRadiusY, circle.inverseRadiusX);
    EXPECT_EQ(circle.exponent, 2.0f);

    const auto square = NaturalVignetteShape::Make(0.5f, 0.5f, -1.0f, kRef);
    // Negative roundness leaves the sides as they are and raises the exponent instead, from 2 for
    // an ellipse to 8 at -1, which is close to a rectangle with rounded corners.
    EXPECT_EQ(square.inverseRadiusX, 1.0f / (3000.0f * 0.5f * t));
    EXPECT_EQ(square.inverseRadiusY, 1.0f / (2000.0f * 0.5f * t));
    EXPECT_EQ(square.exponent, 8.0f);
    EXPECT_EQ(square.inverseExponent, 0.125f);

    // trunc((2500 - 3000) * 0.3) = -150, computed in float and cut toward zero.
    const auto partial = NaturalVignetteShape::Make(0.5f, 0.5f, 0.3f, kRef);
    // What one side loses the other gains: 3000 - 150 and 2000 + 150.
    EXPECT_EQ(partial.inverseRadiusX, 1.0f / (2850.0f * 0.5f * t));
    EXPECT_EQ(partial.inverseRadiusY, 1.0f / (2150.0f * 0.5f * t));

    // The centre is W div 2, H div 2 of the size, whatever the rectangle's origin.
    const auto odd = NaturalVignetteShape::Make(0.5f, 0.5f, 0.0f, VlRect(0, 0, 7, 5));
    EXPECT_EQ(odd.halfWidth, 3.0f);
    EXPECT_EQ(odd.halfHeight, 2.0f);
}

TEST(NaturalVignetteShape, ZeroFeatherIsAHardStep)
{
    // Roundness 1 and size 0.375 on 3000 x 2000: a circle of radius 2500 * 0.5 * 1 = 1250.
    const auto shape = NaturalVignetteShape::Make(0.375f, 0.0f, 1.0f, kRef);
    // Feather 0 still keeps a tiny band, so its width is never zero. The two samples lie one pixel
    // either side of the radius, at 0.9992 and 1.0008, far outside that band; a pixel exactly on
    // the radius would fall within it.
    EXPECT_EQ(shape.featherHalfWidth, 5e-8f);
    EXPECT_EQ(shape.WeightAt(1500 + 1249, 1000), 1.0f);
    EXPECT_EQ(shape.WeightAt(1500 + 1251, 1000), 0.0f);
}

TEST(NaturalVignetteShape, DegenerateRadiiGiveDefinedWeights)
{
    // t = 0: both radii 0, so nothing is inside the shape, not even the centre.
    const auto point = NaturalVignetteShape::Make(-0.875f, 0.5f, 0.0f, kRef);
    // Column 1500 is the delicate one: its offset from the centre is 0, and 0 times the reciprocal
    // of a zero radius would be NaN.
    for (int x : {0, 1499, 1500, 1501})
    {
        EXPECT_EQ(point.WeightAt(x, 1000), 0.0f);
    }
    const auto everywhere =
        NaturalVignetteShape::Make(std::numeric_limits<float>::infinity(), 0.5f, 0.0f, kRef);
    // Infinite radii put every pixel at distance 0, so even the corner has full weight.
    EXPECT_EQ(everywhere.WeightAt(0, 0), 1.0f);
    const auto empty = NaturalVignetteShape::Make(0.5f, 0.5f, 0.0f, VlRect());
    // With no size there is no meaningful weight to expect, only that the result is a number.
    EXPECT_FALSE(std::isnan(empty.WeightAt(3, 3)));
}

TEST(VignetteColour, PreparationByModeAndStyle)
{
    // White in YUV is exactly (1, 0, 0) in single precision.
    std::vector<float> colour{1.0f, 1.0f, 1.0f};
    float amount = 1.0f;
    // Colour and amount are both changed in place. For three planes that blend, the colour comes
    // back as YUV; a single plane keeps its value, as the next case shows.
    EXPECT_EQ(halvo::PrepareVignetteColour(colour, 3, amount, kLighten), halvo::VignetteMode::Blend);
    EXPECT_EQ(colour, (std::vector<float>{1.0f, 0.0f, 0.0f}));

    colour = {0.5f};
    EXPECT_EQ(halvo::PrepareVignetteColour(colour, 1, amount, kLighten), halvo::VignetteMode::Blend);
    EXPECT_EQ(colour, (std::vector<float>{0.5f}));

    colour = {0.2f, 0.4f, 0.6f};
    amount = -0.5f;
    // Darkening returns the amount as a positive strength and leaves the colour in RGB.
    EXPECT_EQ(halvo::PrepareVignetteColour(colour, 3, amount, kLighten), halvo::VignetteMode::Darken);
    EXPECT_EQ(amount, 0.5f);
    EXPECT_EQ(colour, (std::vector<float>{0.2f, 0.4f, 0.6f}));

    // The call above turned the amount positive, so it has to be set again.
    amount = -0.5f;
    EXPECT_EQ(halvo::PrepareVignetteColour(colour, 3, amount, kStyleBlack), halvo::VignetteMode::Blend);
    EXPECT_EQ(amount, 0.5f);
    // The black style drops the given colour. Black is three zeros in RGB and in YUV alike.
    EXPECT_EQ(colour, (std::vector<float>{0.0f, 0.0f, 0.0f}));

    // A colour shorter than the planes is padded with white.
    colour = {};
    amount = 0.5f;
    // The mode is not checked here, only the padded colour.
    halvo::PrepareVignetteColour(colour, 1, amount, kLighten);
    EXPECT_EQ(colour, (std::vector<float>{1.0f}));
}

TEST(VignetteColour, YuvRoundTrip)
{
    for (const auto& rgb :
         std::vector<std::vector<float>>{{0.2f, 0.5f, 0.9f}, {1.0f, 0.0f, 0.0f}, {0.3f, 0.3f, 0.3f}})
    {
        float y, u, v, r, g, b;
        halvo::RgbToYuv(rgb[0], rgb[1], rgb[2], y, u, v);
        halvo::YuvToRgb(y, u, v, r, g, b);
        // The tolerance allows for single-precision rounding in the two conversions; the inputs
        // are a mixed colour, a saturated one and a grey.
        EXPECT_NEAR(r, rgb[0], 2e-6f);
        EXPECT_NEAR(g, rgb[1], 2e-6f);
        EXPECT_NEAR(b, rgb[2], 2e-6f);
    }
}

TEST(VignetteShading, HighlightRecovery)
{
    struct Row
    {
        float luma, recovery, expected;
    } rows[] = {{0.5f, 1.0f, 1.0f}, {0.79f, 1.0f, 1.0f}, {0.9f, 1.0f, 0.5f},  {0.9f, 0.5f, 0.75f},
                {1.0f, 1.0f, 0.0f}, {1.2f, 1.0f, 0.0f},  {1.2f, 0.25f, 0.75f}};
    // The result is the share of the darkening that remains. At full recovery it is 1 at luma
    // 0.79, 0.5 at 0.9 and 0 from 1.0 on. A smaller recovery takes away proportionally less: luma
    // 0.9 at 0.5 gives 1 - 0.5 * 0.5 = 0.75, and luma 1.2 at 0.25 gives 1 - 0.25 = 0.75.
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.luma << " " << row.recovery);
        EXPECT_NEAR(halvo::HighlightRecovery(row.luma, row.recovery), row.expected, 1e-6f);
    }
}

TEST(VignetteShading, DarkenSparesHighlights)
{
    // amount -0.5, recovery 1 at w = 0: luma 0.9 gets half the darkening (0.9 - 0.25); luma 1.2 none; luma
    // 0.4 all of it (0.4 - 0.5, taken as 0).
    Strip grey(VlRect(0, 0, 3, 1), {{0.9f, 1.2f, 0.4f}}, 0.0f);
    ShadeWithWeight(grey, kLighten, {1.0f}, -0.5f, 0.0f, 1.0f);
    EXPECT_NEAR(grey.DisplayAt(0, 0), 0.65f, 1e-5f);
    EXPECT_NEAR(grey.DisplayAt(0, 1), 1.2f, 1e-5f);
    // Exact, because 0.4 - 0.5 is cut off at 0 rather than left slightly negative.
    EXPECT_EQ(grey.planes[0][2], 0.0f);

    // The same on the luma of a colour image: a grey pixel stays grey.
    Strip rgb(VlRect(0, 0, 1, 1), {{0.9f}, {0.9f}, {0.9f}}, 0.0f);
    ShadeWithWeight(rgb, kLighten, {1.0f, 1.0f, 1.0f}, -0.5f, 0.0f, 1.0f);
    for (std::size_t k = 0; k < 3; ++k)
    {
        EXPECT_NEAR(rgb.DisplayAt(k, 0), 0.65f, 1e-5f);
    }
}

TEST(VignetteShading, BlackStyleHalvesEveryDisplaySample)
{
    // Black is a blend towards 0 and so scales each sample, 0.8 to 0.4 and 0.2 to 0.1. Plain
    // darkening by the same amount would subtract 0.5 and take the two lower samples to 0.
    Strip rgb(VlRect(0, 0, 1, 1), {{0.8f}, {0.4f}, {0.2f}}, 0.0f);
    ShadeWithWeight(rgb, kStyleBlack, {1.0f, 1.0f, 1.0f}, -0.5f, 0.0f, 0.0f);
    EXPECT_NEAR(rgb.DisplayAt(0, 0), 0.4f, 1e-5f);
    EXPECT_NEAR(rgb.DisplayAt(1, 0), 0.2f, 1e-5f);
    EXPECT_NEAR(rgb.DisplayAt(2, 0), 0.1f, 1e-5f);

    Strip grey(VlRect(0, 0, 1, 1), {{0.8f}}, 0.0f);
    ShadeWithWeight(grey, kStyleBlack, {1.0f}, -0.5f, 0.0f, 0.0f);
    EXPECT_NEAR(grey.DisplayAt(0, 0), 0.4f, 1e-5f);
}

TEST(VignetteShading, FullAmountOfWhiteGivesWhite)
{
    // At weight 0 and amount 1 nothing of the old pixel is left, whatever its colour, a zero
    // sample included.
    Strip rgb(VlRect(0, 0, 2, 1), {{0.1f, 0.7f}, {0.5f, 0.2f}, {0.9f, 0.0f}}, 0.0f);
    ShadeWithWeight(rgb, kLighten, {1.0f, 1.0f, 1.0f}, 1.0f, 0.0f, 0.0f);
    for (const auto& plane : rgb.planes)
    {
        EXPECT_NEAR(plane[0], 1.0f, 1e-6f);
        EXPECT_NEAR(plane[1], 1.0f, 1e-6f);
    }
    // Weight 1 leaves pixels as they were (up to the display-space round trip).
    Strip untouched(VlRect(0, 0, 1, 1), {{0.1f}, {0.5f}, {0.9f}}, 1.0f);
    // Amount, desaturation and recovery are all at 1 to show that the weight alone switches each
    // of them off.
    ShadeWithWeight(untouched, kLighten, {1.0f, 1.0f, 1.0f}, 1.0f, 1.0f, 1.0f);
    EXPECT_NEAR(untouched.DisplayAt(0, 0), 0.1f, 1e-6f);
    EXPECT_NEAR(untouched.DisplayAt(1, 0), 0.5f, 1e-6f);
    EXPECT_NEAR(untouched.DisplayAt(2, 0), 0.9f, 1e-6f);
}

TEST(VignetteShading, HalfWeightGivesHalfOfEachEffect)
{
    struct Row
    {
        const char* name;
        int style;
        float amount;
        float colour;
        float expected; // display value of 0.4 after shading
    } rows[] = {
        {"blend towards white", kLighten, 1.0f, 1.0f, 0.4f + (1.0f - 0.4f) * 0.5f},
        {"blend towards grey", kLighten, 0.5f, 0.6f, 0.4f + (0.6f - 0.4f) * 0.25f},
        {"darken", kLighten, -0.4f, 1.0f, 0.4f - 0.5f * 0.4f},
        {"black", kStyleBlack, -1.0f, 1.0f, 0.4f * 0.5f},
    };
    // The effect's strength is the amount times (1 - weight). Blending towards grey at amount 0.5
    // and weight 0.5 moves a quarter of the way, 0.4 + 0.2 * 0.25 = 0.45. Darkening subtracts 0.4
    // * 0.5 and black multiplies by 0.5, so both of those happen to end at 0.2.
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Strip grey(VlRect(0, 0, 2, 2), {{0.4f, 0.4f, 0.4f, 0.4f}}, 0.5f);
        ShadeWithWeight(grey, row.style, {row.colour}, row.amount, 0.0f, 0.0f);
        for (std::size_t i = 0; i < 4; ++i)
        {
            EXPECT_NEAR(grey.DisplayAt(0, i), row.expected, 1e-5f);
        }
    }
}

TEST(VignetteShading, DesaturationScalesChromaOnColourOnly)
{
    // Amount 0, desaturation 1 at w = 0: the chroma goes, the luma stays.
    Strip rgb(VlRect(0, 0, 1, 1), {{0.8f}, {0.4f}, {0.2f}}, 0.0f);
    // Luma is taken from display values: 0.2392 + 0.2348 + 0.0228 = 0.4968.
    const float luma = 0.8f * 0.299f + 0.4f * 0.587f + 0.2f * 0.114f;
    ShadeWithWeight(rgb, kLighten, {1.0f, 1.0f, 1.0f}, 0.0f, 1.0f, 0.0f);
    for (std::size_t k = 0; k < 3; ++k)
    {
        EXPECT_NEAR(rgb.DisplayAt(k, 0), luma, 1e-5f);
    }
    // Half desaturation at w = 0 in darken mode (a negligible negative amount).
    Strip half(VlRect(0, 0, 1, 1), {{0.8f}, {0.4f}, {0.2f}}, 0.0f);
    // The amount is negative only to select darkening; it shifts the luma by at most 0.0001, which
    // the wider tolerance below absorbs. Red ends halfway to the luma, at about 0.648.
    ShadeWithWeight(half, kLighten, {1.0f, 1.0f, 1.0f}, -0.0001f, 0.5f, 0.0f);
    EXPECT_NEAR(half.DisplayAt(0, 0), luma + (0.8f - luma) * 0.5f, 1e-3f);

    // A single plane has no chroma, so full desaturation leaves it alone.
    Strip grey(VlRect(0, 0, 1, 1), {{0.3f}}, 0.0f);
    ShadeWithWeight(grey, kLighten, {1.0f}, 0.0f, 1.0f, 0.0f);
    EXPECT_NEAR(grey.DisplayAt(0, 0), 0.3f, 1e-6f);
}

TEST(VignetteShading, NegativeAndNaNSamplesEnterAsZero)
{
    // Weight 1 turns the vignette itself off, so the zeros below can only come from how samples
    // are read in.
    Strip grey(VlRect(0, 0, 3, 1), {{0.5f, 0.5f, 0.5f}}, 1.0f);
    grey.planes[0][1] = -0.25f;
    grey.planes[0][2] = std::numeric_limits<float>::quiet_NaN();
    ShadeWithWeight(grey, kLighten, {1.0f}, 1.0f, 0.0f, 0.0f);
    EXPECT_NEAR(grey.DisplayAt(0, 0), 0.5f, 1e-6f);
    EXPECT_EQ(grey.planes[0][1], 0.0f);
    EXPECT_EQ(grey.planes[0][2], 0.0f);
}

TEST(VignetteShading, NaturalWeightFollowsImageCoordinates)
{
    // A strip at the image's top-left corner and one at its centre, with the default shape and white.
    const auto shape = NaturalVignetteShape::Make(0.9f, 0.5f, 0.8f, kRef);
    // The third strip starts at the left edge at mid-height, where the weight is about 0.957 and
    // so neither full nor close to a half.
    for (const VlRect& rect : {VlRect(0, 0, 3, 2), VlRect(1499, 999, 1502, 1001), VlRect(0, 999, 2, 1001)})
    {
        SCOPED_TRACE(testing::Message() << rect.left << ", " << rect.top);
        const std::size_t n = std::size_t(rect.Width()) * rect.Height();
        // The strip's own weights play no part here: only Rows() is passed on, and the weight
        // comes from the shape.
        Strip grey(rect, {std::vector<float>(n, 0.2f)}, 0.0f);
        halvo::ShadeNaturalVignette(grey.Rows(), kLighten, kGamma, {1.0f}, 1.0f, 0.0f, 0.0f, shape, {});
        std::size_t i = 0;
        for (int y = rect.top; y < rect.bottom; ++y)
        {
            for (int x = rect.left; x < rect.right; ++x, ++i)
            {
                const float w = shape.WeightAt(x, y);
                // The blend goes to white by 1 - w. At the image's corner w is 0.493, so 0.2
                // becomes about 0.606; at the centre w is 1 and 0.2 stays.
                EXPECT_NEAR(grey.DisplayAt(0, i), 0.2f + (1.0f - 0.2f) * (1.0f - w), 1e-5f);
            }
        }
    }
}

TEST(VignetteShading, ReportsPerRowAndStopsAtAbort)
{
    Strip grey(VlRect(5, 10, 6, 14), {{0.5f, 0.5f, 0.5f, 0.5f}}, 0.0f);
    std::vector<double> reports;
    int checks = 0;
    halvo::ShadingMonitor monitor{[&reports](double t) { reports.push_back(t); },
                                  [&checks]
                                  {
                                      // The abort check comes once per row, before that row's
                                      // report, so throwing at the third check lets exactly two
                                      // rows through.
                                      if (++checks == 3)
                                      {
                                          throw std::runtime_error("abort");
                                      }
                                  }};
    EXPECT_THROW(halvo::ShadeRegionVignette(grey.Rows(), kStyleBlack, kGamma, {0.0f}, -1.0f, 0.0f, 0.0f,
                                            grey.WeightRows(), monitor),
                 std::runtime_error);
    // One report of 0 at the start, then 0 / 4 and 1 / 4 as the first two rows begin; the third
    // row is stopped before it reports.
    EXPECT_EQ(reports, (std::vector<double>{0.0, 0.0, 0.25}));
    // Two rows went black; the others are as they were.
    EXPECT_EQ(grey.planes[0][0], 0.0f);
    EXPECT_EQ(grey.planes[0][1], 0.0f);
    // Compared exactly, since a row that was never reached must not even go through the
    // display-space round trip.
    EXPECT_EQ(grey.planes[0][2], Linear(0.5f));
    EXPECT_EQ(grey.planes[0][3], Linear(0.5f));

    reports.clear();
    // Starting this low keeps the counter from reaching 3 during the run, so the same monitor now
    // never throws.
    checks = -100;
    halvo::ShadeRegionVignette(grey.Rows(), kStyleBlack, kGamma, {0.0f}, -1.0f, 0.0f, 0.0f, grey.WeightRows(),
                               monitor);
    // The full sequence is the opening 0, one report as each of the four rows begins, and 1 at the
    // end.
    EXPECT_EQ(reports, (std::vector<double>{0.0, 0.0, 0.25, 0.5, 0.75, 1.0}));
}

TEST(VignetteShading, RefusesPlanesThatDoNotCoverTheStrip)
{
    Strip grey(VlRect(0, 0, 2, 2), {{0.5f, 0.5f, 0.5f, 0.5f}}, 0.0f);
    // This is a copy of the list of views, so adding to it below leaves the strip itself
    // unchanged.
    auto rows = grey.Rows();
    std::vector<float> small(1, 0.0f);
    // One weight sample for a strip of four pixels: reading on past it would leave the vector, so
    // the call has to throw instead.
    const SampleRows<const float> weight{small.data(), 1, 1, VlRect(0, 0, 1, 1)};
    EXPECT_THROW(halvo::ShadeRegionVignette(rows, kLighten, kGamma, {1.0f}, 1.0f, 0.0f, 0.0f, weight, {}),
                 RenderException);
    // Now the first plane fits and the second does not, so checking the first alone would not be
    // enough.
    rows.push_back(SampleRows<float>{small.data(), 1, 1, VlRect(0, 0, 1, 1)});
    EXPECT_THROW(halvo::ShadeNaturalVignette(rows, kLighten, kGamma, {1.0f}, 1.0f, 0.0f, 0.0f,
                                             NaturalVignetteShape::Make(0.5f, 0.5f, 0.5f, kRef), {}),
                 RenderException);
    // An empty list of planes is refused as well, rather than treated as nothing to do.
    EXPECT_THROW(halvo::ShadeNaturalVignette({}, kLighten, kGamma, {1.0f}, 1.0f, 0.0f, 0.0f,
                                             NaturalVignetteShape::Make(0.5f, 0.5f, 0.5f, kRef), {}),
                 RenderException);
}

} // namespace
