#pragma once

#include "BlurTilePlanes.h"
#include "blur/BlurRenderStage.h"
#include "blur/ReadSourcePlanes.h"
#include "render/HalvoRenderPipeline.h"
#include "support/render/StageTaskWait.h"

#include <cmath>
#include <functional>
#include <memory>

// Runs the blur stage alone on a small image: the test fills the render context the way the set-up and
// depth-map stages would (planes over the image, a focus plane, the scalar fields), sets the parameters,
// and runs the stage's tasks on the pool as the drivers do.
namespace blurtile
{
inline constexpr int kAmount = FourCharCode("HVmb");
inline constexpr int kCreamy = FourCharCode("HVcr");
inline constexpr int kZoom = FourCharCode("HVsf");
inline constexpr int kTwist = FourCharCode("HVtw");
inline constexpr int kRotation = FourCharCode("HVro");
inline constexpr int kShape = FourCharCode("HVas");
inline constexpr int kThreshold = FourCharCode("HVht");
inline constexpr int kBoost = FourCharCode("HVea");
inline constexpr int kGrain = FourCharCode("HVgr");
inline constexpr int kGrainSize = FourCharCode("HVgs");
inline constexpr int kInverted = FourCharCode("HVse");

template <typename T>
class BlurStageRig
{
public:
    static constexpr int kFull = std::is_same_v<T, unsigned char> ? 255 : 32768;

    BlurStageRig(int width, int height, int colours, bool alpha = false)
        : pipeline(nullptr), stage(&pipeline), rect(0, 0, width, height)
    {
        const ImageFormat format{colours == 1 ? ColorModel::Gray : ColorModel::RGB,
                                 colours,
                                 alpha,
                                 1,
                                 1,
                                 colours + (alpha ? 1 : 0)};
        source = std::shared_ptr<Image<T>>(new Image<T>(format, rect), &DeleteImage<Image<T>>);
        RenderContext& context = pipeline.context;
        context.colorChannelCount = colours;
        context.hasAlpha = alpha;
        context.planeCount = colours + (alpha ? 1 : 0);
        context.gamma = 2.2f;
        context.displayMode = FourCharCode("HVpp");
        context.renderSeed = 17;
        context.focusPlane = Plane(rect, 0.0f);
        context.blurRegions.Clear();
        parameters.insert(kAmount, 0);
        parameters.insert(kCreamy, 0);
        parameters.insert(kShape, QStringLiteral("Internal&Circle"));
        request.imageRect = rect;
        request.selectionRect = rect;
        request.referenceRect = rect;
        request.renderSelectionRect = rect;
        request.source = source;
        request.parameters = &parameters;
        request.abortTester = &never;
    }

    void FillSource(const std::function<int(int x, int y, int c)>& value)
    {
        for (int y = rect.top; y < rect.bottom; ++y)
        {
            for (int x = rect.left; x < rect.right; ++x)
            {
                for (int c = 0; c < source->format.totalChannels; ++c)
                {
                    source->PixelAddress(x, y)[c] = T(value(x, y, c));
                }
            }
        }
    }

    void SetFocus(const std::function<float(int x, int y)>& value)
    {
        pipeline.context.focusPlane = Plane(rect, value);
    }

    // The amount and zoom, with the blur radius the set-up stage derives from them.
    void SetAmount(int amount, int zoom = 0)
    {
        parameters.insert(kAmount, amount);
        parameters.insert(kZoom, zoom);
        pipeline.context.blurRadius = halvo::RectDiagonal(rect) * 0.0005f * float(amount) *
                                      (1.0f / std::sqrt(ZoomAspect(float(zoom))));
    }

    // A selection mask over the image; smoothing as the set-up stage derives it from "Smooth Blending" 20.
    void SetSelection(const std::function<int(int x, int y)>& value, float smoothing = 0.99999994f)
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
        pipeline.context.smoothing = smoothing;
    }

    // Fresh planes over the image grown by extent (the smoothing extent), filled with a marker, and the
    // stage run with threadCount tasks.
    VlResult Run(int threadCount = 4, int extent = 0)
    {
        RenderContext& context = pipeline.context;
        context.planes.clear();
        for (int i = 0; i < context.planeCount; ++i)
        {
            context.planes.push_back(Plane(rect.Inflated(extent), -7.0f));
        }
        return RunStageTasksServingEvents(stage.CreateTasks(threadCount, request));
    }

    // The source read as the stage reads it, for comparisons.
    PlaneList LinearSource() const
    {
        PlaneList planes;
        for (int i = 0; i < pipeline.context.planeCount; ++i)
        {
            planes.push_back(Plane(rect, 0.0f));
        }
        ReadSourcePlanes(*source, 2.2f, pipeline.context.colorChannelCount, pipeline.context.planeCount,
                         pipeline.context.hasAlpha, planes);
        return planes;
    }

    float Result(int plane, int x, int y) const
    {
        return At(*pipeline.context.planes.at(std::size_t(plane)), x, y);
    }

    // The stage alone on a pipeline of no filter: the context it reads is what the test sets.
    HalvoRenderPipeline<T> pipeline;
    BlurRenderStage<T> stage;
    VlRect rect;
    std::shared_ptr<Image<T>> source;
    std::unique_ptr<SingleChannelImage<T>> mask;
    ParameterMap parameters;
    NeverAbort never;
    RenderRequest<T> request;
};
} // namespace blurtile
