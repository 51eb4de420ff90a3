/*
 * Implements the rectangle arithmetic that buffers, tasks and tiles are laid out with, plus two
 * small numeric helpers. Edge arithmetic runs in int64_t or double and comes back to int through
 * Narrow or NarrowDouble, so extreme coordinates saturate instead of wrapping. The in-place
 * operations change the four edges and their const counterparts work on a copy. The split methods
 * return lists whose order follows from how they cut. SplitIntoTiles works recursively: it lays
 * out a grid, hands the leftover strip to itself and falls back on SplitIntoStrips when the area
 * is too small for the grid.
 */
#include "image/VlRect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
// A coordinate from double: floored or rounded values outside the int range (and NaN) stop at its ends.
int NarrowDouble(double c)
{
    // The negated comparison also catches NaN, for which every ordered comparison is false.
    // Casting a NaN or an out-of-range double to int would be undefined behaviour.
    if (!(c >= double(INT32_MIN)))
    {
        return INT32_MIN;
    }
    return c >= double(INT32_MAX) ? INT32_MAX : static_cast<int>(c);
}
} // namespace

// A negative n can turn the rectangle over, and it stays that way: (0, 0, 4, 4) inflated by -3
// becomes (3, 3, 1, 1), which IsEmpty reports as empty.
void VlRect::Inflate(int n)
{
    left = Narrow(std::int64_t(left) - n);
    top = Narrow(std::int64_t(top) - n);
    right = Narrow(std::int64_t(right) + n);
    bottom = Narrow(std::int64_t(bottom) + n);
}

VlRect VlRect::Inflated(int n) const
{
    VlRect result = *this;
    result.Inflate(n);
    return result;
}

void VlRect::Intersect(const VlRect& other)
{
    left = std::max(left, other.left);
    top = std::max(top, other.top);
    right = std::min(right, other.right);
    bottom = std::min(bottom, other.bottom);
    // Disjoint rectangles leave crossed edges here: columns 0..4 and 6..9 give left 6 and right 4.
    // Clearing them makes empty results compare equal.
    if (IsEmpty())
    {
        Clear();
    }
}

VlRect VlRect::Intersection(const VlRect& other) const
{
    VlRect result = *this;
    result.Intersect(other);
    return result;
}

// Each edge saturates by itself, so a rectangle pushed against the end of the int range gets
// smaller instead of keeping its size.
void VlRect::Offset(int dx, int dy)
{
    left = Narrow(std::int64_t(left) + dx);
    right = Narrow(std::int64_t(right) + dx);
    top = Narrow(std::int64_t(top) + dy);
    bottom = Narrow(std::int64_t(bottom) + dy);
}

VlRect VlRect::Union(const VlRect& other) const
{
    // An empty operand must not reach the min/max below, since a default rectangle would drag the
    // box to the origin. SplitIntoTilesInto relies on this when it grows gridBounds from a default
    // rectangle.
    if (IsEmpty())
    {
        return other;
    }
    if (other.IsEmpty())
    {
        return *this;
    }
    return VlRect(std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
                  std::max(bottom, other.bottom));
}

bool VlRect::IsInside(const VlRect& other) const
{
    return IsEmpty() ||
           (left >= other.left && top >= other.top && right <= other.right && bottom <= other.bottom);
}

QPoint VlRect::ClampPoint(const QPoint& point) const
{
    // The last column is right - 1, taken in 64 bits because right may be INT_MIN. The rectangle
    // should not be empty: (0, 0, 0, 0) answers (-1, -1) for the point (5, 5).
    const std::int64_t x =
        point.x() < left ? left : std::min<std::int64_t>(point.x(), std::int64_t(right) - 1);
    const std::int64_t y =
        point.y() < top ? top : std::min<std::int64_t>(point.y(), std::int64_t(bottom) - 1);
    return QPoint(Narrow(x), Narrow(y));
}

QPoint VlRect::MirrorPoint(const QPoint& point) const
{
    // 64-bit so that points far outside cannot overflow on their way to the clamp.
    auto reflect = [](std::int64_t v, std::int64_t first, std::int64_t last)
    {
        if (v < first)
        {
            return 2 * first - v;
        }
        if (v > last)
        {
            return 2 * last - v;
        }
        return v;
    };
    const std::int64_t lastX = std::int64_t(right) - 1;
    const std::int64_t lastY = std::int64_t(bottom) - 1;
    // With left 0 and right 10 the last column is 9, so -3 reflects to 3 and 12 to 6. A point at
    // 25 reflects to -7, outside on the other side, and the clamp below brings it to 0.
    const std::int64_t x = reflect(point.x(), left, lastX);
    const std::int64_t y = reflect(point.y(), top, lastY);
    const std::int64_t cx = x < left ? left : std::min(x, lastX);
    const std::int64_t cy = y < top ? top : std::min(y, lastY);
    return QPoint(Narrow(cx), Narrow(cy));
}

