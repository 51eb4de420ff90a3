#pragma once

#include "blur/ApplyGrain.h"
#include "blur/BlurKernel.h"
#include "blur/BlurParameters.h"
#include "blur/BuildBlurKernel.h"
#include "blur/HighlightBoost.h"
#include "blur/LensBlurPlanes.h"
#include "blur/ReadSourcePlanes.h"
#include "blur/SelectionBlend.h"
#include "blur/SharedBlurKernel.h"
#include "blur/WriteMaskPlane.h"
#include "image/ImageFormat.h"
#include "image/ImageOperations.h"
#include "image/SingleChannelImage.h"
#include "render/AbortTester.h"
#include "render/KernelMargin.h"
#include "render/ParameterRange.h"
#include "render/ParameterReaders.h"
#include "render/ProgressRange.h"
#include "render/RegionList.h"
#include "render/RenderContext.h"
#include "render/RenderException.h"
#include "render/RenderStageTask.h"

#include <QPointF>

#include <cmath>
#include <memory>
#include <tuple>
#include <vector>

template <typename T>
class HalvoRenderPipeline;

// One tile of the blur stage: reads the tile and the kernel margin around it from the source into linear,
// premultiplied working planes (mirrored beyond the image), boosts highlights, builds the aperture kernel
// from the focus levels of the whole focus plane, blurs into the context planes (normalised and blended
// with the sharp source when the host has a selection), and adds grain. It writes only its own tile of the
// context planes, through its views. Runs on a worker thread; raises RenderAbortException at its checks
// (per plane, level or row) and std::bad_alloc when a plane cannot be had. Working planes, kernel and grain
// field live for one Run.
template <typename T>
class BlurRenderStageTask : public RenderStageTask<T>
{
public:
    using PlaneList = std::vector<std::shared_ptr<SingleChannelImage<float>>>;

    // views: one non-owning view per context plane over the task's tile, in the context's order. kernel:
    // shared by the tasks of one stage run, or null for a task that builds its own.
    BlurRenderStageTask(RenderStage<T>* stage, const RenderRequest<T>* request, PlaneList views,
                        std::shared_ptr<SharedBlurKernel> kernel = nullptr)
        : RenderStageTask<T>(stage, request), planeViews(std::move(views)), sharedKernel(std::move(kernel))
    {
    }

    void Run() override;

    PlaneList planeViews;

private:
    // The parameters the task reads, each once, in the units the steps use.
    struct Settings
    {
        int amount = 0;
        int creamy = 0;
        int zoom = 0;
        float twist = 0.0f; // radians
        bool boost = false;
        float boostThreshold = 0.0f;
        float boostGain = 0.0f;
        float grainStrength = 0.0f;
        float grainSize = 0.0f;
        bool invertedSelection = false;
    };

    static Settings ReadSettings(const ParameterMap& parameters);

    PlaneList AllocatePlanes(int count, const VlRect& rect) const
    {
        PlaneList planes;
        planes.reserve(std::size_t(count));
        for (int i = 0; i < count; ++i)
        {
            planes.push_back(AllocatePlane(ImageFormat::Plane(), rect));
        }
        return planes;
    }

    void ReadSource(const RenderContext& context, const PlaneList& working) const;
    void ShowFocusPlane(const RenderContext& context, ProgressUpdateSink& sink, const AbortTester& abort);
    void CopyUnblurred(const RenderContext& context, const PlaneList& working, ProgressUpdateSink& blurring,
                       const AbortTester& abort);
    void Blur(const RenderContext& context, const Settings& settings, const PlaneList& working,
              const VlRect& margin, ProgressUpdateSink& blurring, const AbortTester& abort);
    void BlurWithSelection(const RenderContext& context, const Settings& settings, const PlaneList& working,
                           const BlurKernel& kernel, const VlRect& margin, ProgressUpdateSink& blurring,
                           const AbortTester& abort);
    void SmoothSelectionEdge(const RenderContext& context, const Settings& settings,
                             ProgressUpdateSink& blurring, const AbortTester& abort);
    QPointF SelectionZoomCentre(const RenderContext& context) const;

    std::shared_ptr<SharedBlurKernel> sharedKernel;
};

template <typename T>
typename BlurRenderStageTask<T>::Settings BlurRenderStageTask<T>::ReadSettings(const ParameterMap& parameters)
{
    Settings settings;
    settings.amount = halvo::ReadIntParameter(parameters, halvo::kAmountRange);
    settings.creamy = halvo::ReadIntParameter(parameters, halvo::kCreamyRange);
    settings.zoom = halvo::ReadIntParameter(parameters, halvo::kZoomRange);
    settings.twist = float(halvo::ReadIntParameter(parameters, halvo::kTwistRange)) * 0.015707964f;
    const int highlightThreshold = halvo::ReadIntParameter(parameters, halvo::kHighlightThresholdRange);
    const int highlightBoost = halvo::ReadIntParameter(parameters, halvo::kHighlightBoostRange);
    settings.boostThreshold = HighlightBoostThreshold(highlightThreshold);
    settings.boostGain = HighlightBoostGain(highlightBoost);
    settings.boost = HighlightBoostIsOn(highlightThreshold, highlightBoost);
    settings.grainStrength = float(halvo::ReadIntParameter(parameters, halvo::kGrainStrengthRange)) * 0.01f;
    settings.grainSize = float(halvo::ReadIntParameter(parameters, halvo::kGrainSizeRange)) * 0.01f;
    settings.invertedSelection = ReadBoolParameter(parameters, halvo::kInvertedSelectionKey);
    return settings;
}

