/*
 * Turns the user's navigation gestures into a zoom and a centre for the preview scene. A gesture
 * first notes the scene points it needs, since mapToScene depends on the current transform, then
 * calls ApplyZoom, recentres, and emits geometryChanged at the end. Scrolls caused on the way are
 * muted by quietScrolls, so scrollContentsBy reports just those the user makes. Mouse and key
 * handlers go by activeTool, which a held key may set apart from selectedTool until it is
 * released.
 */
#include "dialog/PreviewView.h"

#include "dialog/Preview.h"
#include "filter/GeneralFilter.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace
{

// A run of wheel events closer together than this keeps the anchor of its first event.
constexpr qint64 kWheelRunMs = 200;
// Wheel steps scale the zoom by 0.9 or its inverse.
constexpr double kWheelOut = 0.9;
constexpr double kWheelIn = 1.1111111111111112;
// A zoom-tool click may wander this far before it counts as a band.
constexpr int kBandDeadZone = 5;
constexpr int kBandTickMs = 100;

// False while there is no entry object or it has no filter; the view then keeps the scene's zoom.
bool InitialZoomIsFit()
{
    return CurrentGeneralFilter != nullptr && CurrentGeneralFilter->filter &&
           CurrentGeneralFilter->filter->GetInitialZoomMode() == 3;
}

QCursor ResourceCursor(const char* path, int hotX, int hotY)
{
    return QCursor(QPixmap(QString::fromLatin1(path)), hotX, hotY);
}

} // namespace

PreviewView::PreviewView(IHostAdapter* adapter, QGraphicsScene* scene, QWidget* parent)
    : QGraphicsView(scene, parent), adapter(adapter)
{
    // The clock must run before the first band is painted, because paintEvent compares its time
    // with nextDashStep.
    dashClock.start();
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    // The scene paints the whole viewport in its background pass.
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    ResetForNewImage();
    setFocusPolicy(Qt::NoFocus);
    if (scene != nullptr)
    {
        // Each tick repaints the scene, and paintEvent then moves the dashes and reads the cursor
        // again, so the band stays live while the mouse rests. With the scene as context, the
        // connection ends when the scene is destroyed.
        connect(&bandTimer, &QTimer::timeout, scene, [scene] { scene->update(); });
    }
}

Preview* PreviewView::Scene() const
{
    // Null when there is no scene or it is not a Preview, so callers test the result before using
    // it.
    return qobject_cast<Preview*>(scene());
}

double PreviewView::Zoom() const
{
    const Preview* preview = Scene();
    return preview != nullptr ? preview->zoom : 1.0;
}

void PreviewView::ResetForNewImage()
{
    if (Preview* preview = Scene())
    {
        preview->UpdateSceneRect();
    }
    if (InitialZoomIsFit())
    {
        // Deferred to the event loop because ZoomFit goes by the widget's size, which is not yet
        // laid out when the constructor calls this. The call is dropped if the view is destroyed
        // first.
        QTimer::singleShot(1, this, &PreviewView::ZoomFit);
    }
}

void PreviewView::ApplyZoom(double zoom)
{
    Preview* preview = Scene();
    if (preview == nullptr)
    {
        return;
    }
    // The scene point at the viewport's centre stays there. The default transformation anchor means to keep
    // it but goes by the centre it saw at the last scroll, which can be pixels away after a zoom without
    // scroll.
    const QPointF centre = mapToScene(viewport()->rect().center());
    preview->SetZoom(zoom);
    // Both setTransform and centerOn may scroll. A counter rather than a flag lets callers nest
    // their own quiet sections around such calls.
    ++quietScrolls;
    // Reads the zoom back from the scene, which may have limited the value asked for; using the
    // argument would let transform and scene disagree.
    setTransform(QTransform::fromScale(preview->zoom, preview->zoom));
    centerOn(centre);
    --quietScrolls;
}

