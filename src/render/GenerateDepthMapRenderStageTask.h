#pragma once

#include "image/SingleChannelImage.h"
#include "render/AbortTester.h"
#include "render/FocusCentroidSums.h"
#include "render/ImageRows.h"
#include "render/ParameterRange.h"
#include "render/ParameterReaders.h"
#include "render/ProgressRange.h"
#include "render/RasterizeFocusRegions.h"
#include "render/RenderContext.h"
#include "render/RenderException.h"
#include "render/RenderStageTask.h"
#include "render/SelectionCoverage.h"

#include <cstddef>
#include <memory>
#include <tuple>

template <typename T>
class HalvoRenderPipeline;

// Fills one horizontal strip of the focus plane: the selection's focus values (or 0 everywhere without a
// selection), then the blur regions screened on top; and, with a selection and Zoom on, the strip's
// focus-weighted position sums into its own entry of the context's centroid list. Writes nothing else.
template <typename T>
class GenerateDepthMapRenderStageTask : public RenderStageTask<T>
{
public:
    GenerateDepthMapRenderStageTask(RenderStage<T>* stage, const RenderRequest<T>* request,
                                    std::shared_ptr<SingleChannelImage<float>> strip,
                                    std::size_t centroidIndex)
        : RenderStageTask<T>(stage, request), strip(std::move(strip)), centroidIndex(centroidIndex)
    {
    }

    void Run() override
    {
        const RenderRequest<T>& request = *this->request;
        const AbortTester* abort = request.abortTester;
        const auto check = [abort]
        {
            if (abort != nullptr)
            {
                abort->CheckAbort();
            }
        };
        this->ReportProgress(0.0);
        check();
        if (request.parameters == nullptr)
        {
            throw RenderException();
        }
        RenderContext& context = static_cast<HalvoRenderPipeline<T>*>(this->stage->pipeline)->context;
        const bool inverted = ReadBoolParameter(*request.parameters, FourCharCode("HVse"));

        ProgressRange planeProgress(this->progressSink.get(), 0.0, 0.8);
        ProgressRange sumsProgress(this->progressSink.get(), 0.8, 1.0);
        planeProgress.Update(0.0);

        const halvo::SampleRows<float> rows = halvo::RowsOf(*strip);
        if (context.hostHasSelection)
        {
            if (request.mask != nullptr)
            {
                const halvo::SampleRows<const T> mask = halvo::ConstRowsOf(*request.mask);
                halvo::WriteSelectionFocus<T>(&mask, rows, context.selectionEdge, inverted);
            }
            else
            {
                halvo::WriteSelectionFocus<T>(nullptr, rows, context.selectionEdge, inverted);
            }
        }
        else
        {
            halvo::MapMaskIntoPlane<T>(nullptr, rows, 0.0f, [](T) { return 0.0f; });
        }
        check();
        planeProgress.Update(0.5);

        RasterizeFocusRegions(context.blurRegions, *strip, request.referenceRect, abort);
        check();
        planeProgress.Update(1.0);
        check();

        const int zoom = halvo::ReadIntParameter(*request.parameters, halvo::kZoomRange);
        halvo::FocusCentroidSums sums;
        if (zoom >= 1 && context.hostHasSelection)
        {
            sums = halvo::SumFocusCentroid(halvo::ConstRowsOf(*strip));
        }
        // Sized by the stage before any task runs; each task writes only its own entry.
        if (centroidIndex < context.zoomCentroids.size())
        {
            context.zoomCentroids[centroidIndex] = {float(sums.sumX), float(sums.sumY),
                                                    float(sums.sumWeight)};
        }
        sumsProgress.Update(1.0);
    }

    // A view of the focus plane over this task's strip.
    std::shared_ptr<SingleChannelImage<float>> strip;
    // This task's entry in the context's centroid list.
    std::size_t centroidIndex;
};
