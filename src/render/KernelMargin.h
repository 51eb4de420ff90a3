#pragma once

#include "image/VlRect.h"

#include <QSize>

// How far the lens-blur kernel reaches around an area: the margin of source pixels that the set-up and
// blur stages read around each tile. All arithmetic is in single precision, in the order written, so that
// the margins and with them the tiles' input rectangles come out the same on every machine.

// The stretch of the aperture for a Zoom value of 0..100: 1..5. Shared by the margins and the blur kernel.
float ZoomAspect(float zoom);

namespace halvo
{

// The length of the rectangle's diagonal. The squares are summed in 64 bits, so that images of any size
// get their true diagonal.
float RectDiagonal(const VlRect& rect);

} // namespace halvo

// The width and height of an aperture of the given radius whose rim reaches ring times further, stretched
// by aspect with strength stretch (wider for aspect >= 1, taller below) and rotated by angle radians.
QSize GetKernelExtent(float radius, float aspect, float ring, float stretch, float angle);

// rect grown on every side by the lens-blur kernel's reach for an image of the given diagonal and the
// amount, creamy and zoom values (0..100, -100..100, 0..100), then widened and heightened to multiples of
// 16. hostHasSelection does not change the result.
VlRect GetKernelMarginRect(float diagonal, float amount, float creamy, float zoom, bool hostHasSelection,
                           const VlRect& rect);