std::vector<VlRect> VlRect::Subtract(const VlRect& other) const
{
    std::vector<VlRect> pieces;
    const VlRect overlap = Intersection(other);
    if (overlap.IsEmpty())
    {
        if (!IsEmpty())
        {
            pieces.push_back(*this);
        }
        return pieces;
    }
    // Each piece takes one corner region, turning around the overlap, so none overlaps another.
    const VlRect candidates[4] = {
        VlRect(left, top, overlap.right, overlap.top),
        VlRect(overlap.right, top, right, overlap.bottom),
        VlRect(overlap.left, overlap.bottom, right, bottom),
        VlRect(left, overlap.top, overlap.left, bottom),
    };
    // Subtracting (3, 3, 6, 6) from (0, 0, 10, 10) gives (0, 0, 6, 3), (6, 0, 10, 6), (3, 6, 10,
    // 10) and (0, 3, 3, 10): 91 pixels, which is 100 less the 9 removed. Where the overlap touches
    // an outer edge, the piece on that side has no width or height and is dropped.
    for (const VlRect& piece : candidates)
    {
        if (!piece.IsEmpty())
        {
            pieces.push_back(piece);
        }
    }
    return pieces;
}

void VlRect::DivideRoundUp(int s)
{
    if (s == 0)
    {
        return;
    }
    // The sum is formed in 64 bits because c + s may exceed int. With s = 4, a coordinate of 4
    // becomes 1 and 5 becomes 2.
    const auto divide = [s](int c) { return Narrow((std::int64_t(c) + s - 1) / s); };
    left = divide(left);
    top = divide(top);
    right = divide(right);
    bottom = divide(bottom);
}

// Turns the four corners about centre and takes their extremes, rounding outward so that the box
// never cuts into the rotated shape. A quarter turn may come out a pixel larger than expected: the
// cosine of the double nearest to pi/2 is tiny but not zero, and ceil lifts even that to 1.
void VlRect::RotatedBounds(double angle, const QPoint& centre)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double cx = centre.x();
    const double cy = centre.y();
    const double xs[4] = {double(left), double(right), double(left), double(right)};
    const double ys[4] = {double(top), double(top), double(bottom), double(bottom)};
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    for (int i = 0; i < 4; ++i)
    {
        const double x = (xs[i] - cx) * c - (ys[i] - cy) * s + cx;
        const double y = (xs[i] - cx) * s + (ys[i] - cy) * c + cy;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    left = NarrowDouble(std::floor(minX));
    top = NarrowDouble(std::floor(minY));
    right = NarrowDouble(std::ceil(maxX));
    bottom = NarrowDouble(std::ceil(maxY));
}

std::vector<VlRect> VlRect::SplitIntoStrips(unsigned n) const
{
    // A count of 0 is never asked for; one strip keeps the whole area covered.
    n = std::max(n, 1u);
    // Up to 2^32 - 1 rows fit the unsigned count; a rectangle turned over has none.
    const unsigned rowsPerStrip = static_cast<unsigned>(std::max<std::int64_t>(0, Height64())) / n;
    std::vector<VlRect> strips;
    strips.reserve(n);
    // Ten rows in 4 strips give 2, 2, 2 and 4. With fewer rows than strips, rowsPerStrip is 0: the
    // leading strips are empty and the last holds everything, so the result still has n entries.
    for (unsigned i = 0; i + 1 < n; ++i)
    {
        const std::int64_t stripTop = top + std::int64_t(i) * rowsPerStrip;
        strips.emplace_back(left, Narrow(stripTop), right, Narrow(stripTop + rowsPerStrip));
    }
    strips.emplace_back(left, Narrow(top + std::int64_t(n - 1) * rowsPerStrip), right, bottom);
    return strips;
}

