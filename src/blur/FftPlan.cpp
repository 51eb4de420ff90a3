/*
 * Ties a block's rectangle to a prepared transform and runs planes through it. Create must succeed
 * first; until then every transform raises. Each transform checks the plane's shape, then hands
 * its samples to the descriptor with a scratch buffer, either the plan's own or, in the const
 * overloads, the caller's.
 */
#include "blur/FftPlan.h"

#include "render/RenderException.h"

#include <algorithm>

void FftPlan::Create(const VlRect& fftRect_, const VlRect& validRect, const QPoint& margin)
{
    // Emptying first means that a rejected rectangle or a failed descriptor leaves an empty plan,
    // not the previous block.
    Free();
    if (fftRect_.IsEmpty())
        throw RenderException();
    descriptor = std::make_unique<FftDescriptor>(fftRect_.Width(), fftRect_.Height());
    fftRect = fftRect_;
    marginX = margin.x();
    marginY = margin.y();
    currentBlock = -1;
    blocks.push_back(validRect);
}

float* FftPlan::CheckedSamples(SingleChannelImage<float>& plane) const
{
    // A plane of another size or with padded rows would be read and written out of bounds.
    const VlRect rect = plane.Rect();
    // Only the size is compared, so a plane lying elsewhere passes. The descriptor test comes
    // first and lets callers use the descriptor unchecked afterwards.
    if (!descriptor || rect.Width() != fftRect.Width() || rect.Height() != fftRect.Height() ||
        ptrdiff_t(plane.rowStep) != rect.Width())
        throw RenderException();
    return plane.SampleAddress(rect.left, rect.top);
}

void FftPlan::Forward(SingleChannelImage<float>& plane)
{
    float* samples = CheckedSamples(plane);
    descriptor->Forward(samples, scratch);
}

void FftPlan::Backward(SingleChannelImage<float>& plane)
{
    float* samples = CheckedSamples(plane);
    descriptor->Backward(samples, scratch);
}

fftwf_complex* FftPlan::ForwardSpectrum(SingleChannelImage<float>& plane, ScratchBuffer& spectrum)
{
    return ForwardSpectrum(plane, spectrum, scratch);
}

void FftPlan::BackwardSpectrum(fftwf_complex* spectrum, SingleChannelImage<float>& plane)
{
    BackwardSpectrum(spectrum, plane, scratch);
}

fftwf_complex* FftPlan::ForwardSpectrum(SingleChannelImage<float>& plane, ScratchBuffer& spectrum,
                                        ScratchBuffer& work) const
{
    // Checked before Reserve, so a rejected plane leaves the spectrum buffer as it was.
    float* samples = CheckedSamples(plane);
    auto* out =
        static_cast<fftwf_complex*>(spectrum.Reserve(descriptor->SpectrumCount() * sizeof(fftwf_complex)));
    descriptor->ForwardHalf(samples, out, work);
    return out;
}

void FftPlan::BackwardSpectrum(fftwf_complex* spectrum, SingleChannelImage<float>& plane,
                               ScratchBuffer& work) const
{
    float* samples = CheckedSamples(plane);
    // FFTW's plans run only on arrays aligned like the ones they were made for.
    if (!spectrum || fftwf_alignment_of(reinterpret_cast<float*>(spectrum)) != 0)
        throw RenderException();
    descriptor->BackwardHalf(spectrum, samples, work);
}

float FftPlan::BackwardScale() const
{
    if (!descriptor)
        throw RenderException();
    return descriptor->BackwardScale();
}

void FftPlan::SelectBlock(int index)
{
    // With one block, index 3 selects 0; with none, the bound is -1. Negative indices pass through
    // unchanged.
    currentBlock = std::min(index, int(blocks.size()) - 1);
}

void FftPlan::Free()
{
    // The margins keep their old values until the next Create.
    blocks.clear();
    fftRect.Clear();
    currentBlock = -1;
    descriptor.reset();
}
