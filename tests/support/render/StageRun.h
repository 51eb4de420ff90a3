#pragma once

#include "render/FinalRenderingAbort.h"
#include "render/HalvoRenderPipeline.h"
#include "support/render/StageTaskWait.h"

#include <memory>
#include <vector>

// One render stage of type Stage<T> run alone on a pipeline of no filter, as the drivers run it: the test
// fills the pipeline's context, the parameters and the rest of the request (whose parameters and abort tester
// are the run's own), and may give a selection mask.
template <typename T, template <typename> class Stage>
struct StageRun
{
    StageRun() : pipeline(nullptr), stage(&pipeline)
    {
        request.parameters = &parameters;
        request.abortTester = &abort;
    }

    // A selection mask over rect whose samples are value(x, y).
    template <typename Value>
    void SetMask(const VlRect& rect, Value value)
    {
        mask = std::make_unique<SingleChannelImage<T>>(ImageFormat::Plane(), rect);
        for (int y = rect.top; y < rect.bottom; ++y)
        {
            for (int x = rect.left; x < rect.right; ++x)
            {
                *mask->SampleAddress(x, y) = T(value(x, y));
            }
        }
        request.mask = mask.get();
        pipeline.context.hostHasSelection = true;
    }

    // The stage's tasks for threads threads, run on the pool; each task's progress sink is kept in sinks.
    VlResult Run(int threads)
    {
        tasks = stage.CreateTasks(threads, request);
        return RunStageTasksServingEvents(tasks, &sinks);
    }

    HalvoRenderPipeline<T> pipeline;
    Stage<T> stage;
    ParameterMap parameters;
    FinalRenderingAbort abort;
    RenderRequest<T> request;
    std::unique_ptr<SingleChannelImage<T>> mask;
    RenderStageTaskList<T> tasks;
    std::vector<std::shared_ptr<RenderStageTaskProgress>> sinks;
};
