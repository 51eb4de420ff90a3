// The whole lens-blur render of a photo-like image on the fake host, beside the floor: a tiled FFT
// convolution of the same image's three linear planes with a disc of the render's radius, run on the same
// global pool (one job per tile and plane, 512-pixel tiles, 1024 from a radius of 128). The table at the
// end gives, for 8 and 16 bits at amounts 20 and 100 on 6000×4000, the wall and CPU time of both (CPU of
// all threads), the ratio render / floor, CPU / wall (how many cores were busy), the largest heap the
// render added to what was in use when it started ("heap+": its own memory, the host's image excluded)
// and the process's resident high-water mark; then the 16-bit render at amount 20 on 6, 12, 24 and 48 MP;
// then the 8-bit render at amount 20 on 24 MP with 2, 4, 6 and 8 workers: each in a child process pinned to
// that many processors (as `taskset` would), so that the pool, the stage's task count and the CPU time all
// follow. Every case is measured on a second render in its process: the first, unmeasured, leaves the
// transform plans of its block sizes measured (FFTW_MEASURE, kept as wisdom in the user's cache folder), as
// a user's later renders find them.
// Each case runs once per repetition; repeat with --benchmark_repetitions=N, and the table reports the
// median of the repetitions.
//
//   build/bench/render_bench --benchmark_counters_tabular=true --benchmark_repetitions=3

#include "blur/BlurKernel.h"
#include "blur/FftPlan.h"
#include "blur/FftPolicy.h"
#include "blur/FftwPlanCache.h"
#include "blur/KernelShapeFactory.h"
#include "blur/MultiplyPermSpectra.h"
#include "blur/ReadSourcePlanes.h"
#include "blur/ScratchBuffer.h"
#include "filter/HalvoParameterTable.h"
#include "filter/RenderFinalImage.h"
#include "image/ImageOperations.h"
#include "render/KernelMargin.h"
#include "support/filter/TestFilter.h"
#include "support/image/FakeHostAdapter.h"

#include <QApplication>
#include <QtConcurrent/QtConcurrentMap>

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Image sizes by megapixels, 3:2; 24 is the 6000×4000 of the main table.
struct Size
{
    int width;
    int height;
};
Size SizeOf(int megapixels)
{
    switch (megapixels)
    {
    case 6:
        return {3000, 2000};
    case 12:
        return {4242, 2828};
    case 48:
        return {8485, 5657};
    default:
        return {6000, 4000};
    }
}

// Peak resident memory since the last reset, in MiB (Linux: VmHWM, reset by writing 5 to clear_refs).
double ReadStatusMiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
    {
        if (line.rfind(prefix, 0) == 0)
        {
            return std::stod(line.substr(prefix.size())) / 1024.0;
        }
    }
    return 0.0;
}

// User and system time of every thread of the process so far, in seconds.
double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Heap memory in use (small blocks and mapped large ones), in MiB; freed memory does not count, whatever
// the allocator keeps of it.
double HeapInUseMiB()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// Samples the heap in use every 10 ms while it lives and keeps the largest value.
class HeapPeakSampler
{
public:
    HeapPeakSampler() : peak(HeapInUseMiB()), sampler([this] { Sample(); }) {}
    ~HeapPeakSampler() { Stop(); }

