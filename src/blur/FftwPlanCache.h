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

// Process-wide cache of FFTW plans by block size. FFTW's planner is not thread-safe, so every plan
// creation and destruction in the process goes through one mutex; execution needs no lock.
class FftwPlanCache
{
public:
    // The plans for a block of the given size, created on first use and kept while they are among the
    // most recently used sizes or still held by a caller. Raises std::bad_alloc when the planning arrays
    // cannot be allocated and RenderException when FFTW cannot plan the size.
    static std::shared_ptr<const FftwPlanPair> Acquire(int width, int height);

    // Drops every cached size; plans still held by callers live on until released.
    static void Clear();

    // Number of sizes currently cached.
    static int CachedCount();
};
