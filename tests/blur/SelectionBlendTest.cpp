/*
 * Checks the steps that confine a lens blur to the out-of-focus area: a focus plane becomes a
 * weight mask, the mask is mirrored beyond its data, the sources are weighted and blurred, and the
 * result is mixed with the sharp pixels. The steps are tested singly first, then together through
 * NormalizedLensBlur and CompositeSharpAndBlurred, and finally SmoothBlendWithMask softens the
 * mask's transition. Several of these functions overwrite their inputs or take the same planes as
 * input and output, so the tests build fresh planes wherever they still need the original values.
 */
#include "blur/SelectionBlend.h"
#include "BlurTilePlanes.h"
#include "blur/BlurKernel.h"
#include "blur/KernelShapeFactory.h"
#include "blur/LensBlurPlanes.h"
#include "blur/RecursiveGaussianBlur.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace blurtile;

// The weight is 1 for focus values from 0 to 0.9 and falls to 0 on both sides along a smoothstep.
// At 0.975 a quarter of the fall is left, so the weight is 3 · 0.25² − 2 · 0.25³ = 0.15625.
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
    // The plane has one column per case and starts at 0 because the column is the index into the
    // table; a new case needs a wider rectangle and a longer loop.
    const VlRect rect(0, 0, 9, 1);
    auto focus = Plane(rect, [&](int x, int) { return cases[x].focus; });
    // The mask is larger than the focus plane on the left, the right and below, and starts at 7 so
    // that a sample left alone differs from one that was cleared.
    auto mask = Plane(VlRect(-2, 0, 11, 2), 7.0f);
    // The width is computed as 1 − 0.9 in float, so 0.9 plus the width is exactly 1 and the case
    // at focus 1 gets weight 0.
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
    // Inner columns are 2 to 4 and inner rows 2 to 3, since right and bottom are exclusive.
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
            // A corner needs both reflections: position (0, 0) takes column 3 and row 3 and
            // expects 33. If either direction is out of reach, the old −1 must remain.
            const float expected = sx < 0 || sy < 0 ? -1.0f : float(10 * sx + sy);
            EXPECT_EQ(At(*plane, x, y), expected);
        }
    }
}

TEST(SelectionBlend, MirrorOutsideAnEmptyOverlapChangesNothing)
{
    auto plane = Plane(VlRect(0, 0, 4, 4), 3.0f);
    // The rectangle shares no sample with the plane, so there is nothing to reflect from.
    MirrorPlaneOutsideRect(*plane, VlRect(10, 10, 12, 12));
    EXPECT_EQ(At(*plane, 0, 0), 3.0f);
}

TEST(SelectionBlend, MultiplyAndDivideWorkOverTheOutputRectangle)
{
    auto a = Plane(VlRect(0, 0, 4, 1), [](int x, int) { return float(x + 1); });
    // The divisors are 0, 1e-7, 4e-7 and 6e-7. The first two must give 0 instead of an infinite or
    // huge quotient, while the last two are still divided normally.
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
    // The blurred planes cover only the tile, whereas the sharp planes and the weight span the
    // larger margin, so a mix-up between absolute coordinates and plane-relative offsets would
    // read the wrong column.
    const VlRect tile(2, 2, 5, 3);
    const VlRect margin(0, 0, 8, 6);
    auto weight = Plane(margin, [](int x, int) { return x == 2 ? 0.0f : x == 3 ? 0.25f : 1.0f; });
    PlaneList sharp{Plane(margin, 4.0f), Plane(margin, 8.0f)};
    PlaneList blurred{Plane(tile, 0.0f), Plane(tile, 16.0f)};
    // The result replaces the blurred planes. At weight 0.25 the second plane gives 0.75 · 8 +
    // 0.25 · 16 = 10.
    CompositeSharpAndBlurred(sharp, blurred, *weight);
    EXPECT_EQ(At(*blurred[0], 2, 2), 4.0f);
    EXPECT_EQ(At(*blurred[0], 3, 2), 3.0f);
    EXPECT_EQ(At(*blurred[0], 4, 2), 0.0f);
    EXPECT_EQ(At(*blurred[1], 2, 2), 8.0f);
    EXPECT_EQ(At(*blurred[1], 3, 2), 10.0f);
    EXPECT_EQ(At(*blurred[1], 4, 2), 16.0f);
}

