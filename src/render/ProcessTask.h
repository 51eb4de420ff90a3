#pragma once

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

    virtual VlResult operator()(std::shared_ptr<RenderStageTask<T>> task) const
    {
        VlResult result = VlResult::Success;
        try
        {
            task->Run();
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
        task.reset();
        return result;
    }
};
