#pragma once

#include "image/ImageFormat.h"
#include "image/ParameterMap.h"
#include "image/SingleChannelImage.h"
#include "render/AbortTester.h"
#include "render/HasTransparency.h"
#include "render/KernelMargin.h"
#include "render/LiveHostAdapter.h"
#include "render/ParameterRange.h"
#include "render/ParameterReaders.h"
#include "render/RenderContext.h"
#include "render/RenderException.h"
#include "render/TileRenderStageTask.h"

#include <QSize>

#include <algorithm>
#include <cmath>
#include <cstdint>

template <typename T>
class HalvoRenderPipeline;

// The set-up stage's one task: fills the pipeline's context for the tile or pass about to run. Runs on a
// worker thread, alone in its stage, before any task of the later stages exists. Its only abort check is
// at the start; allocation failures raise std::bad_alloc.
template <typename T>
class SetupRenderStageTask : public TileRenderStageTask<T>
{
public:
    using TileRenderStageTask<T>::TileRenderStageTask;

    void Run() override
    {
        const RenderRequest<T>& request = *this->request;
        if (request.abortTester != nullptr)
        {
            request.abortTester->CheckAbort();
        }
        this->ReportProgress(0.0);
        if (!request.destination || request.parameters == nullptr)
        {
            throw RenderException();
        }
        auto& pipeline = *static_cast<HalvoRenderPipeline<T>*>(this->stage->pipeline);
        RenderContext& context = pipeline.context;
        IHostAdapter& host = halvo::LiveHostAdapter();

        const ParameterMap& parameters = *request.parameters;
        const float amount = static_cast<float>(halvo::ReadIntParameter(parameters, halvo::kAmountRange));
        const float zoom = static_cast<float>(halvo::ReadIntParameter(parameters, halvo::kZoomRange));
        const int smoothBlending = std::max(0, ReadIntParameter(parameters, halvo::kSmoothBlendingKey));
        const int selectionEdge = ReadIntParameter(parameters, halvo::kSelectionEdgeKey);

        // A stage run without source pixels has nothing transparent to report.
        context.hasAlpha = request.source && HasTransparency(*request.source);
        context.colorChannelCount = request.destination->format.colorChannels;
        context.planeCount = context.colorChannelCount + (context.hasAlpha ? 1 : 0);
        context.hostHasSelection = host.HasSelection();
        context.displayMode =
            request.preview ? ReadIntParameter(parameters, FourCharCode("HVpm")) : FourCharCode("HVpp");

        const float g = 1.0f / std::sqrt(ZoomAspect(zoom));
        context.blurRadius =
            halvo::RectDiagonal(request.referenceRect) * 0.0005f * std::max(0.0f, amount) * g;
        // 0.049999997 is one unit in the last place below 0.05.
        context.smoothing =
            context.hostHasSelection ? static_cast<float>(smoothBlending) * 0.049999997f : 0.0f;
        const QSize extent = GetKernelExtent(context.smoothing, ZoomAspect(0.0f), 0.0f, 0.0f, 0.0f);
        context.smoothingExtentX = extent.width();
        context.smoothingExtentY = extent.height();
        context.selectionEdge = static_cast<float>(selectionEdge) * 0.01f;

        VlRect planeRect = request.destination->Rect();
        planeRect.left -= context.smoothingExtentX;
        planeRect.right += context.smoothingExtentX;
        planeRect.top -= context.smoothingExtentY;
        planeRect.bottom += context.smoothingExtentY;
        // Each old plane goes before its successor is allocated, so a tile never holds two sets.
        context.planes.resize(static_cast<std::size_t>(context.planeCount));
        for (auto& plane : context.planes)
        {
            plane.reset();
            plane = AllocatePlane(ImageFormat::Plane(), planeRect);
        }
        context.focusPlane.reset();
        context.focusPlane = AllocatePlane(ImageFormat::Plane(), request.referenceRect);

        context.gamma = 2.2f;
        context.blurRegions.FromString(ReadStringParameter(parameters, FourCharCode("HVre")));
        context.vignetteRegions.FromString(ReadStringParameter(parameters, FourCharCode("HVvp")));
        const std::int64_t seed =
            std::int64_t(pipeline.seed) + std::int64_t(host.GetCurrentImageIndex() % 2147483647);
        context.renderSeed = static_cast<int>(static_cast<std::uint32_t>(seed));
        this->ReportProgress(1.0);
    }
};
