#pragma once

#include "image/Image.h"
#include "render/AbortTester.h"
#include "render/RenderAbortException.h"
#include "render/RenderRequest.h"
#include "render/RenderStage.h"
#include "render/TileRenderStageTask.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// A stage for pipeline and driver tests, standing in for the stages a test does not exercise: its input
// rectangle, progress weight and per-strip work are chosen by the test. Its tasks split the destination
// into strips, one per task, each written through its own view.
template <typename T>
class TestRenderStage : public RenderStage<T>
{
public:
    class Task;
    // The work of one task on its strip of the destination; runs on a pool thread.
    using Work = std::function<void(const RenderRequest<T>& request, const VlRect& strip, Task& task)>;

    class Task : public TileRenderStageTask<T>
    {
    public:
        Task(RenderStage<T>* stage, const RenderRequest<T>* request, const VlRect& strip)
            : TileRenderStageTask<T>(stage, request), strip(strip)
        {
            this->tileView = std::make_shared<Image<T>>(*request->destination, strip);
        }

        void Run() override
        {
            this->request->abortTester->CheckAbort();
            this->ReportProgress(0.0);
            const auto& owner = *static_cast<TestRenderStage<T>*>(this->stage);
            if (owner.work)
            {
                owner.work(*this->request, strip, *this);
            }
            this->ReportProgress(owner.reportedAtEnd);
        }

        void Report(double fraction) { this->ReportProgress(fraction); }

        VlRect strip;
    };

    explicit TestRenderStage(RenderPipeline<T>* pipeline) : RenderStage<T>(pipeline) {}

    RenderStageTaskList<T> CreateTasks(int threadCount, const RenderRequest<T>& request) override
    {
        ++runs;
        if (beforeTasks)
        {
            beforeTasks(request);
        }
        RenderStageTaskList<T> tasks;
        const int count = taskCount > 0 ? taskCount : threadCount;
        for (const VlRect& strip : request.destination->Rect().SplitIntoStrips(unsigned(count)))
        {
            tasks.push_back(std::make_shared<Task>(this, &request, strip));
        }
        return tasks;
    }

    void GetInputRect(const VlRect& outputRect, const VlRect& renderSelectionRect,
                      const RenderRequest<T>& request, const int imageSize[2], VlRect& inputRect) override
    {
        (void)renderSelectionRect;
        (void)request;
        (void)imageSize;
        if (inputMargin >= 0)
        {
            inputRect = outputRect.Inflated(inputMargin);
        }
    }

    double GetProgressWeight(const RenderRequest<T>& request) override
    {
        (void)request;
        return weight;
    }

    // Source pixels asked for around the output: none when negative.
    int inputMargin = -1;
    double weight = 1.0;
    // Tasks per run; 0 takes the driver's thread count.
    int taskCount = 0;
    // The progress each task reports when its work is done.
    double reportedAtEnd = 1.0;
    // Called on the driver's thread when the stage's tasks are made, with the request they will read.
    std::function<void(const RenderRequest<T>& request)> beforeTasks;
    Work work;
    // Stage runs so far (driver's thread).
    int runs = 0;
};

namespace testsupport
{

// Work that writes map(source sample) into every sample of the strip, row by row, checking abort and
// reporting progress after each row. The stage must ask for source pixels over its output.
template <typename T>
typename TestRenderStage<T>::Work MapSourceWork(std::function<T(T)> map)
{
    return
        [map](const RenderRequest<T>& request, const VlRect& strip, typename TestRenderStage<T>::Task& task)
    {
        const Image<T>& source = *request.source;
        Image<T>& out = *task.tileView;
        const int samples = out.format.totalChannels;
        for (int y = strip.top; y < strip.bottom; ++y)
        {
            request.abortTester->CheckAbort();
            const T* in = source.PixelAddress(strip.left, y);
            T* o = out.PixelAddress(strip.left, y);
            for (int x = strip.left; x < strip.right; ++x, in += source.pixelStep, o += out.pixelStep)
            {
                for (int c = 0; c < samples; ++c)
                {
                    o[c] = map(in[c]);
                }
            }
            task.Report(double(y + 1 - strip.top) / double(strip.Height()));
        }
    };
}

// Work that waits until the render is aborted (at most a few seconds), then raises the abort.
template <typename T>
typename TestRenderStage<T>::Work WaitForAbortWork()
{
    return [](const RenderRequest<T>& request, const VlRect&, typename TestRenderStage<T>::Task&)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!request.abortTester->IsAborted() && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        request.abortTester->CheckAbort();
    };
}

// Work that waits until flag is set (at most a few seconds).
template <typename T>
typename TestRenderStage<T>::Work WaitForFlagWork(const std::atomic<bool>& flag)
{
    return [&flag](const RenderRequest<T>&, const VlRect&, typename TestRenderStage<T>::Task&)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!flag.load() && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
}

// Work that raises an Exception.
template <typename T, typename Exception>
typename TestRenderStage<T>::Work ThrowWork()
{
    return [](const RenderRequest<T>&, const VlRect&, typename TestRenderStage<T>::Task&)
    { throw Exception(); };
}

} // namespace testsupport
