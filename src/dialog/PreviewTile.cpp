/*
 * Renders one preview tile as a chain of stages run by background tasks. Prepare records the
 * geometry and marks both pixmaps stale, UpdatePixmap fetches the unprocessed pixels, and Start
 * builds the request and launches the first stage; they have to be called in that order, since a
 * stage needs previewSource. The watcher's finished signal leads back to advanceStage, which
 * launches the next stage or lets FinishPass build the result pixmap. Prepare and each refetch
 * raise generation, and a pass whose startGeneration no longer matches is dropped. The tasks share
 * request with this object, so it is set up again only once they have ended.
 */
#include "dialog/PreviewTile.h"

#include "dialog/EnsureImage.h"
#include "dialog/GreyAsRgb.h"
#include "dialog/PreviewGeometry.h"
#include "dialog/SourceFetchDepth.h"
#include "dialog/ThrowOnFailure.h"
#include "filter/GeneralFilter.h"
#include "image/IHostAdapter.h"
#include "image/RunOnOwnerThread.h"
#include "image/ScaleMethod.h"
#include "image/ThreadSanitizerAnnotations.h"
#include "render/HalvoRenderPipeline.h"
#include "render/RenderAbortException.h"
#include "render/RenderException.h"
#include "render/RenderStageTaskProgress.h"
#include "render/StageTaskRunner.h"

#include <QImage>
#include <QThread>

#include <algorithm>
#include <new>

namespace
{

// The live entry object's parts; a preview runs only while a host runs the filter.
GeneralFilter& LiveEntry()
{
    // Entry, host and filter are checked together, so callers can use them unchecked. A
    // RenderException thrown here during LaunchStage is reported by advanceStage as a general
    // failure.
    if (CurrentGeneralFilter == nullptr || CurrentGeneralFilter->host == nullptr ||
        !CurrentGeneralFilter->filter)
    {
        throw RenderException();
    }
    return *CurrentGeneralFilter;
}

IHostAdapter& Host()
{
    return *LiveEntry().host;
}

// The format of masks: one unspecified channel.
constexpr ImageFormat kMaskFormat{666, 1, false, 1, 1, 1};

} // namespace

PreviewTile::PreviewTile(double scale) : scale(scale)
{
    abortTester.Set(0);
    // A default future is cancelled and finished: nothing runs yet.
    connect(&watcher, &QFutureWatcher<VlResult>::finished, this, &PreviewTile::advanceStage);
    connect(&watcher, &QFutureWatcher<VlResult>::canceled, this, &PreviewTile::OnFutureCanceled);
    currentStage = stages.end();
}

PreviewTile::~PreviewTile() = default;

void PreviewTile::Prepare(const QRectF& sourceVisible, const QRectF& outputVisible, int outputWidth,
                          int outputHeight, double zoom)
{
    // Outdates a pass already under way: advanceStage and LaunchStage compare this number with the
    // one the pass started with.
    ++generation;
    sourceVisibleRect = sourceVisible;
    outputVisibleRect = outputVisible;
    outputSize[0] = outputWidth;
    outputSize[1] = outputHeight;
    this->zoom = zoom;
    const int s = static_cast<int>(scale);
    renderImageRect =
        halvo::PreviewRenderImageRect(s, Host().GetImageRect(), outputWidth, outputHeight, zoom);
    outputImageRect = halvo::PreviewOutputImageRect(outputWidth, outputHeight);
    unfilteredDirty = true;
    resultInvalid = true;
    if (watcher.isRunning())
    {
        // This only asks for a stop; the tasks may still be running when Prepare returns.
        abortTester.Set(1);
        future.cancel();
    }
}

