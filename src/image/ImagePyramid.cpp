#include "image/ImagePyramid.h"

#include "image/ImageResize.h"
#include "image/RunOnOwnerThread.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace
{

using ImagePtr = std::shared_ptr<Image<unsigned char>>;

ImagePtr NewImage(const ImageFormat& format, const VlRect& rect)
{
    return ImagePtr(new Image<unsigned char>(format, rect), &DeleteImage<Image<unsigned char>>);
}

// log2 as the level choice has always taken it: ln(v) / ln(2) in single precision.
float Log2(int v)
{
    return std::log(float(v)) / std::log(2.0f);
}

} // namespace

ImagePyramid::ImagePyramid()
{
    connect(&watcher, &QFutureWatcher<VlResult>::finished, this, &ImagePyramid::advancePyramid);
}

ImagePyramid::~ImagePyramid()
{
    // Jobs keep the levels they write alive, but a pass left running would go on using the pool and the
    // pixel allocator after its owner has gone.
    Clear();
}

int ImagePyramid::LevelCount(int shorterSide)
{
    // floor(log2(side)) in integers: the single-precision logarithm falls just below the exponent at some
    // powers of two (8192 among them) and would lose a level.
    const int exponent = shorterSide < 1 ? 0 : int(std::bit_width(unsigned(shorterSide))) - 1;
    return std::max(exponent - 5, 0) + 1;
}

void ImagePyramid::Build(VlResult& result, const std::shared_ptr<Image<unsigned char>>& source,
                         const std::shared_ptr<Image<unsigned char>>& mask)
{
    if (!levels.empty() || startedPass != settledPass)
    {
        Clear();
    }
    try
    {
        if (!source)
        {
            throw std::invalid_argument("pyramid without a source");
        }
        hasMask = mask != nullptr;
        const VlRect sourceRect = source->Rect();
        const int count = LevelCount(std::min(sourceRect.Width(), sourceRect.Height()));
        levels.assign(std::size_t(count), nullptr);
        if (hasMask)
        {
            maskLevels.assign(std::size_t(count), nullptr);
        }
        levels[0] = source;
        if (hasMask)
        {
            ImagePtr base = NewImage(ImageFormat::Plane(), sourceRect);
            for (int y = sourceRect.top; y < sourceRect.bottom; ++y)
            {
                std::memset(base->PixelAddress(sourceRect.left, y), 0, std::size_t(sourceRect.Width()));
            }
            base->CopyFrom(*mask, mask->Rect());
            maskLevels[0] = base;
        }
        VlRect rect = sourceRect;
        for (int i = 1; i < count; ++i)
        {
            rect.DivideRoundUp(2);
            levels[std::size_t(i)] = NewImage(source->format, rect);
            if (hasMask)
            {
                maskLevels[std::size_t(i)] = NewImage(ImageFormat::Plane(), rect);
            }
        }
        readyLevels = 0;
    }
    catch (const std::bad_alloc&)
    {
        Clear();
        result = VlResult::OutOfMemory;
        return;
    }
    catch (...)
    {
        Clear();
        result = VlResult::Failure;
        return;
    }
    result = VlResult::Success;
    advancePyramid();
}

void ImagePyramid::advancePyramid()
{
    if (levels.empty())
    {
        // Cleared while the notice of a pass was on its way.
        return;
    }
    for (;;)
    {
        if (startedPass != settledPass)
        {
            // Only the end of the pass in flight completes a level; any earlier notice finds it still
            // running and leaves it to announce itself.
            if (!future.isFinished())
            {
                return;
            }
            settledPass = startedPass;
            ImageResize::TakeOverScaleJobs(jobs);
            jobs.clear();
            maskJobs.clear();
            if (future.isCanceled())
            {
                // Given up by Clear, which empties the pyramid.
                return;
            }
            const VlResult passResult = future.resultCount() > 0 ? future.result() : VlResult();
            if (passResult != VlResult::Success)
            {
                // A job failed: previews read the source instead. No signal.
                Empty();
                return;
            }
            ++readyLevels;
        }
        else if (readyLevels == 0)
        {
            // The first call, from Build: level 0 is the source itself.
            readyLevels = 1;
        }
        else
        {
            // Complete, or nothing in flight: a late notice.
            return;
        }

        if (readyLevels >= int(levels.size()))
        {
            emit PyramidCompleted();
            return;
        }
        StartPass();
        if (levels.empty())
        {
            return;
        }
        if (!future.isFinished())
        {
            watcher.setFuture(future);
            return;
        }
        // Finished already: complete it now.
    }
}

