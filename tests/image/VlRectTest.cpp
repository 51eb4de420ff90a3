/*
 * Checks integer rectangles whose right and bottom edges are exclusive: set operations, point
 * clamping and mirroring, rounding, rotation and the ways to split an area into pieces. Fixed
 * examples pin exact results, including the order of the pieces, while sweeps over many sizes use
 * a shared helper to prove that the pieces cover the area without gap or overlap. Two small
 * arithmetic helpers, a modulo and a quadratic solver, are tested here as well. The last test
 * repeats many operations at the ends of the int range, where results must saturate.
 */
#include "image/VlRect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// VlRect and outside the unnamed one. Failure messages and the SCOPED_TRACE texts below then show
// coordinates instead of raw bytes.
void PrintTo(const VlRect& r, std::ostream* os)
{
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace
{
using Rects = std::vector<VlRect>;

// Pieces cover the area exactly when each lies inside it, no two overlap, and their areas add up.
void ExpectExactCover(const VlRect& area, const Rects& pieces)
{
    // Summed in 64 bits because the huge-area test passes 9,000,000,000 pixels.
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i)
    {
        const VlRect& p = pieces[i];
        // A fatal assertion leaves only this helper, not the calling test, which goes on with its
        // next case. An empty piece passes here wherever it lies.
        ASSERT_TRUE(p.IsInside(area)) << "piece " << i << " leaves the area";
        // Empty pieces are legal when there are more pieces than rows. They are skipped because an
        // inverted one could have a negative width and distort the sum.
        if (!p.IsEmpty())
        {
            sum += std::int64_t(p.Width()) * p.Height();
        }
        // Compares every pair, so the cost grows with the square of the piece count; callers have
        // to keep the lists short.
        for (std::size_t j = i + 1; j < pieces.size(); ++j)
        {
            ASSERT_TRUE(p.Intersection(pieces[j]).IsEmpty()) << "pieces " << i << " and " << j << " overlap";
        }
    }
    EXPECT_EQ(sum, std::int64_t(area.Width()) * area.Height());
}
} // namespace

TEST(VlRect, Emptiness)
{
    // Empty means right <= left or bottom <= top, so inverted rectangles count as empty and a
    // single pixel does not, even at negative coordinates.
    const struct
    {
        VlRect rect;
        bool empty;
    } cases[] = {
        {VlRect(0, 0, 0, 0), true}, {VlRect(5, 5, 5, 9), true},  {VlRect(9, 0, 3, 4), true},
        {VlRect(0, 4, 3, 2), true}, {VlRect(0, 0, 1, 1), false}, {VlRect(-5, -5, -4, -4), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.rect));
        EXPECT_EQ(c.rect.IsEmpty(), c.empty);
    }
}

TEST(VlRect, ConstructionFromPointsDoesNotNormalise)
{
    const VlRect r(QPoint(9, 8), QPoint(3, 2));
    EXPECT_EQ(r, VlRect(9, 8, 3, 2));
    EXPECT_EQ(r.Width(), -6);
    EXPECT_TRUE(r.IsEmpty());
}

TEST(VlRect, IntersectionAndUnion)
{
    // An empty intersection is expected as (0, 0, 0, 0), not as the degenerate edge where two
    // rectangles touch. The union is the bounding box, gap included, but an empty operand adds
    // nothing: (3, 3, 3, 9) with (1, 2, 5, 6) stays (1, 2, 5, 6).
    const struct
    {
        VlRect a, b, intersection, unite;
    } cases[] = {
        {{0, 0, 10, 10}, {20, 20, 30, 30}, {0, 0, 0, 0}, {0, 0, 30, 30}},
        {{0, 0, 10, 10}, {5, 5, 15, 15}, {5, 5, 10, 10}, {0, 0, 15, 15}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, {0, 0, 0, 0}, {0, 0, 20, 10}},
        {{3, 3, 3, 9}, {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}},
        {{3, 3, 3, 9}, {1, 2, 5, 6}, {0, 0, 0, 0}, {1, 2, 5, 6}},
        {{1, 2, 5, 6}, {3, 3, 3, 9}, {0, 0, 0, 0}, {1, 2, 5, 6}},
        {{-4, -4, 2, 2}, {0, -10, 1, 10}, {0, -4, 1, 2}, {-4, -10, 2, 10}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.a) + " with " + testing::PrintToString(c.b));
        EXPECT_EQ(c.a.Intersection(c.b), c.intersection);
        VlRect inPlace = c.a;
        inPlace.Intersect(c.b);
        EXPECT_EQ(inPlace, c.intersection);
        EXPECT_EQ(c.a.Union(c.b), c.unite);
    }
}

