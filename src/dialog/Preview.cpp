/*
 * Draws the filter preview as a scene's background and turns zoom, image and parameter changes
 * into renders. Geometry changes only set geometryDirty; the next drawBackground goes through
 * Guarded into Paint, which calls StartRender to place the tiles and then draws the surround,
 * image, shadow, split half, progress bar and name. RunFilterStep1 and RunFilterStep2 wait for
 * that first placement before they start the renderer, whose new pixmaps come back as update
 * requests. A failure sets paintSuppressed, which holds painting back until the geometry or the
 * parameters change.
 */
#include "dialog/Preview.h"

#include "filter/GeneralFilter.h"
#include "image/IHostAdapter.h"
#include "image/SettingsKeys.h"
#include "image/VlColor.h"
#include "image/app/BaseGraphicsApplication.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsView>
#include <QMessageBox>
#include <QPainter>
#include <QRegion>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <new>

namespace
{

const QColor kSurround(191, 191, 191);
// The shadow's rings from the image edge outward, ending one step below the surround.
constexpr int kShadowRings[14] = {144, 151, 157, 163, 168, 173, 177, 180, 183, 185, 187, 188, 189, 190};
// How long the progress bar stays after the renderer went idle, and how often it repaints meanwhile.
constexpr qint64 kProgressLingerMs = 500;
constexpr qint64 kBusyRepaintMs = 200;
constexpr int kProgressTickMs = 100;

QColor SettingColour(const QSettings& settings, const char* key, const char* fallback)
{
    VlColor colour;
    colour.FromString(settings.value(QString::fromLatin1(key), QString::fromLatin1(fallback)).toString());
    unsigned char r = 0, g = 0, b = 0;
    colour.GetRGB(r, g, b);
    return QColor(r, g, b);
}

// An inclusive rectangle (x1, y1, x2, y2).
QRect Inclusive(int x1, int y1, int x2, int y2)
{
    // The two-point QRect includes both corners: Inclusive(0, 0, 13, 2) is 14 pixels wide and 3
    // high.
    return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

// Paints the half of the unprocessed image that the split mode names over the result drawn at origin, with a
// grey line between the two.
void DrawSplitHalf(QPainter& painter, const QPixmap& split, const QPoint& origin, int splitMode)
{
    const int x = origin.x();
    const int y = origin.y();
    const int w = split.width();
    const int h = split.height();
    QRect part;
    QPoint at(x, y);
    QLine divider;
    switch (splitMode)
    {
    case SPLIT_ORIGINAL_TOP:
        part = QRect(0, 0, w, h / 2);
        divider = QLine(x, y + h / 2, x + w, y + h / 2);
        break;
    case SPLIT_ORIGINAL_LEFT:
        part = QRect(0, 0, w / 2, h);
        divider = QLine(x + w / 2, y, x + w / 2, y + h);
        break;
    case SPLIT_ORIGINAL_BOTTOM:
        // h - h / 2 takes the odd row: with a height of 101 the top half is 50 rows and this one
        // 51, starting at row 50, so the halves meet without a gap.
        part = QRect(0, h / 2, w, h - h / 2);
        at = QPoint(x, y + h / 2);
        divider = QLine(x, y + h / 2, x + w, y + h / 2);
        break;
    // Right is the default, so a mode not named above also puts the original there; Paint has
    // already ruled out SPLIT_NONE.
    default:
        part = QRect(w / 2, 0, w - w / 2, h);
        at = QPoint(x + w / 2, y);
        divider = QLine(x + w / 2, y, x + w / 2, y + h);
        break;
    }
    painter.drawPixmap(at, split, part);
    painter.setPen(QPen(Qt::gray, 1));
    painter.drawLine(divider);
}

} // namespace

Preview::Preview(QObject* parent, IHostAdapter* adapter) : QGraphicsScene(parent), adapter(adapter)
{
    UpdateSceneRect();
    connect(&renderer, &TileRenderer::newPixmapAvailable, this, [this] { update(); });
    connect(&renderer, &TileRenderer::renderingError, this, &Preview::showError);
    connect(&renderer, &TileRenderer::FullResCompleted, this, &Preview::allDone);
    connect(&renderer, &TileRenderer::forcePipelineRerun, this, &Preview::forwardRerunRequest);
    clock.start();
    progressClock.restart();
    cornerBottomRight = QImage(QStringLiteral(":/corner.png"));
    cornerTopRight = cornerBottomRight.mirrored(false, true);
    cornerBottomLeft = cornerBottomRight.mirrored(true, false);
    cornerTopLeft = cornerBottomRight.mirrored(true, true);
    connect(&progressTimer, &QTimer::timeout, this, &Preview::updateProgress);
    nextProgressRepaint = clock.elapsed();
}

Preview::~Preview()
{
    progressTimer.stop();
    // Disconnecting before the wait keeps signals raised while the renderer finishes from reaching
    // a scene that is being destroyed.
    disconnect(&renderer, nullptr, this, nullptr);
    renderer.WaitUntilIdle();
}

void Preview::SetZoom(double requested)
{
    // Tested first because std::clamp passes NaN through.
    if (std::isnan(requested))
    {
        // An area of no extent either way: keep what is shown.
        requested = zoom > 0.0 ? zoom : 1.0;
    }
    zoom = std::clamp(requested, 0.01, 32.0);
    const QRectF scene = sceneRect();
    // The image keeps at least 3 pixels each way. For a 100 by 50 scene at 0.01 the width raises
    // zoom to 0.03, and the height, then 1.5 pixels, raises it to 0.06; each test can only raise
    // it.
    if (scene.width() > 0 && zoom * scene.width() < 3.0)
    {
        zoom = 3.0 / scene.width();
    }
    if (scene.height() > 0 && zoom * scene.height() < 3.0)
    {
        zoom = 3.0 / scene.height();
    }
    geometryDirty = true;
    emit CurrentZoomChanged(zoom);
}

void Preview::UpdateSceneRect()
{
    const VlRect image = adapter != nullptr ? adapter->GetImageRect() : VlRect();
    setSceneRect(0, 0, image.Width(), image.Height());
    geometryDirty = true;
    // Holds both filter steps back until a paint has placed tiles for the new image; clearing
    // paintSuppressed lets that paint happen even after an error.
    renderStarted = false;
    paintSuppressed = false;
    overlayFont = QFont(font().family(), 12);
    documentName = adapter != nullptr ? adapter->GetDocumentName() : QString();
    nameSize = documentName.isEmpty() ? QSize(0, 0)
                                      : QFontMetrics(overlayFont).size(Qt::TextSingleLine, documentName);
    update();
}

bool Preview::WaitForRenderer()
{
    renderer.WaitUntilIdle();
    return true;
}

void Preview::GeometryHasChanged()
{
    geometryDirty = true;
}

// Qt does not support exceptions passing through its event handling, so steps that may throw run
// inside here. drawBackground also relies on this: an escaping exception would skip its restore
// and leave painting true, and each later paint would return at once.
template <typename Step>
void Preview::Guarded(Step&& step, bool afterPaint)
{
    try
    {
        step();
    }
    catch (const PreviewErrorException& error)
    {
        Failed(error, afterPaint);
    }
    catch (const std::bad_alloc&)
    {
        Failed(PreviewErrorException(VlResult::OutOfMemory), afterPaint);
    }
    catch (...)
    {
        // Other failures end the step without a word: the next change renders again.
    }
}

void Preview::Failed(const PreviewErrorException& error, bool afterPaint)
{
    // A step that threw inside Paint never reached the line that clears geometryDirty. Left set,
    // it would lift the suppression on the next paint and repeat the failing render.
    paintSuppressed = true;
    geometryDirty = false;
    if (!afterPaint)
    {
        showError(error);
        return;
    }
    // A message box runs an event loop of its own, which must not run while a painter is active: the box
    // comes once the paint has returned, one for all the failed paints before it.
    if (errorPending)
    {
        return;
    }
    errorPending = true;
    QMetaObject::invokeMethod(
        this,
        [this, error]
        {
            // Cleared before the box opens, so a paint that fails meanwhile can queue another
            // report; showError drops it if the box is still open.
            errorPending = false;
            showError(error);
        },
        Qt::QueuedConnection);
}

void Preview::RunFilterStep1()
{
    if (!renderStarted)
    {
        // No paint has placed the tiles yet: paint, and try again shortly.
        update();
        QTimer::singleShot(1, this, &Preview::RunFilterStep1);
        return;
    }
    progress = 0.0;
    progressClock.restart();
    // The progress bar and its timer start only in Paint, so a repaint soon after the start makes
    // the bar appear.
    QTimer::singleShot(100, this, [this] { update(); });
    Guarded([this] { renderer.Step1(); });
}

void Preview::RunFilterStep2()
{
    if (!renderStarted)
    {
        update();
        // The retry begins at step 1, because while renderStarted is false neither step has
        // reached the renderer for the present image.
        QTimer::singleShot(1, this, &Preview::RunFilterStep1);
        return;
    }
    progressClock.restart();
    Guarded([this] { renderer.Step2(); });
    QTimer::singleShot(100, this, [this] { update(); });
}

void Preview::abortRendering()
{
    renderer.Abort();
}

void Preview::setSplitMode(int mode)
{
    splitMode = mode;
    update();
}

void Preview::showError(PreviewErrorException error)
{
    // The box runs a nested event loop in which more errors can arrive; those are dropped while it
    // is open.
    if (errorBoxOpen)
    {
        return;
    }
    errorBoxOpen = true;
    QMessageBox::critical(QApplication::focusWidget(), BaseGraphicsApplication::ProductName(), error.message,
                          QMessageBox::Ok);
    errorBoxOpen = false;
}

void Preview::setShowOriginal(bool show)
{
    showOriginal = show;
    update();
}

void Preview::allDone()
{
    // Paint overwrites progress only while the renderer is busy, so the bar stays full for the
    // time it lingers.
    progress = 1.0;
}

void Preview::forwardRerunRequest()
{
    emit forcePipelineRerun();
}

void Preview::updateProgress()
{
    // Ticks come every 100 ms but repaint only past the time Paint set: after a busy paint at 1000
    // the next is due after 1200.
    if (nextProgressRepaint < clock.elapsed())
    {
        update();
    }
}

void Preview::drawBackground(QPainter* painter, const QRectF& exposed)
{
    if (zoom == 0.0 || painting || painter == nullptr)
    {
        return;
    }
    if (paintSuppressed)
    {
        // lastParameters holds the values of the last attempted paint, so after a failure the same
        // values are not tried again. Without a live filter this is true each time and the
        // suppression is lifted at once.
        const bool parametersChanged =
            CurrentGeneralFilter == nullptr || CurrentGeneralFilter->currentParameters != lastParameters;
        if (!geometryDirty && !parametersChanged)
        {
            return;
        }
        paintSuppressed = false;
    }
    painting = true;
    if (CurrentGeneralFilter != nullptr)
    {
        lastParameters = CurrentGeneralFilter->currentParameters;
    }
    painter->save();
    Guarded([&] { Paint(*painter, exposed); }, true);
    painter->restore();
    painting = false;
}

void Preview::Paint(QPainter& painter, const QRectF& exposed)
{
    const QRectF scene = sceneRect();
    const QRectF visible = exposed.intersected(scene);
    QGraphicsView* view = views().isEmpty() ? nullptr : views().first();
    const QSize viewport = view != nullptr ? view->viewport()->size() : QSize(0, 0);
    if (geometryDirty)
    {
        pixmapOrigin =
            renderer.StartRender(exposed, scene, QRectF(0, 0, viewport.width(), viewport.height()), zoom);
        renderStarted = true;
    }

    // From here on coordinates are viewport pixels, not scene units; pixmapOrigin is used in them
    // too.
    painter.resetTransform();
    painter.setPen(Qt::NoPen);
    painter.setBrush(kSurround);
    painter.drawRect(QRect(QPoint(0, 0), QPoint(viewport.width() - 1, viewport.height() - 1)));

    const bool alpha = adapter != nullptr && adapter->GetImageFormat().hasAlpha;

    QPixmap* pixmap = showOriginal ? renderer.GetOriginalPixmap() : renderer.GetDisplayPixmap();
    int imageBottom = pixmapOrigin.y();
    if (pixmap != nullptr && !pixmap->isNull())
    {
        const int w = pixmap->width();
        const int h = pixmap->height();
        if (alpha)
        {
            painter.setPen(Qt::NoPen);
            painter.setBrush(MatteBrush(visible));
            painter.drawRect(QRect(pixmapOrigin, pixmap->size()));
        }
        painter.drawPixmap(pixmapOrigin, *pixmap);
        DrawDropShadow(painter, pixmapOrigin.x(), pixmapOrigin.y(), w, h);
        imageBottom = pixmapOrigin.y() + h;
    }

    if (splitMode != SPLIT_NONE)
    {
        QPixmap* split = renderer.GetSplitPixmap();
        if (split != nullptr && !split->isNull())
        {
            DrawSplitHalf(painter, *split, pixmapOrigin, splitMode);
        }
    }

    const qint64 now = clock.elapsed();
    // progressClock restarts at each busy paint, so once the renderer is idle it measures the time
    // since the last one, and the bar stays for up to 500 ms.
    if (renderer.IsBusy() || progressClock.elapsed() < kProgressLingerMs)
    {
        nextProgressRepaint = now;
        if (!progressTimer.isActive())
        {
            progressTimer.start(kProgressTickMs);
        }
        if (renderer.IsBusy())
        {
            progressClock.restart();
            progress = std::max(0.05, renderer.GetProgress());
            nextProgressRepaint = now + kBusyRepaintMs;
        }
        else
        {
            nextProgressRepaint = now + kProgressLingerMs;
        }
        DrawProgress(painter);
    }
    else if (progressTimer.isActive())
    {
        update();
        progressTimer.stop();
    }

    const int bottom = viewport.height();
    // Drawn only when the image leaves the strip free: with a viewport 600 high and a name 15 high
    // the strip starts at 584, so imageBottom may be at most 584.
    if (!documentName.isEmpty() && imageBottom <= bottom - 1 - nameSize.height())
    {
        painter.setFont(overlayFont);
        const QRect box(0, bottom - 1 - nameSize.height(), viewport.width(), nameSize.height());
        painter.setPen(Qt::white);
        painter.drawText(box.translated(0, 1), Qt::AlignHCenter | Qt::AlignTop, documentName);
        painter.setPen(Qt::black);
        painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop, documentName);
    }

