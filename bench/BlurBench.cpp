// FFT convolution and layered lens blur on a 6000×4000 plane with disc kernels of radius 10, 30 and 60,
// so that the single convolution and the layered blur can be compared in one run.
//
// BM_BlurStartWhileMeasuring: how long a layered blur's start waits while the background thread measures
// the plans of the largest block size (1120 × 1120, amount 100): a lookup of a cached size, the start
// itself and the plans of a size not yet cached, begun 50 ms into the measuring. Counter longest_wait_ms.
//
//   build/bench/blur_bench --benchmark_counters_tabular=true

#include "blur/BlurKernel.h"
#include "blur/FftPlan.h"
#include "blur/FftPolicy.h"
#include "blur/FftwPlanCache.h"
#include "blur/KernelShapeDescriptorUsingEllipse.h"
#include "blur/LensBlurPlanes.h"
#include "blur/MultiplyPermSpectra.h"
#include "blur/ScratchBuffer.h"
#include "image/ImageOperations.h"
#include "render/AbortTester.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

using PlanePtr = std::shared_ptr<SingleChannelImage<float>>;

class NeverAbort : public AbortTester
{
public:
    bool IsAborted() const override { return false; }
    void CheckAbort() const override {}
};

class NoProgress : public ProgressUpdateSink
{
public:
    void Update(double) override {}
};

PlanePtr MakePlane(const VlRect& rect, float (*value)(int, int))
{
    PlanePtr plane = AllocatePlane(ImageFormat::Plane(), rect);
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        float* row = plane->SampleAddress(rect.left, y);
        for (int x = rect.left; x < rect.right; ++x)
            row[x - rect.left] = value(x, y);
    }
    return plane;
}

float Pattern(int x, int y)
{
    return float(((x * 73 + y * 151) ^ (x >> 3)) & 255) / 255.0f;
}

BlurKernel DiscKernel(float radius)
{
    BlurKernel kernel;
    kernel.SetShape(std::make_shared<KernelShapeDescriptorUsingEllipse>(), 0.0f, 0.0f, 0.0f, radius, 1.0f);
    return kernel;
}

// One convolution as the layered blur runs it for one focus level: rasterise and transform the kernel,
// load and transform the plane, multiply, transform back. `friendly` grows the block to sides FFTW
// factors well; without it the block is the plane grown by the radius and aligned to 16. `warm` reuses
// one plan, whose transform scratch then stays mapped from one iteration to the next, as it does from
// pair to pair inside the layered blur; a cold plan faults its scratch in afresh. `half` keeps the
// spectra in FFTW's own layout, as the lens blurs do, instead of packing PERM.
void Convolution(benchmark::State& state, bool friendly, bool warm, bool half = false)
{
    const int radius = int(state.range(0));
    const VlRect output(0, 0, kWidth, kHeight);
    const PlanePtr source = MakePlane(output.Inflated(radius), Pattern);
    const BlurKernel kernel = DiscKernel(float(radius));
    VlRect block = InflateRectAligned16(output, QPoint(radius, radius));
    if (friendly)
        block = halvo::fft::FriendlyTransformRect(block);
    SingleChannelImage<float> kernelPlane(ImageFormat::Plane(), block);
    SingleChannelImage<float> blockPlane(ImageFormat::Plane(), block);
    FftPlan warmPlan;
    ScratchBuffer warmKernelSpectrum;
    ScratchBuffer warmSpectrum;
    for (auto _ : state)
    {
        FftPlan coldPlan;
        FftPlan& plan = warm ? warmPlan : coldPlan;
        plan.Create(block, output, QPoint(radius, radius));
        RasterizeKernel(kernel, 0.0f, 0.0f, 0.0f, kernelPlane);
        if (half)
        {
            ScratchBuffer coldKernelSpectrum;
            ScratchBuffer coldSpectrum;
            const fftwf_complex* kernelSpectrum =
                plan.ForwardSpectrum(kernelPlane, warm ? warmKernelSpectrum : coldKernelSpectrum);
            FillPlane(blockPlane, 0.0f, block);
            CopyPlaneOverlap(blockPlane, *source);
            fftwf_complex* spectrum = plan.ForwardSpectrum(blockPlane, warm ? warmSpectrum : coldSpectrum);
            halvo::fft::MultiplyHalfSpectra(spectrum, kernelSpectrum, spectrum, block.Width(), block.Height(),
                                            plan.BackwardScale());
            plan.BackwardSpectrum(spectrum, blockPlane);
            benchmark::DoNotOptimize(*blockPlane.SampleAddress(kWidth / 2, kHeight / 2));
            continue;
        }
        plan.Forward(kernelPlane);
        FillPlane(blockPlane, 0.0f, block);
        CopyPlaneOverlap(blockPlane, *source);
        plan.Forward(blockPlane);
        MultiplyPermSpectra(blockPlane, kernelPlane, blockPlane);
        plan.Backward(blockPlane);
        benchmark::DoNotOptimize(*blockPlane.SampleAddress(kWidth / 2, kHeight / 2));
    }
    state.counters["block_w"] = block.Width();
    state.counters["block_h"] = block.Height();
}