TEST(VlRect, InflateOffsetAndInside)
{
    VlRect r(2, 3, 5, 7);
    EXPECT_EQ(r.Inflated(2), VlRect(0, 1, 7, 9));
    // Shrinking too far is not clamped: the width 3 - 4 leaves left 4 beyond right 3, which is an
    // empty rectangle.
    EXPECT_EQ(r.Inflated(-2), VlRect(4, 5, 3, 5));
    r.Inflate(1);
    EXPECT_EQ(r, VlRect(1, 2, 6, 8));
    r.Offset(QPoint(-1, 10));
    EXPECT_EQ(r, VlRect(0, 12, 5, 18));
    r.SetBottomRight(QPoint(3, 13));
    EXPECT_EQ(r, VlRect(0, 12, 3, 13));

    // Shared edges still count as inside, and an empty rectangle is inside wherever it lies.
    EXPECT_TRUE(VlRect(2, 2, 4, 4).IsInside(VlRect(0, 0, 4, 4)));
    EXPECT_FALSE(VlRect(2, 2, 5, 4).IsInside(VlRect(0, 0, 4, 4)));
    EXPECT_TRUE(VlRect(50, 50, 50, 60).IsInside(VlRect(0, 0, 4, 4)));
}

TEST(VlRect, ClampAndMirrorPoints)
{
    const VlRect r(0, 0, 10, 10);
    // The largest coordinate inside is right - 1 or bottom - 1, so 20 becomes 9.
    EXPECT_EQ(r.ClampPoint(QPoint(-4, 20)), QPoint(0, 9));
    EXPECT_EQ(r.ClampPoint(QPoint(4, 5)), QPoint(4, 5));

    // Mirrors once about the edge pixel, without repeating it, and then clamps. With a last pixel
    // of 9, 12 becomes 2 * 9 - 12 = 6, while 25 becomes -7 and is clamped to 0. The row with the
    // int limits needs a reflection that does not wrap: INT32_MIN ends at 9 and INT32_MAX at 0.
    const struct
    {
        QPoint in, out;
    } mirror[] = {
        {{-1, 5}, {1, 5}}, {{-3, 5}, {3, 5}}, {{10, 5}, {8, 5}},  {{12, 5}, {6, 5}},
        {{25, 5}, {0, 5}}, {{5, -1}, {5, 1}}, {{5, 11}, {5, 7}},  {{-12, 3}, {9, 3}},
        {{4, 4}, {4, 4}},  {{0, 9}, {0, 9}},  {{-1, -1}, {1, 1}}, {{INT32_MIN, INT32_MAX}, {9, 0}},
    };
    for (const auto& c : mirror)
    {
        SCOPED_TRACE(testing::Message() << c.in.x() << "," << c.in.y());
        EXPECT_EQ(r.MirrorPoint(c.in), c.out);
    }
    // Reflection about a rectangle that does not start at the origin.
    EXPECT_EQ(VlRect(5, 5, 8, 8).MirrorPoint(QPoint(3, 9)), QPoint(7, 5));
}

TEST(VlRect, InflateRectAligned16)
{
    // The margin is added on all sides, then width and height grow to multiples of 16 by moving
    // right and bottom only. In the first row x runs from 7 to 33, and its width 26 becomes 32, so
    // right is 39. It is the size that is aligned, not the position.
    const struct
    {
        VlRect rect;
        QPoint margin;
        VlRect expected;
    } cases[] = {
        {{10, 20, 30, 21}, {3, 4}, {7, 16, 39, 32}}, {{0, 0, 16, 16}, {0, 0}, {0, 0, 16, 16}},
        {{0, 0, 16, 16}, {8, 8}, {-8, -8, 24, 24}},  {{5, 5, 6, 6}, {0, 0}, {5, 5, 21, 21}},
        {{0, 0, 1, 17}, {2, 0}, {-2, 0, 14, 32}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.rect));
        EXPECT_EQ(InflateRectAligned16(c.rect, c.margin), c.expected);
    }
}

