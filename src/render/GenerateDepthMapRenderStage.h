#pragma once

#include "render/GenerateDepthMapRenderStageTask.h"
#include "render/RenderContext.h"
#include "render/RenderStage.h"

#include <memory>

template <typename T>
class HalvoRenderPipeline;

// The second stage of every render: turns the host selection and the blur regions into the focus plane
// (1 in focus, 0 full blur) over the whole image, one horizontal strip per task, and collects each
// strip's focus-weighted position sums, from which the blur takes the Zoom centre when the host has a
// selection. It reads no source pixels.
template <typename T>
class GenerateDepthMapRenderStage : public RenderStage<T>
{
public:
    explicit GenerateDepthMapRenderStage(RenderPipeline<T>* pipeline) : RenderStage<T>(pipeline) {}

    // One task per strip of the focus plane; a strip may be empty when there are more threads than rows.
    // Resets the centroid list to one zero triple per task before any task runs.
    RenderStageTaskList<T> CreateTasks(int threadCount, const RenderRequest<T>& request) override
    {
        RenderContext& context = static_cast<HalvoRenderPipeline<T>*>(this->pipeline)->context;
        const unsigned count = unsigned(std::max(threadCount, 1));
        context.zoomCentroids.assign(count, {0.0f, 0.0f, 0.0f});
        RenderStageTaskList<T> tasks;
        if (!context.focusPlane)
        {
            return tasks;
        }
        const std::vector<VlRect> strips = context.focusPlane->Rect().SplitIntoStrips(count);
        for (std::size_t i = 0; i < strips.size(); ++i)
        {
            tasks.push_back(std::make_shared<GenerateDepthMapRenderStageTask<T>>(
                this, &request, std::make_shared<SingleChannelImage<float>>(*context.focusPlane, strips[i]),
                i));
        }
        return tasks;
    }

    double GetProgressWeight(const RenderRequest<T>& request) override
    {
        (void)request;
        return 0.02;
    }
};
