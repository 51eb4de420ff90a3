#include "dialog/PreviewGeometry.h"

#include <gtest/gtest.h>

#include <ostream>

// Readable rectangles in failure messages (found through the global namespace, where VlRect lives).
void PrintTo(const VlRect& r, std::ostream* os);
void PrintTo(const VlRect& r, std::ostream* os)
{
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

TEST(PreviewGeometry, RoundsHalvesUpOnBothSidesOfZero)
{
    EXPECT_EQ(halvo::RoundHalfUp(2.5), 3);
    EXPECT_EQ(halvo::RoundHalfUp(2.49), 2);
    EXPECT_EQ(halvo::RoundHalfUp(-0.5), 0);
    EXPECT_EQ(halvo::RoundHalfUp(-1.5), -1);
    EXPECT_EQ(halvo::RoundHalfUp(-1.51), -2);
}

TEST(PreviewGeometry, RenderImageRectFollowsDivisorAndZoom)
{
    const VlRect image(0, 0, 1000, 750);
    struct Case
    {
        int divisor;
        int w, h;
        double zoom;
        VlRect expected;
    };
    const Case cases[] = {
        // The full tile at exactly 1.0 renders output pixels, above 1.0 image pixels.
        {1, 1000, 750, 1.0, VlRect(0, 0, 1000, 750)},
        {1, 1500, 1125, 1.5, VlRect(0, 0, 1000, 750)},
        {1, 500, 375, 0.5, VlRect(0, 0, 500, 375)},
        // The quick tile renders a third of the output below zoom 2 and image pixels from 2 on.
        {3, 999, 750, 1.0, VlRect(0, 0, 333, 250)},
        {3, 1500, 1125, 1.5, VlRect(0, 0, 500, 375)},
        {3, 2000, 1500, 2.0, VlRect(0, 0, 1000, 750)},
        {3, 249, 186, 0.25, VlRect(0, 0, 83, 62)},
        // Never below one pixel.
        {3, 2, 1, 0.002, VlRect(0, 0, 1, 1)},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(halvo::PreviewRenderImageRect(c.divisor, image, c.w, c.h, c.zoom), c.expected)
            << "divisor " << c.divisor << " zoom " << c.zoom;
    }
}

TEST(PreviewGeometry, OutputImageRectIsAtLeastOnePixel)
{
    EXPECT_EQ(halvo::PreviewOutputImageRect(498, 375), VlRect(0, 0, 498, 375));
    EXPECT_EQ(halvo::PreviewOutputImageRect(0, -4), VlRect(0, 0, 1, 1));
}

TEST(PreviewGeometry, VisibleAreaTakesImagePixelsOnlyWhenTheOutputIsLarge)
{
    const VlRect image(0, 0, 1000, 750);
    EXPECT_EQ(halvo::PreviewFetchDivisor(3, 1.99), 3);
    EXPECT_EQ(halvo::PreviewFetchDivisor(3, 2.0), 1);
    EXPECT_TRUE(halvo::PreviewFetchesImagePixels(1, VlRect(0, 0, 1000, 750), image));
    EXPECT_FALSE(halvo::PreviewFetchesImagePixels(1, VlRect(0, 0, 999, 749), image));
    EXPECT_FALSE(halvo::PreviewFetchesImagePixels(3, VlRect(0, 0, 1500, 1125), image));
    EXPECT_TRUE(halvo::PreviewFetchesImagePixels(3, VlRect(0, 0, 3000, 10), image));
}

TEST(PreviewGeometry, VisibleRenderRectRoundsEdgesAndReachesOneFurther)
{
    struct Case
    {
        QRectF visible;
        int divisor;
        VlRect render;
        VlRect expected;
    };
    const Case cases[] = {
        {QRectF(0, 0, 999, 750), 3, VlRect(0, 0, 333, 250), VlRect(0, 0, 333, 250)},
        {QRectF(10.5, 4.4, 30, 30), 3, VlRect(0, 0, 333, 250), VlRect(4, 1, 15, 12)},
        {QRectF(100, 200, 400, 300), 1, VlRect(0, 0, 1000, 750), VlRect(100, 200, 501, 501)},
        {QRectF(900, 700, 400, 300), 1, VlRect(0, 0, 1000, 750), VlRect(900, 700, 1000, 750)},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(halvo::PreviewVisibleRenderRect(c.visible, c.divisor, c.render), c.expected);
    }
}

TEST(PreviewGeometry, RenderSelectionFollowsTheTileAndTheZoom)
{
    const VlRect image(0, 0, 1000, 750);
    struct Case
    {
        VlRect selection;
        VlRect output;
        int divisor;
        VlRect expected;
    };
    const Case cases[] = {
        // Zoom 1: the quick tile in thirds; the full tile back up by three and one up and left.
        {VlRect(0, 0, 1000, 750), VlRect(0, 0, 1000, 750), 3, VlRect(0, 0, 333, 250)},
        {VlRect(0, 0, 1000, 750), VlRect(0, 0, 1000, 750), 1, VlRect(-1, -1, 998, 749)},
        // Zoom 0.5.
        {VlRect(100, 50, 600, 400), VlRect(0, 0, 500, 375), 3, VlRect(16, 8, 100, 66)},
        {VlRect(100, 50, 600, 400), VlRect(0, 0, 500, 375), 1, VlRect(47, 23, 299, 197)},
        // Zoom 1.5: thirds of the output, then back into image pixels.
        {VlRect(100, 50, 600, 400), VlRect(0, 0, 1500, 1125), 1, VlRect(99, 49, 599, 399)},
        // Zoom 2.5: no thirds.
        {VlRect(100, 50, 600, 400), VlRect(0, 0, 2500, 1875), 1, VlRect(99, 49, 599, 399)},
        {VlRect(100, 50, 600, 400), VlRect(0, 0, 2500, 1875), 3, VlRect(250, 125, 1500, 1000)},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(halvo::PreviewRenderSelection(c.selection, image, c.output, c.divisor), c.expected)
            << "divisor " << c.divisor << " output width " << c.output.Width();
    }
}

TEST(PreviewGeometry, EmptyRenderSelectionFallsBackToOnePixelOrTheWholeRenderImage)
{
    // 300 x 300 image rendered at 10 x 10: the selection's corner lands on render pixel (5, 5).
    EXPECT_EQ(halvo::PreviewMaskFallbackRect(VlRect(150, 150, 151, 151), 30.0, 30.0, VlRect(0, 0, 10, 10)),
              VlRect(5, 5, 6, 6));
    // 100 x 100 rendered at 3 x 3: the truncated scale of 33 puts column 99 at render column 3, outside.
    EXPECT_EQ(halvo::PreviewMaskFallbackRect(VlRect(99, 99, 100, 100), 100.0 / 3.0, 100.0 / 3.0,
                                             VlRect(0, 0, 3, 3)),
              VlRect(0, 0, 3, 3));
}
