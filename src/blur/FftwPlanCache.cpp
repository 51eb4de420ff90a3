#include "blur/FftwPlanCache.h"

#include "blur/FftPolicy.h"
#include "platform/SpecialFolders.h"
#include "render/RenderException.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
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

enum class Planning
{
    Estimate,   // FFTW_ESTIMATE: quick, without touching the arrays
    FromWisdom, // FFTW_MEASURE from wisdom only: quick, null when the wisdom lacks the size
    Measure,    // FFTW_MEASURE: seconds of trial transforms
};

// Called with the planner mutex held. Null for Planning::FromWisdom without wisdom for the size.
std::shared_ptr<const FftwBlockPlans> CreateBlockPlans(int width, int height, Planning planning)
{
    auto plans = std::make_unique<FftwBlockPlans>();
    plans->width = width;
    plans->height = height;
    const int half = width / 2 + 1;
    plans->stride = (half + 7) / 8 * 8;
    plans->measured = planning != Planning::Estimate;
    PlanningArrays arrays(size_t(width) * size_t(height), size_t(plans->stride) * size_t(height));
    const unsigned flags = (planning == Planning::Estimate     ? FFTW_ESTIMATE
                            : planning == Planning::FromWisdom ? FFTW_MEASURE | FFTW_WISDOM_ONLY
                                                               : FFTW_MEASURE) |
                           FFTW_DESTROY_INPUT;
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
        if (planning == Planning::FromWisdom)
            return nullptr;
        throw RenderException();
    }
    return std::shared_ptr<const FftwBlockPlans>(plans.release());
}

// Wisdom read from the file, measured plans waiting to take over and the sizes tried. Guarded by
// PlannerMutex().
struct WisdomState
{
    bool read = false;
    std::vector<std::shared_ptr<const FftwBlockPlans>> waiting;
    std::set<std::pair<int, int>> tried; // measured, or queued to be
    std::vector<std::pair<int, int>> queue;
};

WisdomState& Wisdom()
{
    static WisdomState state;
    return state;
}

// Reads the wisdom file once. Called with the planner mutex held.
void ReadWisdom()
{
    WisdomState& wisdom = Wisdom();
    if (wisdom.read)
        return;
    wisdom.read = true;
    const QString path = FftwPlanCache::WisdomFile();
    if (path.isEmpty())
        return;
    QFile file(path);
    // A wisdom file is a few kilobytes; anything far larger is not ours.
    if (!file.open(QIODevice::ReadOnly) || file.size() > (qint64(1) << 20))
        return;
    QByteArray text = file.readAll();
    // FFTW parses the text and keeps nothing of a damaged one; plans from wisdom it cannot use fail, and the
    // cache then estimates them.
    fftwf_import_wisdom_from_string(text.constData());
}

// Writes the process's wisdom over the file, through a temporary file, so that a failure leaves the old one.
void WriteWisdom(const std::string& text)
{
    const QString path = FftwPlanCache::WisdomFile();
    if (path.isEmpty() || text.empty())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) &&
        file.write(text.data(), qint64(text.size())) == qint64(text.size()))
        file.commit();
}

// Measures the block plans of one size into the waiting list and returns the process's wisdom to write,
// empty when FFTW could not plan the size. Called with the planner mutex held.
std::string MeasureLocked(int width, int height)
{
    fftwf_set_timelimit(halvo::fft::kMeasureSecondsPerPlan);
    std::shared_ptr<const FftwBlockPlans> plans;
    try
    {
        plans = CreateBlockPlans(width, height, Planning::Measure);
    }
    catch (...)
    {
    }
    fftwf_set_timelimit(FFTW_NO_TIMELIMIT);
    if (!plans)
        return std::string();
    Wisdom().waiting.push_back(std::move(plans));
    std::string text;
    if (char* exported = fftwf_export_wisdom_to_string())
    {
        text = exported;
        fftwf_free(exported);
    }
    return text;
}

// The thread that measures the queued sizes, one at a time, at the lowest priority of its process.
class Measurer
{
public:
    ~Measurer() { Stop(); }

    // Called with the planner mutex held.
    void StartIfIdle()
    {
        if (running)
            return;
        if (thread.joinable())
            thread.join();
        running = true;
        stopping = false;
        thread = std::thread([this] { Run(); });
    }

