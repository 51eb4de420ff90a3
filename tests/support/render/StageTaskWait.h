#pragma once

#include "render/StageTaskRunner.h"

#include <QEventLoop>
#include <QFutureWatcher>

#include <memory>
#include <vector>

// Runs a stage's tasks on the global pool the way the drivers do: every task gets a fresh progress sink, and
// the calling thread waits in a local event loop ended by a future watcher, so that workers' blocking queued
// calls to it are served. Returns the merged result.
template <typename T>
VlResult RunStageTasksServingEvents(const RenderStageTaskList<T>& tasks,
                                    std::vector<std::shared_ptr<RenderStageTaskProgress>>* sinks = nullptr)
{
    auto attached = AttachTaskProgress(tasks);
    QFuture<VlResult> future = StartStageTasks(tasks);
    QFutureWatcher<VlResult> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<VlResult>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished())
    {
        loop.exec();
    }
    if (sinks != nullptr)
    {
        *sinks = std::move(attached);
    }
    return future.result();
}
