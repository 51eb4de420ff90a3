/*
 * Waits for a parallel resample to end, or resamples one region on the calling thread. The wait
 * reduces a future to one VlResult and keeps events running when called on the application's
 * thread. The region path fills in a single tile job, runs it directly and turns a failed result
 * into an exception.
 */
#include "image/ImageResize.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QThread>

#include <new>
#include <stdexcept>

VlResult ImageResize::WaitForScaleJobs(const QFuture<VlResult>& future)
{
    const QCoreApplication* application = QCoreApplication::instance();
    if (application != nullptr && QThread::currentThread() == application->thread())
    {
        QEventLoop loop;
        QFutureWatcher<VlResult> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        // A run that ends between this check and exec still quits the loop, because the watcher's
        // signal comes through this thread's event queue.
        if (!future.isFinished())
        {
            loop.exec();
        }
    }
    QFuture<VlResult> done = future;
    done.waitForFinished();
    // A cancelled run may hold no result to fetch, so it counts as Failure.
    return done.resultCount() > 0 && !done.isCanceled() ? done.result() : VlResult(VlResult::Failure);
}

void ImageResize::ScaleRegion(Image<unsigned char>& destination, const Image<unsigned char>& source,
                              const VlRect& sourceFull, const VlRect& destinationFull, int method)
{
    // The tile job's own code on one tile covering the destination: the same weights, without the pool.
    // Neither image is owned here, so the job holds them through deleters that do nothing.
    auto job = std::make_shared<ScaleTileData<unsigned char>>();
    job->destinationTile = std::shared_ptr<Image<unsigned char>>(&destination, [](Image<unsigned char>*) {});
    job->source = std::shared_ptr<const Image<unsigned char>>(&source, [](const Image<unsigned char>*) {});
    job->sourceRect = sourceFull;
    job->destinationRect = destinationFull;
    job->method = method;
    const VlResult result = ScaleTile<unsigned char>()(job);
    if (result == VlResult::OutOfMemory)
    {
        throw std::bad_alloc();
    }
    if (!result.IsSuccess())
    {
        throw std::runtime_error("resampling failed");
    }
}
