#pragma once

#include "render/KernelMargin.h"
#include "render/LiveHostAdapter.h"
#include "render/ParameterRange.h"
#include "render/RenderStage.h"
#include "render/SetupRenderStageTask.h"

#include <QPoint>

#include <algorithm>
#include <cmath>
#include <memory>

// The first stage of every render: one task that reads the parameters and the host state the later stages
// need, derives the render's scalar values, allocates the working planes and the focus plane, and parses
// the two region lists into the pipeline's context. It writes no pixels and takes no share of the progress.
// Its input rectangle, the tile grown by the lens-blur kernel's reach and 16 pixels more, is the source
// the blur stage reads too.
template <typename T>
class SetupRenderStage : public RenderStage<T>
{
public:
    explicit SetupRenderStage(RenderPipeline<T>* pipeline) : RenderStage<T>(pipeline) {}

    // Exactly one task, whatever the thread count: the context is written by one task only.
    RenderStageTaskList<T> CreateTasks(int threadCount, const RenderRequest<T>& request) override
    {
        (void)threadCount;
        return {std::make_shared<SetupRenderStageTask<T>>(this, &request)};
    }

    // Driver's thread. The image's diagonal comes from the host, the amount, creamy and zoom values from
    // the request's parameters; the result is not clipped to the image.
    void GetInputRect(const VlRect& outputRect, const VlRect& renderSelectionRect,
                      const RenderRequest<T>& request, const int imageSize[2], VlRect& inputRect) override
    {
        (void)renderSelectionRect;
        (void)imageSize;
        const float diagonal = halvo::RectDiagonal(halvo::LiveHostAdapter().GetImageRect());
        const ParameterMap& parameters = *request.parameters;
        const float amount = static_cast<float>(halvo::ReadIntParameter(parameters, halvo::kAmountRange));
        const float creamy = static_cast<float>(halvo::ReadIntParameter(parameters, halvo::kCreamyRange));
        const float zoom = static_cast<float>(halvo::ReadIntParameter(parameters, halvo::kZoomRange));

        const float aspect = ZoomAspect(zoom);
        const float g = 1.0f / std::sqrt(aspect);
        float radius = diagonal * 0.0005f * std::max(0.0f, amount) * g;
        radius = radius * (std::max(0.0f, creamy) * 0.01f + 1.0f);
        const float fx = aspect >= 1.0f ? aspect : 1.0f;
        const float fy = aspect >= 1.0f ? 1.0f : 1.0f / aspect;
        const int width = static_cast<int>(std::floor(fx * radius + 0.5f));
        const int height = static_cast<int>(std::floor(radius * fy + 0.5f));
        const int margin = std::max(width, height);
        inputRect = InflateRectAligned16(outputRect, QPoint(margin, margin));
        inputRect.Inflate(16);
    }

    double GetProgressWeight(const RenderRequest<T>& request) override
    {
        (void)request;
        return 0.0;
    }
};
