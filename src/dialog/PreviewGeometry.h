#pragma once

#include "image/VlRect.h"

#include <QPoint>
#include <QRectF>
#include <QSize>

// The rectangle rules of the preview. Three pixel grids share the origin at the image's top-left corner:
// image pixels; output pixels (the whole image at the view's zoom); render pixels (what a preview tile
// renders: image pixels, or output pixels divided by the tile's divisor). Rounding is half up, also below
// zero; "/" between integers truncates.
namespace halvo
{

// floor(v + 0.5).
int RoundHalfUp(double v);

// The whole image in render pixels for a tile of the given divisor, with the whole image W x H output pixels
// at zoom. Enlarging views render at image resolution, except that the quick tile (divisor above 1) waits
// for zoom 2; otherwise the output size divided by the divisor, at least one pixel each way.
VlRect PreviewRenderImageRect(int divisor, const VlRect& imageRect, int outputWidth, int outputHeight,
                              double zoom);

// (0, 0, W, H), a size of 0 or less counting as 1.
VlRect PreviewOutputImageRect(int outputWidth, int outputHeight);

// The divisor from output to render pixels of a tile: 1 from zoom 2 on, else the tile's own.
int PreviewFetchDivisor(int divisor, double zoom);

// Whether the tile's visible area is given in image pixels: the output image is at least divisor times as
// wide or as high as the image.
bool PreviewFetchesImagePixels(int fetchDivisor, const VlRect& outputImageRect, const VlRect& imageRect);

// The render pixels covering a visible rectangle (x, y, w, h) given in pixels divisor times finer: its
// rounded edges, one pixel more to the right and below, clipped to renderImageRect.
VlRect PreviewVisibleRenderRect(const QRectF& visible, int fetchDivisor, const VlRect& renderImageRect);

// The selection in render pixels for a pass (before clipping to the render image): each edge scaled by the
// output-to-image ratio of its axis into quick-pass pixels (a third, unless the output is at least twice the
// image on an axis), then, for the full tile, back up by that third and moved up and left by one.
VlRect PreviewRenderSelection(const VlRect& selection, const VlRect& imageRect, const VlRect& outputImageRect,
                              int divisor);

// The rectangle a scaled mask is made over when the render selection came out empty: one render pixel at the
// selection's top-left corner, or the whole render image when that pixel lies outside it.
VlRect PreviewMaskFallbackRect(const VlRect& selection, double scaleX, double scaleY,
                               const VlRect& renderImageRect);

} // namespace halvo

namespace halvo
{

// The size of the whole image in output pixels at zoom for a tile renderer whose quick tile has the given
// divisor: below zoom 2 both sides are multiples of the divisor (rounded down), at least 1.
QSize PreviewOutputSize(double zoom, int divisor, const VlRect& imageRect);

// Where a view shows the image and which output pixels it covers.
struct PreviewPlacement
{
    // Viewport position of the output rectangle's top-left corner.
    QPoint offset;
    // Visible output pixels (x, y, width, height).
    QRectF output;
};

// Centres an axis that fits into the viewport and shows the whole output along it; otherwise the visible
// scene rectangle (image pixels) scaled by zoom, from the viewport's edge.
PreviewPlacement PlacePreview(const QRectF& visible, const QSize& outputSize, const QSize& viewSize,
                              double zoom);

} // namespace halvo