namespace
{
// Ratio of the shorter to the longer side: 1 for a square, falling toward 0 as the shape gets
// thinner.
float Squareness(float p, float q)
{
    return std::min(p, q) / std::max(p, q);
}

void SplitIntoTilesInto(const VlRect& area, unsigned n, std::vector<VlRect>& tiles)
{
    if (n <= 1)
    {
        tiles.push_back(area);
        return;
    }
    const std::uint32_t w = static_cast<std::uint32_t>(std::max<std::int64_t>(0, area.Width64()));
    const std::uint32_t h = static_cast<std::uint32_t>(std::max<std::int64_t>(0, area.Height64()));
    std::uint32_t cols = 1;
    std::uint32_t rows = 1;

    // Grow the grid one row or column at a time, whichever keeps the tiles closer to square.
    for (;;)
    {
        const float byRow = Squareness(float(w) / float(cols), float(h) / float(rows + 1));
        const float byCol = Squareness(float(w) / float(cols + 1), float(h) / float(rows));
        // References let one growth step serve both directions. For 100 x 50 and n = 7 the grid
        // grows to 2 and then 3 columns, then to 2 rows; an eighth or ninth cell would be too
        // many, so it stops at 3 x 2.
        std::uint32_t& preferred = byCol <= byRow ? rows : cols;
        std::uint32_t& other = byCol <= byRow ? cols : rows;
        if ((preferred + 1) * other <= n)
        {
            ++preferred;
        }
        else if (preferred * (other + 1) <= n)
        {
            ++other;
        }
        else
        {
            break;
        }
    }

    // The loop keeps cols * rows <= n, so this cannot wrap. It stops only when neither another row
    // nor another column fits, which leaves the remainder smaller than both cols and rows.
    const std::uint32_t remainder = n - cols * rows;
    const bool stripBelow = Squareness(float(w) / float(cols + 1), float(h) / float(rows)) <=
                            Squareness(float(w) / float(cols), float(h) / float(rows + 1));

    // The area per tile in 64 bits: the product overflows 32 bits for images beyond four gigapixels.
    const std::uint64_t areaPerTile = std::uint64_t(w) * h / n;
    std::uint32_t tileWidth = 0;
    std::uint32_t tileHeight = 0;
    // The side across the strip is divided evenly and the other follows from the area per tile,
    // leaving the strip its share. In the 100 x 50 example the strip goes right: tiles are 25 high
    // and 714 / 25 = 28 wide, and columns 84 to 100 remain for the seventh tile.
    if (stripBelow)
    {
        tileWidth = w / cols;
        tileHeight = tileWidth == 0 ? 0 : std::uint32_t(std::min<std::uint64_t>(h, areaPerTile / tileWidth));
    }
    else
    {
        tileHeight = h / rows;
        tileWidth = tileHeight == 0 ? 0 : std::uint32_t(std::min<std::uint64_t>(w, areaPerTile / tileHeight));
    }

    // More tiles than the area has rows or columns to give: the grid's cells would have no width or height,
    // and stretching them to the edges would make them overlap. Strips still cover every pixel exactly once.
    if (tileWidth == 0 || tileHeight == 0)
    {
        const std::vector<VlRect> strips = area.SplitIntoStrips(n);
        tiles.insert(tiles.end(), strips.begin(), strips.end());
        return;
    }

    // Tiles from outer recursion levels are already in the list; the stretching below must touch
    // only those of this grid.
    const std::size_t first = tiles.size();
    VlRect gridBounds;
    for (std::uint32_t i = 0; i < rows; ++i)
    {
        for (std::uint32_t j = 0; j < cols; ++j)
        {
            const std::int64_t x = area.left + std::int64_t(j) * tileWidth;
            const std::int64_t y = area.top + std::int64_t(i) * tileHeight;
            const VlRect tile(VlRect::Narrow(x), VlRect::Narrow(y),
                              VlRect::Narrow(std::min<std::int64_t>(x + tileWidth, area.right)),
                              VlRect::Narrow(std::min<std::int64_t>(y + tileHeight, area.bottom)));
            tiles.push_back(tile);
            gridBounds = gridBounds.Union(tile);
        }
    }

    int maxRight = INT32_MIN;
    int maxBottom = INT32_MIN;
    for (std::size_t k = first; k < tiles.size(); ++k)
    {
        maxRight = std::max(maxRight, tiles[k].right);
        maxBottom = std::max(maxBottom, tiles[k].bottom);
    }
    // Integer division can leave uncovered pixels along the outer edges, so the last row and
    // column are pulled out to the area's edge. The side facing the leftover strip stays put,
    // because the strip begins exactly at gridBounds there.
    const bool stretchBottom = remainder == 0 || !stripBelow;
    const bool stretchRight = remainder == 0 || stripBelow;
    for (std::size_t k = first; k < tiles.size(); ++k)
    {
        if (stretchBottom && tiles[k].bottom == maxBottom)
        {
            tiles[k].bottom = area.bottom;
        }
        if (stretchRight && tiles[k].right == maxRight)
        {
            tiles[k].right = area.right;
        }
    }

    if (remainder > 0)
    {
        const VlRect rest = stripBelow ? VlRect(area.left, gridBounds.bottom, area.right, area.bottom)
                                       : VlRect(gridBounds.right, area.top, area.right, area.bottom);
        SplitIntoTilesInto(rest, remainder, tiles);
    }
}
} // namespace