template <typename T>
void BlurRenderStageTask<T>::ReadSource(const RenderContext& context, const PlaneList& working) const
{
    ReadSourcePlanes(*this->request->source, context.gamma, context.colorChannelCount, context.planeCount,
                     context.hasAlpha, working);
}

template <typename T>
void BlurRenderStageTask<T>::ShowFocusPlane(const RenderContext& context, ProgressUpdateSink& sink,
                                            const AbortTester& abort)
{
    const int colours = std::min(context.colorChannelCount, int(planeViews.size()));
    for (int i = 0; i < colours; ++i)
    {
        CopyPlaneOverlap(*planeViews[std::size_t(i)], *context.focusPlane);
        sink.Update(double(i + 1) / double(context.colorChannelCount));
        abort.CheckAbort();
    }
    for (int i = colours; i < int(planeViews.size()); ++i)
    {
        SingleChannelImage<float>& view = *planeViews[std::size_t(i)];
        FillPlane(view, 1.0f, view.Rect());
        sink.Update(double(i + 1) / double(context.planeCount));
        abort.CheckAbort();
    }
}

template <typename T>
void BlurRenderStageTask<T>::CopyUnblurred(const RenderContext& context, const PlaneList& working,
                                           ProgressUpdateSink& blurring, const AbortTester& abort)
{
    ProgressRange copying(&blurring, 0.05, 1.0);
    for (std::size_t i = 0; i < working.size(); ++i)
    {
        CopyPlaneOverlap(*planeViews[i], *working[i]);
        copying.Update(double(i + 1) / double(context.planeCount));
        abort.CheckAbort();
    }
}

// Boosts the highlights, builds the kernel and blurs the working planes into the views, on the path the
// host's selection calls for.
template <typename T>
void BlurRenderStageTask<T>::Blur(const RenderContext& context, const Settings& settings,
                                  const PlaneList& working, const VlRect& margin,
                                  ProgressUpdateSink& blurring, const AbortTester& abort)
{
    blurring.Update(0.0);
    if (settings.boost)
    {
        const PlaneList colours(working.begin(),
                                working.begin() + std::min<std::ptrdiff_t>(context.colorChannelCount,
                                                                           std::ptrdiff_t(working.size())));
        ApplyHighlightBoost(colours, colours, *context.focusPlane, settings.boostThreshold, 0.05f,
                            settings.boostGain);
    }

    abort.CheckAbort();
    blurring.Update(0.025);
    BlurKernel kernel;
    if (sharedKernel)
    {
        kernel = sharedKernel->Get(*this->request->parameters, context.blurRadius, *context.focusPlane);
    }
    else
    {
        BuildBlurKernel(*this->request->parameters, context.blurRadius, *context.focusPlane, kernel);
    }
    blurring.Update(0.05);
    abort.CheckAbort();

    if (context.hostHasSelection)
    {
        BlurWithSelection(context, settings, working, kernel, margin, blurring, abort);
        return;
    }
    const QPointF centre = ComputeRegionCentroid(context.blurRegions, this->request->referenceRect);
    ProgressRange blur(&blurring, 0.05, 1.0);
    LensBlurPlanes(working, planeViews, kernel, *context.focusPlane, centre, settings.twist, blur, abort);
    abort.CheckAbort();
}

// The zoom centre on the selection path: the weighted mean of the depth tasks' centroid sums, or the
// middle of the image when they weigh nothing.
template <typename T>
QPointF BlurRenderStageTask<T>::SelectionZoomCentre(const RenderContext& context) const
{
    float sumX = 0.0f;
    float sumY = 0.0f;
    float sumWeight = 0.0f;
    for (const auto& [x, y, w] : context.zoomCentroids)
    {
        sumX += x;
        sumY += y;
        sumWeight += w;
    }
    if (sumWeight > 1e-7f)
    {
        return QPointF(sumX / sumWeight, sumY / sumWeight);
    }
    const VlRect& reference = this->request->referenceRect;
    return QPointF(float(reference.left) + float(reference.right - reference.left - 1) * 0.5f,
                   float(reference.top) + float(reference.bottom - reference.top - 1) * 0.5f);
}

