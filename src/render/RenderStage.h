#pragma once

#include "image/VlRect.h"
#include "render/RenderRequest.h"

#include <memory>
#include <vector>

template <typename T>
class RenderPipeline;
template <typename T>
class RenderStageTask;

template <typename T>
using RenderStageTaskList = std::vector<std::shared_ptr<RenderStageTask<T>>>;

// One step of a render. A stage cuts its share of the work into tasks that run in parallel on the global
// pool; the next stage starts only when every task has finished with 0. Stages keep no per-render state of
// their own: what stages hand to each other lives in the pipeline's render context.
template <typename T>
class RenderStage
{
public:
    explicit RenderStage(RenderPipeline<T>* pipeline = nullptr) : pipeline(pipeline) {}
    virtual ~RenderStage() = default;

    // The stage's tasks for one run, in the order the stage wants them listed. threadCount is the pool's
    // ideal thread count; a stage may ignore it.
    virtual RenderStageTaskList<T> CreateTasks(int threadCount, const RenderRequest<T>& request) = 0;

    // The source rectangle needed to produce outputRect. The driver passes inputRect all zero; a stage that
    // needs no source pixels leaves it so, and must then not use the request's source. imageSize is the
    // image's width and height in render coordinates.
    virtual void GetInputRect(const VlRect& outputRect, const VlRect& renderSelectionRect,
                              const RenderRequest<T>& request, const int imageSize[2], VlRect& inputRect)
    {
        (void)outputRect;
        (void)renderSelectionRect;
        (void)request;
        (void)imageSize;
        (void)inputRect;
    }

    // The stage's share of a tile's progress, relative to the other stages' weights.
    virtual double GetProgressWeight(const RenderRequest<T>& request)
    {
        (void)request;
        return 1.0;
    }

    // The owning pipeline, through which the stage reaches the render context. Not owned.
    RenderPipeline<T>* pipeline;
};

namespace halvo
{

// The stages' progress weights for request, summed: the weight of a whole tile.
template <typename T>
double TotalProgressWeight(const std::vector<std::shared_ptr<RenderStage<T>>>& stages,
                           const RenderRequest<T>& request)
{
    double total = 0.0;
    for (const auto& stage : stages)
    {
        total += stage->GetProgressWeight(request);
    }
    return total;
}

} // namespace halvo
