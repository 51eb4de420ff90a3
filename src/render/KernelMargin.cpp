/*
 * Turns the blur's parameter values into the strip of extra source pixels a tile needs. Zoom gives
 * a stretch, stretch and amount give a radius in proportion to the image diagonal, and creamy
 * lengthens it. The resulting size is rounded to whole pixels and its longer side inflates the
 * rectangle on all sides.
 */
#include "render/KernelMargin.h"

#include <QPoint>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{

int RoundHalfUp(float value)
{
    return static_cast<int>(std::floor(value + 0.5f));
}

// The rectangle (0, 0, width, height) rotated about its corner: its bounding box's width and height.
QSize RotatedSize(int width, int height, float angle)
{
    VlRect box(0, 0, width, height);
    box.RotatedBounds(static_cast<double>(angle), QPoint(0, 0));
    return QSize(box.Width(), box.Height());
}

} // namespace

float ZoomAspect(float zoom)
{
    return zoom * 0.01f * 4.0f + 1.0f;
}

namespace halvo
{

float RectDiagonal(const VlRect& rect)
{
    // Widened before the subtraction, so extreme coordinates can't overflow; a negative difference
    // vanishes in the square.
    const std::int64_t dx = std::int64_t(rect.left) - rect.right;
    const std::int64_t dy = std::int64_t(rect.top) - rect.bottom;
    return std::sqrt(static_cast<float>(dx * dx + dy * dy));
}

} // namespace halvo

QSize GetKernelExtent(float radius, float aspect, float ring, float stretch, float angle)
{
    float fx = 1.0f;
    float fy = 1.0f;
    if (aspect >= 1.0f)
    {
        fx = 1.0f + (aspect - 1.0f) * stretch;
    }
    else
    {
        // An aspect of 0.5 at full stretch 1 doubles the height; stretch 0 leaves both sides
        // equal. The aspect must be above 0.
        fy = (1.0f / aspect - 1.0f) * stretch + 1.0f;
    }
    const int width = RoundHalfUp(fx * radius * (ring + 1.0f));
    const int height = RoundHalfUp(radius * fy * (ring + 1.0f));
    return RotatedSize(width, height, angle);
}

VlRect GetKernelMarginRect(float diagonal, float amount, float creamy, float zoom, bool hostHasSelection,
                           const VlRect& rect)
{
    (void)hostHasSelection;
    const float aspect = ZoomAspect(zoom);
    // Keeps width times height independent of zoom: one side grows by aspect while the radius
    // shrinks by its root. With diagonal 5000, amount 100, creamy 0 and zoom 100, the radius is
    // 111.8 and the size 559 by 112.
    const float g = 1.0f / std::sqrt(aspect);
    const float radius = std::max(0.0f, amount) * 0.01f * diagonal * 0.05f * g;
    // Negative creamy counts as 0 here, so it never narrows the margin.
    const float creamyScale = std::max(0.0f, creamy) * 0.01f + 1.0f;
    float fx = 1.0f;
    float fy = 1.0f;
    if (aspect >= 1.0f)
    {
        fx = 1.0f + (aspect - 1.0f);
    }
    else
    {
        fy = 1.0f / aspect - 1.0f + 1.0f;
    }
    const int width = RoundHalfUp(fx * radius * creamyScale);
    const int height = RoundHalfUp(radius * fy * creamyScale);
    const QSize reach = RotatedSize(width, height, 0.0f);
    const int margin = std::max(reach.width(), reach.height());
    return InflateRectAligned16(rect, QPoint(margin, margin));
}
