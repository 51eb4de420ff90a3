#pragma once

#include "dialog/PreviewErrorException.h"
#include "dialog/RedrawClock.h"
#include "dialog/TileRenderer.h"
#include "image/ParameterMap.h"

#include <QElapsedTimer>
#include <QFont>
#include <QGraphicsScene>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QTimer>

class IHostAdapter;
class QPainter;

// Split-view modes: the unprocessed image is painted over the half the mode names.
enum SPLITMODE : int
{
    SPLIT_NONE = 0,
    SPLIT_ORIGINAL_TOP = 1,
    SPLIT_ORIGINAL_LEFT = 2,
    SPLIT_ORIGINAL_BOTTOM = 3,
    SPLIT_ORIGINAL_RIGHT = 4,
};

// The scene behind the filter dialog's preview. Its scene rectangle is the image in image pixels; the view
// scales it by zoom, and the scene paints everything itself in its background pass, in viewport pixels: the
// surround, the matte or checkerboard behind transparent images, the rendered pixmap, its drop shadow, the
// split-view half of the unprocessed image, the progress bar and the document name. It owns the tile
// renderer, turns the dialog's redraw steps into render steps, and reports preview failures in a message box,
// one at a time (a failure found while painting once the paint has returned); after a failure it paints
// nothing until the parameters or the geometry change, so that a failing render is not restarted by every
// repaint. GUI thread only.
class Preview : public QGraphicsScene
{
    Q_OBJECT
    // Read by the items on the scene that keep a constant size on screen, without this header.
    Q_PROPERTY(double zoom READ Zoom)

public:
    Preview(QObject* parent, IHostAdapter* adapter);
    // Stops the renderer first, serving no event meanwhile: nothing it finishes reaches the scene, and an
    // error still waiting to be shown is dropped.
    ~Preview() override;

    // Screen pixels per image pixel, kept within 0.01 .. 32 and never showing the image smaller than 3
    // pixels either way. Called by the view.
    void SetZoom(double requested);
    double Zoom() const { return zoom; }
    // Re-reads the image rectangle and the document name from the host and starts afresh.
    void UpdateSceneRect();
    bool WaitForRenderer();
    int NameHeight() const { return nameSize.height(); }

    IHostAdapter* adapter;
    double zoom = 0.0;
    bool geometryDirty = true;
    bool showOriginal = false;
    // Restarted by each render step and by each paint while the renderer is busy; the progress bar lingers
    // on it once the renderer is idle.
    RedrawClock progressClock;
    TileRenderer renderer;
    QPoint pixmapOrigin;
    bool renderStarted = false;
    int splitMode = SPLIT_NONE;
    bool errorBoxOpen = false;
    // A failure found while painting waits for the paint to return before its box shows.
    bool errorPending = false;
    bool paintSuppressed = false;
    ParameterMap lastParameters;
    double progress = 0.0;
    QFont overlayFont;
    QSize nameSize;
    QString documentName;
    bool painting = false;
    QImage cornerTopLeft;
    QImage cornerTopRight;
    QImage cornerBottomLeft;
    QImage cornerBottomRight;
    QTimer progressTimer;
    // Milliseconds on `clock` after which updateProgress repaints.
    qint64 nextProgressRepaint = 0;
    QElapsedTimer clock;

signals:
    void CurrentRectangleChanged(QRectF visible);
    void CurrentZoomChanged(double zoom);
    void forcePipelineRerun();

public slots:
    void GeometryHasChanged();
    void RunFilterStep1();
    void RunFilterStep2();
    void abortRendering();
    void setSplitMode(int mode);
    void showError(PreviewErrorException error);
    void setShowOriginal(bool show);
    void allDone();
    void forwardRerunRequest();
    void updateProgress();

protected:
    void drawBackground(QPainter* painter, const QRectF& exposed) override;

private:
    void Paint(QPainter& painter, const QRectF& exposed);
    void DrawDropShadow(QPainter& painter, int x, int y, int w, int h);
    void DrawProgress(QPainter& painter);
    QBrush MatteBrush(const QRectF& visible) const;
    // Runs a render step or a paint: failures are reported, and painting held back. A paint's failure is
    // shown once the paint has returned (afterPaint), never from inside it.
    template <typename Step>
    void Guarded(Step&& step, bool afterPaint = false);
    void Failed(const PreviewErrorException& error, bool afterPaint);
};