void PreviewView::EmitChanged()
{
    emit geometryChanged(RedrawViewChanged);
}

double PreviewView::StepUp(double zoom) const
{
    // Largest first: the last step above the zoom is the smallest one greater than it.
    double next = 32.0;
    // The comparison is strict, so a zoom that is itself a step moves on: 0.5 gives 0.6667, and so
    // does 0.6. At 32 no step is greater and the result stays 32.
    for (const double step : ZoomSteps)
    {
        if (step > zoom)
        {
            next = step;
        }
    }
    return next;
}

double PreviewView::StepDown(double zoom) const
{
    // The first step below the zoom is the nearest one, as the list descends: 0.6 gives 0.5, and
    // 0.01 stays 0.01.
    for (const double step : ZoomSteps)
    {
        if (step < zoom)
        {
            return step;
        }
    }
    return 0.01;
}

void PreviewView::ZoomIn()
{
    ApplyZoom(StepUp(Zoom()));
    EmitChanged();
}

void PreviewView::ZoomOut()
{
    ApplyZoom(StepDown(Zoom()));
    EmitChanged();
}

void PreviewView::ZoomFit()
{
    Preview* preview = Scene();
    if (preview == nullptr)
    {
        return;
    }
    const QRectF image = sceneRect();
    // The tighter side decides, and 1.0 keeps small images from being enlarged. A view 420 by 545
    // with a name height of 20 leaves 400 by 500; an image of 1000 by 1000 then gets min(1, 0.4,
    // 0.5) = 0.4.
    const double fit = std::min(
        {1.0, (width() - 20) / image.width(), (height() - preview->NameHeight() - 25) / image.height()});
    ApplyZoom(fit);
    preview->update();
    EmitChanged();
}

void PreviewView::ZoomOneToOne()
{
    setZoomLevel(1.0);
}

void PreviewView::setZoomLevel(double zoom)
{
    ApplyZoom(zoom);
    if (Preview* preview = Scene())
    {
        preview->update();
    }
    EmitChanged();
}

double PreviewView::AreaZoom(const QPoint& a, const QPoint& b, QPointF& centre) const
{
    // The band is measured in scene units, so the result is an absolute zoom, not a factor on the
    // current one. In a view 400 by 300, a band of 100 by 50 scene units gives 4 and 6; the
    // smaller, 4, keeps the whole band visible.
    const QPointF s = mapToScene(a);
    const QPointF t = mapToScene(b);
    centre = (s + t) / 2.0;
    // A band of no extent one way leaves the other way to decide (an infinite factor); reversed points give
    // a negative one, which the scene's limits turn into the smallest zoom.
    const double zx = double(width()) / (t.x() - s.x());
    const double zy = double(height()) / (t.y() - s.y());
    return std::min(zx, zy);
}

void PreviewView::ZoomInArea(QPoint topLeft, QPoint bottomRight)
{
    QPointF centre;
    const double zoom = AreaZoom(topLeft, bottomRight, centre);
    ApplyZoom(zoom);
    // ApplyZoom has kept the old centre, so the view still has to move to the band's centre, which
    // AreaZoom worked out before the transform changed.
    ++quietScrolls;
    centerOn(centre);
    --quietScrolls;
    EmitChanged();
}

void PreviewView::recenterView(double rx, double ry)
{
    const QRectF image = sceneRect();
    ++quietScrolls;
    // The arguments are fractions of the scene's size: 0.5 with a width of 800 centres on x = 400.
    centerOn(rx * image.width(), ry * image.height());
    --quietScrolls;
    if (Preview* preview = Scene())
    {
        // Set here as well because centerOn may have nothing to scroll, and scrollContentsBy would
        // then not mark the geometry.
        preview->geometryDirty = true;
    }
    EmitChanged();
}

void PreviewView::useHandDrag()
{
    selectedTool = activeTool = 1;
    UpdateCursor();
}

void PreviewView::useZoomTool()
{
    selectedTool = activeTool = 2;
    UpdateCursor();
}

