/*
 * Blurs a set of planes by an amount that follows a focus plane, multiplying spectra instead of
 * convolving pixel by pixel. Each source plane is transformed once, in place; each focus level
 * then multiplies those spectra by its own kernel's spectrum and transforms back into one shared
 * working plane. That plane is merged into the destination before the next source plane reuses it.
 * The first level is copied and later ones are blended over it, so the levels must be worked
 * through in ascending focus order.
 */
#include "blur/LensBlurSingleKernel.h"

#include "blur/BlurKernel.h"
#include "blur/FftPlan.h"
#include "blur/MultiplyPermSpectra.h"
#include "blur/ScratchBuffer.h"
#include "image/ImageOperations.h"
#include "image/ProgressUpdateSink.h"
#include "render/AbortTester.h"
#include "render/RenderException.h"

#include <algorithm>
#include <cmath>

void BlendPlaneByRamp(float lo, const SingleChannelImage<float>& s, float hi,
                      const SingleChannelImage<float>& rampPlane, SingleChannelImage<float>& out)
{
    // s covers the area in every call of the blur; clipping to it keeps a stray caller in bounds.
    const VlRect area = out.Rect().Intersection(rampPlane.Rect()).Intersection(s.Rect());
    const float scale = 1.0f / (hi - lo);
    for (int y = area.top; y < area.bottom; ++y)
    {
        const float* ramp = rampPlane.SampleAddress(area.left, y);
        const float* in = s.SampleAddress(area.left, y);
        float* o = out.SampleAddress(area.left, y);
        for (int i = 0; i < area.Width(); ++i)
        {
            // Equal bounds give an infinite scale: t is then +-inf or, at the bound itself, NaN, which
            // leaves the sample unchanged.
            const float t = (ramp[i] - lo) * scale;
            if (t >= 1.0f)
                o[i] = in[i];
            else if (t >= 0.0f)
                o[i] = o[i] + (in[i] - o[i]) * t;
        }
    }
}

void LensBlurSingleKernel(const std::vector<std::shared_ptr<SingleChannelImage<float>>>& sourcePlanes,
                          const std::vector<std::shared_ptr<SingleChannelImage<float>>>& destinationPlanes,
                          const BlurKernel& kernel, const SingleChannelImage<float>& focusPlane,
                          ProgressUpdateSink& progress, const AbortTester& abortTester)
{
    // Surplus planes in the longer list are ignored, but both lists need at least one entry
    // because front() is called on them below.
    const size_t planeCount = std::min(sourcePlanes.size(), destinationPlanes.size());
    const std::vector<FocusLevel>& levels = kernel.levels;

    // The aspect only ever lengthens one axis. Radius 10 and softness 0.2 reach 12: aspect 2 gives
    // extents 24 by 12, aspect 0.5 gives 12 by 24.
    const float reach = kernel.radius * (kernel.edgeSoftness + 1.0f);
    const int extentX = int(std::floor(reach * std::max(kernel.aspect, 1.0f) + 0.5f));
    const int extentY = int(std::floor(reach * (kernel.aspect < 1.0f ? 1.0f / kernel.aspect : 1.0f) + 0.5f));
    FftPlan plan;
    plan.Create(sourcePlanes.front()->Rect(), destinationPlanes.front()->Rect(), QPoint(extentX, extentY));
    plan.SelectBlock(0);
    const VlRect blockRect = plan.GetRect();

    // One step per forward-transformed plane and one per level: 4 planes and 3 levels advance by
    // 1/7 each. The min calls below stop rounding from passing 1.
    const double step = 1.0 / double(levels.size() + planeCount);
    double done = 0.0;
    abortTester.CheckAbort();
    SingleChannelImage<float> result(ImageFormat::Plane(), blockRect);
    // The kernel's and the product's spectra in FFTW's own layout; the kernel is rasterised into the
    // result plane, which each level's first backward transform then overwrites.
    ScratchBuffer kernelSpectrumMemory;
    // Holds width / 2 + 1 complex values per row, as a real image's spectrum is symmetric; a 512
    // wide block needs 257.
    ScratchBuffer productMemory;
    const fftwf_complex* kernelSpectrum = nullptr;
    const int blockWidth = blockRect.Width();
    const int blockHeight = blockRect.Height();
    abortTester.CheckAbort();

    for (size_t i = 0; i < planeCount; ++i)
    {
        plan.Forward(*sourcePlanes[i]);
        abortTester.CheckAbort();
        done = std::min(1.0, done + step);
        progress.Update(done);
    }

    for (size_t l = 0; l < levels.size(); ++l)
    {
        const float f = levels[l].focus;
        done = std::min(1.0, done + step);
        progress.Update(done);
        const bool blurred = f < 0.999f;
        if (blurred)
        {
            abortTester.CheckAbort();
            RasterizeKernel(kernel, f, 0.0f, 0.0f, result);
            abortTester.CheckAbort();
            kernelSpectrum = plan.ForwardSpectrum(result, kernelSpectrumMemory);
        }
        for (size_t i = 0; i < planeCount; ++i)
        {
            abortTester.CheckAbort();
            if (blurred)
            {
                // The sources hold PERM spectra, as this function's callers see them afterwards.
                auto* product = static_cast<fftwf_complex*>(productMemory.Reserve(
                    size_t(blockWidth / 2 + 1) * size_t(blockHeight) * sizeof(fftwf_complex)));
                const SingleChannelImage<float>& source = *sourcePlanes[i];
                // The multiplication gets a bare pointer with only width and height, so the plane
                // must match the block exactly and have no padding between rows.
                if (source.Rect() != blockRect || source.rowStep != blockWidth)
                    throw RenderException();
                halvo::fft::MultiplyPermByHalfSpectrum(source.Samples(), kernelSpectrum, product, blockWidth,
                                                       blockHeight, plan.BackwardScale());
                abortTester.CheckAbort();
                plan.BackwardSpectrum(product, result);
            }
            else
            {
                // The source already holds its spectrum, so even an unblurred level needs a
                // backward transform. It runs on a copy to keep the spectrum for other levels.
                CopyPlaneOverlap(result, *sourcePlanes[i]);
                abortTester.CheckAbort();
                plan.Backward(result);
            }
            abortTester.CheckAbort();
            if (l == 0)
                CopyPlaneOverlap(*destinationPlanes[i], result);
            else
                BlendPlaneByRamp(levels[l - 1].focus, result, f, focusPlane, *destinationPlanes[i]);
        }
    }
    // An abort requested during the last merge is still raised here instead of passing for a
    // normal return.
    abortTester.CheckAbort();
}
