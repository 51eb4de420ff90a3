#pragma once

#include "render/RenderStage.h"
#include "render/VignetteParameters.h"
#include "render/VignetteRenderStageTask.h"

#include <algorithm>
#include <memory>

// The last stage of every render: applies the vignette to the pipeline's working planes and converts every
// pixel of the destination from the linear, premultiplied planes into samples (8-bit 0..255, 16-bit
// 0..32768). In the preview modes that show a mask, the planes hold the mask and are written without gamma.
// One horizontal strip of the destination per task; it reads no source pixels.
template <typename T>
class VignetteRenderStage : public RenderStage<T>
{
public:
    explicit VignetteRenderStage(RenderPipeline<T>* pipeline) : RenderStage<T>(pipeline) {}

    // As many strips as threads; the last takes the remaining rows, and some may be empty.
    RenderStageTaskList<T> CreateTasks(int threadCount, const RenderRequest<T>& request) override
    {
        RenderStageTaskList<T> tasks;
        if (!request.destination)
        {
            return tasks;
        }
        for (const VlRect& strip :
             request.destination->Rect().SplitIntoStrips(unsigned(std::max(threadCount, 1))))
        {
            tasks.push_back(std::make_shared<VignetteRenderStageTask<T>>(this, &request, strip));
        }
        return tasks;
    }

    // 0.02 for the conversion alone, about 0.1 when the vignette runs; the shape and the display mode do not
    // enter.
    double GetProgressWeight(const RenderRequest<T>& request) override
    {
        if (request.parameters == nullptr)
        {
            return 0.02;
        }
        return VignetteParameters::Read(*request.parameters).ProgressWeight();
    }
};
