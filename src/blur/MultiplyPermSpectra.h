#pragma once

#include "image/SingleChannelImage.h"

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
} // namespace halvo::fft
