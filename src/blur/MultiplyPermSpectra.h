#pragma once

#include "image/SingleChannelImage.h"

#include <fftw3.h>

#include <cstddef>

// The element-wise product a·b of two spectra of one block in the packed PERM layout that
// FftPlan::Forward writes, into out; the block size is a's rectangle. Any of the three may be the same
// plane. Each complex product takes three multiplications: re = ar·br - ai·bi and
// im = ((ar + ai)·(br + bi) - ar·br) - ai·bi. Raises RenderException when a plane does not have the
// block's size with contiguous rows.
void MultiplyPermSpectra(const SingleChannelImage<float>& a, const SingleChannelImage<float>& b,
                         SingleChannelImage<float>& out);

namespace halvo::fft
{
// The same on h rows of w contiguous floats each.
void MultiplyPermSpectra(const float* a, const float* b, float* out, int width, int height);

// The same product on spectra in FFTW's half layout (h rows of w/2+1 complex values, as
// FftPlan::ForwardSpectrum writes them), every value then multiplied by scale (the backward
// transform's 1/(w·h), which FftPlan::BackwardSpectrum leaves out). Columns 0 and w/2 (even w) are
// treated as PERM holds them: rows 0 and h/2 (even h) real, rows above h/2 the conjugates of rows
// below, so that the backward transform sees exactly what Backward unpacks after MultiplyPermSpectra.
// out may be a.
void MultiplyHalfSpectra(const fftwf_complex* a, const fftwf_complex* b, fftwf_complex* out, int width,
                         int height, float scale);

// The same on half spectra whose rows hold `stride` complex values (at least w/2+1), as BlockTransform
// writes them; the values past w/2 in each row are left alone.
void MultiplyHalfSpectra(const fftwf_complex* a, const fftwf_complex* b, fftwf_complex* out, int width,
                         int height, float scale, size_t stride);

// The same with a in PERM (one spectrum kept from FftPlan::Forward, say) and b and out in the half
// layout.
void MultiplyPermByHalfSpectrum(const float* a, const fftwf_complex* b, fftwf_complex* out, int width,
                                int height, float scale);
} // namespace halvo::fft