QPixmap* PreviewTile::UpdatePixmap()
{
    if (!unfilteredDirty)
    {
        return &unfilteredPixmap;
    }
    // The dirty flag stays set on this path, so a later call tries the fetch again.
    if (sourceFetchDepth != 0)
    {
        return nullptr;
    }
    const SourceFetchScope fetching;
    IHostAdapter& host = Host();
    const VlRect imageRect = host.GetImageRect();
    const int s = halvo::PreviewFetchDivisor(static_cast<int>(scale), zoom);
    // Saved before outputVisibleRect may be replaced by image pixels below, because
    // ConvertToPixmap needs the area in output pixels.
    displayRect = outputVisibleRect;
    if (halvo::PreviewFetchesImagePixels(s, outputImageRect, imageRect))
    {
        outputVisibleRect = sourceVisibleRect;
    }
    // For a 900-pixel-wide image at zoom 0.5 with divisor 3, the output is 450 wide, below 3 *
    // 900, so the area stays in output pixels and is divided by 3 into a render image 150 wide.
    const VlRect r = halvo::PreviewVisibleRenderRect(outputVisibleRect, s, renderImageRect);
    const ImageFormat format = host.GetImageFormat();
    if (!previewSource)
    {
        previewSource = NewPreviewImage(format, r);
    }
    else
    {
        EnsureImage(previewSource, format, r);
    }
    // The source pixels are about to be replaced, so a pass started on the old ones must not
    // deliver its result.
    ++generation;
    if (previewSource)
    {
        VlResult result;
        const int size[2] = {renderImageRect.Width(), renderImageRect.Height()};
        host.GetPreviewSource(result, *previewSource, size, 1);
        ThrowOnFailure(result);
    }
    ConvertToPixmap(previewSource, unfilteredPixmap, displayRect);
    // Reached only after a successful fetch; a failure leaves by exception with the flag still
    // set, and the next call fetches again.
    unfilteredDirty = false;
    return &unfilteredPixmap;
}

QPixmap* PreviewTile::ResultPixmap()
{
    // Prepare makes this null until FinishPass has built a pixmap for the new geometry.
    return resultInvalid ? nullptr : &resultPixmap;
}

bool PreviewTile::Start()
{
    GeneralFilter& entry = LiveEntry();
    IHostAdapter& host = *entry.host;
    const VlRect imageRect = host.GetImageRect();
    // Before the first Prepare there is no render image yet; the pass then ends at its first stage.
    const double renderWidth = std::max(1, renderImageRect.Width());
    const double renderHeight = std::max(1, renderImageRect.Height());
    // An image 900 wide rendered 150 wide gives 6. Enlarging would give less than 1, which the
    // mask fallback would cut to a zero divisor, hence the lower bound.
    const double scaleX = std::max(1.0, double(imageRect.Width()) / renderWidth);
    const double scaleY = std::max(1.0, double(imageRect.Height()) / renderHeight);
    // The old tasks still use the request, so nothing may be rebuilt yet. They are told to stop,
    // and false tells the caller to start again later.
    if (watcher.isRunning())
    {
        abortTester.Set(1);
        future.cancel();
        return false;
    }
    if (stageLaunched)
    {
        // The last pass was cancelled and its tasks are done, but its finished() has not arrived (and will
        // not, once the watcher watches the new pass).
        TakeOverTasks();
        stageLaunched = false;
    }

    const VlRect selection = host.GetSelectionRect();
    parameters = entry.currentParameters;
    // Cleared only past the running check above; clearing it earlier would let tasks that were
    // told to stop carry on.
    abortTester.Set(0);

    VlRect r = halvo::PreviewRenderSelection(selection, imageRect, outputImageRect, static_cast<int>(scale));
    r.Intersect(renderImageRect);

    if (host.HasMask())
    {
        if (!fullMask)
        {
            auto mask = NewMask(selection);
            VlResult result;
            host.GetMask(result, mask->Rect(), mask->buffer);
            ThrowOnFailure(result);
            // Kept only once filled: a failed fetch is tried again by the next pass.
            fullMask = std::move(mask);
        }
        // A thin selection can round to nothing: edges 12 and 13 at ratio 0.5 in the quick tile
        // become 6 / 3 = 2 and 7 / 3 = 2. Without a mask the empty rectangle is passed on as it
        // is.
        if (r.IsEmpty())
        {
            r = halvo::PreviewMaskFallbackRect(selection, scaleX, scaleY, renderImageRect);
        }
        if (!scaledMask || scaledMask->Rect() != r)
        {
            auto mask = NewMask(r);
            VlResult result;
            const int size[2] = {renderImageRect.Width(), renderImageRect.Height()};
            host.GetScaledMask(result, *mask, size);
            ThrowOnFailure(result);
            scaledMask = std::move(mask);
        }
    }

    const halvo::RenderArea area{imageRect, selection, renderImageRect, r, std::max(scaleX, scaleY)};
    const halvo::RenderMasks<unsigned char> masks{scaledMask.get(), fullMask.get(),
                                                  host.IsMaskFromTransparency()};
    const auto kind = static_cast<int>(scale) > 1 ? halvo::RenderPassKind::LowResolutionPreview
                                                  : halvo::RenderPassKind::Preview;
    halvo::SetUpRenderRequest(request, area, masks, parameters, abortTester, kind, 0);

    stages = entry.filter->GetPipeline8().stages;
    totalWeight = halvo::TotalProgressWeight(stages, request);
    completedWeight = 0.0;
    currentWeight = 0.0;
    tasks.clear();

    currentStage = stages.begin();
    running = true;
    errorReported = false;
    // Taken before the first launch, which already compares it with generation.
    startGeneration = generation;
    // No stage is launched at this point, so this call goes straight to the first one. Exceptions
    // from it end as signals or silently, so a return of true does not prove that tasks are
    // running.
    advanceStage();
    return true;
}

