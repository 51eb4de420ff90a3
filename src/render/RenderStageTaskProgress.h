#pragma once

#include "image/ProgressUpdateSink.h"

#include <atomic>

// One task's progress: written by the worker that runs the task, read by the driver's thread while it runs.
class RenderStageTaskProgress : public ProgressUpdateSink
{
public:
    void Update(double fraction) override { value.store(fraction, std::memory_order_relaxed); }
    double Value() const { return value.load(std::memory_order_relaxed); }

    std::atomic<double> value{0.0};
};
