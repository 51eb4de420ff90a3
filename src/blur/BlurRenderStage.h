#pragma once

#include "blur/BlurRenderStageTask.h"
#include "blur/BuildBlurKernel.h"
#include "blur/TileCells.h"
#include "render/ParameterRange.h"
#include "render/RenderContext.h"
#include "render/RenderStage.h"
#include "render/SetupRenderStage.h"

#include <algorithm>
#include <memory>

template <typename T>
class HalvoRenderPipeline;

// The third stage of every render: blurs the source into the context's working planes, one near-square
// tile of the planes per worker thread, each read with the kernel margin around it so that tiles join
// without seams. The tiles' inner edges are moved onto the blur's cell grid, so that every cell's
// transform block is the same whatever the number of tiles: the work and the result do not depend on the
// number of workers. Reads the source over the same rectangle as the set-up stage; writes no destination
// pixels (the vignette stage does).
template <typename T>
class BlurRenderStage : public RenderStage<T>
{
public:
    explicit BlurRenderStage(RenderPipeline<T>* pipeline) : RenderStage<T>(pipeline) {}

    // threadCount tiles of the first context plane, in tile order, their inner edges on the blur's cell
    // grid (tiles that the grid leaves empty are dropped); none when the context has no planes.
    RenderStageTaskList<T> CreateTasks(int threadCount, const RenderRequest<T>& request) override
    {
        RenderStageTaskList<T> tasks;
        const RenderContext& context = static_cast<HalvoRenderPipeline<T>*>(this->pipeline)->context;
        if (context.planes.empty())
        {
            return tasks;
        }
        const unsigned count = unsigned(std::max(threadCount, 1));
        const VlRect area = context.planes.front()->Rect();
        const int cellSide = request.parameters != nullptr && context.blurRadius > 0.1f
                                 ? BlurCellSide(*request.parameters, context.blurRadius)
                                 : 1;
        // The tasks build one kernel between them.
        auto kernel = std::make_shared<SharedBlurKernel>();
        for (const VlRect& tile : SnapTilesToCells(area.SplitIntoTiles(count), area, cellSide))
        {
            typename BlurRenderStageTask<T>::PlaneList views;
            for (const auto& plane : context.planes)
            {
                views.push_back(std::make_shared<SingleChannelImage<float>>(*plane, tile));
            }
            tasks.push_back(
                std::make_shared<BlurRenderStageTask<T>>(this, &request, std::move(views), kernel));
        }
        return tasks;
    }

    // The set-up stage's rectangle: the output grown by the kernel's reach, aligned to 16, and 16 more.
    void GetInputRect(const VlRect& outputRect, const VlRect& renderSelectionRect,
                      const RenderRequest<T>& request, const int imageSize[2], VlRect& inputRect) override
    {
        SetupRenderStage<T>(this->pipeline)
            .GetInputRect(outputRect, renderSelectionRect, request, imageSize, inputRect);
    }

    // The blur dominates a tile's time, growing with the amount.
    double GetProgressWeight(const RenderRequest<T>& request) override
    {
        if (request.parameters == nullptr)
        {
            return 0.05;
        }
        const float amount = float(halvo::ReadIntParameter(*request.parameters, halvo::kAmountRange)) * 0.01f;
        if (amount < 0.01f)
        {
            return 0.05;
        }
        return 0.05 + double(0.6f + 0.29999995f * amount);
    }
};