bool PreviewTile::Cancel()
{
    if (!watcher.isRunning())
    {
        return true;
    }
    // The flag reaches tasks that are already running, while cancelling the future makes the
    // watcher report it. False means that the tasks may still be at work.
    abortTester.Set(1);
    future.cancel();
    return false;
}

void PreviewTile::WaitUntilStopped()
{
    // No stop is requested here: without an earlier Cancel this waits for the current stage to run
    // to its end. Later stages are not launched.
    const QFuture<VlResult> stage = future;
    halvo::WaitRunningOwnerCalls([&stage] { return stage.isFinished(); });
    if (stageLaunched)
    {
        TakeOverTasks();
        stageLaunched = false;
    }
    // The watcher's notices of this stage, should they still come, find no pass to go on with.
    running = false;
    currentStage = stages.end();
}

bool PreviewTile::IsRunning() const
{
    // Both are needed: a cancel clears running while tasks may still be finishing, and between two
    // stages the watcher is idle while the pass goes on.
    return running || watcher.isRunning();
}

double PreviewTile::Progress() const
{
    double slowest = 1.0;
    for (const auto& task : tasks)
    {
        const auto sink = std::dynamic_pointer_cast<RenderStageTaskProgress>(task->GetProgressSink());
        if (sink)
        {
            slowest = std::min(slowest, sink->Value());
        }
    }
    if (totalWeight <= 0.0)
    {
        // No stage claims a share: nothing to measure by.
        return 0.0;
    }
    // With stage weights 1 and 3, a second stage whose slowest task is half done gives (0.5 * 3 +
    // 1) / 4 = 0.625.
    return (slowest * currentWeight + completedWeight) / totalWeight;
}

void PreviewTile::CancelWatcher()
{
    watcher.cancel();
    // If tasks are still running, the flag is left to OnFutureCanceled, which the watcher's
    // canceled signal calls.
    if (!watcher.isRunning())
    {
        running = false;
    }
}

