/*
 * Checks how highlights are selected and brightened before the blur. The first test covers the
 * mapping from percentages to threshold and gain; the others call ApplyHighlightBoost on tiny
 * planes with worked results. A pixel's gain depends on its luminance, through a soft ramp around
 * the threshold, and on its distance from focus. Most calls pass the same list as source and
 * destination, so boosting in place has to work; the last test uses separate planes and looks at
 * the area written.
 */
#include "blur/HighlightBoost.h"
#include "BlurTilePlanes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace blurtile;

// The blur task's mapping of "Highlight Selection Threshold" and "Highlight Boost Amount", from worked
// values.
TEST(HighlightBoost, PercentagesGiveTheDocumentedThresholdAndGain)
{
    // For 20 percent p is 0.2 and p² is 0.04, which gives a threshold of 1 - 0.04 = 0.96 and a
    // gain of 20 · 0.04 + 1 = 1.8.
    const struct
    {
        int percent;
        float threshold; // 1 - p²
        float gain;      // 20 p² + 1
    } cases[] = {
        {0, 1.0f, 1.0f}, {10, 0.99f, 1.2f}, {20, 0.96f, 1.8f}, {50, 0.75f, 6.0f}, {100, 0.0f, 21.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.percent);
        EXPECT_NEAR(HighlightBoostThreshold(c.percent), c.threshold, 1e-6f);
        EXPECT_NEAR(HighlightBoostGain(c.percent), c.gain, 1e-5f);
    }
    // Both percentages must be above 0: without a selection or without a gain there is nothing to
    // boost, and 1 percent of each is already enough.
    EXPECT_TRUE(HighlightBoostIsOn(1, 1));
    EXPECT_FALSE(HighlightBoostIsOn(0, 100));
    EXPECT_FALSE(HighlightBoostIsOn(100, 0));
}

TEST(HighlightBoost, GreyPlaneFollowsTheLuminanceRampAndFocus)
{
    // Threshold 0.96 and band 0.05: untouched below 0.935, full gain from 0.985; between, the weight is
    // (1 − d²/b²)² with d = lum − 0.985.
    struct Case
    {
        float value;
        float focus;
        float expected;
    };
    const float g = 21.0f; // "Highlight Boost Amount" 100
    // Holds only inside the band, from 0.935 to 0.985; outside it the square would rise again
    // instead of staying at 0 or 1. At 0.96, d is -0.025, d²/b² is 0.25 and the weight is 0.75² =
    // 0.5625.
    const auto ramp = [](float lum)
    {
        const double d = double(lum) - 0.985;
        const double w = 1.0 - d * d / (0.05 * 0.05);
        return float(w * w);
    };
    // The factor is 1 + weight · |1 - focus| · (gain - 1). At 0.96 that is 1 + 0.5625 · 20 =
    // 12.25, and for the half blurred 1.5 it is 11, giving 16.5.
    const Case cases[] = {
        {0.5f, 0.0f, 0.5f},
        {0.93f, 0.0f, 0.93f},
        {0.96f, 0.0f, 0.96f * (1.0f + ramp(0.96f) * (g - 1.0f))}, // weight 0.5625
        {0.985f, 0.0f, 0.985f * g},
        {1.5f, 0.0f, 1.5f * g},
        {1.5f, 1.0f, 1.5f},                              // in focus: never boosted
        {1.5f, 0.5f, 1.5f * (1.0f + 0.5f * (g - 1.0f))}, // half blurred: half the share
        {1.5f, 1.5f, 1.5f * (1.0f + 0.5f * (g - 1.0f))}, // |1 − focus| beyond focus 1
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "value " << c.value << " focus " << c.focus);
        const VlRect rect(3, 5, 5, 6);
        PlaneList planes{Plane(rect, c.value)};
        auto focus = Plane(VlRect(0, 0, 10, 10), c.focus);
        ApplyHighlightBoost(planes, planes, *focus, HighlightBoostThreshold(20), 0.05f, g);
        // The tolerance grows with the expected value because results reach 31.5, where a float
        // cannot hold an absolute 1e-5 with much to spare.
        EXPECT_NEAR(At(*planes[0], 3, 5), c.expected, 1e-5f * std::max(1.0f, c.expected));
        EXPECT_NEAR(At(*planes[0], 4, 5), c.expected, 1e-5f * std::max(1.0f, c.expected));
    }
    EXPECT_NEAR(ramp(0.96f), 0.5625f, 1e-5f);
}