namespace
{
// The levels are taken from the focus plane after the shape has been created in the kernel.
// Callers pass the same focus plane to the blur afterwards.
BlurKernel CircleKernel(float radius, const SingleChannelImage<float>& focus)
{
    BlurKernel kernel;
    ParameterMap parameters;
    CreateKernelShape(QStringLiteral("Internal&Circle"), parameters, radius, kernel);
    kernel.SetLevelsFromPlane(focus, 1.0f);
    return kernel;
}

// Values run from 0.05 to about 0.97 for the non-negative coordinates used here. Staying above 0
// keeps them distinct from cleared samples and valid for a fractional power.
float Pattern(int x, int y)
{
    return float((x * 7 + y * 11) % 13) / 13.0f + 0.05f;
}
} // namespace

TEST(SelectionBlend, AllInFocusGivesAZeroBlurAndTheCompositeKeepsTheSharpPixels)
{
    const VlRect margin(0, 0, 24, 24);
    const VlRect tile(6, 6, 18, 18);
    // Focus 1 is the end of the fall, so the weight is 0 throughout.
    auto focus = Plane(margin, 1.0f);
    const BlurKernel kernel = CircleKernel(4.0f, *focus);
    PlaneList sources{Plane(margin, Pattern), Plane(margin, 0.5f)};
    PlaneList destinations{Plane(tile, -1.0f), Plane(tile, -1.0f)};
    // The work plane starts at 9 and must be overwritten by the mask, which the composite below
    // then uses as its weight.
    auto work = Plane(margin, 9.0f);
    RecordingSink sink;
    NeverAbort never;
    NormalizedLensBlur(sources, destinations, kernel, *focus, *work, QPointF(12, 12), 0.0f, sink, never);
    for (int y = tile.top; y < tile.bottom; ++y)
    {
        for (int x = tile.left; x < tile.right; ++x)
        {
            ASSERT_EQ(At(*work, x, y), 0.0f);
            ASSERT_EQ(At(*destinations[0], x, y), 0.0f);
            ASSERT_EQ(At(*sources[0], x, y), 0.0f); // the sources are weighted in place
        }
    }
    // The sources were weighted down to 0 by the blur, so the sharp planes have to be built again.
    PlaneList sharp{Plane(margin, Pattern), Plane(margin, 0.5f)};
    CompositeSharpAndBlurred(sharp, destinations, *work);
    for (int y = tile.top; y < tile.bottom; ++y)
    {
        for (int x = tile.left; x < tile.right; ++x)
        {
            ASSERT_EQ(At(*destinations[0], x, y), Pattern(x, y));
            ASSERT_EQ(At(*destinations[1], x, y), 0.5f);
        }
    }
}

TEST(SelectionBlend, FullyBlurredEqualsThePlainLensBlur)
{
    // The focus plane is the image (10..30); the margin beyond it takes the mask by reflection.
    const VlRect margin(4, 4, 36, 36);
    const VlRect tile(12, 12, 28, 28);
    // The focus plane ends six samples inside the margin. Building the weight mask alone would
    // leave 0 out there, so the 1 expected at (4, 4) can only come from the reflection.
    auto focus = Plane(VlRect(10, 10, 30, 30), 0.0f);
    const BlurKernel kernel = CircleKernel(4.0f, *focus);
    NeverAbort never;
    RecordingSink sink;

    PlaneList plainSources{Plane(margin, Pattern)};
    PlaneList plain{Plane(tile, 0.0f)};
    LensBlurPlanes(plainSources, plain, kernel, *focus, QPointF(20, 20), 0.0f, sink, never);

    // The weighted blur changes its sources, so it gets its own copy and does not share the one
    // used for the plain blur.
    PlaneList sources{Plane(margin, Pattern)};
    PlaneList normalised{Plane(tile, 0.0f)};
    auto work = Plane(margin, 0.0f);
    NormalizedLensBlur(sources, normalised, kernel, *focus, *work, QPointF(20, 20), 0.0f, sink, never);
    EXPECT_EQ(At(*work, 4, 4), 1.0f);
    for (int y = tile.top; y < tile.bottom; ++y)
    {
        for (int x = tile.left; x < tile.right; ++x)
        {
            ASSERT_EQ(At(*work, x, y), 1.0f);
            ASSERT_NEAR(At(*normalised[0], x, y), At(*plain[0], x, y), 2e-6f) << x << "," << y;
        }
    }
}