void PreviewTile::advanceStage()
{
    // Start calls this with no stage launched; after a finished signal the ended stage has to be
    // settled before the next one may reuse the request.
    if (stageLaunched)
    {
        if (!future.isFinished())
        {
            // Not this stage's end (a stale notice): taking its result would block.
            return;
        }
        stageLaunched = false;
        TakeOverTasks();
        // Tested before the result is read, since a cancelled future may hold none. A cancelled
        // pass ends without an error signal.
        if (future.isCanceled())
        {
            running = false;
            currentStage = stages.end();
            return;
        }
        // Every stage's result counts: a stage that failed leaves nothing the next one could finish.
        const VlResult result = future.resultCount() > 0 ? future.result() : VlResult(VlResult::Failure);
        // A future that finished without a result counts as Failure and ends the pass here too.
        if (result != VlResult::Success)
        {
            EndPass(result);
            return;
        }
    }
    if (!running)
    {
        return;
    }
    if (currentStage == stages.end())
    {
        running = false;
        // The geometry or source changed during the last stage, so the rendered pixels no longer
        // fit and are dropped without a signal.
        if (generation != startGeneration)
        {
            return;
        }
        // Qt does not support exceptions leaving a slot, so they are turned into signals here.
        try
        {
            FinishPass();
        }
        catch (const std::bad_alloc&)
        {
            emit renderingError(PreviewErrorException(VlResult::OutOfMemory));
        }
        catch (...)
        {
            emit renderingError(PreviewErrorException(VlResult::Failure));
        }
        return;
    }
    try
    {
        LaunchStage();
    }
    catch (const std::bad_alloc&)
    {
        CancelWatcher();
        emit renderingError(PreviewErrorException(VlResult::OutOfMemory));
    }
    catch (const RenderAbortException&)
    {
        // A requested stop is not a failure, so nothing is reported.
        CancelWatcher();
    }
    catch (const RenderException&)
    {
        CancelWatcher();
        emit renderingError(PreviewErrorException(VlResult::Failure));
    }
    catch (...)
    {
        CancelWatcher();
    }
}

void PreviewTile::LaunchStage()
{
    // Either UpdatePixmap has not delivered a source yet or the geometry has moved on since Start;
    // the pass gives up and asks for a new one.
    if (!previewSource || generation != startGeneration)
    {
        CancelWatcher();
        running = false;
        emit forcePipelineRerun();
        return;
    }
    RenderStage<unsigned char>& stage = **currentStage;
    IHostAdapter& host = Host();

    VlRect in;
    const int size[2] = {renderImageRect.Width(), renderImageRect.Height()};
    stage.GetInputRect(previewSource->Rect(), request.renderSelectionRect, request, size, in);
    // The stage names the source pixels it needs, limited here to those fetched. If none remain,
    // request.source keeps its earlier value.
    in.Intersect(previewSource->Rect());
    if (!in.IsEmpty())
    {
        EnsureImage(stageInput, previewSource->format, in);
        // The whole area is copied from the pixels at hand; a smaller part is fetched from the
        // host.
        if (in == previewSource->Rect())
        {
            stageInput->CopyFrom(*previewSource, in);
        }
        else
        {
            if (sourceFetchDepth != 0)
            {
                // Another fetch is in progress and this one cannot wait for it: rather than run the stage on
                // pixels nobody wrote, the pass starts again.
                CancelWatcher();
                running = false;
                emit forcePipelineRerun();
                return;
            }
            const SourceFetchScope fetching;
            VlResult result;
            host.GetScaledSource(result, stageInput->buffer, size, 1);
            ThrowOnFailure(result);
        }
        request.source = stageInput;
    }

    VlRect destination;
    LiveEntry().filter->GetSourceRect(request.renderSelectionRect, parameters, destination);
    // Kept inside the source so that FinishPass can lay the result over it.
    destination.Intersect(previewSource->Rect());
    EnsureImage(request.destination, previewSource->format, destination);

    tasks = stage.CreateTasks(QThread::idealThreadCount(), request);
    AttachTaskProgress(tasks);
    // The previous stage's weight moves to the finished share before the new stage's weight
    // replaces it; in the other order Progress would count the wrong stage.
    completedWeight += currentWeight;
    currentWeight = stage.GetProgressWeight(request);

    // What this thread wrote for the tasks is theirs from here on; restated for thread checkers, which do not
    // see the pool's own hand-over.
    halvo::HappensBefore(&request);
    for (const auto& task : tasks)
    {
        halvo::HappensBefore(task.get());
    }
    future = StartStageTasks(tasks);
    watcher.setFuture(future);
    stageLaunched = true;
    // Moved on at launch, so the finished signal finds the next stage, or end() after the last
    // one.
    ++currentStage;
}

void PreviewTile::FinishPass()
{
    if (!previewSource)
    {
        return;
    }
    EnsureImage(resultImage, previewSource->format, previewSource->Rect());
    const std::shared_ptr<Image<unsigned char>>& rendered = request.destination;
    // When the rendered area does not match the source exactly, the unprocessed pixels go in first
    // and show wherever the filter wrote nothing.
    if (!rendered || rendered->Rect() != previewSource->Rect())
    {
        resultImage->CopyFrom(*previewSource, previewSource->Rect());
    }
    if (rendered)
    {
        resultImage->CopyFrom(*rendered, rendered->Rect());
    }
    ConvertToPixmap(resultImage, resultPixmap, displayRect);
    // Cleared before the signal, so that a slot calling ResultPixmap gets the new pixmap.
    resultInvalid = false;
    emit processDone();
}

