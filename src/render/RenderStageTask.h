#pragma once

#include "image/ProgressUpdateSink.h"
#include "render/RenderRequest.h"

#include <memory>

template <typename T>
class RenderStage;

// One unit of parallel work of a stage. Run raises RenderAbortException on abort (after
// AbortTester::CheckAbort), std::bad_alloc when memory runs out and any other exception on failure; the
// task runner turns them into 1, -108 and -1. A task writes only its own outputs (its strip or tile, its
// own sink) and reports its progress to its sink.
template <typename T>
class RenderStageTask
{
public:
    RenderStageTask(RenderStage<T>* stage, const RenderRequest<T>* request) : stage(stage), request(request)
    {
    }

    virtual void Run() {}
    virtual std::shared_ptr<ProgressUpdateSink> GetProgressSink() { return progressSink; }
    // Set by the driver before any task runs.
    virtual void SetProgressSink(std::shared_ptr<ProgressUpdateSink> sink) { progressSink = std::move(sink); }
    virtual ~RenderStageTask() = default;

    RenderStage<T>* stage;
    const RenderRequest<T>* request;
    std::shared_ptr<ProgressUpdateSink> progressSink;

protected:
    // Progress to this task's sink, if it has one.
    void ReportProgress(double fraction) const
    {
        if (progressSink)
        {
            progressSink->Update(fraction);
        }
    }
};
