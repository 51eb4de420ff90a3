#include "blur/FftwPlanCache.h"

#include "blur/FftPolicy.h"
#include "render/RenderException.h"

#include <list>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace
{
std::mutex& PlannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

struct CacheEntry
{
    int width;
    int height;
    std::shared_ptr<const FftwPlanPair> plans;        // for Acquire, else null
    std::shared_ptr<const FftwBlockPlans> blockPlans; // for AcquireBlock, else null
};

// Most recently used first. Guarded by PlannerMutex().
std::list<CacheEntry>& Entries()
{
    static std::list<CacheEntry> entries;
    return entries;
}

// Called with the planner mutex held.
std::shared_ptr<const FftwPlanPair> CreatePlans(int width, int height)
{
    const size_t realCount = size_t(width) * size_t(height);
    const size_t complexCount = size_t(width / 2 + 1) * size_t(height);
    // FFTW_ESTIMATE never touches the arrays while planning, so these only give the plans the pointer
    // alignment of fftwf_malloc that later executions must match; untouched pages are never committed.
    auto pair = std::make_unique<FftwPlanPair>();
    pair->width = width;
    pair->height = height;
    float* real = static_cast<float*>(fftwf_malloc(realCount * sizeof(float)));
    fftwf_complex* spectrum = static_cast<fftwf_complex*>(fftwf_malloc(complexCount * sizeof(fftwf_complex)));
    if (!real || !spectrum)
    {
        fftwf_free(real);
        fftwf_free(spectrum);
        throw std::bad_alloc();
    }
    fftwf_plan forward =
        fftwf_plan_dft_r2c_2d(height, width, real, spectrum, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    fftwf_plan backward =
        fftwf_plan_dft_c2r_2d(height, width, spectrum, real, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    fftwf_free(real);
    fftwf_free(spectrum);
    if (!forward || !backward)
    {
        if (forward)
            fftwf_destroy_plan(forward);
        if (backward)
            fftwf_destroy_plan(backward);
        throw RenderException();
    }
    pair->forward = forward;
    pair->backward = backward;
    return std::shared_ptr<const FftwPlanPair>(pair.release());
}

// FFTW's arrays for planning, freed on every way out.
struct PlanningArrays
{
    PlanningArrays(size_t realCount, size_t complexCount)
        : real(static_cast<float*>(fftwf_malloc(realCount * sizeof(float)))),
          spectrum(static_cast<fftwf_complex*>(fftwf_malloc(complexCount * sizeof(fftwf_complex))))
    {
        if (!real || !spectrum)
        {
            fftwf_free(real);
            fftwf_free(spectrum);
            throw std::bad_alloc();
        }
    }
    ~PlanningArrays()
    {
        fftwf_free(real);
        fftwf_free(spectrum);
    }
    PlanningArrays(const PlanningArrays&) = delete;
    PlanningArrays& operator=(const PlanningArrays&) = delete;

    float* real;
    fftwf_complex* spectrum;
};

// Called with the planner mutex held.
std::shared_ptr<const FftwBlockPlans> CreateBlockPlans(int width, int height)
{
    auto plans = std::make_unique<FftwBlockPlans>();
    plans->width = width;
    plans->height = height;
    const int half = width / 2 + 1;
    plans->stride = (half + 7) / 8 * 8;
    PlanningArrays arrays(size_t(width) * size_t(height), size_t(plans->stride) * size_t(height));
    const unsigned flags = FFTW_ESTIMATE | FFTW_DESTROY_INPUT;
    const int size[2] = {height, width};
    const int paddedSize[2] = {height, plans->stride};
    plans->forward = fftwf_plan_many_dft_r2c(2, size, 1, arrays.real, nullptr, 1, 0, arrays.spectrum,
                                             paddedSize, 1, 0, flags);
    plans->columnsBackward =
        fftwf_plan_many_dft(1, &height, half, arrays.spectrum, nullptr, plans->stride, 1, arrays.spectrum,
                            nullptr, plans->stride, 1, FFTW_BACKWARD, flags);
    plans->rowBackward = fftwf_plan_many_dft_c2r(1, &width, 1, arrays.spectrum, nullptr, 1, plans->stride,
                                                 arrays.real, nullptr, 1, width, flags);
    if (!plans->forward || !plans->columnsBackward || !plans->rowBackward)
    {
        // The destructor would take the mutex this thread holds.
        for (fftwf_plan plan : {plans->forward, plans->columnsBackward, plans->rowBackward})
            if (plan)
                fftwf_destroy_plan(plan);
        plans->forward = plans->columnsBackward = plans->rowBackward = nullptr;
        throw RenderException();
    }
    return std::shared_ptr<const FftwBlockPlans>(plans.release());
}

// The cached entry of the given size and kind, moved to the front, or null. Called with the mutex held.
CacheEntry* FindEntry(int width, int height, bool block)
{
    auto& entries = Entries();
    for (auto it = entries.begin(); it != entries.end(); ++it)
    {
        if (it->width == width && it->height == height && bool(it->blockPlans) == block)
        {
            entries.splice(entries.begin(), entries, it);
            return &entries.front();
        }
    }
    return nullptr;
}

// Adds an entry at the front and drops the least recently used beyond the capacity into evicted, to be
// released once the mutex is given up. Called with the mutex held.
void AddEntry(CacheEntry entry, std::vector<CacheEntry>& evicted)
{
    auto& entries = Entries();
    evicted.reserve(entries.size() + 1);
    entries.push_front(std::move(entry));
    while (int(entries.size()) > halvo::fft::kPlanCacheCapacity)
    {
        evicted.push_back(std::move(entries.back()));
        entries.pop_back();
    }
}
} // namespace

FftwBlockPlans::~FftwBlockPlans()
{
    if (!forward && !columnsBackward && !rowBackward)
        return;
    std::lock_guard<std::mutex> lock(PlannerMutex());
    for (fftwf_plan plan : {forward, columnsBackward, rowBackward})
        if (plan)
            fftwf_destroy_plan(plan);
}

FftwPlanPair::~FftwPlanPair()
{
    // A pair that never got its plans may be dropped while the mutex is held.
    if (!forward && !backward)
        return;
    std::lock_guard<std::mutex> lock(PlannerMutex());
    if (forward)
        fftwf_destroy_plan(forward);
    if (backward)
        fftwf_destroy_plan(backward);
}

std::shared_ptr<const FftwPlanPair> FftwPlanCache::Acquire(int width, int height)
{
    if (width <= 0 || height <= 0)
        throw RenderException();

    // Plans are only ever released after the lock is given up, since their destructor takes it again:
    // these outlive the lock, also when an exception unwinds through it.
    std::vector<CacheEntry> evicted;
    std::shared_ptr<const FftwPlanPair> result;
    std::lock_guard<std::mutex> lock(PlannerMutex());
    if (const CacheEntry* entry = FindEntry(width, height, false))
    {
        result = entry->plans;
        return result;
    }
    result = CreatePlans(width, height);
    AddEntry(CacheEntry{width, height, result, nullptr}, evicted);
    return result;
}

std::shared_ptr<const FftwBlockPlans> FftwPlanCache::AcquireBlock(int width, int height)
{
    if (width <= 0 || height <= 0 || width % 16 != 0)
        throw RenderException();
    std::vector<CacheEntry> evicted;
    std::shared_ptr<const FftwBlockPlans> result;
    std::lock_guard<std::mutex> lock(PlannerMutex());
    if (const CacheEntry* entry = FindEntry(width, height, true))
    {
        result = entry->blockPlans;
        return result;
    }
    result = CreateBlockPlans(width, height);
    AddEntry(CacheEntry{width, height, nullptr, result}, evicted);
    return result;
}

void FftwPlanCache::Clear()
{
    std::list<CacheEntry> dropped;
    {
        std::lock_guard<std::mutex> lock(PlannerMutex());
        dropped.swap(Entries());
    }
}

int FftwPlanCache::CachedCount()
{
    std::lock_guard<std::mutex> lock(PlannerMutex());
    return int(Entries().size());
}
