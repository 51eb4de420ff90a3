#pragma once

#include <fftw3.h>

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// The FFTW plans for one block of h rows of w floats: a forward real-to-complex and a backward
// complex-to-real transform, both out of place between the real rows and h rows of w / 2 + 1 complex
// values. They are planned on arrays aligned like FFTW's own allocations and are run with FFTW's
// new-array execute functions, which are safe to call from several threads on one plan.
struct FftwPlanPair
{
    FftwPlanPair() = default;
    FftwPlanPair(const FftwPlanPair&) = delete;
    FftwPlanPair& operator=(const FftwPlanPair&) = delete;
    // Destroys the plans under the planner lock.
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
    // Destroys the plans under the planner lock.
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
// creation and destruction in the process goes through one planner lock, held for one plan's making from
// an estimate or from wisdom (milliseconds); execution needs no lock. A lookup of a cached size takes only
// the cache's own short lock.
//
// Block plans are measured plans where FFTW's wisdom holds them: the wisdom file in the user's cache folder
// is read before the first plan is made, and a missing, damaged or unsafe file only means estimated plans
// (FFTW_ESTIMATE). Measuring takes FFTW seconds per size, far too long for a render to wait, so a size
// whose estimated plans have transformed enough samples is measured on a background thread, at the lowest
// priority and while no layered blur runs, in a private copy of FFTW (PrivateFftw) whose planner no render
// waits for; the copy's wisdom goes to the file, and the next layered blur to start with no other running
// imports it into the process's FFTW and makes the size's measured plans from it (milliseconds), so that
// the tiles of one blur use the same plans. The measuring thread never takes the process's planner lock.
// Where no private copy can be loaded, sizes stay estimated. Measured and estimated plans differ only in
// rounding (see the test of the results rule between them).
//
// Nothing waits for a measurement but WaitForMeasurements: at exit or when the plug-in is unloaded, one
// under way is abandoned, and its thread touches nothing that exit or unloading destroys: its state lives
// on the heap and is never freed, and it writes the file with POSIX calls alone.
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

    // A layered blur starts, none other running: sizes measured since take over their measured plans,
    // made here from the measured wisdom. Thread-safe.
    static void BlursStarting() noexcept;
    // The last running layered blur ended: sizes that have done enough work are measured in the background.
    static void BlursEnded() noexcept;
    // Measures the block plans of one size now, for as long as FFTW takes (seconds), adds them to the wisdom
    // file and lets them take over at the next BlursStarting. The background thread does this for the sizes
    // that earn it, each plan given a bounded time. False where measuring is not possible (no private copy
    // of FFTW). For tests and benchmarks.
    static bool MeasureBlock(int width, int height);
    // Waits until the background thread has measured every size queued; sizes wait while layered blurs run.
    // For tests and benchmarks.
    static void WaitForMeasurements();
    // For tests: called on the measuring thread with each size it has measured, before the size's wisdom
    // reaches the process, so that a test can hold a measurement in progress. Empty: none.
    static void SetMeasuredHook(std::function<void(int width, int height)> hook);

    // The wisdom file: $XDG_CACHE_HOME (default ~/.cache)/Vorlund/Halvo 2/fftw3f-wisdom, or below
    // HALVO_ROOT/Cache when that is set, since a run given one root writes nowhere else; empty without a
    // home.
    static QString WisdomFile();
    // Forgets the cached plans and the wisdom read, so that the next plan reads the wisdom file again. A
    // measurement under way is abandoned, not waited for: its results are dropped. For tests.
    static void Reset();

    // Number of plan sets currently cached, of either kind.
    static int CachedCount();
    // The sizes (width, height) of the block plans cached, most recently used first. For tests.
    static std::vector<std::pair<int, int>> CachedBlockSizes();
};