void PreviewTile::EndPass(VlResult result)
{
    running = false;
    currentStage = stages.end();
    // Other codes end the pass quietly; PreviewErrorException has no text for them. Start resets
    // errorReported for each pass.
    if ((result == VlResult::Failure || result == VlResult::OutOfMemory) && !errorReported)
    {
        errorReported = true;
        emit renderingError(PreviewErrorException(result));
    }
}

void PreviewTile::TakeOverTasks()
{
    // Call this only once the stage's future has finished; until then the tasks are still using
    // the request.
    halvo::HappensAfter(&request);
    TakeBackTasks(tasks);
}

void PreviewTile::OnFutureCanceled()
{
    // Tasks may still be running, so stageLaunched stays set and they are taken back later by
    // advanceStage, Start or WaitUntilStopped.
    running = false;
    currentStage = stages.end();
}

std::shared_ptr<SingleChannelImage<unsigned char>> PreviewTile::NewMask(const VlRect& rect)
{
    // The deleter is passed explicitly so that the mask is released through DeleteImage, not a
    // plain delete.
    return std::shared_ptr<SingleChannelImage<unsigned char>>(
        new SingleChannelImage<unsigned char>(kMaskFormat, rect),
        &DeleteImage<SingleChannelImage<unsigned char>>);
}

void PreviewTile::ConvertToPixmap(const std::shared_ptr<Image<unsigned char>>& image, QPixmap& target,
                                  const QRectF& visible)
{
    if (!image)
    {
        target = QPixmap();
        return;
    }
    std::shared_ptr<Image<unsigned char>> rgb = image;
    // The RGB888 view below reads three bytes per pixel, so grey pixels are expanded first.
    if (image->format.colorModel == 4)
    {
        rgb = GreyAsRgb(*image);
    }
    // Edges are truncated: x = 10 with width 20.5 covers 10 to 30.
    VlRect rect(static_cast<int>(visible.x()), static_cast<int>(visible.y()),
                static_cast<int>(visible.x() + visible.width()),
                static_cast<int>(visible.y() + visible.height()));
    rect.Intersect(outputImageRect);
    EnsureImage(displayImage, rgb->format, rect);
    if (!displayImage)
    {
        target = QPixmap();
        return;
    }
    const int width = rect.Width();
    const int height = rect.Height();
    const ImageFormat hostFormat = Host().GetImageFormat();
    if (hostFormat.hasAlpha)
    {
        // Enlarged first, then corrected at display size into 32-bit pixels with alpha.
        displayImage->ResampleRounded(*rgb, renderImageRect, outputImageRect);
        const std::shared_ptr<quint32[]> pixels(new quint32[std::size_t(width) * std::size_t(height)]);
        Host().ColorCorrect(*displayImage, pixels.get());
        // The view only borrows the buffer, which must outlive it; its rows are packed at four
        // bytes per pixel.
        const QImage view(reinterpret_cast<const uchar*>(pixels.get()), width, height, width * 4,
                          QImage::Format_ARGB32);
        target = QPixmap::fromImage(view);
        return;
    }
    // Corrected at render size in a copy, then enlarged.
    EnsureImage(correctedImage, rgb->format, rgb->Rect());
    // Correcting the original in place would alter previewSource, which later stages and
    // FinishPass still read.
    correctedImage->CopyFrom(*rgb, rgb->Rect());
    Host().ColorCorrect(*correctedImage, nullptr);
    displayImage->ResampleRounded(*correctedImage, renderImageRect, outputImageRect);
    // The image's own row stride is passed because it need not equal three bytes times the width.
    const QImage view(displayImage->buffer.data, width, height, displayImage->buffer.rowBytes,
                      QImage::Format_RGB888);
    target = QPixmap::fromImage(view);
}
