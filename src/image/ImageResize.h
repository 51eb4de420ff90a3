#pragma once

#include "image/Image.h"
#include "image/RenderThreadPool.h"
#include "image/ScaleMethod.h"
#include "image/ScaleTile.h"
#include "image/ScaleTileData.h"
#include "image/ThreadSanitizerAnnotations.h"
#include "image/VlResult.h"

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <memory>
#include <type_traits>
#include <vector>

// Resampling of 8-bit and 16-bit images to another size. A resample is cut into jobs, one per near-square
// tile of the destination, which run as a map-reduce on the render's thread pool; every job reads the shared
// source and writes only its own tile. The destination's pixels must exist before the jobs run, and the
// source must not change while they do.
//
// Destination column x (in the destination image's coordinates) samples the source at x * sw / dw, where sw
// and dw are the widths of sourceRect and destinationRect (no half-pixel offset for the kernels), and the
// same for rows; ScaleMethod lists the methods, ImageResamplers.cpp has their rules.
class ImageResize
{
public:
    // Splits destination's rectangle into n near-square tiles (n below 1 counts as 1) and appends one job per
    // tile, in the order of VlRect::SplitIntoTiles: exactly n jobs, of which empty tiles write nothing.
    // Throws std::bad_alloc.
    template <typename T>
    static void CreateScaleJobs(std::vector<std::shared_ptr<ScaleTileData<T>>>& jobs,
                                const std::shared_ptr<Image<T>>& destination,
                                const std::type_identity_t<std::shared_ptr<const Image<T>>>& source,
                                const VlRect& sourceRect, const VlRect& destinationRect, int method, int n);

    // Starts the jobs on the render's pool; the future's one result is the reduced VlResult (0 when every job
    // succeeded). A cancelled run has no result. The list is not copied: keep it alive and unchanged until
    // the future has finished, and call TakeOverScaleJobs before reading what the jobs wrote.
    template <typename T>
    static QFuture<VlResult> StartScaleJobs(const std::vector<std::shared_ptr<ScaleTileData<T>>>& jobs)
    {
        // The jobs' own slots in the list mark the handover: a worker can name them without reading them.
        for (const auto& job : jobs)
        {
            halvo::HappensBefore(&job);
        }
        return QtConcurrent::mappedReduced(&halvo::RenderThreadPool(), jobs.begin(), jobs.end(),
                                           ScaleTile<T>(), ReduceScaleResult,
                                           QtConcurrent::UnorderedReduce | QtConcurrent::SequentialReduce);
    }

    // Called on the thread that reads the destination once the jobs' future has finished: states for thread
    // checkers that the jobs' writes happened before (Qt's own synchronisation is invisible to them).
    template <typename T>
    static void TakeOverScaleJobs(const std::vector<std::shared_ptr<ScaleTileData<T>>>& jobs)
    {
        for (const auto& job : jobs)
        {
            halvo::HappensAfter(&job);
        }
    }

    // A whole resample in n jobs, returning when it has ended: the hosts' scaled sources. On the GUI thread
    // the wait serves the event loop, since jobs may need the GUI thread (the plug-in's host memory);
    // elsewhere it blocks. Returns 0, -108 or -1.
    template <typename T>
    static VlResult Resample(const std::shared_ptr<Image<T>>& destination,
                             const std::type_identity_t<std::shared_ptr<const Image<T>>>& source,
                             const VlRect& sourceRect, const VlRect& destinationRect, int method, int n);

    // One resample on the calling thread: fills destination's whole rectangle from source, mapping
    // sourceFull onto destinationFull with method (a ScaleMethod; any other writes nothing), with the weights
    // of the tile jobs. Throws std::bad_alloc when its work memory cannot be had, std::runtime_error on any
    // other failure.
    static void ScaleRegion(Image<unsigned char>& destination, const Image<unsigned char>& source,
                            const VlRect& sourceFull, const VlRect& destinationFull, int method);

private:
    // Waits for a started resample as Resample does and returns its result (-1 when it has none).
    static VlResult WaitForScaleJobs(const QFuture<VlResult>& future);
};

template <typename T>
void ImageResize::CreateScaleJobs(std::vector<std::shared_ptr<ScaleTileData<T>>>& jobs,
                                  const std::shared_ptr<Image<T>>& destination,
                                  const std::type_identity_t<std::shared_ptr<const Image<T>>>& source,
                                  const VlRect& sourceRect, const VlRect& destinationRect, int method, int n)
{
    const std::vector<VlRect> tiles = destination->Rect().SplitIntoTiles(unsigned(std::max(n, 1)));
    jobs.reserve(jobs.size() + tiles.size());
    for (const VlRect& tile : tiles)
    {
        auto job = std::make_shared<ScaleTileData<T>>();
        // The deleter keeps the destination, whose pixels the view borrows, alive as long as the view.
        job->destinationTile = std::shared_ptr<Image<T>>(
            new Image<T>(*destination, tile), [destination](Image<T>* view) { DeleteImage(view); });
        job->source = source;
        job->sourceRect = sourceRect;
        job->destinationRect = destinationRect;
        job->method = method;
        jobs.push_back(std::move(job));
    }
}

template <typename T>
VlResult ImageResize::Resample(const std::shared_ptr<Image<T>>& destination,
                               const std::type_identity_t<std::shared_ptr<const Image<T>>>& source,
                               const VlRect& sourceRect, const VlRect& destinationRect, int method, int n)
{
    std::vector<std::shared_ptr<ScaleTileData<T>>> jobs;
    try
    {
        CreateScaleJobs(jobs, destination, source, sourceRect, destinationRect, method, n);
    }
    catch (const std::bad_alloc&)
    {
        return VlResult::OutOfMemory;
    }
    const VlResult result = WaitForScaleJobs(StartScaleJobs(jobs));
    TakeOverScaleJobs(jobs);
    return result;
}