    if (geometryDirty)
    {
        emit CurrentRectangleChanged(visible);
    }
    geometryDirty = false;
}

QBrush Preview::MatteBrush(const QRectF& visible) const
{
    QSettings settings;
    settings.beginGroup(QString::fromLatin1(FilterDialogGroupKey));
    switch (settings.value(QString::fromLatin1(PreviewMatteKey), 0).toInt())
    {
    case 0:
    {
        // At least 1, since a size of 0 would make an empty tile. With 8 the tile is 16 by 16: the
        // first colour fills it, the second covers the top right and bottom left squares.
        const int s = std::max(1, settings.value(QString::fromLatin1(PreviewCheckerboardSizeKey), 8).toInt());
        const QColor first = SettingColour(settings, PreviewCheckerboardColor1Key, "RGB: 204 204 204 ");
        const QColor second = SettingColour(settings, PreviewCheckerboardColor2Key, "RGB: 255 255 255  ");
        QImage tile(2 * s, 2 * s, QImage::Format_RGB32);
        tile.fill(first);
        QPainter tilePainter(&tile);
        tilePainter.fillRect(QRect(s, 0, s, s), second);
        tilePainter.fillRect(QRect(0, s, s, s), second);
        tilePainter.end();
        QBrush brush(tile);
        brush.setTransform(QTransform::fromTranslate(static_cast<int>(visible.left() * zoom),
                                                     static_cast<int>(visible.top() * zoom)));
        return brush;
    }
    case 1:
        return QBrush(Qt::black);
    case 2:
        return QBrush(Qt::gray);
    case 3:
        return QBrush(Qt::white);
    case 4:
        return QBrush(SettingColour(settings, CustomMatteColorKey, "RGB: 0 255 255 "));
    default:
        return QBrush(kSurround);
    }
}

