#pragma once

#include <fftw3.h>

#include <QString>

#include <atomic>
#include <cstdint>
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
    bool measured = false; // planned by FFTW_MEASURE (now or from wisdom), else FFTW_ESTIMATE
    // Samples transformed through these plans, which decides whether measuring them pays.
    mutable std::atomic<std::uint64_t> work{0};
};

// Process-wide cache of FFTW plans by block size. FFTW's planner is not thread-safe, so every plan
// creation and destruction in the process goes through one mutex; execution needs no lock.
//
// Block plans are measured plans where FFTW's wisdom holds them: the wisdom file in the user's cache folder
// is read before the first plan is made, and a missing or damaged file only means estimated plans
// (FFTW_ESTIMATE). Measuring takes FFTW seconds per size, far too long for a render to wait, so a size
// whose estimated plans have transformed enough samples is measured on a background thread once the
// layered blurs have ended; its wisdom is added to the file, and its measured plans take over when the next
// layered blur starts with no other running, so that the tiles of one blur use the same plans. Measured
// and estimated plans differ only in rounding.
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

    // A layered blur starts, none other running: measured plans waiting take over. Thread-safe.
    static void BlursStarting() noexcept;
    // The last running layered blur ended: sizes that have done enough work are measured in the background.
    static void BlursEnded() noexcept;
    // Measures the block plans of one size now (seconds), adds them to the wisdom file and lets them take
    // over at the next BlursStarting. The background thread does this for the sizes that earn it.
    static void MeasureBlock(int width, int height);
    // Waits until the background thread has measured every size queued. For benchmarks.
    static void WaitForMeasurements();

    // The wisdom file: $XDG_CACHE_HOME (default ~/.cache)/Vorlund/Halvo 2/fftw3f-wisdom, or below
    // HALVO_ROOT/Cache when that is set, since a run given one root writes nowhere else; empty without a
    // home.
    static QString WisdomFile();
    // Forgets the cached plans and the wisdom read, and waits for a measurement under way, so that the next
    // plan reads the wisdom file again. For tests.
    static void Reset();

    // Number of plan sets currently cached, of either kind.
    static int CachedCount();
};
