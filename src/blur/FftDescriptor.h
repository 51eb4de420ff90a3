#pragma once

#include "blur/FftwPlanCache.h"

#include <memory>

// One prepared two-dimensional real transform of a block of h rows of w contiguous floats, run in
// place on the caller's samples. The forward transform is unscaled and leaves the conjugate-even
// spectrum in the packed PERM layout (exactly h·w floats); the backward transform reads that layout
// and returns the samples scaled by 1/(w·h), so a forward and backward pair gives the input back.
//
// FFTW has no in-place PERM transform, so the descriptor runs FFTW's out-of-place real transforms
// into a scratch spectrum of h·(w/2+1) complex values that it owns, and packs or unpacks PERM there.
// A descriptor is used by one thread at a time; several descriptors of one size share the cached
// FFTW plans and may run concurrently.
class FftDescriptor
{
public:
    // Raises std::bad_alloc when the scratch cannot be allocated and RenderException when FFTW cannot
    // plan the size. Both sides must be at least 1.
    FftDescriptor(int width, int height);
    ~FftDescriptor();
    FftDescriptor(const FftDescriptor&) = delete;
    FftDescriptor& operator=(const FftDescriptor&) = delete;

    int Width() const { return width; }
    int Height() const { return height; }

    // samples: h rows of w floats with nothing between rows.
    void Forward(float* samples);
    void Backward(float* samples);

private:
    // An executing plan's arrays must be aligned like the planning arrays; planes that are not get
    // copied through this buffer, allocated on first need.
    float* AlignedCopyBuffer();

    std::shared_ptr<const FftwPlanPair> plans;
    int width = 0;
    int height = 0;
    float backwardScale = 1.0f;
    void* spectrumBlock = nullptr;
    fftwf_complex* spectrum = nullptr;
    void* copyBlock = nullptr;
    float* copy = nullptr;
};