void ImagePyramid::StartPass()
{
    const std::size_t n = std::size_t(readyLevels);
    const int tiles = std::max(1, QThread::idealThreadCount() / 2);
    try
    {
        jobs.clear();
        maskJobs.clear();
        const VlRect from = levels[n - 1]->Rect();
        const VlRect to = levels[n]->Rect();
        ImageResize::CreateScaleJobs<unsigned char>(jobs, levels[n], levels[n - 1], from, to,
                                                    ScaleMethod::Triangle, tiles);
        if (hasMask)
        {
            ImageResize::CreateScaleJobs<unsigned char>(maskJobs, maskLevels[n], maskLevels[n - 1], from, to,
                                                        ScaleMethod::Triangle, tiles);
            jobs.insert(jobs.end(), maskJobs.begin(), maskJobs.end());
        }
        future = ImageResize::StartScaleJobs(jobs);
        // Whatever way the pass ends, a Clear waiting for it is woken.
        halvo::WakeOwnerCallWaitsWhenFinished(future);
        ++startedPass;
    }
    catch (...)
    {
        // No memory for the jobs: as if a job had failed.
        Empty();
    }
}

void ImagePyramid::Clear()
{
    if (future.isRunning())
    {
        future.cancel();
        if (QCoreApplication::instance() == nullptr || QThread::currentThread() != thread())
        {
            // No event loop to serve: nobody can be waiting on this thread.
            future.waitForFinished();
        }
        else
        {
            // Workers may be waiting on this thread (the plug-in's host memory): their calls are run while
            // the jobs end, and nothing else, since Clear also runs from the adapters' destructors. The
            // pass's continuation wakes the wait when it ends.
            halvo::WaitRunningOwnerCalls([this] { return !future.isRunning(); });
        }
    }
    settledPass = startedPass;
    Empty();
}

void ImagePyramid::Empty()
{
    // Called once no pass runs any more; the levels may be released here.
    ImageResize::TakeOverScaleJobs(jobs);
    readyLevels = 0;
    levels.clear();
    maskLevels.clear();
    jobs.clear();
    maskJobs.clear();
    hasMask = false;
}

namespace
{

int LevelIndexFor(const std::vector<ImagePtr>& levels, int readyLevels, const VlRect& request)
{
    const int last = readyLevels - 1;
    const int requestSide = std::min(request.Width(), request.Height());
    if (requestSide <= 0)
    {
        // An empty request (log2 of 0 is minus infinity) wants the smallest level there is.
        return last;
    }
    const VlRect& base = levels[0]->Rect();
    const int baseSide = std::min(base.Width(), base.Height());
    if (baseSide <= 0)
    {
        return 0;
    }
    const double difference = double(Log2(baseSide)) - double(Log2(requestSide));
    return int(std::clamp(std::floor(difference), 0.0, double(last)));
}

} // namespace

void ImagePyramid::GetLevelFor(std::shared_ptr<Image<unsigned char>>& level, const VlRect& request) const
{
    if (readyLevels < 1 || levels.empty())
    {
        level.reset();
        return;
    }
    const int index = LevelIndexFor(levels, readyLevels, request);
    level = request.IsInside(levels[0]->Rect()) ? levels[std::size_t(index)] : levels[0];
}

void ImagePyramid::GetMaskLevelFor(std::shared_ptr<Image<unsigned char>>& level, const VlRect& request) const
{
    if (readyLevels < 1 || maskLevels.empty())
    {
        level.reset();
        return;
    }
    const int index = LevelIndexFor(levels, readyLevels, request);
    level = request.IsInside(levels[0]->Rect()) ? maskLevels[std::size_t(index)] : maskLevels[0];
}
