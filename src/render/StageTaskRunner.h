#pragma once

#include "image/RenderThreadPool.h"
#include "image/RunOnOwnerThread.h"
#include "image/VlResult.h"
#include "render/CombineTaskResults.h"
#include "render/ProcessTask.h"
#include "render/RenderStage.h"
#include "render/RenderStageTaskProgress.h"

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <memory>
#include <vector>

// Running one stage's tasks, for the drivers (final render, preview). The calling thread must not block on
// the future: workers may wait on calls to it (halvo::RunOnOwnerThread), so it waits in a local event loop
// ended by a QFutureWatcher, or, in teardown, in halvo::WaitRunningOwnerCalls.

// Gives every task a new progress sink and returns them in task order, for the driver to watch.
template <typename T>
std::vector<std::shared_ptr<RenderStageTaskProgress>> AttachTaskProgress(const RenderStageTaskList<T>& tasks)
{
    std::vector<std::shared_ptr<RenderStageTaskProgress>> sinks;
    sinks.reserve(tasks.size());
    for (const auto& task : tasks)
    {
        sinks.push_back(std::make_shared<RenderStageTaskProgress>());
        task->SetProgressSink(sinks.back());
    }
    return sinks;
}

// The stage's progress: that of its slowest task (1 when there is none).
inline double SlowestTaskProgress(const std::vector<std::shared_ptr<RenderStageTaskProgress>>& sinks)
{
    double slowest = 1.0;
    for (const auto& sink : sinks)
    {
        slowest = std::min(slowest, sink->Value());
    }
    return slowest;
}

// Starts the tasks as a map-reduce on the render's thread pool; the future's result is the merged result
// (0 for an empty list). The workers take the tasks from the caller's list itself, not from a copy: the list
// must stay as it is until the future is finished, and then goes back to the caller through TakeBackTasks.
// The reduce runs one result at a time, in completion order. When the future is done, cancelled or not, it
// wakes the threads that wait for it without their event loop (halvo::WaitRunningOwnerCalls).
template <typename T>
QFuture<VlResult> StartStageTasks(const RenderStageTaskList<T>& tasks)
{
    // The list's entries are the workers' from here on; restated for thread checkers, which do not see the
    // pool's own hand-over. A copy made by Qt inside the call would be handed over out of their sight.
    for (const auto& task : tasks)
    {
        halvo::HappensBefore(&task);
    }
    QFuture<VlResult> future = QtConcurrent::mappedReduced<VlResult>(
        &halvo::RenderThreadPool(), tasks.begin(), tasks.end(), ProcessTask<T>(), &CombineTaskResults,
        VlResult(VlResult::Success), QtConcurrent::UnorderedReduce | QtConcurrent::SequentialReduce);
    halvo::WakeOwnerCallWaitsWhenFinished(future);
    return future;
}

// Once the future of StartStageTasks has finished: the list and its tasks are the caller's again (restated
// for thread checkers, as the hand-over in StartStageTasks).
template <typename T>
void TakeBackTasks(const RenderStageTaskList<T>& tasks)
{
    for (const auto& task : tasks)
    {
        halvo::HappensAfter(&task);
        halvo::HappensAfter(task.get());
    }
}
