#pragma once

#include <QPoint>

#include <cstdint>
#include <vector>

// The rectangle of every pixel area: image and selection bounds, buffer areas, render tiles, task strips and
// kernel margins. Right and bottom are exclusive. Nothing normalises a rectangle: one with right <= left or
// bottom <= top is simply empty. The split operations decide which pixels each task and tile covers; their
// cuts are exact and stable, since tiled and whole-image renders must agree.
//
// Any four ints are a valid rectangle, also those a host hands over: no operation overflows. Arithmetic is
// done in 64 bits, and a coordinate that would leave the int range stops at its end. A width or height beyond
// INT_MAX (left near INT_MIN, right near INT_MAX) is exact only in Width64/Height64/Area; Width and Height
// then answer INT_MAX. No buffer is ever made over such a rectangle (VlImageBuffer refuses it).
class VlRect
{
public:
    VlRect() = default;
    VlRect(int left, int top, int right, int bottom) : left(left), top(top), right(right), bottom(bottom) {}
    VlRect(const QPoint& topLeft, const QPoint& bottomRight)
        : left(topLeft.x()), top(topLeft.y()), right(bottomRight.x()), bottom(bottomRight.y())
    {
    }

    bool operator==(const VlRect& other) const = default;

    // right - left and bottom - top; negative for a rectangle turned over, limited to the int range.
    int Width() const { return Narrow(Width64()); }
    int Height() const { return Narrow(Height64()); }
    std::int64_t Width64() const { return std::int64_t(right) - left; }
    std::int64_t Height64() const { return std::int64_t(bottom) - top; }
    // The pixels covered: 0 for an empty rectangle, exact for every other (below 2^64).
    std::uint64_t Area() const
    {
        return IsEmpty() ? 0 : std::uint64_t(Width64()) * std::uint64_t(Height64());
    }

    void Clear() { left = top = right = bottom = 0; }
    bool IsEmpty() const { return !(left < right && top < bottom); }

    // n may be negative; coordinates stop at the ends of the int range.
    void Inflate(int n);
    VlRect Inflated(int n) const;

    // In place; an empty result becomes (0, 0, 0, 0) so that every empty result equals the default rectangle.
    void Intersect(const VlRect& other);
    VlRect Intersection(const VlRect& other) const;

    void Offset(const QPoint& delta) { Offset(delta.x(), delta.y()); }
    void Offset(int dx, int dy);

    // Bounding box; an empty operand is ignored (when this one is empty, the other is returned as it is).
    VlRect Union(const VlRect& other) const;

    // True when this rectangle is empty or lies wholly inside the other.
    bool IsInside(const VlRect& other) const;

    QPoint ClampPoint(const QPoint& point) const;
    // Reflection about the first and last column and row (which are not repeated); points more than one
    // rectangle outside are clamped after the reflection. Expects a non-empty rectangle.
    QPoint MirrorPoint(const QPoint& point) const;

    // This rectangle minus the other as at most four non-overlapping pieces: above, right, below, left.
    std::vector<VlRect> Subtract(const VlRect& other) const;

    // Every coordinate c becomes (c + s - 1) / s, truncating toward zero; s = 0 changes nothing.
    void DivideRoundUp(int s);

    // A copy with every coordinate c replaced by floor(c * factor + 0.5).
    VlRect Scaled(double factor) const;

    // In place: the bounding box of this rectangle rotated by angle (radians) about centre.
    void RotatedBounds(double angle, const QPoint& centre);

    // n full-width strips from top to bottom; the last takes the remaining rows.
    std::vector<VlRect> SplitIntoStrips(unsigned n) const;
    // n near-square tiles that cover the rectangle without overlap.
    std::vector<VlRect> SplitIntoTiles(unsigned n) const;
    // Cells of the given side from the bottom-left corner, bottom row first, each row left to right; the
    // right column and the top row hold the partial cells.
    std::vector<VlRect> SplitIntoSquares(int side) const;

    void SetBottomRight(const QPoint& point)
    {
        right = point.x();
        bottom = point.y();
    }

    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    // A 64-bit coordinate stopped at the ends of the int range.
    static int Narrow(std::int64_t c)
    {
        return c < INT32_MIN ? INT32_MIN : c > INT32_MAX ? INT32_MAX : static_cast<int>(c);
    }
};

// Grows by margin.x() left and right and margin.y() top and bottom, then widens to the right and heightens
// downward to multiples of 16; left and top do not move during the alignment.
VlRect InflateRectAligned16(const VlRect& rect, const QPoint& margin);

// a mod b with a result in 0 .. b - 1 for b > 0; 0 when b is 0.
int PositiveModulo(int a, int b);

// Real roots of a*x^2 + b*x + c: returns 2 (x1, x2), 1 (x1 of a linear equation, or a double root stored in
// both), 0 (no real root) or -1 (a and b both vanish). x2 is 0 unless there are two roots.
int SolveQuadratic(double a, double b, double c, double& x1, double& x2);