    double Stop()
    {
        if (sampler.joinable())
        {
            running = false;
            sampler.join();
        }
        return peak;
    }

private:
    void Sample()
    {
        while (running)
        {
            peak = std::max(peak.load(), HeapInUseMiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::atomic<double> peak;
    std::atomic<bool> running{true};
    std::thread sampler;
};

// A photo-like picture: a sky gradient over darker ground, soft blobs, fine texture, noise and a few
// hundred small specular highlights, so that every part of the render meets realistic content.
int PhotoSample(int x, int y, int c, const Size& size)
{
    const float u = float(x) / float(size.width);
    const float v = float(y) / float(size.height);
    float value = v < 0.45f ? 0.55f + 0.35f * (1.0f - v / 0.45f) * (c == 2 ? 1.0f : 0.7f)
                            : 0.25f + 0.15f * std::sin(9.0f * u + 3.0f * v) + (c == 1 ? 0.08f : 0.0f);
    for (int b = 0; b < 6; ++b)
    {
        const float bx = 0.15f + 0.14f * float(b);
        const float by = 0.5f + 0.2f * std::sin(float(b) * 1.7f);
        const float d2 = (u - bx) * (u - bx) * 2.25f + (v - by) * (v - by);
        value += 0.3f * std::exp(-d2 * 60.0f) * (c == b % 3 ? 1.0f : 0.4f);
    }
    value += 0.04f * std::sin(float(x) * 0.37f) * std::sin(float(y) * 0.23f);
    const unsigned hash = unsigned(x) * 73856093u ^ unsigned(y) * 19349663u ^ unsigned(c) * 83492791u;
    value += float(hash % 1000u) / 1000.0f * 0.04f - 0.02f;
    if ((x % 211 == 17) && (y % 173 == 29))
    {
        value = 1.0f;
    }
    return int(std::clamp(value, 0.0f, 1.0f) * 65535.0f + 0.5f);
}

template <typename T>
constexpr int Full()
{
    return sizeof(T) == 1 ? 255 : 32768;
}

template <typename T>
std::unique_ptr<FakeHostAdapter> MakePhotoHost(const Size& size)
{
    auto host = std::make_unique<FakeHostAdapter>(size.width, size.height, 3, int(sizeof(T)));
    VlImageBuffer& buffer = host->Source();
    for (int y = 0; y < size.height; ++y)
    {
        T* row = reinterpret_cast<T*>(buffer.PixelAddress(0, y));
        for (int x = 0; x < size.width; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                row[x * 3 + c] =
                    T((unsigned(PhotoSample(x, y, c, size)) * unsigned(Full<T>()) + 32767u) / 65535u);
            }
        }
    }
    std::memcpy(host->Result().data, buffer.data, std::size_t(buffer.rowBytes) * std::size_t(size.height));
    return host;
}

float BlurRadius(int amount, const Size& size)
{
    return halvo::RectDiagonal(VlRect(0, 0, size.width, size.height)) * 0.0005f * float(amount);
}

struct Figures
{
    double seconds = 0.0;
    double cpuSeconds = 0.0;
    double peakMiB = 0.0;      // resident memory of the process, high-water mark
    double heapAddedMiB = 0.0; // the largest heap in use above the heap in use at the start
};
// Every repetition's figures of a case; the summary takes the medians.
std::map<std::string, std::vector<Figures>> figures;

std::string Key(const char* what, int bits, int amount, int megapixels)
{
    return std::string(what) + "/" + std::to_string(bits) + "/" + std::to_string(amount) + "/" +
           std::to_string(megapixels);
}

// Measures one run of work: wall and CPU time, the heap it added at its largest, the resident peak.
template <typename Work>
Figures Measure(Work&& work)
{
    Figures result;
    ResetPeakMemory();
    const double heap = HeapInUseMiB();
    HeapPeakSampler sampler;
    const double cpu = ProcessCpuSeconds();
    const auto begin = std::chrono::steady_clock::now();
    work();
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    result.cpuSeconds = ProcessCpuSeconds() - cpu;
    result.heapAddedMiB = sampler.Stop() - heap;
    result.peakMiB = ReadStatusMiB("VmHWM");
    return result;
}

void Report(benchmark::State& state, const std::string& key, const Figures& result, float radius)
{
    state.counters["radius"] = radius;
    state.counters["render_s"] = result.seconds;
    state.counters["cpu_s"] = result.cpuSeconds;
    state.counters["cpu_per_wall"] = result.cpuSeconds / result.seconds;
    state.counters["peak_MiB"] = result.peakMiB;
    state.counters["heap_added_MiB"] = result.heapAddedMiB;
    figures[key].push_back(result);
}

// One final render of the photo at the given amount and size, measured.
template <typename T>
bool RenderOnce(int amount, int megapixels, Figures& result, int renders = 1)
{
    const Size size = SizeOf(megapixels);
    auto host = MakePhotoHost<T>(size);
    LiveTestFilter live(host.get());
    halvo::InsertHalvoParameterDefaults(live.entry.currentParameters);
    live.entry.currentParameters.insert(FourCharCode("HVmb"), amount);
    live.filter->Pipeline<T>().seed = 1;
    double heapAdded = 0.0;
    double peak = 0.0;
    for (int i = 0; i < renders; ++i)
    {
        VlResult outcome = VlResult::Failure;
        result = Measure([&] { RenderFinalImage(outcome, host.get(), &live.entry); });
        if (outcome != VlResult::Success)
        {
            return false;
        }
        // Memory as the first render takes it: a later one finds the pipeline's planes of the last.
        heapAdded = std::max(heapAdded, result.heapAddedMiB);
        peak = std::max(peak, result.peakMiB);
        result.heapAddedMiB = heapAdded;
        result.peakMiB = peak;
        // The block sizes that earned measuring are measured after a render (see FftwPlanCache): a user's
        // later renders run with the measured plans, and so do the measured ones here. The background thread
        // gives each plan a bounded time, which a busy machine may run out of; here every size that earned
        // it is measured to the end.
        FftwPlanCache::WaitForMeasurements();
        for (const auto& [width, height] : FftwPlanCache::CachedBlockSizes())
        {
            const auto plans = FftwPlanCache::AcquireBlock(width, height);
            if (!plans->measured && plans->work.load() >= halvo::fft::kMeasureAfterSamples)
            {
                FftwPlanCache::MeasureBlock(width, height);
            }
        }
    }
    return true;
}

// Arguments: amount, megapixels.
template <typename T>
void BM_FinalRender(benchmark::State& state)
{
    const int amount = int(state.range(0));
    const int megapixels = int(state.range(1));
    Figures result;
    // The first repetition of a case renders once unmeasured, for the plans of its block sizes.
    static std::map<std::string, bool> warm;
    const std::string key = Key("render", 8 * int(sizeof(T)), amount, megapixels);
    const int renders = warm[key] ? 1 : 2;
    warm[key] = true;
    for (auto _ : state)
    {
        if (!RenderOnce<T>(amount, megapixels, result, renders))
        {
            state.SkipWithError("the render failed");
            return;
        }
    }
    Report(state, Key("render", 8 * int(sizeof(T)), amount, megapixels), result,
           BlurRadius(amount, SizeOf(megapixels)));
}

// The child's side of a worker-count case: two renders, the second measured, its figures on stdout.
int RunWorkerChild(int amount)
{
    Figures result;
    if (!RenderOnce<unsigned char>(amount, 24, result, 2))
    {
        return 1;
    }
    std::printf("%.6f %.6f %.3f %.3f\n", result.seconds, result.cpuSeconds, result.heapAddedMiB,
                result.peakMiB);
    return 0;
}

// The first `count` processors this process may run on, or an empty set when it may run on fewer.
bool FirstProcessors(int count, cpu_set_t& chosen)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    CPU_ZERO(&chosen);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
    {
        return false;
    }
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
    {
        if (CPU_ISSET(cpu, &allowed))
        {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    }
    return taken == count;
}

std::string selfPath;

// Arguments: workers. The 8-bit render at amount 20 on 24 MP in a child process on that many processors.
void BM_Workers(benchmark::State& state)
{
    const int workers = int(state.range(0));
    const int amount = 20;
    cpu_set_t processors;
    if (!FirstProcessors(workers, processors))
    {
        state.SkipWithError("not that many processors");
        return;
    }
    // Made before the fork: the child may only call what is safe in a copy of a threaded process until exec.
    const std::string argument = "--worker-child=" + std::to_string(amount);
    Figures result;
    for (auto _ : state)
    {
        int fds[2];
        if (pipe(fds) != 0)
        {
            state.SkipWithError("no pipe");
            return;
        }
        const pid_t child = fork();
        if (child == 0)
        {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            sched_setaffinity(0, sizeof(processors), &processors);
            execl(selfPath.c_str(), selfPath.c_str(), argument.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string output;
        char buffer[256];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;)
        {
            output.append(buffer, std::size_t(n));
        }
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        std::istringstream line(output);
        if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
            !(line >> result.seconds >> result.cpuSeconds >> result.heapAddedMiB >> result.peakMiB))
        {
            state.SkipWithError("the child's render failed");
            return;
        }
    }
    Report(state, Key("workers", 8, amount, workers), result, BlurRadius(amount, SizeOf(24)));
}

// The floor: the image's three linear planes convolved with a disc of the render's radius, tile by tile,
// one job per tile and plane on the global pool. Every tile's block has the same size (the tile grown by
// the disc's reach, aligned), so the disc's spectrum is transformed once; each job loads its block (0
// beyond the plane), transforms it, multiplies, transforms back and keeps the tile.
template <typename T>
void BM_Floor(benchmark::State& state)
{
    const int amount = int(state.range(0));
    const Size size = SizeOf(24);
    const float radius = BlurRadius(amount, size);
    const int reach = int(std::ceil(radius));
    const int tileSide = radius < 128.0f ? 512 : 1024;
    const VlRect image(0, 0, size.width, size.height);
    std::vector<std::shared_ptr<SingleChannelImage<float>>> planes;
    std::vector<std::shared_ptr<SingleChannelImage<float>>> outputs;
    {
        auto host = MakePhotoHost<T>(size);
        const VlImageBuffer& buffer = host->Source();
        Image<T> source(host->GetImageFormat(), buffer.data, buffer.rowBytes, image);
        for (int i = 0; i < 3; ++i)
        {
            planes.push_back(AllocatePlane(ImageFormat::Plane(), image));
            outputs.push_back(AllocatePlane(ImageFormat::Plane(), image));
        }
        ReadSourcePlanes(source, 2.2f, 3, 3, false, planes);
    }
    BlurKernel kernel;
    CreateKernelShape(QStringLiteral("Internal&Circle"), ParameterMap(), radius, kernel);
    const std::vector<VlRect> tiles = image.SplitIntoSquares(tileSide);
    struct Job
    {
        VlRect tile;
        std::size_t plane;
    };
    std::vector<Job> jobs;
    for (const VlRect& tile : tiles)
    {
        for (std::size_t plane = 0; plane < planes.size(); ++plane)
        {
            jobs.push_back({tile, plane});
        }
    }
    const VlRect blockShape = halvo::fft::FriendlyTransformRect(
        InflateRectAligned16(VlRect(0, 0, tileSide, tileSide), QPoint(reach, reach)));
    Figures result;
    for (auto _ : state)
    {
        result = Measure(
            [&]
            {
                FftPlan kernelPlan;
                kernelPlan.Create(blockShape, blockShape, QPoint(reach, reach));
                SingleChannelImage<float> kernelPlane(ImageFormat::Plane(), blockShape);
                RasterizeKernel(kernel, 0.0f, 0.0f, 0.0f, kernelPlane);
                ScratchBuffer kernelMemory;
                const fftwf_complex* kernelSpectrum = kernelPlan.ForwardSpectrum(kernelPlane, kernelMemory);
                QtConcurrent::blockingMap(
                    jobs,
                    [&](const Job& job)
                    {
                        // Where the tile lies in its block: the reach before it, alignment after.
                        const VlRect aligned = InflateRectAligned16(job.tile, QPoint(reach, reach));
                        const VlRect blockRect(aligned.left, aligned.top, aligned.left + blockShape.Width(),
                                               aligned.top + blockShape.Height());
                        FftPlan plan;
                        plan.Create(blockRect, job.tile, QPoint(reach, reach));
                        thread_local ScratchBuffer blockMemory;
                        thread_local ScratchBuffer spectrumMemory;
                        const std::size_t bytes =
                            std::size_t(blockRect.Width()) * std::size_t(blockRect.Height()) * sizeof(float);
                        SingleChannelImage<float> block(ImageFormat::Plane(), blockMemory.Reserve(bytes),
                                                        blockRect.Width() * int(sizeof(float)), blockRect);
                        FillPlane(block, 0.0f, blockRect);
                        CopyPlaneOverlap(block, *planes[job.plane]);
                        fftwf_complex* spectrum = plan.ForwardSpectrum(block, spectrumMemory);
                        halvo::fft::MultiplyHalfSpectra(spectrum, kernelSpectrum, spectrum, blockRect.Width(),
                                                        blockRect.Height(), plan.BackwardScale());
                        plan.BackwardSpectrum(spectrum, block);
                        SingleChannelImage<float> tileView(*outputs[job.plane], job.tile);
                        CopyPlaneOverlap(tileView, block);
                    });
            });
        benchmark::DoNotOptimize(*outputs[0]->SampleAddress(size.width / 2, size.height / 2));
    }
    Report(state, Key("floor", 8 * int(sizeof(T)), amount, 24), result, radius);
}

Figures Median(std::vector<Figures> runs)
{
    auto median = [&](double Figures::*field)
    {
        std::sort(runs.begin(), runs.end(),
                  [&](const Figures& a, const Figures& b) { return a.*field < b.*field; });
        return runs[runs.size() / 2].*field;
    };
    Figures result;
    result.seconds = median(&Figures::seconds);
    result.cpuSeconds = median(&Figures::cpuSeconds);
    result.heapAddedMiB = median(&Figures::heapAddedMiB);
    result.peakMiB = median(&Figures::peakMiB);
    return result;
}

void PrintSummary()
{
    std::printf("\nMedians of %s. Render and floor on 6000x4000:\n", "the repetitions");
    std::printf("%-5s %-7s %-7s %9s %9s %8s %9s %9s %8s %7s %10s %10s\n", "bits", "amount", "radius",
                "render s", "(cpu s)", "cpu/wall", "floor s", "(cpu s)", "cpu/wall", "ratio", "heap+ MiB",
                "RSS peak");
    for (int bits : {8, 16})
    {
        for (int amount : {20, 100})
        {
            const auto render = figures.find(Key("render", bits, amount, 24));
            const auto floor = figures.find(Key("floor", bits, amount, 24));
            if (render == figures.end() || floor == figures.end())
            {
                continue;
            }
            const Figures r = Median(render->second);
            const Figures f = Median(floor->second);
            std::printf("%-5d %-7d %-7.1f %9.2f %9.2f %8.1f %9.3f %9.2f %8.1f %7.1f %10.0f %10.0f\n", bits,
                        amount, BlurRadius(amount, SizeOf(24)), r.seconds, r.cpuSeconds,
                        r.cpuSeconds / r.seconds, f.seconds, f.cpuSeconds, f.cpuSeconds / f.seconds,
                        r.seconds / f.seconds, r.heapAddedMiB, r.peakMiB);
        }
    }
    std::printf("\nRender, 16 bits, amount 20, by size:\n");
    std::printf("%-4s %-11s %9s %9s %8s %10s %10s\n", "MP", "size", "render s", "(cpu s)", "cpu/wall",
                "heap+ MiB", "RSS peak");
    for (int megapixels : {6, 12, 24, 48})
    {
        const auto render = figures.find(Key("render", 16, 20, megapixels));
        if (render == figures.end())
        {
            continue;
        }
        const Figures r = Median(render->second);
        const Size size = SizeOf(megapixels);
        std::printf("%-4d %5dx%-5d %9.2f %9.2f %8.1f %10.0f %10.0f\n", megapixels, size.width, size.height,
                    r.seconds, r.cpuSeconds, r.cpuSeconds / r.seconds, r.heapAddedMiB, r.peakMiB);
    }
    std::printf("\nRender, 8 bits, amount 20, 6000x4000, by workers (processors the process may use):\n");
    std::printf("%-8s %9s %9s %8s %10s %10s\n", "workers", "render s", "(cpu s)", "cpu/wall", "heap+ MiB",
                "RSS peak");
    for (int workers : {2, 4, 6, 8})
    {
        const auto render = figures.find(Key("workers", 8, 20, workers));
        if (render == figures.end())
        {
            continue;
        }
        const Figures r = Median(render->second);
        std::printf("%-8d %9.2f %9.2f %8.1f %10.0f %10.0f\n", workers, r.seconds, r.cpuSeconds,
                    r.cpuSeconds / r.seconds, r.heapAddedMiB, r.peakMiB);
    }
}
} // namespace

BENCHMARK(BM_Floor<unsigned char>)
    ->Args({20})
    ->Args({100})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_FinalRender<unsigned char>)
    ->Args({20, 24})
    ->Args({100, 24})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_Floor<unsigned short>)
    ->Args({20})
    ->Args({100})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_FinalRender<unsigned short>)
    ->Args({20, 24})
    ->Args({100, 24})
    ->Args({20, 6})
    ->Args({20, 12})
    ->Args({20, 48})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

BENCHMARK(BM_Workers)->Arg(2)->Arg(4)->Arg(6)->Arg(8)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv)
{
    // The final render serves events while its tasks run, as on a host's GUI thread.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const std::string childFlag = "--worker-child=";
    if (argc == 2 && std::string(argv[1]).rfind(childFlag, 0) == 0)
    {
        return RunWorkerChild(std::stoi(std::string(argv[1]).substr(childFlag.size())));
    }
    selfPath = std::filesystem::read_symlink("/proc/self/exe").string();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    return 0;
}
