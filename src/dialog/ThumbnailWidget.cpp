/*
 * Shows the whole image as a small navigator picture with a frame around the part visible in the
 * preview. The first paint builds the picture through NewImage and Build, which also record where
 * the image lies in the widget; setCurrentRectangle and Recentre use that to convert between
 * image, widget and fractions. A left click or drag emits viewRecentered. The shared
 * sourceFetchDepth keeps a paint that arrives during a host fetch from starting another.
 */
#include "dialog/ThumbnailWidget.h"

#include "dialog/EnsureImage.h"
#include "dialog/GreyAsRgb.h"
#include "dialog/SourceFetchDepth.h"
#include "image/IHostAdapter.h"
#include "image/ImageOperations.h"
#include "image/app/BaseGraphicsApplication.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace
{

constexpr ImageFormat kThumbFormat{0, 3, false, 1, 1, 3};
// What the thumbnail shows where it has no pixels of the image.
constexpr unsigned char kBlank = 192;

void Fill(Image<unsigned char>& image, unsigned char colour, unsigned char alpha)
{
    const VlRect r = image.Rect();
    for (int y = r.top; y < r.bottom; ++y)
    {
        unsigned char* p = image.PixelAddress(r.left, y);
        for (int x = r.left; x < r.right; ++x, p += image.pixelStep)
        {
            for (int c = 0; c < image.format.totalChannels; ++c)
            {
                p[c] = colour;
            }
            // Written last because the loop above runs over all the channels and may have put the
            // colour into the alpha.
            if (image.format.hasAlpha)
            {
                p[image.format.AlphaIndex()] = alpha;
            }
        }
    }
}

bool SameWithin(double a, double b)
{
    // The tolerance is relative: around 100 it is 1e-10. Two zeros are equal, but zero and any
    // other value are not.
    return std::abs(a - b) <= 1e-12 * std::max(std::abs(a), std::abs(b));
}

} // namespace

ThumbnailWidget::ThumbnailWidget(IHostAdapter* adapter) : adapter(adapter)
{
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setFixedSize(100, 100);
}

ThumbnailWidget::~ThumbnailWidget()
{
    // The QImage uses thumbImage's buffer without owning it, so it goes first.
    thumbQImage.reset();
}

void ThumbnailWidget::NewImage()
{
    // Set before the build, so one that throws is not repeated at every paint.
    built = true;
    try
    {
        Build();
        buildFailed = false;
    }
    catch (const std::bad_alloc&)
    {
        buildFailed = true;
        // Nothing is left to draw but the frame.
        thumbQImage.reset();
        thumbImage.reset();
        QMessageBox::critical(QApplication::focusWidget(), BaseGraphicsApplication::ProductName(),
                              tr("The filter ran out of available memory while rendering the preview image."),
                              QMessageBox::Ok);
    }
    catch (...)
    {
    }
    update();
}

void ThumbnailWidget::Build()
{
    if (adapter == nullptr)
    {
        return;
    }
    const QRect cr = contentsRect();
    // QRect::right() is left + width - 1, so contents 98 pixels wide give an area of 97.
    const VlRect area(0, 0, cr.right() - cr.left(), cr.bottom() - cr.top());
    sourceRect = adapter->GetImageRect();
    const int sw = sourceRect.Width();
    const int sh = sourceRect.Height();
    const ImageFormat format = adapter->GetImageFormat();

    thumbQImage.reset();
    thumbImage = NewPreviewImage(kThumbFormat, area);
    Fill(*thumbImage, kBlank, 255);

    VlRect reduced;
    int size[2];
    if (sw <= area.Width() && sh <= area.Height())
    {
        // An image that fits is fetched at its own size, not enlarged.
        reduced = sourceRect;
        size[0] = sw;
        size[1] = sh;
    }
    else
    {
        // The larger ratio decides, so both sides fit. For 3880 by 1000 in 97 by 97, s is 40 and
        // the result 97 by 25. Very narrow images are held at 2 pixels: a height of 40 would
        // otherwise come to 1.
        const double s = std::max(double(sw) / area.Width(), double(sh) / area.Height());
        const int tw = std::max(2, std::min(area.Width(), static_cast<int>(sw / s)));
        const int th = std::max(2, std::min(area.Height(), static_cast<int>(sh / s)));
        reduced = VlRect(0, 0, tw, th);
        size[0] = tw;
        size[1] = th;
    }
    std::shared_ptr<Image<unsigned char>> fetched = NewPreviewImage(format, reduced);
    // Opaque grey until the host fills it: a failed fetch, whose result is not examined, shows grey.
    Fill(*fetched, kBlank, 255);
    {
        const SourceFetchScope fetching;
        VlResult result;
        adapter->GetPreviewSource(result, *fetched, size, 2);
    }

    VlRect placed = fetched->Rect();
    placed.Offset((area.Width() - placed.Width()) / 2, (area.Height() - placed.Height()) / 2);
    // Moves the image by relabelling its rectangle, without touching pixels; the copies below go
    // by these coordinates. A picture of 97 by 25 gets the offset (97 - 25) / 2 = 36 from the top.
    fetched->buffer.rect = placed;
    // A QRect made from two points returns the second as right() and bottom(). From 0 to 97, right
    // - left + 1 is therefore 98, the width paintEvent stretches the picture to.
    imageArea = QRect(QPoint(placed.left, placed.top), QPoint(placed.right, placed.bottom));
    // Until setCurrentRectangle is called, the frame surrounds the whole image.
    box = QRectF(placed.left, placed.top, placed.right - placed.left + 1, placed.bottom - placed.top + 1);

    std::shared_ptr<Image<unsigned char>> shown = fetched;
    if (format.hasAlpha)
    {
        ImageFormat opaque = format;
        opaque.hasAlpha = false;
        opaque.totalChannels = opaque.colorChannels;
        const auto matte = NewPreviewImage(opaque, area);
        // A white ground, so transparent parts of the image show white rather than the grey of the
        // empty area.
        Fill(*matte, 255, 255);
        shown = NewPreviewImage(opaque, placed);
        CompositeOver(placed, *fetched, *matte, *shown);
    }

    // Colour models other than 0 and 4 are not copied and leave the thumbnail blank grey.
    if (shown->format.colorModel == 0)
    {
        thumbImage->CopyFrom(*shown, shown->Rect());
    }
    else if (shown->format.colorModel == 4)
    {
        thumbImage->CopyFrom(*GreyAsRgb(*shown), shown->Rect());
    }

    // This QImage constructor wraps the buffer instead of copying it, so thumbImage must outlive
    // it. Passing rowBytes allows for rows that are longer than their pixels.
    thumbQImage = std::make_shared<QImage>(thumbImage->buffer.data, area.Width(), area.Height(),
                                           thumbImage->buffer.rowBytes, QImage::Format_RGB888);
}

