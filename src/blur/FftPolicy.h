#pragma once

#include "image/VlRect.h"

// Schedule constants of the FFT convolution, kept apart from its maths.
namespace halvo::fft
{
// Block sizes whose FFTW plans stay cached. The layered blur sizes one block per focus level and zoom
// sector, so a render meets a few dozen sizes; a plan costs a few kilobytes of twiddles that FFTW
// shares between sizes, so 64 keeps every size of a render without holding memory worth mentioning.
inline constexpr int kPlanCacheCapacity = 64;

// The smallest side of at least `side` that is a multiple of 16 with no prime factor above 7. FFTW's
// codelets cover the radices 2 to 7; a larger prime factor makes it fall back to slower generic code.
// Measured forward real transforms (FFTW 3.3.10, FFTW_ESTIMATE, 8-core VM shared with other builds):
// 6032×4032 (13·29 in the width) 410-565 ms against 6048×4032 220-290 ms; 6064×4064 (379, 127) 950 ms
// against 6144×4096 400 ms. The few per cent more samples cost far less than the slow factors.
int FriendlyTransformSide(int side);

// rect widened to the right and heightened downwards to friendly sides; left and top stay.
VlRect FriendlyTransformRect(const VlRect& rect);
} // namespace halvo::fft