TEST(VlRect, Subtract)
{
    // The pieces come in the order top, right, bottom, left, wound around the hole like a
    // pinwheel: the top one ends at the right edge of b, the right one at its bottom edge. Empty
    // pieces are dropped, so a fully covered rectangle gives an empty list and a disjoint one
    // gives back a itself.
    const struct
    {
        VlRect a, b;
        Rects expected;
    } cases[] = {
        {{0, 0, 10, 10}, {3, 3, 6, 6}, {{0, 0, 6, 3}, {6, 0, 10, 6}, {3, 6, 10, 10}, {0, 3, 3, 10}}},
        {{0, 0, 10, 10}, {0, 0, 10, 10}, {}},
        {{0, 0, 10, 10}, {20, 20, 30, 30}, {{0, 0, 10, 10}}},
        {{0, 0, 0, 10}, {20, 20, 30, 30}, {}},
        {{0, 0, 10, 10}, {-5, -5, 5, 20}, {{5, 0, 10, 10}}},
        {{0, 0, 10, 10}, {0, 0, 10, 4}, {{0, 4, 10, 10}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.a) + " minus " + testing::PrintToString(c.b));
        const Rects pieces = c.a.Subtract(c.b);
        EXPECT_EQ(pieces, c.expected);
    }
}

TEST(VlRect, SubtractLeavesExactlyTheRest)
{
    const VlRect a(0, 0, 9, 7);
    // Slides b from beyond the top left corner to beyond the bottom right one, in sizes from one
    // pixel to 9 by 9, so that it cuts corners, sides and the middle, or misses a altogether.
    for (int l = -2; l <= 10; l += 3)
        for (int t = -2; t <= 8; t += 2)
            for (int w = 1; w <= 11; w += 4)
                for (int h = 1; h <= 9; h += 4)
                {
                    const VlRect b(l, t, l + w, t + h);
                    SCOPED_TRACE(testing::PrintToString(b));
                    Rects pieces = a.Subtract(b);
                    // Adding the overlap makes the pieces a full cover of a. If b misses a, this
                    // adds an empty rectangle, which the helper accepts.
                    pieces.push_back(a.Intersection(b));
                    ExpectExactCover(a, pieces);
                }
}

TEST(VlRect, DivideRoundUp)
{
    // All four edges are rounded up, not just right and bottom: 1 becomes (1 + 1) / 2 = 1 and 5
    // becomes (5 + 1) / 2 = 3.
    VlRect r(0, 1, 5, 6);
    r.DivideRoundUp(2);
    EXPECT_EQ(r, VlRect(0, 1, 3, 3));
    // Truncation toward zero: -3 becomes (-3 + 1) / 2 = -1, -4 becomes -1 as well.
    VlRect negative(-3, -4, 7, 8);
    negative.DivideRoundUp(2);
    EXPECT_EQ(negative, VlRect(-1, -1, 4, 4));
    // A zero divisor leaves the rectangle as it is.
    negative.DivideRoundUp(0);
    EXPECT_EQ(negative, VlRect(-1, -1, 4, 4));
}

TEST(VlRect, RotatedBounds)
{
    // The angle is in radians. Half the diagonal is about 7.07, so the corners reach from -2.07 to
    // 12.07, and rounding outward gives -3 and 13.
    VlRect r(0, 0, 10, 10);
    r.RotatedBounds(std::numbers::pi / 4, QPoint(5, 5));
    EXPECT_EQ(r, VlRect(-3, -3, 13, 13));

    VlRect same(3, -2, 17, 9);
    same.RotatedBounds(0.0, QPoint(-100, 40));
    EXPECT_EQ(same, VlRect(3, -2, 17, 9));

    // A quarter turn about the origin maps (0, 0, 4, 2) to x in -2..0 and y in 0..4.
    VlRect quarter(0, 0, 4, 2);
    quarter.RotatedBounds(std::numbers::pi / 2, QPoint(0, 0));
    EXPECT_EQ(quarter, VlRect(-2, 0, 1, 4)); // cos(pi/2) is 6e-17, so the right edge rounds up to 1
}

