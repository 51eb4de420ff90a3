#include "image/resample/ResizeImage.h"

#include "image/ImageResize.h"
#include "image/ScaleMethod.h"
#include "image/ScaleTile.h"

#include <QThread>

#include <vector>

namespace
{

// Runs the jobs of one resample and blocks until all have ended. Waiting on the future lets this thread
// run the map-reduce engine itself when no pool thread has picked it up yet, so a busy pool cannot starve
// the caller.
template <typename T>
VlResult RunScaleJobs(const std::shared_ptr<Image<T>>& destination, const std::shared_ptr<const Image<T>>& source,
                      const VlRect& sourceRect, const VlRect& destinationRect, int method, int jobCount)
{
    std::vector<std::shared_ptr<ScaleTileData<T>>> jobs;
    ImageResize::CreateScaleJobs(jobs, destination, source, sourceRect, destinationRect, method, jobCount);
    QFuture<VlResult> future = ImageResize::StartScaleJobs(jobs);
    future.waitForFinished();
    ImageResize::TakeOverScaleJobs(jobs);
    // The reduction always delivers its total (0 when every job succeeded); nothing cancels these jobs.
    return future.resultCount() > 0 ? future.result() : VlResult(VlResult::Failure);
}

// A view of a caller's buffer in format's layout, owning nothing.
template <typename T>
std::shared_ptr<Image<T>> ViewOf(VlImageBuffer& buffer, const ImageFormat& format)
{
    return std::shared_ptr<Image<T>>(new Image<T>(format, buffer.data, buffer.rowBytes, buffer.rect),
                                     DeleteImage<Image<T>>);
}

template <typename T>
VlResult ResizeBuffers(VlImageBuffer& destination, VlImageBuffer& source, const ImageFormat& format,
                       const VlRect& sourceRect, const VlRect& destinationRect, int jobCount)
{
    const std::shared_ptr<Image<T>> destinationView = ViewOf<T>(destination, format);
    const std::shared_ptr<const Image<T>> sourceView = ViewOf<T>(source, format);
    return RunScaleJobs<T>(destinationView, sourceView, sourceRect, destinationRect, ScaleMethod::Triangle,
                           jobCount);
}

void ResizeRegion(VlResult& result, const std::shared_ptr<Image<unsigned char>>& destination,
                  const std::shared_ptr<Image<unsigned char>>& source, const VlRect& sourceRect,
                  const VlRect& destinationRect, int method)
{
    if (!destination || !source)
    {
        result = VlResult::Failure;
        return;
    }
    result = RunScaleJobs<unsigned char>(destination, source, sourceRect, destinationRect, method,
                                         QThread::idealThreadCount());
}

} // namespace

void ResizeImage(VlResult& result, VlImageBuffer* destination, VlImageBuffer* source, int bytesPerChannel,
                 const ImageFormat& format, const VlRect& sourceRect, const VlRect& destinationRect,
                 int /*method*/, int jobCount)
{
    if (destination == nullptr || source == nullptr)
    {
        result = VlResult::Failure;
        return;
    }
    switch (bytesPerChannel)
    {
    case 1:
        result = ResizeBuffers<unsigned char>(*destination, *source, format, sourceRect, destinationRect, jobCount);
        break;
    case 2:
        result =
            ResizeBuffers<unsigned short>(*destination, *source, format, sourceRect, destinationRect, jobCount);
        break;
    default:
        result = VlResult::Failure;
        break;
    }
}

void ResizeImageRegion(VlResult& result, const std::shared_ptr<Image<unsigned char>>& destination,
                       const std::shared_ptr<Image<unsigned char>>& source, const VlRect& sourceRect,
                       const VlRect& destinationRect)
{
    // Enlarging shows the pixels as they are, at the cheapest cost; reducing (or 1:1) filters. The widths are
    // counted in 64 bits: a rectangle a host hands over may be wider than the int range.
    const double ratio = double(sourceRect.Width64()) / double(destinationRect.Width64());
    const int method = ratio < 1.0 ? ScaleMethod::Nearest : ScaleMethod::Triangle;
    ResizeRegion(result, destination, source, sourceRect, destinationRect, method);
}

void ResizeImageRegionLanczos(VlResult& result, const std::shared_ptr<Image<unsigned char>>& destination,
                              const std::shared_ptr<Image<unsigned char>>& source, const VlRect& sourceRect,
                              const VlRect& destinationRect)
{
    ResizeRegion(result, destination, source, sourceRect, destinationRect, ScaleMethod::Lanczos);
}
