/*
 * Runs the preview as up to two passes and chooses the pixmap to paint. StartRender gives both
 * tiles the same geometry, then Step1 starts the quick pass or, without progressive preview, the
 * full one. When the quick tile reports that it is done, the full pass is queued through the event
 * loop. Either start puts itself off while a tile is still running, since cancelling merely asks a
 * tile to stop.
 */
#include "dialog/TileRenderer.h"

#include "dialog/PreviewGeometry.h"
#include "filter/GeneralFilter.h"
#include "image/IHostAdapter.h"
#include "image/SettingsKeys.h"

#include <QSettings>

#include <new>

namespace
{

// How often the full pass looks again whether both tiles are idle.
constexpr int kFullPassPollMs = 5;

// Read from the settings again for each StartRender, so a changed option counts from the next
// change of view. A filter with no stored entry gets the progressive preview.
bool UseProgressivePreview()
{
    QString shortName;
    if (CurrentGeneralFilter != nullptr && CurrentGeneralFilter->filter)
    {
        shortName = CurrentGeneralFilter->filter->GetShortName();
    }
    QSettings settings;
    settings.beginGroup(QString::fromLatin1(FilterDialogGroupKey));
    settings.beginGroup(shortName);
    return settings.value(QString::fromLatin1(UseProgressivePreviewKey), true).toBool();
}

} // namespace

TileRenderer::TileRenderer(QObject* parent) : QObject(parent)
{
    connect(&lowResTile, &PreviewTile::processDone, this, &TileRenderer::LowResProcessingDone);
    connect(&fullResTile, &PreviewTile::processDone, this, &TileRenderer::FullResProcessingDone);
    connect(&lowResTile, &PreviewTile::renderingError, this, &TileRenderer::processError);
    connect(&fullResTile, &PreviewTile::renderingError, this, &TileRenderer::processError);
    connect(&lowResTile, &PreviewTile::forcePipelineRerun, this, &TileRenderer::forwardRerunRequest);
    connect(&fullResTile, &PreviewTile::forcePipelineRerun, this, &TileRenderer::forwardRerunRequest);
    connect(&pollTimer, &QTimer::timeout, this, &TileRenderer::ProcessFullRes);
}

TileRenderer::~TileRenderer() = default;

QSize TileRenderer::PreviewOutputSize(double zoom, double divisor) const
{
    VlRect image;
    if (CurrentGeneralFilter != nullptr && CurrentGeneralFilter->host != nullptr)
    {
        image = CurrentGeneralFilter->host->GetImageRect();
    }
    return halvo::PreviewOutputSize(zoom, static_cast<int>(divisor), image);
}

QPoint TileRenderer::StartRender(const QRectF& exposed, const QRectF& scene, const QRectF& view, double zoom)
{
    // Decided once per view and kept in the member, so that Step1, LowResProcessingDone and
    // GetDisplayPixmap agree until the next StartRender. Zoom 1.99 can still be progressive; zoom
    // 2.0 goes straight to the full pass.
    progressive = UseProgressivePreview() && zoom < 2.0;
    const QRectF visible = exposed.intersected(scene);
    const QSize viewSize(static_cast<int>(view.width()), static_cast<int>(view.height()));
    // The quick tile's divisor, 3, sizes the output for both tiles, so that their pixmaps share
    // one placement and the returned offset fits either.
    const QSize output = PreviewOutputSize(zoom, lowResTile.scale);
    const halvo::PreviewPlacement placement = halvo::PlacePreview(visible, output, viewSize, zoom);
    lowResTile.Cancel();
    fullResTile.Cancel();
    lowResTile.Prepare(visible, placement.output, output.width(), output.height(), zoom);
    fullResTile.Prepare(visible, placement.output, output.width(), output.height(), zoom);
    return placement.offset;
}

void TileRenderer::Step1()
{
    if (progressive)
    {
        lowResPending = true;
        StartLowRes();
        return;
    }
    StartFullRes();
}

// Does nothing; the full pass follows the quick one through LowResProcessingDone.
void TileRenderer::Step2() {}