void Preview::DrawDropShadow(QPainter& painter, int x, int y, int w, int h)
{
    const int m = std::min(w, h);
    if (m < 200)
    {
        // Small images get a fainter shadow: a shorter side of 114 gives 86 / 172 = 0.5, and 28 or
        // less gives none.
        painter.setOpacity(std::clamp((m - 28) / 172.0, 0.0, 1.0));
    }
    for (int i = 0; i < 14; ++i)
    {
        // Ring 0 touches the image on each side. The lines stop 15 pixels short of its corners,
        // which the corner pieces fill.
        painter.setPen(QPen(QColor(kShadowRings[i], kShadowRings[i], kShadowRings[i]), 1));
        painter.drawLine(x + 15, y - 1 - i, x + w - 15, y - 1 - i);
        painter.drawLine(x - 1 - i, y + 15, x - 1 - i, y + h - 15);
        painter.drawLine(x + w + i, y + 15, x + w + i, y + h - 15);
        painter.drawLine(x + 15, y + h + i, x + w - 15, y + h + i);
    }
    const auto corner = [&](const QRect& a, const QRect& b, const QImage& piece, int px, int py)
    {
        // The two strips form an L just outside the image corner, so the piece never paints over
        // the image itself.
        painter.setClipRegion(QRegion(a).united(QRegion(b)));
        painter.drawImage(px, py, piece);
    };
    corner(Inclusive(x + w, y + h - 14, x + w + 14, y + h + 15),
           Inclusive(x + w - 14, y + h, x + w + 15, y + h + 14), cornerBottomRight, x + w - 15, y + h - 15);
    corner(Inclusive(x - 15, y + h - 14, x - 1, y + h + 15), Inclusive(x - 15, y + h, x + 14, y + h + 14),
           cornerBottomLeft, x - 15, y + h - 15);
    corner(Inclusive(x - 15, y - 15, x - 1, y + 14), Inclusive(x - 15, y - 15, x + 14, y - 1), cornerTopLeft,
           x - 15, y - 15);
    corner(Inclusive(x + w - 14, y - 15, x + w + 15, y - 1), Inclusive(x + w, y - 14, x + w + 14, y + 15),
           cornerTopRight, x + w - 15, y - 15);
    // Paint goes on with the same painter, so the last corner's clip and the faded opacity must
    // not reach the split half, progress bar and name.
    painter.setClipping(false);
    painter.setOpacity(1.0);
}

// Sizes the bar from the view: for 1000 by 500 it is 200 by 10 at (400, 450), with r = 3. The grey
// fill is then 4 high, and 194 wide at progress 1 or 97 at 0.5.
void Preview::DrawProgress(QPainter& painter)
{
    QGraphicsView* view = views().isEmpty() ? nullptr : views().first();
    if (view == nullptr)
    {
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QSize size = view->size();
    const int left = static_cast<int>(0.4 * size.width());
    const int top = static_cast<int>(0.9 * size.height());
    const int width = static_cast<int>(0.2 * size.width());
    const int height = std::max(2, static_cast<int>(0.02 * size.height()));
    const int r = static_cast<int>(0.33 * height);
    painter.setPen(QPen(Qt::black));
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRect(left, top, width, height), r, r, Qt::AbsoluteSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::gray);
    painter.drawRect(QRect(left + r, top + r, static_cast<int>((width - 2 * r) * progress), height - 2 * r));
    painter.setRenderHint(QPainter::Antialiasing, false);
}
