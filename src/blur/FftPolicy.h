#pragma once

// Schedule constants of the FFT convolution, kept apart from its maths.
namespace halvo::fft
{
// Block sizes whose FFTW plans stay cached. The layered blur sizes one block per focus level and zoom
// sector, so a render meets a few dozen sizes; a plan costs a few kilobytes of twiddles that FFTW
// shares between sizes, so 64 keeps every size of a render without holding memory worth mentioning.
inline constexpr int kPlanCacheCapacity = 64;

// Byte alignment of the spectrum scratch: FFTW's SIMD codelets want 16, cache lines are 64.
inline constexpr int kScratchAlignment = 64;
} // namespace halvo::fft
