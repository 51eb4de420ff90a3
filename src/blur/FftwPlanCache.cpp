#include "blur/FftwPlanCache.h"

#include "blur/FftPolicy.h"
#include "blur/FftwFunctions.h"
#include "blur/FftwWisdomFile.h"
#include "blur/PrivateFftw.h"
#include "platform/SpecialFolders.h"
#include "render/RenderException.h"

#include <QDir>
#include <QFile>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace
{
struct CacheEntry
{
    int width;
    int height;
    std::shared_ptr<const FftwPlanPair> plans;        // for Acquire, else null
    std::shared_ptr<const FftwBlockPlans> blockPlans; // for AcquireBlock, else null
};

// A size to measure, with where its results go.
struct MeasureRequest
{
    int width = 0;
    int height = 0;
    std::uint64_t generation = 0; // of the cache that asked; a Reset since drops the results
    std::string root;             // the cache root of the wisdom file, native bytes; empty: none
    double secondsPerPlan = halvo::fft::kMeasureSecondsPerPlan; // or FFTW_NO_TIMELIMIT
    bool background = true; // queued for the measuring thread, not asked for by MeasureBlock
};

// A size's measured plans as FFTW's wisdom text, made by the private copy, for the process's FFTW.
struct Measured
{
    int width;
    int height;
    std::string wisdom;
};

// What the cache shares between threads. Made once and never destroyed: a measuring thread may still run
// while the process exits or the plug-in is unloaded, when static objects are being destroyed.
struct State
{
    // The process's FFTW planner: making and destroying plans, importing and exporting wisdom. Held for the
    // making of one size's plans from an estimate or from wisdom, never while measuring, and never by the
    // measuring thread: at the lowest priority, it could lose the processor to the renders while holding
    // it. When both locks are held, this one is taken first.
    std::mutex planner;

    // Everything below, held for list operations alone.
    std::mutex cache;
    std::list<CacheEntry> entries;       // most recently used first
    std::uint64_t generation = 0;        // counts Resets
    bool wisdomRead = false;             // the file's wisdom is in the process's FFTW
    std::string root;                    // the wisdom file's cache root, native bytes, once read
    std::vector<Measured> measured;      // to take over at the next BlursStarting
    std::set<std::pair<int, int>> tried; // measured, or queued to be
    std::map<std::pair<int, int>, int> failedAttempts; // measurements that gave no plans
    std::deque<MeasureRequest> queue;
    bool measuring = false;          // a measuring thread runs
    bool cannotMeasure = false;      // no private copy of FFTW in this process
    bool closing = false;            // exit or unload: measured results are no longer wanted
    bool blursRunning = false;       // between BlursStarting and BlursEnded
    std::uint64_t blurStarts = 0;    // counts BlursStarting
    std::condition_variable idle;    // measuring ended
    std::condition_variable changed; // for the measuring thread: blurs ended, the queue emptied, closing
    std::function<void(int, int)> measuredHook;

    // The private copy's planner, one measurement at a time.
    std::mutex privatePlanner;
};

State& Shared()
{
    static State* const state = new State;
    return *state;
}

// Runs when the process exits or the plug-in is unloaded: from then on no measurement starts, and one under
// way leaves the wisdom file alone. Never waits for a measurement.
struct Closing
{
    ~Closing()
    {
        State& state = Shared();
        std::lock_guard<std::mutex> cache(state.cache);
        state.closing = true;
        state.queue.clear();
        state.changed.notify_all();
    }
} closing;

// Called with the planner lock held.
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

// One FFTW's arrays for planning, freed on every way out.
struct PlanningArrays
{
    PlanningArrays(const FftwFunctions& fftw, size_t realCount, size_t complexCount)
        : fftw(fftw), real(static_cast<float*>(fftw.malloc(realCount * sizeof(float)))),
          spectrum(static_cast<fftwf_complex*>(fftw.malloc(complexCount * sizeof(fftwf_complex))))
    {
        if (!real || !spectrum)
        {
            fftw.free(real);
            fftw.free(spectrum);
            throw std::bad_alloc();
        }
    }
    ~PlanningArrays()
    {
        fftw.free(real);
        fftw.free(spectrum);
    }
    PlanningArrays(const PlanningArrays&) = delete;
    PlanningArrays& operator=(const PlanningArrays&) = delete;

    const FftwFunctions& fftw;
    float* real;
    fftwf_complex* spectrum;
};

enum class Planning
{
    Estimate,   // FFTW_ESTIMATE: quick, without touching the arrays
    FromWisdom, // FFTW_MEASURE from wisdom only: quick, fails when the wisdom lacks the size
    Measure,    // FFTW_MEASURE: seconds of trial transforms
};

// Complex values per spectrum row of a block width: padded to a multiple of 64 bytes.
int BlockStride(int width)
{
    return (width / 2 + 1 + 7) / 8 * 8;
}

// The three plans of a block size, made by one FFTW (the caller holds its planner) on arrays of its own
// allocation, which share the alignment of the 64-byte aligned memory they run on. False, with no plan
// left, when FFTW cannot plan the size (or, from wisdom, lacks it). Raises std::bad_alloc.
bool PlanBlock(const FftwFunctions& fftw, int width, int height, Planning planning, fftwf_plan (&plans)[3])
{
    const int half = width / 2 + 1;
    const int stride = BlockStride(width);
    PlanningArrays arrays(fftw, size_t(width) * size_t(height), size_t(stride) * size_t(height));
    const unsigned flags = (planning == Planning::Estimate     ? FFTW_ESTIMATE
                            : planning == Planning::FromWisdom ? FFTW_MEASURE | FFTW_WISDOM_ONLY
                                                               : FFTW_MEASURE) |
                           FFTW_DESTROY_INPUT;
    const int size[2] = {height, width};
    const int paddedSize[2] = {height, stride};
    plans[0] =
        fftw.planManyR2c(2, size, 1, arrays.real, nullptr, 1, 0, arrays.spectrum, paddedSize, 1, 0, flags);
    plans[1] = fftw.planMany(1, &height, half, arrays.spectrum, nullptr, stride, 1, arrays.spectrum, nullptr,
                             stride, 1, FFTW_BACKWARD, flags);
    plans[2] = fftw.planManyC2r(1, &width, 1, arrays.spectrum, nullptr, 1, stride, arrays.real, nullptr, 1,
                                width, flags);
    if (plans[0] && plans[1] && plans[2])
        return true;
    for (fftwf_plan& plan : plans)
    {
        if (plan)
            fftw.destroyPlan(plan);
        plan = nullptr;
    }
    return false;
}

// The process's block plans of a size, called with the planner lock held. Null for Planning::FromWisdom
// without wisdom for the size.
std::shared_ptr<const FftwBlockPlans> CreateBlockPlans(int width, int height, Planning planning)
{
    // Made first, so that the plans always have an owner; without them it may be dropped under the lock.
    auto result = std::make_shared<FftwBlockPlans>();
    result->width = width;
    result->height = height;
    result->stride = BlockStride(width);
    result->measured = planning != Planning::Estimate;
    fftwf_plan plans[3] = {};
    if (!PlanBlock(FftwFunctions::Process(), width, height, planning, plans))
    {
        if (planning == Planning::FromWisdom)
            return nullptr;
        throw RenderException();
    }
    result->forward = plans[0];
    result->columnsBackward = plans[1];
    result->rowBackward = plans[2];
    return result;
}

// The cache root the wisdom file lies below: $XDG_CACHE_HOME (default ~/.cache), or HALVO_ROOT/Cache when
// that is set; empty without a home.
QString CacheRoot()
{
    const QString root = SpecialFolders::FolderFromEnvironment("HALVO_ROOT");
    QString cache = root.isEmpty() ? qEnvironmentVariable("XDG_CACHE_HOME") : root + QStringLiteral("/Cache");
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
    {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            return QString();
        cache = home + QStringLiteral("/.cache");
    }
    return QDir::cleanPath(cache);
}

// Reads the wisdom file into the process's FFTW, once after each Reset. The file is read before the planner
// lock is taken; a lookup of a cached size waits for neither.
void ReadWisdom(State& state)
{
    {
        std::lock_guard<std::mutex> cache(state.cache);
        if (state.wisdomRead)
            return;
    }
    const std::string root = QFile::encodeName(CacheRoot()).toStdString();
    const std::string text = FftwWisdomFile::Read(root);
    std::lock_guard<std::mutex> planner(state.planner);
    {
        std::lock_guard<std::mutex> cache(state.cache);
        if (state.wisdomRead)
            return;
    }
    // FFTW parses the text and keeps nothing of a damaged one; plans from wisdom it cannot use fail, and the
    // cache then estimates them.
    if (!text.empty())
        fftwf_import_wisdom_from_string(text.c_str());
    std::lock_guard<std::mutex> cache(state.cache);
    state.wisdomRead = true;
    state.root = root;
}

// A measurement gave no measured plans: a plan ran out of its time, or FFTW could not plan the size. A
// later BlursEnded may try the size again, up to kMeasureAttempts in all.
void MeasuringFailed(State& state, const MeasureRequest& request)
{
    std::lock_guard<std::mutex> cache(state.cache);
    const std::pair<int, int> size(request.width, request.height);
    if (state.generation == request.generation && ++state.failedAttempts[size] < halvo::fft::kMeasureAttempts)
        state.tried.erase(size);
}

// The number of layered blurs started so far.
std::uint64_t BlurStarts(State& state)
{
    std::lock_guard<std::mutex> cache(state.cache);
    return state.blurStarts;
}

// Measures one size in the private copy of FFTW, which starts from the wisdom file's text so that what it
// writes back keeps the sizes measured before; then, unless the results are no longer wanted (a Reset since
// the request, exit or unload), hands the size's wisdom to the next BlursStarting, which makes the plans in
// the process, and writes the copy's wisdom to the file. Touches neither the process's FFTW nor its planner
// lock. False where there is no private copy.
bool Measure(State& state, const MeasureRequest& request)
{
    PrivateFftw* const copy = PrivateFftw::Instance();
    if (!copy)
        return false;
    const std::uint64_t blurStartsBefore = BlurStarts(state);
    std::string wisdom;
    bool measured = false;
    {
        std::lock_guard<std::mutex> lock(state.privatePlanner);
        // Every size afresh: a measurement dropped for a blur that ran beside it must time its transforms
        // again.
        copy->ForgetWisdom();
        const std::string known = FftwWisdomFile::Read(request.root);
        if (!known.empty())
            copy->ImportWisdom(known);
        copy->SetTimeLimit(request.secondsPerPlan);
        fftwf_plan plans[3] = {};
        bool planned = false;
        try
        {
            planned = PlanBlock(copy->Functions(), request.width, request.height, Planning::Measure, plans);
            if (planned)
            {
                for (fftwf_plan plan : plans)
                    copy->Functions().destroyPlan(plan);
                // A plan that ran out of its time keeps FFTW's estimate, which wisdom of measured plans
                // lacks.
                measured =
                    PlanBlock(copy->Functions(), request.width, request.height, Planning::FromWisdom, plans);
                if (measured)
                    for (fftwf_plan plan : plans)
                        copy->Functions().destroyPlan(plan);
            }
        }
        catch (...)
        {
        }
        copy->SetTimeLimit(FFTW_NO_TIMELIMIT);
        if (measured)
            wisdom = copy->ExportWisdom();
    }

    std::function<void(int, int)> hook;
    {
        std::lock_guard<std::mutex> cache(state.cache);
        // A blur that started meanwhile shared the processors with the trial transforms, whose times then
        // say little about this machine: the size is measured again once the blurs have ended.
        if (request.background && state.blurStarts != blurStartsBefore)
        {
            if (!state.closing && state.generation == request.generation)
                state.queue.push_front(request);
            return true;
        }
        hook = state.measuredHook;
    }
    if (!measured)
    {
        MeasuringFailed(state, request);
        return true;
    }
    if (hook)
        hook(request.width, request.height);
    {
        std::lock_guard<std::mutex> cache(state.cache);
        if (state.closing || state.generation != request.generation)
            return true;
        state.measured.push_back(Measured{request.width, request.height, wisdom});
    }
    FftwWisdomFile::Write(request.root, wisdom);
    return true;
}

// The measuring thread: the queued sizes one at a time, at the lowest priority of its process, each begun
// while no layered blur runs, so that it takes no processor time from a render. It is never joined, and
// touches nothing but the shared state (under the cache lock, for list operations alone), the private copy
// of FFTW and, while its results are wanted, the wisdom file.
void MeasureQueued()
{
    State& state = Shared();
    // The private copy is loaded first, at the priority of the thread that started this one: loading holds
    // the dynamic loader's lock, which making a thread and unwinding an exception take too, and must not
    // wait for processor time at the lowest priority (4 ms; seconds at the lowest while a render ran).
    if (!PrivateFftw::Instance())
    {
        std::lock_guard<std::mutex> cache(state.cache);
        state.cannotMeasure = true;
    }
    setpriority(PRIO_PROCESS, int(syscall(SYS_gettid)), 19);
    for (;;)
    {
        MeasureRequest request;
        {
            std::unique_lock<std::mutex> cache(state.cache);
            state.changed.wait(cache,
                               [&] {
                                   return state.closing || state.cannotMeasure || state.queue.empty() ||
                                          !state.blursRunning;
                               });
            if (state.closing || state.cannotMeasure || state.queue.empty())
            {
                state.queue.clear();
                state.measuring = false;
                state.idle.notify_all();
                return;
            }
            request = std::move(state.queue.front());
            state.queue.pop_front();
        }
        bool measured = true;
        try
        {
            measured = Measure(state, request);
        }
        catch (...)
        {
            // Without memory the size stays estimated.
        }
        if (!measured)
        {
            std::lock_guard<std::mutex> cache(state.cache);
            state.cannotMeasure = true;
        }
    }
}

// Starts the measuring thread when sizes wait and none runs. Called with the cache lock held.
void StartMeasuringIfIdle(State& state)
{
    if (state.measuring || state.queue.empty())
        return;
    try
    {
        std::thread(MeasureQueued).detach();
        state.measuring = true;
    }
    catch (...)
    {
        // Without a thread the sizes stay estimated.
        state.queue.clear();
    }
}

// The cached entry of the given size and kind, moved to the front, or null. Called with the cache lock
// held.
CacheEntry* FindEntry(State& state, int width, int height, bool block)
{
    auto& entries = state.entries;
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
// released once the locks are given up. Called with the cache lock held.
void AddEntry(State& state, CacheEntry entry, std::vector<CacheEntry>& evicted)
{
    auto& entries = state.entries;
    evicted.reserve(entries.size() + 1);
    entries.push_front(std::move(entry));
    while (int(entries.size()) > halvo::fft::kPlanCacheCapacity)
    {
        evicted.push_back(std::move(entries.back()));
        entries.pop_back();
    }
}

// The cached plans of a size and kind, or null; called with the cache lock held.
template <typename Plans>
std::shared_ptr<const Plans> Cached(State& state, int width, int height);

template <>
std::shared_ptr<const FftwPlanPair> Cached(State& state, int width, int height)
{
    const CacheEntry* entry = FindEntry(state, width, height, false);
    return entry ? entry->plans : nullptr;
}

template <>
std::shared_ptr<const FftwBlockPlans> Cached(State& state, int width, int height)
{
    const CacheEntry* entry = FindEntry(state, width, height, true);
    return entry ? entry->blockPlans : nullptr;
}

// The cached plans of a size, else those create makes under the planner lock, then cached. A lookup of a
// cached size takes the cache lock alone.
template <typename Plans, typename Create>
std::shared_ptr<const Plans> Lookup(int width, int height, Create create)
{
    State& state = Shared();
    {
        std::lock_guard<std::mutex> cache(state.cache);
        if (auto cached = Cached<Plans>(state, width, height))
            return cached;
    }
    // Plans are only ever released after the locks are given up, since their destructor takes the planner
    // lock: these outlive the locks, also when an exception unwinds through them.
    std::vector<CacheEntry> evicted;
    std::shared_ptr<const Plans> result;
    std::lock_guard<std::mutex> planner(state.planner);
    {
        // Another thread may have made them while this one waited for the planner.
        std::lock_guard<std::mutex> cache(state.cache);
        if ((result = Cached<Plans>(state, width, height)))
            return result;
    }
    result = create();
    std::lock_guard<std::mutex> cache(state.cache);
    CacheEntry entry{width, height, nullptr, nullptr};
    if constexpr (std::is_same_v<Plans, FftwPlanPair>)
        entry.plans = result;
    else
        entry.blockPlans = result;
    AddEntry(state, std::move(entry), evicted);
    return result;
}
} // namespace

FftwBlockPlans::~FftwBlockPlans()
{
    if (!forward && !columnsBackward && !rowBackward)
        return;
    std::lock_guard<std::mutex> planner(Shared().planner);
    for (fftwf_plan plan : {forward, columnsBackward, rowBackward})
        if (plan)
            fftwf_destroy_plan(plan);
}

FftwPlanPair::~FftwPlanPair()
{
    // A pair that never got its plans may be dropped while the planner lock is held.
    if (!forward && !backward)
        return;
    std::lock_guard<std::mutex> planner(Shared().planner);
    if (forward)
        fftwf_destroy_plan(forward);
    if (backward)
        fftwf_destroy_plan(backward);
}

std::shared_ptr<const FftwPlanPair> FftwPlanCache::Acquire(int width, int height)
{
    if (width <= 0 || height <= 0)
        throw RenderException();
    return Lookup<FftwPlanPair>(width, height, [&] { return CreatePlans(width, height); });
}

std::shared_ptr<const FftwBlockPlans> FftwPlanCache::AcquireBlock(int width, int height)
{
    if (width <= 0 || height <= 0 || width % 16 != 0)
        throw RenderException();
    {
        State& state = Shared();
        std::lock_guard<std::mutex> cache(state.cache);
        if (auto cached = Cached<FftwBlockPlans>(state, width, height))
            return cached;
    }
    ReadWisdom(Shared());
    return Lookup<FftwBlockPlans>(width, height,
                                  [&]
                                  {
                                      auto plans = CreateBlockPlans(width, height, Planning::FromWisdom);
                                      return plans ? plans
                                                   : CreateBlockPlans(width, height, Planning::Estimate);
                                  });
}

void FftwPlanCache::BlursStarting() noexcept
try
{
    State& state = Shared();
    std::vector<Measured> arrived;
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> cache(state.cache);
        state.blursRunning = true;
        ++state.blurStarts;
        arrived.swap(state.measured);
        generation = state.generation;
    }
    if (arrived.empty())
        return;
    // Released after the locks, like every plan.
    std::vector<std::shared_ptr<const FftwBlockPlans>> made;
    std::vector<std::shared_ptr<const FftwBlockPlans>> replaced;
    std::vector<CacheEntry> evicted;
    made.reserve(arrived.size());
    replaced.reserve(arrived.size());
    // The measured plans are made here, on the thread of a blur that starts, from the wisdom the measuring
    // thread handed over: quick, and at the priority of the render.
    std::lock_guard<std::mutex> planner(state.planner);
    for (const Measured& size : arrived)
    {
        fftwf_import_wisdom_from_string(size.wisdom.c_str());
        if (auto plans = CreateBlockPlans(size.width, size.height, Planning::FromWisdom))
            made.push_back(std::move(plans));
    }
    std::lock_guard<std::mutex> cache(state.cache);
    if (state.generation != generation)
        return;
    for (const auto& plans : made)
    {
        if (CacheEntry* entry = FindEntry(state, plans->width, plans->height, true))
        {
            replaced.push_back(std::move(entry->blockPlans));
            entry->blockPlans = plans;
        }
        else
        {
            AddEntry(state, CacheEntry{plans->width, plans->height, nullptr, plans}, evicted);
        }
    }
}
catch (...)
{
    // Without memory the estimated plans stay.
}

