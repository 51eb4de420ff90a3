#pragma once

#include "image/Image.h"
#include "image/ImageFormat.h"
#include "image/ImageOperations.h"
#include "image/SingleChannelImage.h"
#include "render/AbortTester.h"
#include "render/BuildVignetteMask.h"
#include "render/ProgressRange.h"
#include "render/RenderContext.h"
#include "render/RenderException.h"
#include "render/SelectionCoverage.h"
#include "render/TileRenderStageTask.h"
#include "render/VignetteParameters.h"
#include "render/VignetteShading.h"

#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

template <typename T>
class HalvoRenderPipeline;

namespace halvo
{

// A display-space value as a destination sample: clamped to 0..1 (NaN as 0) and scaled to 255 or 32768,
// truncated; float samples are stored as they are.
template <typename T>
inline T StoreSample(float value)
{
    if constexpr (std::is_same_v<T, float>)
    {
        return value;
    }
    else if constexpr (std::is_same_v<T, unsigned char>)
    {
        return static_cast<T>(ClampUnit(value) * 255.0f);
    }
    else
    {
        return static_cast<T>(ClampUnit(value) * 32768.0f);
    }
}

} // namespace halvo

// Shades and writes one horizontal strip of the destination. Writes only the destination pixels and plane
// samples inside its strip; the weight plane of a region vignette is its own.
template <typename T>
class VignetteRenderStageTask : public TileRenderStageTask<T>
{
public:
    VignetteRenderStageTask(RenderStage<T>* stage, const RenderRequest<T>* request, const VlRect& strip)
        : TileRenderStageTask<T>(stage, request)
    {
        this->tileView = std::make_shared<Image<T>>(*request->destination, strip);
    }

    void Run() override
    {
        const RenderRequest<T>& request = *this->request;
        AbortTester* abort = request.abortTester;
        const auto check = [abort]
        {
            if (abort != nullptr)
            {
                abort->CheckAbort();
            }
        };
        check();
        Image<T>& view = *this->tileView;
        const VlRect rect = view.Rect();
        if (rect.IsEmpty())
        {
            this->ReportProgress(1.0);
            return;
        }
        if (request.parameters == nullptr)
        {
            throw RenderException();
        }
        RenderContext& context = static_cast<HalvoRenderPipeline<T>*>(this->stage->pipeline)->context;
        CheckContext(context, view);

        const VignetteParameters parameters = VignetteParameters::Read(*request.parameters);
        const std::vector<float> colour =
            halvo::VignetteColourFor(parameters.colour, view.format, context.colorChannelCount);
        const bool normal = context.displayMode == kNormalDisplay;

        std::vector<std::shared_ptr<SingleChannelImage<float>>> views;
        for (int k = 0; k < context.colorChannelCount; ++k)
        {
            views.push_back(
                std::make_shared<SingleChannelImage<float>>(*context.planes[std::size_t(k)], rect));
        }

        check();
        const double split = normal ? 0.8 : 0.0;
        ProgressRange shading(this->progressSink.get(), 0.0, split);
        ProgressRange output(this->progressSink.get(), split, 1.0);

        if (parameters.shape == halvo::kVignetteNatural)
        {
            if (normal && parameters.IsActive())
            {
                ApplyNaturalVignette(views, parameters.style, context.gamma, colour, parameters.amount,
                                     parameters.desaturation, parameters.recovery, parameters.size,
                                     parameters.feather, parameters.roundness, request.referenceRect,
                                     &shading, abort);
            }
        }
        else
        {
            std::shared_ptr<SingleChannelImage<float>> weight = AllocatePlane(ImageFormat::Plane(), rect);
            const RegionList& regions = parameters.shape == halvo::kVignetteFollowsBlurRegions
                                            ? context.blurRegions
                                            : context.vignetteRegions;
            BuildVignetteMask<T>(request.mask, request.referenceRect, context.hostHasSelection,
                                 parameters.inverted, 0.0f, regions, *weight, nullptr, abort);
            if (normal)
            {
                if (parameters.IsActive())
                {
                    ApplyRegionVignette(views, parameters.style, context.gamma, colour, parameters.amount,
                                        parameters.desaturation, parameters.recovery, *weight, &shading,
                                        abort);
                }
            }
            else if (context.displayMode == kVignetteMaskDisplay)
            {
                ShowWeight(context, views, *weight, rect, check);
            }
            // Showing the blur mask: the planes already hold the focus plane.
        }

        check();
        WriteOutput(context, view, normal ? 1.0f / context.gamma : 1.0f, output);
        // The rows report as they start; the end of the last one finishes the task.
        output.Update(1.0);
        check();
    }

private:
    static constexpr int kNormalDisplay = FourCharCode("HVpp");
    static constexpr int kVignetteMaskDisplay = FourCharCode("HVpv");

