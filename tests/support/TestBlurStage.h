#pragma once

#include "image/Image.h"
#include "image/ImageOperations.h"
#include "image/SingleChannelImage.h"
#include "render/AbortTester.h"
#include "render/GenerateDepthMapRenderStage.h"
#include "render/HalvoRenderPipeline.h"
#include "render/RenderException.h"
#include "render/RenderStage.h"
#include "render/RenderStageTask.h"
#include "render/VignetteRenderStage.h"

#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

// A blur stage that does not blur, standing in for the lens blur in tests of the stages around it: it reads
// the source into the working planes in their linear, premultiplied encoding (colour (c / scale)^gamma times
// alpha^gamma, alpha plane alpha^gamma; positions outside the source read mirrored pixels), and in the
// blur-mask preview puts the focus plane into the colour planes and 1 into the alpha plane. One task per
// horizontal strip of the planes.
template <typename T>
class TestBlurStage : public RenderStage<T>
{
public:
    class Task : public RenderStageTask<T>
    {
    public:
        Task(RenderStage<T>* stage, const RenderRequest<T>* request, const VlRect& strip)
            : RenderStageTask<T>(stage, request), strip(strip)
        {
        }

        void Run() override
        {
            const RenderRequest<T>& request = *this->request;
            request.abortTester->CheckAbort();
            this->ReportProgress(0.0);
            RenderContext& context = static_cast<HalvoRenderPipeline<T>*>(this->stage->pipeline)->context;
            if (strip.IsEmpty())
            {
                this->ReportProgress(1.0);
                return;
            }
            std::vector<std::unique_ptr<SingleChannelImage<float>>> views;
            for (const auto& plane : context.planes)
            {
                views.push_back(std::make_unique<SingleChannelImage<float>>(*plane, strip));
            }
            if (context.displayMode == FourCharCode("HVpd"))
            {
                for (int k = 0; k < context.planeCount; ++k)
                {
                    if (k < context.colorChannelCount)
                    {
                        CopyPlaneOverlap(*views[std::size_t(k)], *context.focusPlane);
                    }
                    else
                    {
                        FillPlane(*views[std::size_t(k)], 1.0f, strip);
                    }
                }
                this->ReportProgress(1.0);
                return;
            }
            if (!request.source)
            {
                throw RenderException();
            }
            const Image<T>& source = *request.source;
            const ImageFormat& format = source.format;
            const int colourOffset = format.FirstColorIndex();
            const float gamma = context.gamma;
            for (int y = strip.top; y < strip.bottom; ++y)
            {
                request.abortTester->CheckAbort();
                for (int x = strip.left; x < strip.right; ++x)
                {
                    const QPoint from = source.Rect().MirrorPoint(QPoint(x, y));
                    const T* pixel = source.PixelAddress(from.x(), from.y());
                    const float alpha =
                        context.hasAlpha ? std::pow(Scaled(pixel[format.AlphaIndex()]), gamma) : 1.0f;
                    for (int k = 0; k < context.colorChannelCount; ++k)
                    {
                        *views[std::size_t(k)]->SampleAddress(x, y) =
                            std::pow(Scaled(pixel[colourOffset + k]), gamma) * alpha;
                    }
                    if (context.hasAlpha)
                    {
                        *views[std::size_t(context.planeCount - 1)]->SampleAddress(x, y) = alpha;
                    }
                }
                this->ReportProgress(double(y + 1 - strip.top) / double(strip.Height()));
            }
        }

        // A sample on the scale 0..1: times 1/255, times 2^-15, or as it is.
        static float Scaled(T sample)
        {
            if constexpr (std::is_same_v<T, unsigned char>)
            {
                return float(sample) * (1.0f / 255.0f);
            }
            else if constexpr (std::is_same_v<T, unsigned short>)
            {
                return float(sample) * (1.0f / 32768.0f);
            }
            else
            {
                return sample;
            }
        }

        VlRect strip;
    };

    explicit TestBlurStage(RenderPipeline<T>* pipeline) : RenderStage<T>(pipeline) {}

    RenderStageTaskList<T> CreateTasks(int threadCount, const RenderRequest<T>& request) override
    {
        RenderStageTaskList<T> tasks;
        const RenderContext& context = static_cast<HalvoRenderPipeline<T>*>(this->pipeline)->context;
        if (context.planes.empty())
        {
            return tasks;
        }
        for (const VlRect& strip : context.planes.front()->Rect().SplitIntoStrips(unsigned(threadCount)))
        {
            tasks.push_back(std::make_shared<Task>(this, &request, strip));
        }
        return tasks;
    }

    // The output and the smoothing margins around it; the driver clips to the image.
    void GetInputRect(const VlRect& outputRect, const VlRect&, const RenderRequest<T>&, const int[2],
                      VlRect& inputRect) override
    {
        inputRect = outputRect.Inflated(8);
    }

    double GetProgressWeight(const RenderRequest<T>&) override { return 0.05; }
};

namespace testsupport
{

// Gives pipeline the four stages of a render with the test blur stage third: its own set-up stage, then
// the depth map, the test blur and the vignette. Returns the test blur stage.
template <typename T>
TestBlurStage<T>& UseStagesWithTestBlur(HalvoRenderPipeline<T>& pipeline)
{
    auto setup = pipeline.stages.at(0);
    auto blur = std::make_shared<TestBlurStage<T>>(&pipeline);
    pipeline.stages = {setup, std::make_shared<GenerateDepthMapRenderStage<T>>(&pipeline), blur,
                       std::make_shared<VignetteRenderStage<T>>(&pipeline)};
    return *blur;
}

} // namespace testsupport