void TileRenderer::StartLowRes()
{
    // A poll left running could start the full pass ahead of this quick one as soon as the tiles
    // are idle.
    pollTimer.stop();
    fullResTile.Cancel();
    if (IsBusy())
    {
        lowResPending = true;
        // Goes back to the event loop between attempts, so the GUI stays responsive while the
        // running tasks wind down.
        QTimer::singleShot(0, this, &TileRenderer::ProcessLowRes);
        return;
    }
    // Lowered before the start: LowResProcessingDone takes a raised flag to mean that a newer
    // quick pass is waiting, and would then not queue the full pass.
    lowResPending = false;
    lowResTile.UpdatePixmap();
    lowResTile.Start();
    emit newPixmapAvailable();
}

void TileRenderer::StartFullRes()
{
    if (IsBusy())
    {
        // Only the full tile is cancelled here. A quick pass that is still running may finish and
        // show its result, and the poll picks up afterwards.
        fullResTile.Cancel();
        pollTimer.start(kFullPassPollMs);
        return;
    }
    // The timer repeats, so it must stop before the pass starts: the next tick would find the tile
    // busy and cancel the very pass just begun.
    pollTimer.stop();
    fullResTile.UpdatePixmap();
    fullResTile.Start();
}

template <typename Start>
void TileRenderer::Guarded(Start&& start)
{
    try
    {
        start();
    }
    catch (const PreviewErrorException& error)
    {
        emit renderingError(error);
    }
    catch (const std::bad_alloc&)
    {
        emit renderingError(PreviewErrorException(VlResult::OutOfMemory));
    }
    catch (...)
    {
        // As the scene's render step: other failures are not the user's to hear of.
    }
}

void TileRenderer::ProcessLowRes()
{
    // Several retries may be queued at once. The first to find both tiles idle lowers the flag,
    // and the others end here instead of starting the pass again.
    if (!lowResPending)
    {
        return;
    }
    Guarded([this] { StartLowRes(); });
}

void TileRenderer::ProcessFullRes()
{
    Guarded([this] { StartFullRes(); });
}

void TileRenderer::LowResProcessingDone()
{
    if (progressive)
    {
        // The new quick result is shown rather than an older full one.
        fullResTile.resultInvalid = true;
    }
    emit newPixmapAvailable();
    // With a newer quick pass waiting, a full pass now would only be cancelled by it.
    if (!lowResPending)
    {
        QTimer::singleShot(0, this, &TileRenderer::ProcessFullRes);
    }
}

void TileRenderer::FullResProcessingDone()
{
    emit FullResCompleted();
    emit newPixmapAvailable();
}

void TileRenderer::processError(PreviewErrorException error)
{
    emit renderingError(error);
}

void TileRenderer::forwardRerunRequest()
{
    emit forcePipelineRerun();
}

// Falls back from the full result to the quick one, then to the quick tile's unfiltered pixmap, so
// that something can be painted before a pass has finished.
QPixmap* TileRenderer::GetDisplayPixmap()
{
    if (!fullResTile.resultInvalid)
    {
        return fullResTile.ResultPixmap();
    }
    if (progressive && !lowResTile.resultInvalid)
    {
        return lowResTile.ResultPixmap();
    }
    return lowResTile.UpdatePixmap();
}

QPixmap* TileRenderer::GetSplitPixmap()
{
    // The quick tile stands in while the full tile's unfiltered pixmap is marked dirty;
    // GetOriginalPixmap asks the full tile regardless.
    if (fullResTile.unfilteredDirty)
    {
        return lowResTile.UpdatePixmap();
    }
    return fullResTile.UpdatePixmap();
}

QPixmap* TileRenderer::GetOriginalPixmap()
{
    return fullResTile.UpdatePixmap();
}

bool TileRenderer::IsBusy() const
{
    return lowResTile.IsRunning() || fullResTile.IsRunning();
}

double TileRenderer::GetProgress() const
{
    return fullResTile.IsRunning() ? fullResTile.Progress() : 0.0;
}

// Leaves the poll timer and lowResPending as they are; WaitUntilIdle resets those itself.
void TileRenderer::Abort()
{
    lowResTile.Cancel();
    fullResTile.Cancel();
}

void TileRenderer::WaitUntilIdle()
{
    pollTimer.stop();
    lowResPending = false;
    // Both cancelled before either is waited for, so that their tasks wind down side by side.
    Abort();
    lowResTile.WaitUntilStopped();
    fullResTile.WaitUntilStopped();
}