void PreviewView::useInPreviewTool()
{
    selectedTool = activeTool = 4;
    UpdateCursor();
}

void PreviewView::spacePressed()
{
    // Leaves selectedTool alone, which is what lets spaceReleased restore the tool.
    activeTool = 1;
    UpdateCursor();
}

void PreviewView::spaceReleased()
{
    activeTool = selectedTool;
    UpdateCursor();
}

void PreviewView::UpdateCursor()
{
    // The cursor is set after the drag mode because setDragMode changes the viewport's cursor
    // itself when hand drag begins or ends. Tool 0 leaves both as they are.
    switch (activeTool)
    {
    case 1:
        setDragMode(QGraphicsView::ScrollHandDrag);
        viewport()->setCursor(Qt::OpenHandCursor);
        break;
    case 2:
        setDragMode(QGraphicsView::NoDrag);
        viewport()->setCursor(ResourceCursor(":/cursors/magnifying_glass_zoom_in_16_cursor.png", 6, 5));
        break;
    case 3:
        setDragMode(QGraphicsView::NoDrag);
        viewport()->setCursor(ResourceCursor(":/cursors/magnifying_glass_zoom_out_16_cursor.png", 6, 5));
        break;
    case 4:
        setDragMode(QGraphicsView::NoDrag);
        viewport()->setCursor(ResourceCursor(":/cursors/arrow_16_cursor.png", 8, 8));
        break;
    default:
        break;
    }
}

void PreviewView::wheelEvent(QWheelEvent* event)
{
    const QPoint cursor = event->position().toPoint();
    if (!wheelClock.isValid() || wheelClock.elapsed() > kWheelRunMs)
    {
        // Later events of the run reuse this point, so rounding in the scroll positions does not
        // add up to a drift under a resting cursor.
        wheelAnchor = mapToScene(cursor);
    }
    wheelClock.restart();
    // The viewport's own centre: with scroll bars showing, the widget's centre lies beside it, and the point
    // under the cursor would drift by half a scroll bar on every turn.
    const QPointF centre = mapToScene(QPoint((viewport()->width() - 1) / 2, (viewport()->height() - 1) / 2));
    const double factor = event->angleDelta().y() < 0 ? kWheelOut : kWheelIn;
    ApplyZoom(Zoom() * factor);
    event->ignore();
    const QPointF now = mapToScene(cursor);
    ++quietScrolls;
    // Shifts the centre by what the zoom moved under the cursor. With centre 100 and the cursor 40
    // pixels to its right at zoom 1, the anchor is 140; after one step in, the cursor is over 136,
    // so the new centre is 104 and the cursor is over 140 again.
    centerOn(centre - (now - wheelAnchor));
    --quietScrolls;
    EmitChanged();
}

void PreviewView::scrollContentsBy(int dx, int dy)
{
    if (Preview* preview = Scene())
    {
        preview->geometryDirty = true;
    }
    QGraphicsView::scrollContentsBy(dx, dy);
    // Scroll bars and hand drag arrive here with the count at 0 and are reported; the view's own
    // scrolls still mark the geometry dirty above but leave the signal to their caller.
    if (quietScrolls == 0)
    {
        EmitChanged();
    }
}

void PreviewView::resizeEvent(QResizeEvent* event)
{
    EmitChanged();
    if (Preview* preview = Scene())
    {
        preview->geometryDirty = true;
    }
    // The base class may scroll while it adapts to the new size; that belongs to the change
    // already reported above.
    ++quietScrolls;
    QGraphicsView::resizeEvent(event);
    --quietScrolls;
}

