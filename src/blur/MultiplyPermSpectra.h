#pragma once

namespace halvo::fft
{
// The element-wise complex product of two spectra of an h×w real block in the packed PERM layout that
// FftDescriptor::Forward writes, into out. Any of a, b and out may be the same array. Each complex
// product uses three multiplications: re = ar·br - ai·bi, im = ((ar + ai)·(br + bi) - ar·br) - ai·bi.
void MultiplyPermSpectra(const float* a, const float* b, float* out, int width, int height);
} // namespace halvo::fft
