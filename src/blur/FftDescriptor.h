#pragma once

#include "blur/FftwPlanCache.h"
#include "blur/ScratchBuffer.h"

#include <memory>

// One prepared two-dimensional real transform of a block of h rows of w contiguous floats, run in
// place on the caller's samples. The forward transform is unscaled and leaves the conjugate-even
// spectrum in the packed PERM layout (exactly h·w floats); the backward transform reads that layout
// and returns the samples scaled by 1/(w·h), so a forward and backward pair gives the input back.
//
// FFTW has no in-place PERM transform, so the descriptor runs FFTW's out-of-place real transforms
// into a spectrum of h·(w/2+1) complex values in the caller's scratch and packs or unpacks PERM there.
// Descriptors of one size share the cached FFTW plans; any number of them may run concurrently, each
// with its own scratch.
class FftDescriptor
{
public:
    // Raises RenderException when FFTW cannot plan the size; both sides must be at least 1.
    FftDescriptor(int width, int height);

    int Width() const { return width; }
    int Height() const { return height; }

    // samples: h rows of w floats with nothing between rows. scratch grows to what the transform
    // needs (std::bad_alloc when it cannot) and may be reused for the next block.
    void Forward(float* samples, ScratchBuffer& scratch) const;
    void Backward(float* samples, ScratchBuffer& scratch) const;

    // The convolution path in FFTW's own half-spectrum layout, which spares the PERM packing: h rows of
    // w/2+1 complex values (SpectrumCount), aligned like FFTW's own allocations (as ScratchBuffer's
    // memory is). ForwardHalf is unscaled and overwrites samples; BackwardHalf is unscaled too (the
    // caller folds BackwardScale into its spectrum product) and overwrites spectrum. For a plane not
    // aligned for FFTW, scratch holds a copy of it.
    void ForwardHalf(float* samples, fftwf_complex* spectrum, ScratchBuffer& scratch) const;
    void BackwardHalf(fftwf_complex* spectrum, float* samples, ScratchBuffer& scratch) const;
    size_t SpectrumCount() const { return size_t(width / 2 + 1) * size_t(height); }
    float BackwardScale() const { return backwardScale; }

private:
    // The spectrum, and for planes not aligned like FFTW's planning arrays (which an executing plan
    // must match) a copy of the plane behind it.
    size_t ScratchBytes(bool alignedPlane) const;

    std::shared_ptr<const FftwPlanPair> plans;
    int width = 0;
    int height = 0;
    float backwardScale = 1.0f;
};