std::vector<VlRect> VlRect::SplitIntoTiles(unsigned n) const
{
    std::vector<VlRect> tiles;
    // A count of 0 is never asked for; one tile keeps the whole area covered.
    tiles.reserve(std::max(n, 1u));
    SplitIntoTilesInto(*this, n, tiles);
    return tiles;
}

std::vector<VlRect> VlRect::SplitIntoSquares(int side) const
{
    std::vector<VlRect> cells;
    if (side <= 0 || IsEmpty())
    {
        return cells;
    }
    // Division rounded up: a width of 10 with side 4 gives (10 - 1 + 4) / 4 = 3 columns, the last
    // one 2 wide.
    const std::int64_t across = (std::int64_t(right) - left - 1 + side) / side;
    const std::int64_t down = (std::int64_t(bottom) - top - 1 + side) / side;
    const std::int64_t count = across * down;
    cells.reserve(static_cast<std::size_t>(count));
    // Cells reaching past the int range stop at its ends; clipped to this rectangle they are the same.
    const auto plus = [side](int c) { return Narrow(std::int64_t(c) + side); };
    const auto minus = [side](int c) { return Narrow(std::int64_t(c) - side); };
    VlRect cell(left, minus(bottom), plus(left), bottom);
    for (std::int64_t k = 0; k < count; ++k)
    {
        const VlRect clipped = cell.Intersection(*this);
        cells.push_back(clipped);
        // The next cell starts from the clipped edges, so neighbours meet without a gap. For (0,
        // 0, 10, 6) and side 4 the bottom row covers y 2..6 with cells ending at x 4, 8 and 10;
        // the next row is cut to y 0..2. The count ends the loop, not the cell's position.
        if (clipped.right < right)
        {
            cell = VlRect(clipped.right, clipped.top, plus(clipped.right), clipped.bottom);
        }
        else
        {
            cell = VlRect(left, minus(clipped.top), plus(left), clipped.top);
        }
    }
    return cells;
}

VlRect InflateRectAligned16(const VlRect& rect, const QPoint& margin)
{
    const std::int64_t left = std::int64_t(rect.left) - margin.x();
    const std::int64_t top = std::int64_t(rect.top) - margin.y();
    const std::int64_t right = std::int64_t(rect.right) + margin.x();
    const std::int64_t bottom = std::int64_t(rect.bottom) + margin.y();
    // Growing one pixel at a time until the size is a multiple of 16 is the same as adding the shortfall.
    auto shortfall = [](std::int64_t size) { return (16 - ((size % 16) + 16) % 16) % 16; };
    // A margin of 3 around 100 x 50 gives 106 x 56, which grows by 6 and 8 to 112 x 64. The inner
    // modulo steps keep the shortfall in 0..15 for negative sizes too.
    return VlRect(VlRect::Narrow(left), VlRect::Narrow(top), VlRect::Narrow(right + shortfall(right - left)),
                  VlRect::Narrow(bottom + shortfall(bottom - top)));
}

int PositiveModulo(int a, int b)
{
    if (b == 0)
    {
        return 0;
    }
    // The remainder takes the sign of a, so -3 mod 5 is first -3 and then 2. Working in 64 bits
    // also keeps INT_MIN % -1 defined.
    const std::int64_t r = std::int64_t(a) % b;
    return VlRect::Narrow(r < 0 ? r + b : r);
}

int SolveQuadratic(double a, double b, double c, double& x1, double& x2)
{
    x2 = 0.0;
    // Dividing by a vanishing a is avoided by solving b*x + c = 0 instead. The threshold is
    // absolute, so coefficients scaled very small count as zero.
    if (std::fabs(a) < 1e-16)
    {
        if (std::fabs(b) > 1e-16)
        {
            x1 = -c / b;
            return 1;
        }
        x1 = 0.0;
        return -1;
    }
    const double d = b * b - 4.0 * a * c;
    if (d < 0.0)
    {
        x1 = 0.0;
        return 0;
    }
    const double s = std::sqrt(d);
    // For x^2 - 3x + 2, d is 1 and the roots are x1 = 2 and x2 = 1. x1 is the larger root when a
    // is positive and the smaller when a is negative.
    x1 = (s - b) / (2.0 * a);
    x2 = -(b + s) / (2.0 * a);
    return s == 0.0 ? 1 : 2;
}

// Each edge is rounded on its own, so rectangles sharing an edge still share it after scaling.
// Halves go up: at factor 0.5, 5 becomes 3 and -5 becomes -2.
VlRect VlRect::Scaled(double factor) const
{
    const auto scale = [factor](int c) { return NarrowDouble(std::floor(double(c) * factor + 0.5)); };
    return VlRect(scale(left), scale(top), scale(right), scale(bottom));
}
