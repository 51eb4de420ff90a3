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
    std::shared_ptr<const FftwPlanPair> plans;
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
} // namespace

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
    std::vector<std::shared_ptr<const FftwPlanPair>> evicted;
    std::shared_ptr<const FftwPlanPair> result;
    std::lock_guard<std::mutex> lock(PlannerMutex());
    auto& entries = Entries();
    for (auto it = entries.begin(); it != entries.end(); ++it)
    {
        if (it->width == width && it->height == height)
        {
            entries.splice(entries.begin(), entries, it);
            result = entries.front().plans;
            return result;
        }
    }
    result = CreatePlans(width, height);
    evicted.reserve(entries.size() + 1);
    entries.push_front(CacheEntry{width, height, result});
    while (int(entries.size()) > halvo::fft::kPlanCacheCapacity)
    {
        evicted.push_back(std::move(entries.back().plans));
        entries.pop_back();
    }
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