void PreviewView::GetBandRect(QPoint& topLeft, QPoint& bottomRight) const
{
    // The corners are ordered first, then clamped. A band dragged from (50, 80) to (10, 20) over
    // an image shown from x = 30 to 200 and y = 0 to 100 gives (30, 20) and (50, 80).
    const QRect shown = mapFromScene(sceneRect()).boundingRect();
    const auto clamp = [&](const QPoint& p)
    {
        return QPoint(std::clamp(p.x(), shown.left(), shown.right()),
                      std::clamp(p.y(), shown.top(), shown.bottom()));
    };
    topLeft = clamp(QPoint(std::min(bandStart.x(), bandEnd.x()), std::min(bandStart.y(), bandEnd.y())));
    bottomRight = clamp(QPoint(std::max(bandStart.x(), bandEnd.x()), std::max(bandStart.y(), bandEnd.y())));
}

void PreviewView::paintEvent(QPaintEvent* event)
{
    // The scene goes first, or it would cover the band.
    QGraphicsView::paintEvent(event);
    if (!bandActive)
    {
        return;
    }
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(Qt::black);
    pen.setCosmetic(true);
    pen.setWidth(0);
    pen.setDashPattern({4.0, 4.0});
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::BevelJoin);
    const qint64 now = dashClock.elapsed();
    // The dashes move by elapsed time, not by paint count, so extra repaints during a drag do not
    // speed them up. The initial nextDashStep of -100 makes the first band paint step at once.
    if (now >= nextDashStep)
    {
        dashPhase = (dashPhase + 1) % 8;
        nextDashStep = now + kBandTickMs;
    }
    // Taken from the cursor itself, as mouseMoveEvent just asks for a repaint and stores no
    // position.
    bandEnd = viewport()->mapFromGlobal(QCursor::pos());
    QPoint a;
    QPoint b;
    GetBandRect(a, b);
    const QLine edges[4] = {QLine(a.x(), a.y(), b.x(), a.y()), QLine(b.x(), a.y(), b.x(), b.y()),
                            QLine(b.x(), b.y(), a.x(), b.y()), QLine(a.x(), b.y(), a.x(), a.y())};
    // The pattern repeats every 8 units, so the white pass, offset by 4 more than the black one,
    // falls into its gaps. The phase runs from 0 to 7, which keeps this offset between 7 and 0.
    pen.setDashOffset(7 - dashPhase);
    painter.setPen(pen);
    painter.drawLines(edges, 4);
    pen.setColor(Qt::white);
    pen.setDashOffset(11 - dashPhase);
    painter.setPen(pen);
    painter.drawLines(edges, 4);
}

bool PreviewView::SpaceHeld() const
{
    // A property that was never set reads as false.
    return qApp != nullptr && qApp->property("isSpacePressed").toBool();
}

void PreviewView::ShowOriginal(bool show)
{
    if (Preview* preview = Scene())
    {
        preview->setShowOriginal(show);
        preview->update();
    }
}

void PreviewView::mousePressEvent(QMouseEvent* event)
{
    const bool left = event->button() == Qt::LeftButton;
    // Tests the selected tool, so a temporary tool does not take the press away from the scene's
    // items.
    if (left && selectedTool == 4)
    {
        // The region editor's items have the first say.
        event->setAccepted(false);
        QGraphicsView::mousePressEvent(event);
        // Still unaccepted means that no item took the press, so it shows the unprocessed image
        // instead. The flag has to be cleared beforehand because mouse events start out accepted.
        if (!event->isAccepted())
        {
            ShowOriginal(true);
        }
        return;
    }
    if (left)
    {
        ShowOriginal(true);
    }
    // The hand pans through the base class. Tool 3 also passes here and does its work on release.
    if (activeTool != 2)
    {
        QGraphicsView::mousePressEvent(event);
        return;
    }
    event->accept();
    if (left)
    {
        bandActive = true;
        bandStart = event->position().toPoint();
        bandEnd = bandStart;
        bandTimer.start(kBandTickMs);
    }
}

