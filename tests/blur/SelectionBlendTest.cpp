#include "blur/SelectionBlend.h"
#include "BlurTilePlanes.h"

#include <gtest/gtest.h>

using namespace blurtile;

TEST(SelectionBlend, WeightMaskIsOneOutOfFocusAndFallsToZeroInFocus)
{
    struct Case
    {
        float focus;
        float weight;
    };
    // smoothstep(0.5) = 0.5; the fall spans 0.9..1.0 and the rise −0.1..0.
    const Case cases[] = {{0.0f, 1.0f}, {0.5f, 1.0f}, {0.9f, 1.0f},   {0.95f, 0.5f}, {0.975f, 0.15625f},
                          {1.0f, 0.0f}, {1.3f, 0.0f}, {-0.05f, 0.5f}, {-0.2f, 0.0f}};
    const VlRect rect(0, 0, 9, 1);
    auto focus = Plane(rect, [&](int x, int) { return cases[x].focus; });
    auto mask = Plane(VlRect(-2, 0, 11, 2), 7.0f);
    BuildWeightMask(*focus, 0.0f, 0.9f, 1.0f - 0.9f, *mask);
    for (int x = 0; x < 9; ++x)
    {
        SCOPED_TRACE(testing::Message() << "focus " << cases[x].focus);
        EXPECT_NEAR(At(*mask, x, 0), cases[x].weight, 2e-6f);
    }
    // Outside the focus plane the mask is cleared.
    EXPECT_EQ(At(*mask, -1, 0), 0.0f);
    EXPECT_EQ(At(*mask, 10, 0), 0.0f);
    EXPECT_EQ(At(*mask, 3, 1), 0.0f);
}

TEST(SelectionBlend, MirrorFillsTheOutsideByReflectionColumnsThenRows)
{
    // A 10 × 7 plane whose inner part is columns 2..4 and rows 2..3; value 10·x + y inside, −1 outside.
    const VlRect outer(0, 0, 10, 7);
    const VlRect inner(2, 2, 5, 4);
    auto plane = Plane(outer, [&](int x, int y)
                       { return x >= 2 && x < 5 && y >= 2 && y < 4 ? float(10 * x + y) : -1.0f; });
    MirrorPlaneOutsideRect(*plane, inner);

    // Source column and row of each position; −1 where reflection does not reach (farther than the inner
    // width 3 or height 2).
    const int sourceColumn[10] = {3, 2, 2, 3, 4, 4, 3, 2, -1, -1};
    const int sourceRow[7] = {3, 2, 2, 3, 3, 2, -1};
    for (int y = 0; y < 7; ++y)
    {
        for (int x = 0; x < 10; ++x)
        {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const int sx = sourceColumn[x];
            const int sy = sourceRow[y];
            const float expected = sx < 0 || sy < 0 ? -1.0f : float(10 * sx + sy);
            EXPECT_EQ(At(*plane, x, y), expected);
        }
    }
}

TEST(SelectionBlend, MirrorOutsideAnEmptyOverlapChangesNothing)
{
    auto plane = Plane(VlRect(0, 0, 4, 4), 3.0f);
    MirrorPlaneOutsideRect(*plane, VlRect(10, 10, 12, 12));
    EXPECT_EQ(At(*plane, 0, 0), 3.0f);
}

TEST(SelectionBlend, MultiplyAndDivideWorkOverTheOutputRectangle)
{
    auto a = Plane(VlRect(0, 0, 4, 1), [](int x, int) { return float(x + 1); });
    auto b = Plane(VlRect(0, 0, 4, 1), [](int x, int) { return x == 0 ? 0.0f : x == 1 ? 1e-7f : 2e-7f * x; });
    auto out = Plane(VlRect(0, 0, 4, 1), 9.0f);
    DividePlanes(*a, *b, *out);
    EXPECT_EQ(At(*out, 0, 0), 0.0f);
    EXPECT_EQ(At(*out, 1, 0), 0.0f);
    EXPECT_FLOAT_EQ(At(*out, 2, 0), 3.0f / 4e-7f);
    EXPECT_FLOAT_EQ(At(*out, 3, 0), 4.0f / 6e-7f);

    // In place, over a smaller output: the inputs are read at the output's coordinates.
    auto inPlace = View(*a, VlRect(1, 0, 3, 1));
    MultiplyPlanes(*a, *a, *inPlace);
    EXPECT_EQ(At(*a, 0, 0), 1.0f);
    EXPECT_EQ(At(*a, 1, 0), 4.0f);
    EXPECT_EQ(At(*a, 2, 0), 9.0f);
    EXPECT_EQ(At(*a, 3, 0), 4.0f);
}

TEST(SelectionBlend, CompositeMixesSharpAndBlurredByTheWeight)
{
    const VlRect tile(2, 2, 5, 3);
    const VlRect margin(0, 0, 8, 6);
    auto weight = Plane(margin, [](int x, int) { return x == 2 ? 0.0f : x == 3 ? 0.25f : 1.0f; });
    PlaneList sharp{Plane(margin, 4.0f), Plane(margin, 8.0f)};
    PlaneList blurred{Plane(tile, 0.0f), Plane(tile, 16.0f)};
    CompositeSharpAndBlurred(sharp, blurred, *weight);
    EXPECT_EQ(At(*blurred[0], 2, 2), 4.0f);
    EXPECT_EQ(At(*blurred[0], 3, 2), 3.0f);
    EXPECT_EQ(At(*blurred[0], 4, 2), 0.0f);
    EXPECT_EQ(At(*blurred[1], 2, 2), 8.0f);
    EXPECT_EQ(At(*blurred[1], 3, 2), 10.0f);
    EXPECT_EQ(At(*blurred[1], 4, 2), 16.0f);
}
