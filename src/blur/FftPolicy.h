#pragma once

#include "image/VlRect.h"

#include <cstddef>
#include <cstdint>

// Schedule constants of the FFT convolution, kept apart from its maths.
namespace halvo::fft
{
// Block sizes whose FFTW plans stay cached. The layered blur uses one block size per reach class, so a
// render meets a handful; a plan costs a few kilobytes of twiddles that FFTW shares between sizes, so 64
// keeps the sizes of many renders (previews at other scales, other amounts) without holding memory worth
// mentioning.
inline constexpr int kPlanCacheCapacity = 64;

// The smallest side of at least `side` that is a multiple of 16 with no prime factor above 7. FFTW's
// codelets cover the radices 2 to 7; a larger prime factor makes it fall back to slower generic code.
// Measured forward real transforms (FFTW 3.3.10, FFTW_ESTIMATE, 8-core VM shared with other builds):
// 6032×4032 (13·29 in the width) 410-565 ms against 6048×4032 220-290 ms; 6064×4064 (379, 127) 950 ms
// against 6144×4096 400 ms. The few per cent more samples cost far less than the slow factors.
int FriendlyTransformSide(int side);

// rect widened to the right and heightened downwards to friendly sides; left and top stay.
VlRect FriendlyTransformRect(const VlRect& rect);

// Figures below: render bench, 8 bits, 6000×4000, factory settings (radius 72 at amount 20, 361 at 100), CPU
// seconds of the whole render, medians of 2-3 runs on this 8-core VM while other engineers' builds ran (load
// 15-35, so ±15 %).
//
// The layered blur convolves in fixed blocks: its output is cut into square cells of one side from the
// top-left corner of its output, whatever the size of the task's tile, and every focus level and zoom sector
// convolves only the cells where it weighs, each through a block of the cell grown by the reach of the
// pair's class. The side follows the fully blurred kernel's reach (pixels, the larger of x and y, turned any
// way). Amount 20 (reach 102): side 256 9.3 s, 320 9.5 s, 384 11.0 s, 448 10.5 s. Amount 100 (reach 511):
// 256 96-103 s, 288 89 s, 320 82-87 s, 352 123 s, 384 124-136 s. Larger cells waste transforms on cells that
// a thin focus ring only touches; smaller ones spend more of each block on the margin.
int BlockCellSide(int reach);

// Pairs are sorted into reach classes by halving: class k holds the pairs reaching more than reach / 2^(k+1)
// of the widest pair's reach (the last class everything below), and all pairs of a class use blocks of the
// class's widest reach, so that they can share each plane's forward transform per cell. One class for all
// pairs instead of four: amount 20 10.6 s against 9.3 s, amount 100 114 s against 82-87 s.
inline constexpr int kReachClassCount = 4;

// Consecutive pairs of one class are convolved as a group: per cell, each plane is transformed forward
// once for the whole group, and the group's kernel spectra are kept until its cells are done (two groups'
// worth: the next group's are made meanwhile). The spectra take at most this much memory per layered blur
// (per blur task), and a group holds at most kMaxPairsPerGroup. One pair per group (a forward transform per
// pair): amount 20 13.6 s against 9.3 s, amount 100 145-150 s against 82-87 s. At amount 20 the budget
// allows 8 pairs; at amount 100 (blocks of 1120 × 1120, 5 MiB a spectrum) 32 MiB allows 3 and 64 MiB 6:
// 69-96 s (median 77) against 82-87 s, for 110-240 MiB more heap (eight tasks).
inline constexpr std::size_t kKernelSpectrumBudget = std::size_t(64) << 20;
inline constexpr int kMaxPairsPerGroup = 8;

// Block plans are estimated (FFTW_ESTIMATE) until a size has transformed this many samples in the process;
// then it is measured (FFTW_MEASURE) in the background, each plan given at most kMeasureSecondsPerPlan, and
// kept as wisdom for later processes. Measuring a block size of the layered blur takes FFTW 0.5-4 s per plan
// (8-core VM, loaded); measured plans transform those sizes 5-47 % faster (272: -5 %, 336: -31 %, 416: -25 %,
// 448: -36 %, 576: -32 %, 640: -24 %, 1120: -47 %; forward, column pass and half the rows, one thread).
// 5e8 samples take estimated plans 2-3 s, about what measuring costs; a 24-megapixel render passes it in
// its main sizes, a test's small render does not.
//
// No render waits for a measurement (it runs in a private copy of FFTW), so the bound per plan need only end
// one that would take far longer than FFTW's usual: a plan cut short keeps FFTW's estimate, which is no
// measured plan. The three plans of a size took 0.7-1.3 s in all for sides 288 to 1120 at the lowest
// priority on the same VM (load 26 on 8 cores, no render in the process).
inline constexpr std::uint64_t kMeasureAfterSamples = 500'000'000;
inline constexpr double kMeasureSecondsPerPlan = 4.0;
// The measuring thread begins a size only while no layered blur runs (between a batch's files, after a
// render, between preview passes), at the lowest priority. A blur that starts meanwhile is not held up: the
// measurement goes on beside it with what the blur leaves of the processors, and since its trial transforms'
// times then say little about the machine, its result is dropped and the size measured again once the blurs
// have ended. A size that fails with no blur running (a plan ran out of its time on a slow or otherwise busy
// machine) is tried again when a later blur ends, this many times in all.
inline constexpr int kMeasureAttempts = 3;

// How many pairs of a class share a group when each of their kernel spectra takes spectrumBytes.
int PairsPerGroup(std::size_t spectrumBytes);
} // namespace halvo::fft