TEST(HighlightBoost, ColourUsesRec601LuminanceAndScalesEveryPlane)
{
    const VlRect rect(0, 0, 2, 1);
    // Pixel 0 is white (luminance 1); pixel 1 is pure red (luminance 0.299), below the threshold.
    PlaneList planes{Plane(rect, 1.0f), Plane(rect, [](int x, int) { return x == 0 ? 1.0f : 0.0f; }),
                     Plane(rect, [](int x, int) { return x == 0 ? 1.0f : 0.0f; })};
    auto focus = Plane(rect, 0.0f);
    // The band spans 0.475 to 0.525, so white gets the full gain of 3 and red at 0.299 gets none,
    // although its red sample alone is above the threshold.
    ApplyHighlightBoost(planes, planes, *focus, 0.5f, 0.05f, 3.0f);
    for (int k = 0; k < 3; ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_FLOAT_EQ(At(*planes[k], 0, 0), 3.0f);
    }
    EXPECT_FLOAT_EQ(At(*planes[0], 1, 0), 1.0f);
    EXPECT_FLOAT_EQ(At(*planes[1], 1, 0), 0.0f);

    // Green alone weighs 0.587, above a threshold of 0.55 with a narrow band; blue alone (0.114) is not.
    PlaneList green{Plane(rect, 0.0f), Plane(rect, 1.0f), Plane(rect, 0.0f)};
    // The band of 0.01 ends at 0.555. Green's 0.587 lies above it and is doubled in full, not just
    // in part.
    ApplyHighlightBoost(green, green, *focus, 0.55f, 0.01f, 2.0f);
    EXPECT_FLOAT_EQ(At(*green[1], 0, 0), 2.0f);
    PlaneList blue{Plane(rect, 0.0f), Plane(rect, 0.0f), Plane(rect, 1.0f)};
    ApplyHighlightBoost(blue, blue, *focus, 0.55f, 0.01f, 2.0f);
    EXPECT_FLOAT_EQ(At(*blue[2], 0, 0), 1.0f);
}

TEST(HighlightBoost, ZeroBandIsAHardThreshold)
{
    const VlRect rect(0, 0, 2, 1);
    PlaneList planes{Plane(rect, [](int x, int) { return x == 0 ? 0.9599f : 0.9601f; })};
    auto focus = Plane(rect, 0.0f);
    // The ramp formula would divide by b² = 0 here, so the weight has to jump from 0 to 1. The two
    // pixels lie just either side of the threshold.
    ApplyHighlightBoost(planes, planes, *focus, 0.96f, 0.0f, 2.0f);
    EXPECT_FLOAT_EQ(At(*planes[0], 0, 0), 0.9599f);
    EXPECT_FLOAT_EQ(At(*planes[0], 1, 0), 0.9601f * 2.0f);
}

TEST(HighlightBoost, WritesOnlyTheOverlapOfSourceDestinationAndFocus)
{
    auto source = Plane(VlRect(0, 0, 6, 6), 1.0f);
    // The -1 marks samples that were never written. The three rectangles share only x and y from 2
    // to 4, so anything outside must still be -1 afterwards.
    auto destination = Plane(VlRect(2, 2, 8, 8), -1.0f);
    auto focus = Plane(VlRect(0, 0, 5, 5), 0.0f);
    ApplyHighlightBoost(PlaneList{source}, PlaneList{destination}, *focus, 0.5f, 0.05f, 4.0f);
    for (int y = 2; y < 8; ++y)
    {
        for (int x = 2; x < 8; ++x)
        {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const bool inside = x < 5 && y < 5;
            EXPECT_FLOAT_EQ(At(*destination, x, y), inside ? 4.0f : -1.0f);
        }
    }
    // With separate planes the boosted values go to the destination only; the source must keep its
    // samples.
    EXPECT_FLOAT_EQ(At(*source, 3, 3), 1.0f);
}