TEST(VlRect, SplitIntoStrips)
{
    // Strips run over the full width and take 10 / 3 = 3 rows each; the last one also takes the
    // remainder and gets 4.
    EXPECT_EQ(VlRect(0, 0, 100, 10).SplitIntoStrips(3),
              (Rects{{0, 0, 100, 3}, {0, 3, 100, 6}, {0, 6, 100, 10}}));
    EXPECT_EQ(VlRect(5, 7, 9, 9).SplitIntoStrips(1), (Rects{{5, 7, 9, 9}}));
    // Fewer rows than strips: the first strips are empty and the last holds every row.
    EXPECT_EQ(VlRect(0, 2, 4, 4).SplitIntoStrips(3), (Rects{{0, 2, 4, 2}, {0, 2, 4, 2}, {0, 2, 4, 4}}));
    // A count of zero acts like one.
    EXPECT_EQ(VlRect(0, 0, 4, 4).SplitIntoStrips(0), (Rects{{0, 0, 4, 4}}));
}

TEST(VlRect, SplitIntoTilesExamples)
{
    const VlRect square(0, 0, 1000, 1000);
    // When the count does not fill a grid, the extra tile gets a strip of its own with about the
    // same area as the others. For 5, four tiles of 500 by 400 leave 1000 by 200 at the bottom;
    // for 7, a 2 by 3 grid leaves a column 142 wide on the right. Order matters in the comparison:
    // grid tiles row by row, then the strip.
    const struct
    {
        VlRect area;
        unsigned n;
        Rects expected;
    } cases[] = {
        {square, 1, {{0, 0, 1000, 1000}}},
        {square, 2, {{0, 0, 1000, 500}, {0, 500, 1000, 1000}}},
        {square, 3, {{0, 0, 1000, 333}, {0, 333, 1000, 666}, {0, 666, 1000, 1000}}},
        {square, 4, {{0, 0, 500, 500}, {500, 0, 1000, 500}, {0, 500, 500, 1000}, {500, 500, 1000, 1000}}},
        {square,
         5,
         {{0, 0, 500, 400},
          {500, 0, 1000, 400},
          {0, 400, 500, 800},
          {500, 400, 1000, 800},
          {0, 800, 1000, 1000}}},
        {square,
         7,
         {{0, 0, 429, 333},
          {429, 0, 858, 333},
          {0, 333, 429, 666},
          {429, 333, 858, 666},
          {0, 666, 429, 1000},
          {429, 666, 858, 1000},
          {858, 0, 1000, 1000}}},
        {square,
         10,
         {{0, 0, 333, 300},
          {333, 0, 666, 300},
          {666, 0, 1000, 300},
          {0, 300, 333, 600},
          {333, 300, 666, 600},
          {666, 300, 1000, 600},
          {0, 600, 333, 900},
          {333, 600, 666, 900},
          {666, 600, 1000, 900},
          {0, 900, 1000, 1000}}},
        {{0, 0, 4000, 3000},
         6,
         {{0, 0, 1333, 1500},
          {1333, 0, 2666, 1500},
          {2666, 0, 4000, 1500},
          {0, 1500, 1333, 3000},
          {1333, 1500, 2666, 3000},
          {2666, 1500, 4000, 3000}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(c.area) << " into " << c.n);
        EXPECT_EQ(c.area.SplitIntoTiles(c.n), c.expected);
    }
}

TEST(VlRect, SplitIntoSquaresExamples)
{
    // Rows are laid from the bottom edge upwards and columns from the left, so the cut-off row is
    // at the top, here 800 high, and the cut-off column on the right, 500 wide. The bottom row
    // comes first in the list.
    EXPECT_EQ(VlRect(0, 0, 2500, 1800).SplitIntoSquares(1000), (Rects{{0, 800, 1000, 1800},
                                                                      {1000, 800, 2000, 1800},
                                                                      {2000, 800, 2500, 1800},
                                                                      {0, 0, 1000, 800},
                                                                      {1000, 0, 2000, 800},
                                                                      {2000, 0, 2500, 800}}));
    EXPECT_EQ(VlRect(10, 20, 13, 22).SplitIntoSquares(1000), (Rects{{10, 20, 13, 22}}));
    EXPECT_TRUE(VlRect(0, 0, 0, 50).SplitIntoSquares(10).empty());
    // A side of zero gives no pieces instead of dividing by zero.
    EXPECT_TRUE(VlRect(0, 0, 50, 50).SplitIntoSquares(0).empty());
}

// The splits decide which pixels each task renders: every pixel must belong to exactly one piece.
TEST(VlRect, SplitsCoverWithoutOverlap)
{
    // Includes a single pixel, lines one pixel thin and areas with negative coordinates, so many
    // counts below exceed the rows or columns there are. The number of pieces must still be
    // exactly n.
    const VlRect areas[] = {{0, 0, 1, 1},       {0, 0, 7, 3},        {-5, 3, 12, 40}, {0, 0, 1000, 1000},
                            {0, 0, 4000, 3000}, {0, 0, 1, 977},      {0, 0, 977, 1},  {3, 3, 333, 17},
                            {0, 0, 6000, 97},   {-1000, -800, 1, 1}, {0, 0, 65, 64}};
    for (const VlRect& area : areas)
    {
        for (unsigned n = 1; n <= 40; ++n)
        {
            SCOPED_TRACE(testing::Message() << testing::PrintToString(area) << " into " << n);
            const Rects strips = area.SplitIntoStrips(n);
            ASSERT_EQ(strips.size(), n);
            ExpectExactCover(area, strips);
            const Rects tiles = area.SplitIntoTiles(n);
            ASSERT_EQ(tiles.size(), n);
            ExpectExactCover(area, tiles);
        }
        for (int side : {1, 2, 7, 16, 100, 1000, 5000})
        {
            // Skips cases with too many squares for the pairwise check: 1000 by 1000 with side 7
            // would give more than 20000, with side 16 it is about 3900.
            if (std::int64_t(area.Width()) * area.Height() / (std::int64_t(side) * side) > 20000)
            {
                continue;
            }
            SCOPED_TRACE(testing::Message() << testing::PrintToString(area) << " squares of " << side);
            const Rects squares = area.SplitIntoSquares(side);
            EXPECT_EQ(squares.size(),
                      std::size_t(((area.Width() + side - 1) / side) * ((area.Height() + side - 1) / side)));
            ExpectExactCover(area, squares);
        }
    }
}

// Beyond 2^32 pixels the area per tile no longer fits 32 bits; the tiles must still cover the image.
TEST(VlRect, SplitIntoTilesOfAHugeArea)
{
    const VlRect huge(0, 0, 100000, 90000);
    for (unsigned n : {2u, 5u, 7u, 16u})
    {
        SCOPED_TRACE(n);
        const Rects tiles = huge.SplitIntoTiles(n);
        ASSERT_EQ(tiles.size(), n);
        ExpectExactCover(huge, tiles);
        for (const VlRect& t : tiles)
        {
            // No tile may fall below a third of its fair share. For 16 tiles the share is
            // 562,500,000 pixels and the limit 187,500,000.
            EXPECT_GT(std::int64_t(t.Width()) * t.Height(), std::int64_t(100000) * 90000 / n / 3);
        }
    }
}

TEST(VlRect, PositiveModulo)
{
    // The result lies in 0 to b - 1 even for a negative a: -7 % 5 is -2 in C++, and adding 5 gives
    // 3. For INT32_MIN the remainder -2 becomes 2147483644. A zero divisor yields 0.
    const struct
    {
        int a, b, expected;
    } cases[] = {{-7, 5, 3},
                 {7, 5, 2},
                 {0, 5, 0},
                 {-5, 5, 0},
                 {-1, 2147483646, 2147483645},
                 {INT32_MIN, 2147483646, 2147483644},
                 {INT32_MAX, 2147483646, 1},
                 {9, 0, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.a << " mod " << c.b);
        EXPECT_EQ(PositiveModulo(c.a, c.b), c.expected);
    }
}

TEST(VlRect, SolveQuadratic)
{
    // The count is -1 if a and b are both zero, and otherwise the number of distinct real roots.
    // With two roots, x1 is the one with the plus sign before the square root, so it is the
    // smaller one when a is negative: -1, 0, 4 gives -2, then 2. An a as tiny as 1e-17 is treated
    // as zero and the linear equation is solved.
    const struct
    {
        double a, b, c;
        int roots;
        double x1, x2;
    } cases[] = {
        {0, 0, 5, -1, 0, 0},   {1, 0, 1, 0, 0, 0},   {1, -2, 1, 1, 1, 1},     {1, -3, 2, 2, 2, 1},
        {0, 2, -3, 1, 1.5, 0}, {-1, 0, 4, 2, -2, 2}, {1e-17, 1, 1, 1, -1, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c);
        // Values no case expects, to show that outputs without a root are set to 0.
        double x1 = 99, x2 = 99;
        EXPECT_EQ(SolveQuadratic(c.a, c.b, c.c, x1, x2), c.roots);
        EXPECT_DOUBLE_EQ(x1, c.x1);
        EXPECT_DOUBLE_EQ(x2, c.x2);
    }
}

// Rectangles a host may hand over reach the ends of the int range: sizes are exact in 64 bits, and every
// operation keeps its coordinates in range instead of wrapping (a wrapped rectangle turns over, or empty).
TEST(VlRect, RectanglesAtTheIntLimitsDoNotWrap)
{
    const VlRect widest(INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX);
    EXPECT_EQ(widest.Width64(), std::int64_t(UINT32_MAX));
    EXPECT_EQ(widest.Height64(), std::int64_t(UINT32_MAX) - 1);
    EXPECT_EQ(widest.Area(), std::uint64_t(UINT32_MAX) * (std::uint64_t(UINT32_MAX) - 1));
    // The int width saturates where Width64 stays exact, so code that handles such rectangles has
    // to use the 64-bit sizes.
    EXPECT_EQ(widest.Width(), INT32_MAX);
    EXPECT_EQ(VlRect(INT32_MAX, 0, INT32_MIN, 1).Width(), INT32_MIN);
    EXPECT_EQ(VlRect(5, 5, 2, 9).Area(), 0u);

    const VlRect nearEnd(INT32_MAX - 10, INT32_MIN + 5, INT32_MAX, INT32_MIN + 20);
    EXPECT_EQ(nearEnd.Inflated(1000000), VlRect(INT32_MAX - 1000010, INT32_MIN, INT32_MAX, INT32_MIN + 1000020));
    VlRect moved = nearEnd;
    // Each edge is clamped on its own, so the rectangle collapses to an empty one in the corner of
    // the range instead of turning over.
    moved.Offset(100, -100);
    EXPECT_EQ(moved, VlRect(INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN));
    // The height is rounded before clamping: top is INT32_MIN - 3 and bottom INT32_MIN + 28, so 31
    // becomes 32 and bottom ends at INT32_MIN + 29. Clamping top first would give INT32_MIN + 32.
    EXPECT_EQ(InflateRectAligned16(nearEnd, QPoint(8, 8)),
              VlRect(INT32_MAX - 18, INT32_MIN, INT32_MAX, INT32_MIN + 29));
    EXPECT_EQ(VlRect(0, 0, INT32_MAX, 10).ClampPoint(QPoint(INT32_MAX, 20)), QPoint(INT32_MAX - 1, 9));
    EXPECT_EQ(VlRect(0, 0, 1, 1).Scaled(1e12), VlRect(0, 0, INT32_MAX, INT32_MAX));
    VlRect rounded(INT32_MAX - 1, 0, INT32_MAX, 3);
    // INT32_MAX + 3 does not fit an int, so the sum needs a wider type. Both x edges land on
    // 536870912, which leaves the rectangle empty.
    rounded.DivideRoundUp(4);
    EXPECT_EQ(rounded, VlRect(536870912, 0, 536870912, 1));

    // The splits of a rectangle wider than INT_MAX still cover it without overlap.
    const VlRect band(INT32_MIN, 0, INT32_MAX, 3);
    const Rects strips = band.SplitIntoStrips(2);
    EXPECT_EQ(strips, (Rects{VlRect(INT32_MIN, 0, INT32_MAX, 1), VlRect(INT32_MIN, 1, INT32_MAX, 3)}));
    const Rects tiles = band.SplitIntoTiles(4);
    ASSERT_EQ(tiles.size(), 4u);
    // Adds up Area() because the cover helper multiplies int widths, which saturate for a band
    // this wide.
    std::uint64_t covered = 0;
    for (std::size_t i = 0; i < tiles.size(); ++i)
    {
        EXPECT_TRUE(tiles[i].IsInside(band)) << i;
        covered += tiles[i].Area();
    }
    EXPECT_EQ(covered, band.Area());
    // The area is only 700 high, so a full square measured up from its bottom edge would start
    // below INT32_MIN; the top has to be cut at the area.
    const Rects squares = VlRect(INT32_MAX - 1500, INT32_MIN, INT32_MAX, INT32_MIN + 700).SplitIntoSquares(1000);
    EXPECT_EQ(squares, (Rects{VlRect(INT32_MAX - 1500, INT32_MIN, INT32_MAX - 500, INT32_MIN + 700),
                              VlRect(INT32_MAX - 500, INT32_MIN, INT32_MAX, INT32_MIN + 700)}));
}