bool FftwPlanCache::MeasureBlock(int width, int height)
{
    if (width <= 0 || height <= 0 || width % 16 != 0)
        throw RenderException();
    State& state = Shared();
    ReadWisdom(state);
    MeasureRequest request;
    {
        std::lock_guard<std::mutex> cache(state.cache);
        state.tried.insert({width, height});
        request = MeasureRequest{width, height, state.generation, state.root, FFTW_NO_TIMELIMIT, false};
    }
    return Measure(state, request);
}

void FftwPlanCache::BlursEnded() noexcept
try
{
    State& state = Shared();
    std::lock_guard<std::mutex> cache(state.cache);
    state.blursRunning = false;
    state.changed.notify_all();
    if (state.closing || state.cannotMeasure)
        return;
    for (const CacheEntry& entry : state.entries)
    {
        const FftwBlockPlans* plans = entry.blockPlans.get();
        if (!plans || plans->measured ||
            plans->work.load(std::memory_order_relaxed) < halvo::fft::kMeasureAfterSamples)
            continue;
        if (state.tried.insert({plans->width, plans->height}).second)
            state.queue.push_back(MeasureRequest{plans->width, plans->height, state.generation, state.root,
                                                 halvo::fft::kMeasureSecondsPerPlan, true});
    }
    StartMeasuringIfIdle(state);
}
catch (...)
{
    // Without memory the sizes stay estimated; the blur that ended is not affected.
}

