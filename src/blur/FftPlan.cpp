#include "blur/FftPlan.h"

#include "render/RenderException.h"

#include <algorithm>

void FftPlan::Create(const VlRect& fftRect_, const VlRect& validRect, const QPoint& margin)
{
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

void FftPlan::SelectBlock(int index)
{
    currentBlock = std::min(index, int(blocks.size()) - 1);
}

void FftPlan::Free()
{
    blocks.clear();
    fftRect.Clear();
    currentBlock = -1;
    descriptor.reset();
}
