#pragma once

#include "dialog/PreviewErrorException.h"
#include "dialog/PreviewTile.h"

#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QRectF>
#include <QSize>
#include <QTimer>

// The progressive preview: a quick pass at a third of the display size (below zoom 2, while "Use
// Progressive Preview" is on), then the full-resolution pass, each run by its own preview tile. The preview
// scene holds one renderer, starts renders on paints after a change of view (StartRender) and on the
// dialog's redraw steps (Step1), and asks it what to paint. A new pass waits until both tiles are idle: the
// quick pass retries on every event-loop turn, the full pass polls every 5 ms. GUI thread only; nothing
// blocks but WaitUntilIdle, which serves no event while it waits.
class TileRenderer : public QObject
{
    Q_OBJECT

public:
    explicit TileRenderer(QObject* parent = nullptr);
    // The owner makes the renderer idle first (WaitUntilIdle).
    ~TileRenderer() override;

    // New view geometry for both tiles: the exposed and scene rectangles in image pixels, the viewport at
    // (0, 0) with its size. Returns the viewport position at which the pixmaps are drawn.
    QPoint StartRender(const QRectF& exposed, const QRectF& scene, const QRectF& view, double zoom);
    // The best pixmap for the view, the unfiltered one for the split view, and the full tile's unfiltered
    // one; null while none is there. They raise what PreviewTile::UpdatePixmap raises.
    QPixmap* GetDisplayPixmap();
    QPixmap* GetSplitPixmap();
    QPixmap* GetOriginalPixmap();
    bool IsBusy() const;
    // The full pass's progress while it runs, else 0.
    double GetProgress() const;
    // Stops everything the renderer has started or queued: cancels both tiles and waits until their tasks
    // are done, without spinning and without serving events (only the calls the tasks make to this thread
    // are run). The cancelled passes end without a word. Safe in the owner's destructor.
    void WaitUntilIdle();
    void Abort();

    // The whole image's size in output pixels at zoom (multiples of the quick tile's divisor below zoom 2).
    QSize PreviewOutputSize(double zoom, double divisor) const;

    bool progressive = false;
    bool lowResPending = false;
    PreviewTile lowResTile{3.0};
    PreviewTile fullResTile{1.0};
    QTimer pollTimer;

signals:
    // A pixmap worth painting is there.
    void newPixmapAvailable();
    void renderingError(PreviewErrorException error);
    void FullResCompleted();
    void forcePipelineRerun();

public slots:
    // Renders the current parameters: a raised failure of the first pass's start reaches the caller.
    void Step1();
    void Step2();
    void processError(PreviewErrorException error);
    void forwardRerunRequest();

private slots:
    void ProcessLowRes();
    void ProcessFullRes();
    void LowResProcessingDone();
    void FullResProcessingDone();

private:
    void StartLowRes();
    void StartFullRes();
    // Runs a pass start from a timer: what it raises leaves as renderingError or is dropped, never into the
    // event loop.
    template <typename Start>
    void Guarded(Start&& start);
};