void FftwPlanCache::WaitForMeasurements()
{
    State& state = Shared();
    std::unique_lock<std::mutex> cache(state.cache);
    state.idle.wait(cache, [&] { return !state.measuring; });
}

void FftwPlanCache::SetMeasuredHook(std::function<void(int width, int height)> hook)
{
    State& state = Shared();
    std::lock_guard<std::mutex> cache(state.cache);
    state.measuredHook = std::move(hook);
}

QString FftwPlanCache::WisdomFile()
{
    const QString root = CacheRoot();
    if (root.isEmpty())
        return QString();
    return QDir::cleanPath(root + QLatin1Char('/') + QLatin1String(FftwWisdomFile::kFolder) +
                           QLatin1Char('/') + QLatin1String(FftwWisdomFile::kName));
}

void FftwPlanCache::Reset()
{
    State& state = Shared();
    // Released after the locks, like every plan.
    std::list<CacheEntry> dropped;
    std::lock_guard<std::mutex> planner(state.planner);
    {
        std::lock_guard<std::mutex> cache(state.cache);
        ++state.generation;
        dropped.swap(state.entries);
        state.measured.clear();
        state.tried.clear();
        state.failedAttempts.clear();
        state.queue.clear();
        state.blursRunning = false;
        state.changed.notify_all();
        state.wisdomRead = false;
        state.root.clear();
    }
    fftwf_forget_wisdom();
}

void FftwPlanCache::Clear()
{
    State& state = Shared();
    std::list<CacheEntry> dropped;
    std::lock_guard<std::mutex> cache(state.cache);
    dropped.swap(state.entries);
}

int FftwPlanCache::CachedCount()
{
    State& state = Shared();
    std::lock_guard<std::mutex> cache(state.cache);
    return int(state.entries.size());
}

std::vector<std::pair<int, int>> FftwPlanCache::CachedBlockSizes()
{
    State& state = Shared();
    std::vector<std::pair<int, int>> sizes;
    std::lock_guard<std::mutex> cache(state.cache);
    for (const CacheEntry& entry : state.entries)
        if (entry.blockPlans)
            sizes.emplace_back(entry.width, entry.height);
    return sizes;
}
