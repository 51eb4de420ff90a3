#pragma once

#include "blur/FftDescriptor.h"
#include "image/SingleChannelImage.h"
#include "image/VlRect.h"

#include <QPoint>

#include <memory>
#include <vector>

// One prepared transform of a fixed block, with the block's rectangle in plane coordinates and the
// rectangles whose convolution results the caller keeps. A convolution is: rasterise the kernel over the
// block with its centre at the block's top-left sample (wrap-around layout), Forward the kernel plane and
// the image plane, MultiplyPermSpectra, Backward the image plane. The image plane then holds the circular
// convolution, which is the true linear one farther than the kernel's half-extent from the block edges.
//
// Planes given to Forward and Backward have exactly the block's size and contiguous rows (row step =
// width), which every allocated float plane has. A plan is used by one thread at a time; plans of
// several threads run concurrently.
class FftPlan
{
public:
    // An empty plan, holding no transform.
    FftPlan() = default;
    ~FftPlan() = default;
    FftPlan(const FftPlan&) = delete;
    FftPlan& operator=(const FftPlan&) = delete;

    // Prepares the transform for fftRect's size, replacing whatever the plan held, and keeps validRect as
    // the one block. Plans of one size share FFTW's plans, created once under a process-wide lock. margin is
    // the kernel half-extent the block was sized for, kept for the caller. Raises std::bad_alloc or, when no
    // transform of that size can be made, RenderException.
    void Create(const VlRect& fftRect, const VlRect& validRect, const QPoint& margin);

    // In place: the unscaled spectrum in the packed PERM layout, and back, scaled by 1/(w·h). Raise
    // RenderException when the plan holds no transform or the plane does not fit the block.
    void Forward(SingleChannelImage<float>& plane);
    void Backward(SingleChannelImage<float>& plane);

    // The same convolution without packing PERM, in FFTW's half-spectrum layout (h rows of w/2+1
    // complex values): ForwardSpectrum transforms the plane, whose samples are lost, into spectrum's
    // memory (grown as needed, kept for the next call) and returns it; halvo::fft::MultiplyHalfSpectra
    // (or MultiplyPermByHalfSpectrum) forms the product scaled by BackwardScale; BackwardSpectrum
    // transforms such a product back into the plane without scaling again, overwriting the spectrum,
    // which must be memory ForwardSpectrum returned. Together they give the numbers of Forward,
    // MultiplyPermSpectra and Backward. Raise like Forward and Backward.
    fftwf_complex* ForwardSpectrum(SingleChannelImage<float>& plane, ScratchBuffer& spectrum);
    void BackwardSpectrum(fftwf_complex* spectrum, SingleChannelImage<float>& plane);
    float BackwardScale() const;

    // The same with the caller's transform scratch in place of the plan's, so that several threads may
    // convolve planes through one plan at once, each with its own buffers.
    fftwf_complex* ForwardSpectrum(SingleChannelImage<float>& plane, ScratchBuffer& spectrum,
                                   ScratchBuffer& work) const;
    void BackwardSpectrum(fftwf_complex* spectrum, SingleChannelImage<float>& plane,
                          ScratchBuffer& work) const;

    // Chooses the entry of blocks the caller works on: the smaller of index and the last one.
    void SelectBlock(int index);
    VlRect GetRect() const { return fftRect; }

    // Empties the plan; it can be created again. The transform's scratch memory stays with the plan
    // until it is destroyed, so a plan freed and created again for block after block takes no fresh
    // memory unless a block is larger than any before.
    void Free();

    VlRect fftRect;
    int marginX = 0;
    int marginY = 0;
    int currentBlock = -1;
    std::vector<VlRect> blocks;

private:
    float* CheckedSamples(SingleChannelImage<float>& plane) const;

    std::unique_ptr<FftDescriptor> descriptor;
    ScratchBuffer scratch;
};
