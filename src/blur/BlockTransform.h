#pragma once

#include "blur/FftwPlanCache.h"

#include <cstddef>
#include <memory>

// The transforms of one block size for convolving in fixed blocks: the forward transform of h rows of w
// real samples into FFTW's half spectrum with padded rows (Stride complex values each), and the backward
// transform of such a spectrum into just the rows the caller keeps. The backward transform runs the
// columns' complex transforms over the whole spectrum and then the real transform of each kept row
// only, so that a caller keeping a few rows of a block pays for little more than the column pass. Backward
// transforms of every row instead of the rows a pair weighs: amount 20 10.0 s against 9.3 s, amount 100
// 113 s against 82-87 s (figures as in FftPolicy.h).
// Neither transform scales; the caller folds BackwardScale into its spectrum product. Blocks of one size
// share FFTW's cached plans; any number of transforms may run at once on different memory.
class BlockTransform
{
public:
    // An empty transform, to be assigned.
    BlockTransform() = default;
    // width: a positive multiple of 16. Raises std::bad_alloc or RenderException like FftwPlanCache.
    BlockTransform(int width, int height);

    int Width() const { return width; }
    int Height() const { return height; }
    // Complex values per spectrum row, padded so that every row is aligned like the first.
    std::size_t Stride() const { return stride; }
    std::size_t SpectrumCount() const { return stride * std::size_t(height); }
    float BackwardScale() const { return backwardScale; }

    // samples: h rows of w floats with nothing between rows; spectrum: SpectrumCount values. Both aligned
    // to 64 bytes (ScratchBuffer's memory is). The samples are overwritten. Raises RenderException for
    // memory aligned otherwise or an empty transform.
    void Forward(float* samples, fftwf_complex* spectrum) const;

    // Transforms the spectrum back into rows [firstRow, endRow) of samples (h rows of w floats, the other
    // rows left alone). The spectrum is overwritten. Alignment as for Forward.
    void BackwardRows(fftwf_complex* spectrum, int firstRow, int endRow, float* samples) const;

private:
    void CheckAligned(const void* address) const;

    std::shared_ptr<const FftwBlockPlans> plans;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    float backwardScale = 1.0f;
};
