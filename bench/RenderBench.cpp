// The whole lens-blur render of a 6000×4000 photo-like image on the fake host, 8-bit and 16-bit, at the
// factory settings (amount 20) and at full amount (100), each beside one FFT convolution of the same image
// (its three linear planes) with a disc of the same radius. Each case runs once; the summary at the end
// gives the wall and CPU times (all threads), the ratios render / convolution, the largest heap the case
// added to what was in use when it started ("heap+": the render's own memory, the host's image excluded;
// for the convolution, its kernel plane and transform scratch beside the three planes made beforehand),
// and the process's resident high-water mark.
//
//   build/bench/render_bench --benchmark_counters_tabular=true

#include "blur/BlurKernel.h"
#include "blur/FftPlan.h"
#include "blur/FftPolicy.h"
#include "blur/KernelShapeFactory.h"
#include "blur/MultiplyPermSpectra.h"
#include "blur/ReadSourcePlanes.h"
#include "filter/HalvoParameterTable.h"
#include "image/ImageOperations.h"
#include "render/KernelMargin.h"
#include "filter/RenderFinalImage.h"
#include "support/FakeHostAdapter.h"
#include "support/TestFilter.h"

#include <QApplication>

#include <malloc.h>
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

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
int PhotoSample(int x, int y, int c)
{
    const float u = float(x) / kWidth;
    const float v = float(y) / kHeight;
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
std::unique_ptr<FakeHostAdapter> MakePhotoHost()
{
    auto host = std::make_unique<FakeHostAdapter>(kWidth, kHeight, 3, int(sizeof(T)));
    VlImageBuffer& buffer = host->Source();
    for (int y = 0; y < kHeight; ++y)
    {
        T* row = reinterpret_cast<T*>(buffer.PixelAddress(0, y));
        for (int x = 0; x < kWidth; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                row[x * 3 + c] = T((unsigned(PhotoSample(x, y, c)) * unsigned(Full<T>()) + 32767u) / 65535u);
            }
        }
    }
    std::memcpy(host->Result().data, buffer.data, std::size_t(buffer.rowBytes) * std::size_t(kHeight));
    return host;
}

float BlurRadius(int amount)
{
    return halvo::RectDiagonal(VlRect(0, 0, kWidth, kHeight)) * 0.0005f * float(amount);
}

struct Figures
{
    double seconds = 0.0;
    double cpuSeconds = 0.0;
    double peakMiB = 0.0;           // resident memory of the process, high-water mark
    double peakAboveStartMiB = 0.0; // that mark above the resident memory at the start
    double heapAddedMiB = 0.0;      // the largest heap in use above the heap in use at the start
};
std::map<std::string, Figures> figures;

std::string Key(const char* what, int bits, int amount)
{
    return std::string(what) + "/" + std::to_string(bits) + "/" + std::to_string(amount);
}

template <typename T>
void BM_FinalRender(benchmark::State& state)
{
    const int amount = int(state.range(0));
    auto host = MakePhotoHost<T>();
    LiveTestFilter live(host.get());
    halvo::InsertHalvoParameterDefaults(live.entry.currentParameters);
    live.entry.currentParameters.insert(FourCharCode("HVmb"), amount);
    live.filter->Pipeline<T>().seed = 1;
    Figures result;
    for (auto _ : state)
    {
        const double start = ReadStatusMiB("VmRSS");
        ResetPeakMemory();
        VlResult outcome = VlResult::Failure;
        const double heap = HeapInUseMiB();
        HeapPeakSampler sampler;
        const double cpu = ProcessCpuSeconds();
        const auto begin = std::chrono::steady_clock::now();
        RenderFinalImage(outcome, host.get(), &live.entry);
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        result.cpuSeconds = ProcessCpuSeconds() - cpu;
        result.heapAddedMiB = sampler.Stop() - heap;
        if (outcome != VlResult::Success)
        {
            state.SkipWithError("the render failed");
            return;
        }
        result.peakMiB = ReadStatusMiB("VmHWM");
        result.peakAboveStartMiB = result.peakMiB - start;
    }
    state.counters["radius"] = BlurRadius(amount);
    state.counters["cpu_s"] = result.cpuSeconds;
    state.counters["peak_MiB"] = result.peakMiB;
    state.counters["peak_over_start_MiB"] = result.peakAboveStartMiB;
    state.counters["heap_added_MiB"] = result.heapAddedMiB;
    figures[Key("render", 8 * int(sizeof(T)), amount)] = result;
}

