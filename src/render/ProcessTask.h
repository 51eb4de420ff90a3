#pragma once

#include "image/ThreadSanitizerAnnotations.h"
#include "image/VlResult.h"
#include "render/RenderAbortException.h"
#include "render/RenderStageTask.h"

#include <memory>
#include <new>

// The map function of a stage run: runs one task on a pool thread and turns what it raises into a result,
// so that no exception leaves a task.
template <typename T>
class ProcessTask
{
public:
    using argument_type = std::shared_ptr<RenderStageTask<T>>;
    using result_type = VlResult;

    virtual ~ProcessTask() = default;

    // The task is taken by reference: a copy would write its reference count on the pool thread before the
    // hand-over from the thread that made it could be stated for thread checkers, which do not see the pool's
    // own. The starting thread states HappensBefore on the list entry and on the task (StartStageTasks); both
    // are handed back the same way.
    virtual VlResult operator()(const std::shared_ptr<RenderStageTask<T>>& task) const
    {
        halvo::HappensAfter(&task);
        halvo::HappensAfter(task.get());
        VlResult result = VlResult::Success;
        try
        {
            task->Run();
            // A finished task has done all its share, whatever it last reported: a task whose last steps
            // had nothing to do must not hold the stage's progress (its slowest task's) back.
            if (const std::shared_ptr<ProgressUpdateSink> sink = task->GetProgressSink())
            {
                sink->Update(1.0);
            }
        }
        catch (const std::bad_alloc&)
        {
            result = VlResult::OutOfMemory;
        }
        catch (const RenderAbortException&)
        {
            result = VlResult::Cancelled;
        }
        catch (...)
        {
            result = VlResult::Failure;
        }
        halvo::HappensBefore(task.get());
        halvo::HappensBefore(&task);
        return result;
    }
};