// The selection path: a blur normalised by the out-of-focus weight, so that sharp pixels do not bleed,
// blended with the sharp source by that weight, and softened along the selection's edge.
template <typename T>
void BlurRenderStageTask<T>::BlurWithSelection(const RenderContext& context, const Settings& settings,
                                               const PlaneList& working, const BlurKernel& kernel,
                                               const VlRect& margin, ProgressUpdateSink& blurring,
                                               const AbortTester& abort)
{
    const QPointF centre = SelectionZoomCentre(context);
    abort.CheckAbort();

    auto weight = AllocatePlane(ImageFormat::Plane(), margin);
    ProgressRange blur(&blurring, 0.05, 0.9);
    NormalizedLensBlur(working, planeViews, kernel, *context.focusPlane, *weight, centre, settings.twist,
                       blur, abort);
    abort.CheckAbort();
    // The blur consumed the working planes; the composite needs the sharp source, before any boost.
    ReadSource(context, working);
    abort.CheckAbort();
    CompositeSharpAndBlurred(working, planeViews, *weight);
    abort.CheckAbort();

    if (context.smoothing > 1e-7f)
    {
        SmoothSelectionEdge(context, settings, blurring, abort);
    }
}

template <typename T>
void BlurRenderStageTask<T>::SmoothSelectionEdge(const RenderContext& context, const Settings& settings,
                                                 ProgressUpdateSink& blurring, const AbortTester& abort)
{
    const RenderRequest<T>& request = *this->request;
    const VlRect tile = planeViews[0]->Rect();
    auto mask = AllocatePlane(ImageFormat::Plane(), tile);
    if (request.mask != nullptr)
    {
        WriteMaskPlane(*mask, *request.mask, 0.0f, settings.invertedSelection);
    }
    else
    {
        // No mask although the host has a selection: nothing counts as selected.
        FillPlane(*mask, settings.invertedSelection ? 1.0f : 0.0f, tile);
    }
    // The planes reach past the image by the smoothing extent. Beyond the image the selection continues
    // as a reflection: counted as unselected, it would soften the selected pixels along every image border.
    MirrorPlaneOutsideRect(*mask, request.referenceRect);
    abort.CheckAbort();
    ProgressRange smooth(&blurring, 0.9, 1.0);
    SmoothBlendWithMask(planeViews, planeViews, *mask, context.smoothing, context.gamma, smooth, abort);
    abort.CheckAbort();
}

template <typename T>
void BlurRenderStageTask<T>::Run()
{
    const RenderRequest<T>& request = *this->request;
    if (request.abortTester == nullptr || request.parameters == nullptr)
    {
        throw RenderException();
    }
    const AbortTester& abort = *request.abortTester;
    abort.CheckAbort();
    const RenderContext& context = static_cast<HalvoRenderPipeline<T>*>(this->stage->pipeline)->context;
    if (planeViews.empty() || !context.focusPlane)
    {
        return;
    }
    // One view per context plane, the colour planes first: anything else would index past the lists.
    if (planeViews.size() != std::size_t(context.planeCount) || context.colorChannelCount < 1 ||
        context.colorChannelCount > context.planeCount)
    {
        throw RenderException();
    }
    // A range without a target swallows the reports of a task that was given no sink.
    ProgressRange task(this->progressSink.get(), 0.0, 1.0);

    if (context.displayMode == halvo::kBlurMaskDisplay)
    {
        ShowFocusPlane(context, task, abort);
        return;
    }
    if (!request.source)
    {
        throw RenderException();
    }

    const Settings settings = ReadSettings(*request.parameters);
    const float grainShare = settings.grainStrength >= 0.01f ? 0.1f : 0.0f;
    ProgressRange reading(&task, 0.0, 0.05);
    ProgressRange blurring(&task, 0.05, double((0.95f - grainShare) + 0.05f));
    ProgressRange grainRange(&task, double((0.95f - grainShare) + 0.05f), 1.0);
    task.Update(0.0);

    const float diagonal = halvo::RectDiagonal(request.referenceRect);
    const VlRect margin =
        GetKernelMarginRect(diagonal, float(settings.amount), float(settings.creamy), float(settings.zoom),
                            context.hostHasSelection, planeViews[0]->Rect());
    const PlaneList working = AllocatePlanes(int(planeViews.size()), margin);
    reading.Update(0.1);
    ReadSource(context, working);
    reading.Update(0.9);
    abort.CheckAbort();
    reading.Update(1.0);

    if (context.blurRadius <= 0.1f)
    {
        CopyUnblurred(context, working, blurring, abort);
    }
    else
    {
        Blur(context, settings, working, margin, blurring, abort);
    }

    abort.CheckAbort();
    if (settings.grainStrength >= 0.01f)
    {
        ApplyGrain(planeViews, context.colorChannelCount, *context.focusPlane, settings.grainStrength,
                   settings.grainSize, context.blurRadius, diagonal, context.gamma, context.renderSeed,
                   grainRange, abort);
        abort.CheckAbort();
    }
}
