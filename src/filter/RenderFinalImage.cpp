#include "filter/RenderFinalImage.h"

#include "filter/GeneralFilter.h"
#include "image/IHostAdapter.h"
#include "image/Image.h"
#include "image/RenderThreadPool.h"
#include "image/SingleChannelImage.h"
#include "image/WaitServingEvents.h"
#include "render/FinalRenderingAbort.h"
#include "render/FinalRenderingProgress.h"
#include "render/HalvoRenderPipeline.h"
#include "render/ProgressRange.h"
#include "render/RenderRequest.h"
#include "render/StageTaskRunner.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

namespace
{

// How often the waiting thread asks the host whether to abort and reports progress: often enough for a
// cancel to feel immediate, rarely enough that the polls cost nothing next to the tasks.
constexpr int kPollIntervalMs = 30;

// Holds the pipeline for one render and gives it back on every way out.
template <typename T>
class PipelineClaim
{
public:
    explicit PipelineClaim(HalvoRenderPipeline<T>& pipeline) : pipeline(pipeline), held(pipeline.TryClaim())
    {
    }
    ~PipelineClaim()
    {
        if (held)
        {
            pipeline.Release();
        }
    }
    PipelineClaim(const PipelineClaim&) = delete;
    PipelineClaim& operator=(const PipelineClaim&) = delete;

    bool Held() const { return held; }

private:
    HalvoRenderPipeline<T>& pipeline;
    bool held;
};

// Runs one stage's tasks on the render's pool and waits for them in a local event loop, so that workers'
// blocking calls to this thread are served and the host's window stays alive without this thread taking
// a core from the workers. Returns the stage's merged result. An exception from the host during the wait
// cannot cross the event loop: it aborts the tasks and is raised once they have all finished.
template <typename T>
VlResult RunStageTasks(RenderStage<T>& stage, const RenderRequest<T>& request, ProgressRange& range,
                       FinalRenderingProgress& progress, IHostAdapter& host)
{
    const RenderStageTaskList<T> tasks = stage.CreateTasks(QThread::idealThreadCount(), request);
    const auto sinks = AttachTaskProgress(tasks);
    QFuture<VlResult> future = StartStageTasks(tasks);

    std::exception_ptr hostError;
    const auto poll = [&]
    {
        if (hostError)
        {
            return;
        }
        try
        {
            if (host.TestAbort())
            {
                RequestFinalRenderingAbort();
            }
            range.Update(SlowestTaskProgress(sinks));
            host.UpdateProgress(progress.Fraction());
        }
        catch (...)
        {
            hostError = std::current_exception();
            RequestFinalRenderingAbort();
        }
    };

    // Every stage asks the host at least once, however quickly its tasks finish.
    poll();
    halvo::WaitServingEvents(future, kPollIntervalMs, poll);
    future.waitForFinished();
    TakeBackTasks(tasks);
    if (hostError)
    {
        std::rethrow_exception(hostError);
    }
    const VlResult result = future.result();
    if (result == VlResult::Success)
    {
        // The stage's whole share is done, whatever its tasks last reported.
        range.Update(1.0);
        host.UpdateProgress(progress.Fraction());
    }
    return result;
}

template <typename T>
std::shared_ptr<Image<T>> NewImage(const ImageFormat& format, const VlRect& rect)
{
    return std::shared_ptr<Image<T>>(new Image<T>(format, rect), &DeleteImage<Image<T>>);
}

// A new image over rect whose pages are already in memory, so that the host's serial copy into it does not
// fault on every page. Its samples are zero.
template <typename T>
std::shared_ptr<Image<T>> NewTouchedImage(const ImageFormat& format, const VlRect& rect)
{
    std::shared_ptr<Image<T>> image = NewImage<T>(format, rect);
    VlImageBuffer& buffer = image->buffer;
    halvo::ForRowBands(
        rect,
        [&buffer](const VlRect& band)
        {
            // The buffer's rows are contiguous, padding included.
            unsigned char* first = buffer.data + std::size_t(band.top - buffer.rect.top) * buffer.rowBytes;
            std::memset(first, 0, std::size_t(band.bottom - band.top) * std::size_t(buffer.rowBytes));
        });
    return image;
}

// destination := source where they overlap; the bands are disjoint rows of the destination, so the copies
// never meet.
template <typename T>
void CopyOverlap(Image<T>& destination, const Image<T>& source)
{
    halvo::ForRowBands(destination.Rect().Intersection(source.Rect()),
                       [&](const VlRect& band) { destination.CopyFrom(source, band); });
}

template <typename T>
VlResult RenderFinal(IHostAdapter& host, GeneralFilter& generalFilter, HalvoRenderPipeline<T>& pipeline)
{
    const PipelineClaim<T> claim(pipeline);
    if (!claim.Held())
    {
        return VlResult::Failure;
    }
    // Keeps the filter, and with it the pipeline, alive whatever happens while events are served.
    const std::shared_ptr<Filter> filter = generalFilter.filter;
    if (!filter)
    {
        return VlResult::Failure;
    }

    const ImageFormat format = host.GetImageFormat();
    const VlRect imageRect = host.GetImageRect();
    const VlRect selectionRect = host.GetSelectionRect();
    const ParameterMap parameters = generalFilter.currentParameters;

    VlRect area;
    filter->GetSourceRect(selectionRect, parameters, area);
    area.Intersect(imageRect);
    const std::vector<VlRect> tiles = pipeline.GetTiles(area);
    // The render's own list: events served while tasks run cannot change the stages under it.
    const std::vector<std::shared_ptr<RenderStage<T>>> stages = pipeline.stages;

    FinalRenderingProgress progress(tiles);
    FinalRenderingAbort abortTester;

    std::unique_ptr<SingleChannelImage<T>> mask;
    if (host.HasMask())
    {
        mask = std::make_unique<SingleChannelImage<T>>(ImageFormat::Plane(), selectionRect);
        VlResult result;
        host.GetMask(result, mask->Rect(), mask->buffer);
        if (result != VlResult::Success)
        {
            return result;
        }
    }

    RenderRequest<T> request;
    const halvo::RenderMasks<T> masks{mask.get(), mask.get(), host.IsMaskFromTransparency()};
    halvo::SetUpRenderRequest(request, halvo::RenderArea::AtHostResolution(imageRect, selectionRect), masks,
                              parameters, abortTester, halvo::RenderPassKind::Final,
                              static_cast<int>(tiles.size()));

    const int imageSize[2] = {imageRect.Width(), imageRect.Height()};
    // The last stage's source, kept for the tile: the blur stage reads the set-up stage's rectangle again,
    // and refilling the same pixels costs far less than taking fresh memory for them.
    std::shared_ptr<Image<T>> lastSource;
    const VlRect imageBounds(0, 0, imageSize[0], imageSize[1]);
    for (std::size_t i = 0; i < tiles.size(); ++i)
    {
        const VlRect& tile = tiles[i];
        request.tileIndex = static_cast<int>(i);
        std::shared_ptr<Image<T>> output = NewImage<T>(format, tile);

        const double totalWeight = halvo::TotalProgressWeight(stages, request);
        double low = 0.0;
        for (const auto& stage : stages)
        {
            // Without any weight the tile's progress comes in one step when it is done.
            const double share = totalWeight > 0.0 ? stage->GetProgressWeight(request) / totalWeight : 0.0;
            ProgressRange range(&progress, low, low + share);
            low += share;

            VlRect input;
            stage->GetInputRect(tile, selectionRect, request, imageSize, input);
            input.Intersect(imageBounds);
            if (!input.IsEmpty())
            {
                std::shared_ptr<Image<T>> source;
                if (lastSource && lastSource->Rect() == input)
                {
                    source = std::move(lastSource);
                }
                lastSource.reset();
                if (!source)
                {
                    source = NewTouchedImage<T>(format, input);
                }
                VlResult result;
                host.GetSourcePixels(result, source->buffer);
                if (result != VlResult::Success)
                {
                    return result;
                }
                request.source = source;
                CopyOverlap(*output, *source);
            }
            request.destination = output;

            const VlResult result = RunStageTasks(*stage, request, range, progress, host);
            // The request lets go of its source either way; a stage without one keeps the last for the next.
            if (request.source)
            {
                lastSource = std::move(request.source);
            }
            if (result != VlResult::Success)
            {
                return result;
            }
        }

        VlResult result;
        host.PutResultPixels(result, output->buffer);
        if (result != VlResult::Success)
        {
            return result;
        }
        progress.SetCurrentTile(static_cast<int>(i) + 1);
        request.destination.reset();
        lastSource.reset();
    }

    filter->lastRenderParameters = parameters;
    return VlResult::Success;
}

// Runs render and turns anything it raises into a result: nothing escapes into a host.
template <typename Render>
void Guarded(VlResult& out, Render&& render)
{
    try
    {
        out = render();
    }
    catch (const std::bad_alloc&)
    {
        out = VlResult::OutOfMemory;
    }
    catch (...)
    {
        out = VlResult::Failure;
    }
}

} // namespace

