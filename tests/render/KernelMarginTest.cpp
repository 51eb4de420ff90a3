#include "render/KernelMargin.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

TEST(KernelMarginTest, ZoomAspectRunsFromOneToFive)
{
    EXPECT_FLOAT_EQ(ZoomAspect(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(ZoomAspect(50.0f), 3.0f);
    EXPECT_FLOAT_EQ(ZoomAspect(100.0f), 5.0f);
}

TEST(KernelMarginTest, DiagonalOfLargeImagesDoesNotOverflow)
{
    EXPECT_FLOAT_EQ(halvo::RectDiagonal(VlRect(0, 0, 6000, 4000)), std::sqrt(52000000.0f));
    // 40000² + 30000² is beyond the 32-bit range.
    EXPECT_FLOAT_EQ(halvo::RectDiagonal(VlRect(0, 0, 40000, 30000)), 50000.0f);
    EXPECT_FLOAT_EQ(halvo::RectDiagonal(VlRect(10, 20, 13, 24)), 5.0f);
    EXPECT_FLOAT_EQ(halvo::RectDiagonal(VlRect()), 0.0f);
}

TEST(KernelMarginTest, KernelExtentStretchesAlongTheAspect)
{
    const struct
    {
        float radius, aspect, ring, stretch;
        int width, height;
    } cases[] = {
        // The set-up stage's smoothing extent: round half up of the radius.
        {0.99999994f, 1.0f, 0.0f, 0.0f, 1, 1},
        {0.49f, 1.0f, 0.0f, 0.0f, 0, 0},
        {2.5f, 1.0f, 0.0f, 0.0f, 3, 3},
        // Wider above aspect 1, taller below, by the stretch strength.
        {10.0f, 2.0f, 0.0f, 1.0f, 20, 10},
        {10.0f, 2.0f, 0.0f, 0.5f, 15, 10},
        {10.0f, 0.5f, 0.0f, 1.0f, 10, 20},
        // The ring reaches further out.
        {10.0f, 1.0f, 1.0f, 0.0f, 20, 20},
        {0.0f, 3.0f, 1.0f, 1.0f, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.radius << " " << c.aspect << " " << c.ring << " " << c.stretch);
        const QSize extent = GetKernelExtent(c.radius, c.aspect, c.ring, c.stretch, 0.0f);
        EXPECT_EQ(extent.width(), c.width);
        EXPECT_EQ(extent.height(), c.height);
    }
}

TEST(KernelMarginTest, KernelMarginRectGrowsAndAligns)
{
    const float diagonal = std::sqrt(52000000.0f); // 6000 × 4000
    const VlRect tile(0, 0, 1000, 1000);
    // Amount 20, creamy 10: radius 72.111 × 1.1 = 79.32, margin 79; 1158 grows to 1168.
    EXPECT_EQ(GetKernelMarginRect(diagonal, 20.0f, 10.0f, 0.0f, false, tile), VlRect(-79, -79, 1089, 1089));
    EXPECT_EQ(GetKernelMarginRect(diagonal, 20.0f, 10.0f, 0.0f, true, tile), VlRect(-79, -79, 1089, 1089));
    // Negative amount and creamy count as 0.
    EXPECT_EQ(GetKernelMarginRect(diagonal, -20.0f, -10.0f, 0.0f, false, tile), VlRect(0, 0, 1008, 1008));
    EXPECT_EQ(GetKernelMarginRect(diagonal, 20.0f, -10.0f, 0.0f, false, tile), VlRect(-72, -72, 1080, 1080));
    // Zoom 50 (aspect 3): the reach is three times wider than high; the wider side counts.
    EXPECT_EQ(GetKernelMarginRect(diagonal, 20.0f, 10.0f, 50.0f, false, tile),
              VlRect(-137, -137, 1143, 1143));
}

} // namespace