void PreviewView::mouseMoveEvent(QMouseEvent* event)
{
    if (activeTool == 2)
    {
        event->accept();
        const QPoint p = event->position().toPoint();
        if (bandActive && (std::abs(p.x() - bandStart.x()) > kBandDeadZone ||
                           std::abs(p.y() - bandStart.y()) > kBandDeadZone))
        {
            if (Preview* preview = Scene())
            {
                preview->update();
            }
        }
    }
    QGraphicsView::mouseMoveEvent(event);
}

void PreviewView::mouseReleaseEvent(QMouseEvent* event)
{
    // The released button is no longer in buttons(), so a left button found here is still held and
    // another one was let go; the band and the unprocessed image stay.
    if (event->buttons() & Qt::LeftButton)
    {
        QGraphicsView::mouseReleaseEvent(event);
        return;
    }
    if (!SpaceHeld())
    {
        ShowOriginal(false);
    }
    else if (Preview* preview = Scene())
    {
        preview->update();
    }
    const QPoint p = event->position().toPoint();
    if (activeTool == 2 && bandActive)
    {
        event->accept();
        bandActive = false;
        bandTimer.stop();
        bandEnd = p;
        QPoint a;
        QPoint b;
        GetBandRect(a, b);
        QPointF centre;
        // One side over 5 pixels is enough: 40 by 2 is a band, 5 by 5 is a click. The test uses
        // the clamped corners, so parts of the drag outside the image do not count.
        if (b.x() - a.x() > kBandDeadZone || b.y() - a.y() > kBandDeadZone)
        {
            ApplyZoom(AreaZoom(a, b, centre));
        }
        else
        {
            // A click zooms in one step around its point, which must be mapped before ApplyZoom
            // changes the transform.
            centre = mapToScene(a);
            ApplyZoom(StepUp(Zoom()));
        }
        ++quietScrolls;
        centerOn(centre);
        --quietScrolls;
        EmitChanged();
        if (Preview* preview = Scene())
        {
            preview->update();
        }
        return;
    }
    if (activeTool == 3)
    {
        event->accept();
        // Mapped at the old zoom, so that the clicked point becomes the centre at the smaller one.
        const QPointF centre = mapToScene(p);
        ApplyZoom(StepDown(Zoom()));
        ++quietScrolls;
        centerOn(centre);
        --quietScrolls;
        EmitChanged();
        return;
    }
    QGraphicsView::mouseReleaseEvent(event);
}

void PreviewView::keyPressEvent(QKeyEvent* event)
{
    if (!event->isAutoRepeat())
    {
        // Ctrl lends the zoom tool to the hand alone, while Alt works over any tool. Neither
        // touches selectedTool, and auto-repeat is skipped because the key's state has not
        // changed.
        if (event->key() == Qt::Key_Control && selectedTool == 1)
        {
            activeTool = 2;
        }
        else if (event->key() == Qt::Key_Alt)
        {
            activeTool = 3;
        }
    }
    UpdateCursor();
}

void PreviewView::keyReleaseEvent(QKeyEvent* event)
{
    if (!event->isAutoRepeat())
    {
        if (event->key() == Qt::Key_Control && selectedTool == 1)
        {
            setDragMode(QGraphicsView::ScrollHandDrag);
            activeTool = selectedTool = 1;
        }
        else if (event->key() == Qt::Key_Alt)
        {
            // Alt may have been pressed over tool 1, 2 or 4, so the way back is chosen by the
            // selected tool.
            if (selectedTool == 1)
            {
                setDragMode(QGraphicsView::ScrollHandDrag);
                activeTool = 1;
            }
            else if (selectedTool == 4)
            {
                setDragMode(QGraphicsView::NoDrag);
                activeTool = 4;
            }
            else if (selectedTool == 2)
            {
                activeTool = 2;
            }
        }
    }
    UpdateCursor();
}

void PreviewView::contextMenuEvent(QContextMenuEvent* event)
{
    if (contextMenu != nullptr)
    {
        // popup returns at once, unlike exec, so the handler does not block while the menu is
        // open.
        contextMenu->popup(event->globalPos());
    }
}
