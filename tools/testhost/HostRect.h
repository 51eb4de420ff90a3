#pragma once

#include <algorithm>

namespace testhost
{
// A rectangle of the test host: left, top, right, bottom, right and bottom exclusive.
struct HostRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return left >= right || top >= bottom; }
    bool operator==(const HostRect&) const = default;

    // The part inside other; all zero when nothing is.
    HostRect Clipped(const HostRect& other) const
    {
        HostRect r{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
                   std::min(bottom, other.bottom)};
        return r.IsEmpty() ? HostRect{} : r;
    }
};
} // namespace testhost