void ThumbnailWidget::paintEvent(QPaintEvent* event)
{
    if (sourceFetchDepth != 0)
    {
        // A host fetch is under way: this paint must not start another.
        update();
        return;
    }
    // Counts the paint itself as a fetch: if building serves events, by the host or the message
    // box, a nested paint takes the early return above.
    const SourceFetchScope painting;
    if (!built)
    {
        if (!buildFailed)
        {
            NewImage();
            // This paint just builds; the picture is drawn by the next one, requested here.
            update();
        }
        return;
    }
    const QRect cr = contentsRect();
    if (!thumbQImage)
    {
        // After a failed build only the frame is drawn.
        QFrame::paintEvent(event);
        return;
    }
    {
        QPainter painter(this);
        painter.drawImage(QRectF(cr), *thumbQImage);
        painter.setPen(QPen(QColor(255, 74, 74), 2));
        // Stays one pixel inside the contents to leave room for the pen's width of 2. Clamping the
        // box to it keeps the frame in sight when the preview shows more than the image.
        const QRectF bound = QRectF(cr.adjusted(1, 1, -1, -1))
                                 .intersected(QRectF(cr.left() + 1, cr.top() + 1, thumbQImage->width() - 2,
                                                     thumbQImage->height() - 2));
        const double left = std::clamp(box.left(), bound.left(), bound.right());
        const double right = std::clamp(box.right(), bound.left(), bound.right());
        const double top = std::clamp(box.top(), bound.top(), bound.bottom());
        const double bottom = std::clamp(box.bottom(), bound.top(), bound.bottom());
        const QRectF clamped(QPointF(left, top), QPointF(right, bottom));
        if (!cr.contains(clamped.toAlignedRect()))
        {
            return;
        }
        painter.drawLine(QLineF(left, top, right, top));
        painter.drawLine(QLineF(right, top, right, bottom));
        painter.drawLine(QLineF(right, bottom, left, bottom));
        painter.drawLine(QLineF(left, bottom, left, top));
    }
    QFrame::paintEvent(event);
}

void ThumbnailWidget::setCurrentRectangle(QRectF visible)
{
    if (sourceRect.IsEmpty())
    {
        // Not built yet: there is nothing to scale the rectangle by.
        return;
    }
    const QRect cr = contentsRect();
    // Widget pixels per image pixel. With 3880 image pixels over 98, a visible x of 1940 becomes
    // 49, to which the offsets of the picture and the widget's frame are added.
    const double kx = double(imageArea.right() - imageArea.left() + 1) / sourceRect.Width();
    const double ky = double(imageArea.bottom() - imageArea.top() + 1) / sourceRect.Height();
    double x = visible.x() * kx + imageArea.left() + cr.left();
    double y = visible.y() * ky + imageArea.top() + cr.top();
    double w = visible.width() * kx;
    double h = visible.height() * ky;
    if (w <= 0.0 || h <= 0.0)
    {
        // A rectangle with no extent one way shrinks to a point.
        w = h = 0.0;
    }
    // An unchanged box asks for no repaint.
    if (SameWithin(x, box.x()) && SameWithin(y, box.y()) && SameWithin(w, box.width()) &&
        SameWithin(h, box.height()))
    {
        return;
    }
    box = QRectF(x, y, w, h);
    update();
}

void ThumbnailWidget::Recentre(const QPointF& position)
{
    const double x1 = imageArea.left();
    const double x2 = imageArea.right();
    const double y1 = imageArea.top();
    const double y2 = imageArea.bottom();
    // Gives the position as a fraction of the picture, 0.5 at its middle. For 0 to 97 the middle
    // is floor(48.5) = 48, so x = 48 gives 0.5 and x = 97 gives 49 / 98 + 0.5 = 1. The clamp below
    // holds drags that leave the picture at its edge.
    const double rx = (position.x() - std::floor((x1 + x2) / 2)) / (x2 - x1 + 1) + 0.5;
    const double ry = (position.y() - std::floor((y1 + y2) / 2)) / (y2 - y1 + 1) + 0.5;
    emit viewRecentered(std::clamp(rx, 0.0, 1.0), std::clamp(ry, 0.0, 1.0));
}

void ThumbnailWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
    {
        event->accept();
        Recentre(event->position());
    }
}

void ThumbnailWidget::mouseMoveEvent(QMouseEvent* event)
{
    // A move event has no button of its own, so the held ones are tested; dragging thus recentres
    // continuously.
    if (event->buttons() & Qt::LeftButton)
    {
        event->accept();
        Recentre(event->position());
    }
}
