/*
 * Stateless arithmetic that carries sizes and rectangles between the image, output and render
 * grids. Zoom and divisor together decide whether a tile works at image resolution or on a divided
 * output size, so related calls need the same pair to agree. PreviewRenderSelection divides by the
 * image's sides, which must not be zero.
 */
#include "dialog/PreviewGeometry.h"

#include <algorithm>
#include <cmath>

namespace halvo
{

int RoundHalfUp(double v)
{
    // A bare cast would truncate toward zero: -1.2 gives floor(-0.7) = -1 here, where the cast
    // alone would give 0.
    return static_cast<int>(std::floor(v + 0.5));
}

VlRect PreviewRenderImageRect(int divisor, const VlRect& imageRect, int outputWidth, int outputHeight,
                              double zoom)
{
    // At zoom 1.5 a 100-pixel-wide image renders 100 wide with divisor 1, but 150 / 3 = 50 wide
    // with divisor 3.
    if (zoom > 1.0 && (zoom >= 2.0 || divisor == 1))
    {
        return VlRect(0, 0, imageRect.Width(), imageRect.Height());
    }
    const int s = std::max(divisor, 1);
    return VlRect(0, 0, std::max(1, outputWidth / s), std::max(1, outputHeight / s));
}

VlRect PreviewOutputImageRect(int outputWidth, int outputHeight)
{
    return VlRect(0, 0, outputWidth <= 0 ? 1 : outputWidth, outputHeight <= 0 ? 1 : outputHeight);
}

int PreviewFetchDivisor(int divisor, double zoom)
{
    return zoom >= 2.0 ? 1 : divisor;
}

bool PreviewFetchesImagePixels(int fetchDivisor, const VlRect& outputImageRect, const VlRect& imageRect)
{
    return outputImageRect.Width() >= fetchDivisor * imageRect.Width() ||
           outputImageRect.Height() >= fetchDivisor * imageRect.Height();
}

VlRect PreviewVisibleRenderRect(const QRectF& visible, int fetchDivisor, const VlRect& renderImageRect)
{
    const double s = std::max(fetchDivisor, 1);
    // With s = 3, x = 10 and width 20 the edges are 3 and 10 + 1 = 11.
    const VlRect r(RoundHalfUp(visible.x() / s), RoundHalfUp(visible.y() / s),
                   RoundHalfUp((visible.x() + visible.width()) / s) + 1,
                   RoundHalfUp((visible.y() + visible.height()) / s) + 1);
    return r.Intersection(renderImageRect);
}

VlRect PreviewRenderSelection(const VlRect& selection, const VlRect& imageRect, const VlRect& outputImageRect,
                              int divisor)
{
    const double rX = double(outputImageRect.Width()) / double(imageRect.Width());
    const double rY = double(outputImageRect.Height()) / double(imageRect.Height());
    const int t = rX >= 2.0 || rY >= 2.0 ? 1 : 3;
    const auto edge = [&](int e, double ratio)
    {
        // Both tiles start from the same coarse edge, so their selections line up. Edge 40 at
        // ratio 0.5 gives 20 / 3 = 6 for the quick tile and 6 * 3 - 1 = 17 for the full one.
        const int v = RoundHalfUp(e * ratio) / t;
        if (divisor != 1)
        {
            return v;
        }
        if (rX > 1.0 && rY > 1.0)
        {
            return RoundHalfUp(v * t / ratio) - 1;
        }
        return v * t - 1;
    };
    return VlRect(edge(selection.left, rX), edge(selection.top, rY), edge(selection.right, rX),
                  edge(selection.bottom, rY));
}

VlRect PreviewMaskFallbackRect(const VlRect& selection, double scaleX, double scaleY,
                               const VlRect& renderImageRect)
{
    // The scales are cut to integer divisors, so they must be at least 1; PreviewTile::Start
    // clamps them.
    const int left = selection.left / static_cast<int>(scaleX);
    const int top = selection.top / static_cast<int>(scaleY);
    const VlRect pixel = VlRect(left, top, left + 1, top + 1).Intersection(renderImageRect);
    return pixel.IsEmpty() ? renderImageRect : pixel;
}

} // namespace halvo

namespace halvo
{

QSize PreviewOutputSize(double zoom, int divisor, const VlRect& imageRect)
{
    // A width of 100 at zoom 0.5 with divisor 3 gives 3 * (50 / 3) = 48.
    const int s = zoom >= 2.0 ? 1 : std::max(divisor, 1);
    const int width = s * (RoundHalfUp(imageRect.Width() * zoom) / s);
    const int height = s * (RoundHalfUp(imageRect.Height() * zoom) / s);
    return QSize(std::max(width, 1), std::max(height, 1));
}

PreviewPlacement PlacePreview(const QRectF& visible, const QSize& outputSize, const QSize& viewSize,
                              double zoom)
{
    PreviewPlacement placement;
    double x = 0.0;
    double width = outputSize.width();
    if (outputSize.width() <= viewSize.width())
    {
        placement.offset.setX((viewSize.width() - outputSize.width()) / 2);
    }
    else
    {
        // An axis larger than the viewport keeps offset 0; at zoom 2 a visible x of 50 becomes
        // output pixel 100.
        x = RoundHalfUp(zoom * visible.x());
        width = static_cast<int>(zoom * visible.width());
    }
    double y = 0.0;
    double height = outputSize.height();
    if (outputSize.height() <= viewSize.height())
    {
        placement.offset.setY((viewSize.height() - outputSize.height()) / 2);
    }
    else
    {
        y = RoundHalfUp(zoom * visible.y());
        height = static_cast<int>(zoom * visible.height());
    }
    placement.output = QRectF(x, y, width, height);
    return placement;
}

} // namespace halvo