void BM_FftConvolution(benchmark::State& state)
{
    Convolution(state, true, false);
}

void BM_FftConvolutionWarm(benchmark::State& state)
{
    Convolution(state, true, true);
}

void BM_FftConvolutionHalfSpectrum(benchmark::State& state)
{
    Convolution(state, true, false, true);
}

void BM_FftConvolutionHalfSpectrumWarm(benchmark::State& state)
{
    Convolution(state, true, true, true);
}

void BM_FftConvolutionAligned16Only(benchmark::State& state)
{
    Convolution(state, false, false);
}

// A forward and a backward transform of a 6048×4032 block (the friendly block for radius 10) alone:
// arg 0 packs and unpacks PERM, arg 1 stays in FFTW's half layout (the backward result is then unscaled,
// which does not change the work).
void BM_FftTransformPair(benchmark::State& state)
{
    const bool half = state.range(0) != 0;
    const VlRect block(0, 0, 6048, 4032);
    const PlanePtr plane = MakePlane(block, Pattern);
    FftPlan plan;
    plan.Create(block, block, QPoint(0, 0));
    ScratchBuffer spectrumMemory;
    for (auto _ : state)
    {
        if (half)
            plan.BackwardSpectrum(plan.ForwardSpectrum(*plane, spectrumMemory), *plane);
        else
        {
            plan.Forward(*plane);
            plan.Backward(*plane);
        }
        benchmark::DoNotOptimize(*plane->SampleAddress(100, 100));
    }
}

// The layered blur of the same plane. "uniform": focus 0 everywhere, one level, the plain convolution
// plus the weight bookkeeping. "gradient": focus running from 0 at the left to 1 at the right, so every
// level of the histogram (about one per pixel of radius) gets its own strip and block.
void LayeredBlur(benchmark::State& state, bool gradient)
{
    const int radius = int(state.range(0));
    const VlRect output(0, 0, kWidth, kHeight);
    std::vector<PlanePtr> sources = {MakePlane(output.Inflated(radius), Pattern)};
    std::vector<PlanePtr> destinations = {AllocatePlane(ImageFormat::Plane(), output)};
    const PlanePtr focus = gradient
                               ? MakePlane(output, [](int x, int) { return float(x) / float(kWidth - 1); })
                               : MakePlane(output, [](int, int) { return 0.0f; });
    BlurKernel kernel = DiscKernel(float(radius));
    kernel.SetLevelsFromPlane(*focus, 1.0f);
    NeverAbort never;
    NoProgress progress;
    for (auto _ : state)
    {
        LensBlurPlanes(sources, destinations, kernel, *focus, QPointF(kWidth / 2.0, kHeight / 2.0), 0.0f,
                       progress, never);
        benchmark::DoNotOptimize(*destinations[0]->SampleAddress(kWidth / 2, kHeight / 2));
    }
    state.counters["levels"] = double(kernel.levels.size());
}

void BM_LayeredBlurUniformFocus(benchmark::State& state)
{
    LayeredBlur(state, false);
}

void BM_LayeredBlurFocusGradient(benchmark::State& state)
{
    LayeredBlur(state, true);
}
} // namespace

void BM_BlurStartWhileMeasuring(benchmark::State& state)
{
    // An empty cache folder of the benchmark's own.
    QTemporaryDir cache;
    qunsetenv("HALVO_ROOT");
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    double longest = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        FftwPlanCache::Reset();
        FftwPlanCache::AcquireBlock(288, 288);
        FftwPlanCache::AcquireBlock(1120, 1120)->work.fetch_add(halvo::fft::kMeasureAfterSamples);
        FftwPlanCache::BlursEnded();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        FftwPlanCache::AcquireBlock(288, 288);
        FftwPlanCache::BlursStarting();
        FftwPlanCache::AcquireBlock(1088, 1088);
        longest = std::max(
            longest,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        FftwPlanCache::BlursEnded();
        FftwPlanCache::WaitForMeasurements();
        state.ResumeTiming();
    }
    FftwPlanCache::Reset();
    state.counters["longest_wait_ms"] = longest;
}

BENCHMARK(BM_FftConvolution)->Arg(10)->Arg(30)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FftConvolutionWarm)->Arg(10)->Arg(30)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FftConvolutionHalfSpectrum)
    ->Arg(10)
    ->Arg(30)
    ->Arg(60)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_FftConvolutionHalfSpectrumWarm)
    ->Arg(10)
    ->Arg(30)
    ->Arg(60)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_FftConvolutionAligned16Only)
    ->Arg(10)
    ->Arg(30)
    ->Arg(60)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_FftTransformPair)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LayeredBlurUniformFocus)
    ->Arg(10)
    ->Arg(30)
    ->Arg(60)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_LayeredBlurFocusGradient)
    ->Arg(10)
    ->Arg(30)
    ->Arg(60)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK(BM_BlurStartWhileMeasuring)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