    // Waits for the size being measured; the queue is dropped. Not with the planner mutex held.
    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(PlannerMutex());
            stopping = true;
            Wisdom().queue.clear();
        }
        if (thread.joinable())
            thread.join();
    }

    // Returns once no size is queued or being measured.
    void WaitUntilIdle()
    {
        std::unique_lock<std::mutex> lock(PlannerMutex());
        idle.wait(lock, [this] { return !running; });
    }

private:
    void Run()
    {
        setpriority(PRIO_PROCESS, int(syscall(SYS_gettid)), 19);
        for (;;)
        {
            std::string text;
            {
                std::lock_guard<std::mutex> lock(PlannerMutex());
                WisdomState& wisdom = Wisdom();
                if (stopping || wisdom.queue.empty())
                {
                    running = false;
                    idle.notify_all();
                    return;
                }
                const auto [width, height] = wisdom.queue.front();
                wisdom.queue.erase(wisdom.queue.begin());
                text = MeasureLocked(width, height);
            }
            WriteWisdom(text);
        }
    }

    std::thread thread;
    std::condition_variable idle;
    bool running = false;  // guarded by the planner mutex
    bool stopping = false; // guarded by the planner mutex
};

Measurer& TheMeasurer()
{
    static Measurer measurer;
    return measurer;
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
    ReadWisdom();
    result = CreateBlockPlans(width, height, Planning::FromWisdom);
    if (!result)
        result = CreateBlockPlans(width, height, Planning::Estimate);
    AddEntry(CacheEntry{width, height, nullptr, result}, evicted);
    return result;
}

void FftwPlanCache::BlursStarting() noexcept
try
{
    // Released after the lock, like every plan.
    std::vector<CacheEntry> evicted;
    std::vector<std::shared_ptr<const FftwBlockPlans>> taken;
    std::vector<std::shared_ptr<const FftwBlockPlans>> replaced;
    std::lock_guard<std::mutex> lock(PlannerMutex());
    taken.swap(Wisdom().waiting);
    for (const auto& plans : taken)
    {
        if (CacheEntry* entry = FindEntry(plans->width, plans->height, true))
        {
            replaced.push_back(std::move(entry->blockPlans));
            entry->blockPlans = plans;
        }
        else
        {
            AddEntry(CacheEntry{plans->width, plans->height, nullptr, plans}, evicted);
        }
    }
}
catch (...)
{
    // Without memory the estimated plans stay.
}

void FftwPlanCache::MeasureBlock(int width, int height)
{
    if (width <= 0 || height <= 0 || width % 16 != 0)
        throw RenderException();
    std::string text;
    {
        std::lock_guard<std::mutex> lock(PlannerMutex());
        ReadWisdom();
        Wisdom().tried.insert({width, height});
        text = MeasureLocked(width, height);
    }
    WriteWisdom(text);
}

void FftwPlanCache::BlursEnded() noexcept
try
{
    std::lock_guard<std::mutex> lock(PlannerMutex());
    WisdomState& wisdom = Wisdom();
    for (const CacheEntry& entry : Entries())
    {
        const FftwBlockPlans* plans = entry.blockPlans.get();
        if (!plans || plans->measured ||
            plans->work.load(std::memory_order_relaxed) < halvo::fft::kMeasureAfterSamples)
            continue;
        if (wisdom.tried.insert({plans->width, plans->height}).second)
            wisdom.queue.emplace_back(plans->width, plans->height);
    }
    if (!wisdom.queue.empty())
        TheMeasurer().StartIfIdle();
}
catch (...)
{
    // Without memory or a thread the sizes stay estimated; the blur that ended is not affected.
}

void FftwPlanCache::WaitForMeasurements()
{
    TheMeasurer().WaitUntilIdle();
}

QString FftwPlanCache::WisdomFile()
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
    return QDir::cleanPath(cache + QStringLiteral("/Vorlund/Halvo 2/fftw3f-wisdom"));
}

void FftwPlanCache::Reset()
{
    TheMeasurer().Stop();
    std::list<CacheEntry> dropped;
    WisdomState state;
    {
        std::lock_guard<std::mutex> lock(PlannerMutex());
        dropped.swap(Entries());
        std::swap(state, Wisdom());
        fftwf_forget_wisdom();
    }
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
