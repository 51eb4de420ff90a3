#pragma once

#include <fftw3.h>

#include <memory>

// The FFTW plans for one block of h rows of w floats: a forward real-to-complex and a backward
// complex-to-real transform, both out of place between the real rows and h rows of w / 2 + 1 complex
// values. They are planned on arrays aligned like FFTW's own allocations and are run with FFTW's
// new-array execute functions, which are safe to call from several threads on one plan.
struct FftwPlanPair
{
    FftwPlanPair() = default;
    FftwPlanPair(const FftwPlanPair&) = delete;
    FftwPlanPair& operator=(const FftwPlanPair&) = delete;
    // Destroys the plans under the planner mutex.
    ~FftwPlanPair();

    int width = 0;
    int height = 0;
    fftwf_plan forward = nullptr;
    fftwf_plan backward = nullptr;
};

// The FFTW plans for convolving in fixed blocks of h rows of w floats (w a multiple of 16): a forward
// real-to-complex transform into a half spectrum whose rows are padded to `stride` complex values (a
// multiple of 64 bytes, so that every row is aligned like the first), and the backward transform split in
// two: the columns' complex transforms over the whole spectrum in place, then one row's complex-to-real
// transform, run for just the rows the caller keeps. Run with the new-array execute functions on memory
// aligned like FFTW's own allocations.
struct FftwBlockPlans
{
    FftwBlockPlans() = default;
    FftwBlockPlans(const FftwBlockPlans&) = delete;
    FftwBlockPlans& operator=(const FftwBlockPlans&) = delete;
    // Destroys the plans under the planner mutex.
    ~FftwBlockPlans();

    int width = 0;
    int height = 0;
    int stride = 0; // complex values per spectrum row
    fftwf_plan forward = nullptr;
    fftwf_plan columnsBackward = nullptr;
    fftwf_plan rowBackward = nullptr;
};

// Process-wide cache of FFTW plans by block size. FFTW's planner is not thread-safe, so every plan
// creation and destruction in the process goes through one mutex; execution needs no lock.
class FftwPlanCache
{
public:
    // The plans for a block of the given size, created on first use and kept while they are among the
    // most recently used sizes or still held by a caller. Raises std::bad_alloc when the planning arrays
    // cannot be allocated and RenderException when FFTW cannot plan the size.
    static std::shared_ptr<const FftwPlanPair> Acquire(int width, int height);

    // The block plans for the given size, cached alike. The width must be a positive multiple of 16.
    static std::shared_ptr<const FftwBlockPlans> AcquireBlock(int width, int height);

    // Drops every cached size; plans still held by callers live on until released.
    static void Clear();

    // Number of plan sets currently cached, of either kind.
    static int CachedCount();
};