TEST(SelectionBlend, SmoothBlendingAtTheMaskMiddleTakesTheBlurredDisplayValue)
{
    // A mask of 0.5 everywhere blurs to 0.5, where the edge weight is 1: every pixel becomes the Gaussian
    // blur of its display-space values, raised back to gamma.
    const VlRect rect(0, 0, 12, 10);
    const float smoothing = 1.5f;
    auto mask = Plane(rect, 0.5f);
    PlaneList planes{Plane(rect, Pattern)};
    RecordingSink sink;
    NeverAbort never;
    // The planes serve as source and destination at once, which is why the expected result below
    // starts again from the pattern.
    SmoothBlendWithMask(planes, planes, *mask, smoothing, 2.2f, sink, never);

    auto expected = Plane(rect, [](int x, int y) { return std::pow(Pattern(x, y), 1.0f / 2.2f); });
    VlResult result = 0;
    RecursiveGaussianBlur(result, *expected, double(smoothing), never, true, nullptr, 0.0, 1.0);
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        for (int x = rect.left; x < rect.right; ++x)
        {
            ASSERT_NEAR(At(*planes[0], x, y), std::pow(At(*expected, x, y), 2.2f), 1e-6f) << x << "," << y;
        }
    }
    // Progress in steps of 1/(3n + 2), ending at 1.
    EXPECT_EQ(sink.reports.size(), 6u);
    // With one plane a step is 1/(3 · 1 + 2) = 0.2.
    EXPECT_DOUBLE_EQ(sink.reports[0], 0.2);
    EXPECT_DOUBLE_EQ(sink.reports[1], 0.4);
    EXPECT_DOUBLE_EQ(sink.reports.back(), 1.0);
}

TEST(SelectionBlend, SmoothBlendingLeavesSelectedAndOutsidePixelsAndClampsNegatives)
{
    // The mask covers columns 2..9 fully selected: its blur stays 1 (edges extended), the edge weight 0,
    // so pixels keep their values (up to the round trip) and negative samples become 0. Columns outside
    // the mask are not touched.
    const VlRect planeRect(0, 0, 12, 8);
    auto mask = Plane(VlRect(2, 0, 10, 8), 1.0f);
    // A negative sample has no real value under the power 1/2.2 and would spread as NaN through
    // the blur, so it has to become 0 before the conversion to display space.
    PlaneList planes{
        Plane(planeRect, [](int x, int y) { return x == 5 && y == 3 ? -0.25f : Pattern(x, y); })};
    RecordingSink sink;
    NeverAbort never;
    SmoothBlendWithMask(planes, planes, *mask, 3.0f, 2.2f, sink, never);
    for (int y = 0; y < 8; ++y)
    {
        for (int x = 0; x < 12; ++x)
        {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            if (x < 2 || x >= 10)
            {
                // Outside the mask the comparison is exact, because even the round trip through
                // display space would alter the last digits.
                EXPECT_EQ(At(*planes[0], x, y), Pattern(x, y));
            }
            else if (x == 5 && y == 3)
            {
                EXPECT_EQ(At(*planes[0], x, y), 0.0f);
            }
            else
            {
                EXPECT_NEAR(At(*planes[0], x, y), Pattern(x, y), 1e-6f);
            }
        }
    }
}

TEST(SelectionBlend, SmoothBlendingStopsOnAbort)
{
    const VlRect rect(0, 0, 12, 10);
    auto mask = Plane(rect, 0.5f);
    PlaneList planes{Plane(rect, Pattern)};
    RecordingSink sink;
    // The abort comes at the third check, after work has begun, and must leave as an exception;
    // the state of the planes is not examined afterwards.
    AbortAtCheck abort(3);
    EXPECT_THROW(SmoothBlendWithMask(planes, planes, *mask, 1.5f, 2.2f, sink, abort), RenderAbortException);
}