void RenderFinal8(VlResult& out, IHostAdapter* host, GeneralFilter* filter,
                  HalvoRenderPipeline<unsigned char>& pipeline)
{
    Guarded(out, [&]
            { return host && filter ? RenderFinal(*host, *filter, pipeline) : VlResult(VlResult::Failure); });
}

void RenderFinal16(VlResult& out, IHostAdapter* host, GeneralFilter* filter,
                   HalvoRenderPipeline<unsigned short>& pipeline)
{
    Guarded(out, [&]
            { return host && filter ? RenderFinal(*host, *filter, pipeline) : VlResult(VlResult::Failure); });
}

void RenderFinalImage(VlResult& out, IHostAdapter* host, GeneralFilter* filter)
{
    Guarded(out,
            [&]
            {
                if (host == nullptr || filter == nullptr || !filter->filter)
                {
                    return VlResult(VlResult::Failure);
                }
                const std::shared_ptr<Filter> keep = filter->filter;
                VlResult result = VlResult::Failure;
                switch (host->GetBytesPerChannel())
                {
                case 1:
                    RenderFinal8(result, host, filter, keep->GetPipeline8());
                    break;
                case 2:
                    RenderFinal16(result, host, filter, keep->GetPipeline16());
                    break;
                default:
                    // 32-bit float documents: no pipeline renders them.
                    break;
                }
                return result;
            });
}