// One convolution of the image's three linear planes with a disc of the blur radius: the kernel is
// rasterised and transformed once, every plane forward, multiplied and back, over one block holding the
// whole image and the kernel's reach.
template <typename T>
void BM_DiscConvolution(benchmark::State& state)
{
    const int amount = int(state.range(0));
    const float radius = BlurRadius(amount);
    const int reach = int(std::ceil(radius));
    const VlRect image(0, 0, kWidth, kHeight);
    const VlRect block = halvo::fft::FriendlyTransformRect(InflateRectAligned16(image, QPoint(reach, reach)));
    std::vector<std::shared_ptr<SingleChannelImage<float>>> planes;
    {
        auto host = MakePhotoHost<T>();
        const VlImageBuffer& buffer = host->Source();
        Image<T> source(host->GetImageFormat(), buffer.data, buffer.rowBytes, image);
        for (int i = 0; i < 3; ++i)
        {
            planes.push_back(AllocatePlane(ImageFormat::Plane(), block));
        }
        ReadSourcePlanes(source, 2.2f, 3, 3, false, planes);
    }
    BlurKernel kernel;
    CreateKernelShape(QStringLiteral("Internal&Circle"), ParameterMap(), radius, kernel);
    Figures result;
    for (auto _ : state)
    {
        const double start = ReadStatusMiB("VmRSS");
        ResetPeakMemory();
        const double heap = HeapInUseMiB();
        HeapPeakSampler sampler;
        const double cpu = ProcessCpuSeconds();
        const auto begin = std::chrono::steady_clock::now();
        FftPlan plan;
        plan.Create(block, image, QPoint(reach, reach));
        SingleChannelImage<float> kernelPlane(ImageFormat::Plane(), block);
        RasterizeKernel(kernel, 0.0f, 0.0f, 0.0f, kernelPlane);
        plan.Forward(kernelPlane);
        for (const auto& plane : planes)
        {
            plan.Forward(*plane);
            MultiplyPermSpectra(*plane, kernelPlane, *plane);
            plan.Backward(*plane);
        }
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        result.cpuSeconds = ProcessCpuSeconds() - cpu;
        result.heapAddedMiB = sampler.Stop() - heap;
        benchmark::DoNotOptimize(*planes[0]->SampleAddress(kWidth / 2, kHeight / 2));
        result.peakMiB = ReadStatusMiB("VmHWM");
        result.peakAboveStartMiB = result.peakMiB - start;
    }
    state.counters["radius"] = radius;
    state.counters["cpu_s"] = result.cpuSeconds;
    state.counters["peak_MiB"] = result.peakMiB;
    state.counters["peak_over_start_MiB"] = result.peakAboveStartMiB;
    state.counters["heap_added_MiB"] = result.heapAddedMiB;
    figures[Key("convolution", 8 * int(sizeof(T)), amount)] = result;
}

void PrintSummary()
{
    std::printf("\n%-5s %-7s %-7s %9s %9s %9s %9s %7s %7s %10s %10s %10s\n", "bits", "amount", "radius",
                "render s", "(cpu s)", "conv s", "(cpu s)", "ratio", "(cpu)", "heap+ MiB", "conv heap+",
                "RSS peak");
    for (int bits : {8, 16})
    {
        for (int amount : {20, 100})
        {
            const auto render = figures.find(Key("render", bits, amount));
            const auto convolution = figures.find(Key("convolution", bits, amount));
            if (render == figures.end() || convolution == figures.end())
            {
                continue;
            }
            const Figures& r = render->second;
            const Figures& c = convolution->second;
            std::printf("%-5d %-7d %-7.1f %9.2f %9.2f %9.2f %9.2f %7.1f %7.1f %10.0f %10.0f %10.0f\n", bits,
                        amount, BlurRadius(amount), r.seconds, r.cpuSeconds, c.seconds, c.cpuSeconds,
                        r.seconds / c.seconds, r.cpuSeconds / c.cpuSeconds, r.heapAddedMiB, c.heapAddedMiB,
                        r.peakMiB);
        }
    }
}
} // namespace

BENCHMARK(BM_FinalRender<unsigned char>)
    ->Arg(20)
    ->Arg(100)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_DiscConvolution<unsigned char>)
    ->Arg(20)
    ->Arg(100)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_FinalRender<unsigned short>)
    ->Arg(20)
    ->Arg(100)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_DiscConvolution<unsigned short>)
    ->Arg(20)
    ->Arg(100)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

int main(int argc, char** argv)
{
    // The final render serves events while its tasks run, as on a host's GUI thread.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    return 0;
}