    // The planes must be there and cover the strip, and the destination must have room for every colour
    // plane: anything else would read or write outside the buffers.
    static void CheckContext(const RenderContext& context, const Image<T>& view)
    {
        const VlRect& rect = view.Rect();
        const bool counts = context.colorChannelCount >= 1 &&
                            context.colorChannelCount <= view.format.colorChannels &&
                            context.planeCount == context.colorChannelCount + (context.hasAlpha ? 1 : 0) &&
                            context.planes.size() >= std::size_t(context.planeCount);
        if (!counts)
        {
            throw RenderException();
        }
        for (int k = 0; k < context.planeCount; ++k)
        {
            const auto& plane = context.planes[std::size_t(k)];
            // Planes are single-channel, so their rows are walked with unit steps.
            if (!plane || !rect.IsInside(plane->Rect()) || plane->pixelStep != 1)
            {
                throw RenderException();
            }
        }
    }

    // The vignette-mask preview: the weight in every colour plane, full opacity in the alpha plane.
    template <typename Check>
    void ShowWeight(RenderContext& context, std::vector<std::shared_ptr<SingleChannelImage<float>>>& views,
                    const SingleChannelImage<float>& weight, const VlRect& rect, const Check& check)
    {
        const int viewCount = int(views.size());
        for (int k = 0; k < viewCount; ++k)
        {
            CopyPlaneOverlap(*views[std::size_t(k)], weight);
            this->ReportProgress(float(k + 1) / float(viewCount));
            check();
        }
        for (int k = viewCount; k < context.planeCount; ++k)
        {
            SingleChannelImage<float> alpha(*context.planes[std::size_t(k)], rect);
            FillPlane(alpha, 1.0f, rect);
            this->ReportProgress(float(k + 1) / float(context.planeCount));
            check();
        }
    }

    // Every pixel of the strip from the planes: colour divided by the linear alpha (0 where alpha is 1e-7 or
    // less), raised to power, then scaled into the sample range; the destination's alpha from the alpha
    // plane (1 when the render has none).
    static void WriteOutput(const RenderContext& context, Image<T>& view, float power,
                            ProgressRange& progress)
    {
        const VlRect& rect = view.Rect();
        const int colours = context.colorChannelCount;
        const ImageFormat& format = view.format;
        const int colourOffset = format.FirstColorIndex();
        const int alphaIndex = format.AlphaIndex();
        std::vector<const float*> rows(std::size_t(colours) + 1, nullptr);
        const SingleChannelImage<float>* alphaPlane =
            context.hasAlpha ? context.planes[std::size_t(context.planeCount - 1)].get() : nullptr;

        for (int y = rect.top; y < rect.bottom; ++y)
        {
            progress.Update(float(y - rect.top) / float(rect.bottom - rect.top));
            for (int k = 0; k < colours; ++k)
            {
                rows[std::size_t(k)] = context.planes[std::size_t(k)]->SampleAddress(rect.left, y);
            }
            const float* alphaRow = alphaPlane != nullptr ? alphaPlane->SampleAddress(rect.left, y) : nullptr;
            T* out = view.PixelAddress(rect.left, y);
            for (int i = 0; i < rect.right - rect.left; ++i, out += view.pixelStep)
            {
                const float a = alphaRow != nullptr ? alphaRow[i] : 1.0f;
                const float inverse = a > 1e-7f ? 1.0f / a : 0.0f;
                for (int k = 0; k < colours; ++k)
                {
                    out[colourOffset + k] =
                        halvo::StoreSample<T>(std::pow(inverse * rows[std::size_t(k)][i], power));
                }
                if (format.hasAlpha)
                {
                    out[alphaIndex] = halvo::StoreSample<T>(std::pow(a, power));
                }
            }
        }
    }
};
