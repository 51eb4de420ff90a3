#include "image/ScaleTile.h"

#include "image/PixelScratch.h"
#include "image/ScaleMethod.h"
#include "image/ThreadSanitizerAnnotations.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

namespace
{

// Entries per weight table. Entry i stands for the distance i * range / 9999; lookups truncate.
constexpr int kTableSize = 10000;

// How far a kernel is stretched when the image shrinks, so that every source pixel contributes: 1 when
// enlarging or shrinking a little, growing with the larger of the two ratios (times 0.9), at most 2.
float WideningFactor(const VlRect& sourceRect, const VlRect& destinationRect)
{
    const int sw = std::max(sourceRect.Width() - 1, 1);
    const int sh = std::max(sourceRect.Height() - 1, 1);
    const int dw = std::max(destinationRect.Width() - 1, 1);
    const int dh = std::max(destinationRect.Height() - 1, 1);
    const float r = std::max(float(sw) / float(dw), float(sh) / float(dh)) * 0.9f;
    return r < 1.0f ? 1.0f : std::min(r, 2.0f);
}

// The tent of radius f over 0 to 2, scaled by 1 / f.
void FillTriangle(float* table, float f)
{
    for (int i = 0; i < kTableSize; ++i)
    {
        const float d = float(i) * 2.0f / 9999.0f;
        table[i] = (1.0f - std::min(d, f) / f) / f;
    }
}

// Cubic convolution with a = -0.5 over 0 to 2.
void FillCubic(float* table)
{
    for (int i = 0; i < kTableSize; ++i)
    {
        const float d = float(i) * 2.0f / 9999.0f;
        float w = 0.0f;
        if (d <= 1.0f)
        {
            w = (1.5f * d - 2.5f) * (d * d) + 1.0f;
        }
        else if (d <= 2.0f)
        {
            w = ((-0.5f * d + 2.5f) * d - 4.0f) * d + 2.0f;
        }
        table[i] = w;
    }
}

// The central lobe of the order-2 Lanczos window, stretched to radius f, over 0 to 4, scaled by 1 / f.
// Distances beyond f weigh (numerically) nothing.
void FillLanczos(float* table, float f)
{
    constexpr double pi = 3.141592654;
    constexpr double halfPi = 1.570796327;
    constexpr double piSquared = 9.869604403666765;
    for (int i = 0; i < kTableSize; ++i)
    {
        const float d = float(i) * 4.0f / 9999.0f;
        const double x = std::min(d, f) / f;
        const double w = x == 0.0 ? 1.0 : 2.0 * std::sin(pi * x) * std::sin(halfPi * x) / (piSquared * x * x);
        table[i] = float(w) / f;
    }
}

template <typename T>
void ScaleTileOf(const ScaleTileData<T>& job)
{
    if (!job.destinationTile || !job.source)
    {
        throw std::invalid_argument("resampling job without images");
    }
    Image<T>& tile = *job.destinationTile;
    const Image<T>& source = *job.source;

    // Every method takes its table, used or not, so that running out of memory shows the same for all.
    PixelScratch table(kTableSize * sizeof(float));
    float* weights = table.As<float>();
    std::fill(weights, weights + kTableSize, 0.0f);

    switch (job.method)
    {
    case ScaleMethod::Nearest:
        tile.ResampleNearest(source, job.sourceRect, job.destinationRect);
        break;
    case ScaleMethod::Triangle:
        FillTriangle(weights, WideningFactor(job.sourceRect, job.destinationRect));
        tile.ResampleKernel4(source, job.sourceRect, job.destinationRect, weights);
        break;
    case ScaleMethod::Bicubic:
        FillCubic(weights);
        tile.ResampleKernel4(source, job.sourceRect, job.destinationRect, weights);
        break;
    case ScaleMethod::Lanczos:
    case ScaleMethod::LanczosUnwidened:
    {
        PixelScratch lanczos(kTableSize * sizeof(float));
        const float f =
            job.method == ScaleMethod::Lanczos ? WideningFactor(job.sourceRect, job.destinationRect) : 1.0f;
        FillLanczos(lanczos.As<float>(), f);
        tile.ResampleKernel8(source, job.sourceRect, job.destinationRect, lanczos.As<float>());
        break;
    }
    case ScaleMethod::NearestRounded:
        tile.ResampleRounded(source, job.sourceRect, job.destinationRect);
        break;
    default:
        break;
    }
}

// Restates for thread checkers the edges of the pool's handover: the job was made before it runs here, and
// what it writes is read after it has ended.
class JobHandover
{
public:
    explicit JobHandover(const void* job) : job(job) { halvo::HappensAfter(job); }
    ~JobHandover() { halvo::HappensBefore(job); }

    JobHandover(const JobHandover&) = delete;
    JobHandover& operator=(const JobHandover&) = delete;

private:
    const void* job;
};

} // namespace

template <typename T>
VlResult ScaleTile<T>::operator()(const std::shared_ptr<ScaleTileData<T>>& job) const
{
    // job is the job's slot in the list the run was started with (see ImageResize::StartScaleJobs).
    const JobHandover handover(&job);
    try
    {
        if (!job)
        {
            return VlResult::Failure;
        }
        ScaleTileOf(*job);
        return VlResult::Success;
    }
    catch (const std::bad_alloc&)
    {
        return VlResult::OutOfMemory;
    }
    catch (...)
    {
        return VlResult::Failure;
    }
}

template struct ScaleTile<unsigned char>;
template struct ScaleTile<unsigned short>;

void ReduceScaleResult(VlResult& total, const VlResult& result)
{
    if (result == VlResult::Cancelled || result == VlResult::Failure)
    {
        total = VlResult::Failure;
    }
    else if (result == VlResult::OutOfMemory)
    {
        total = VlResult::OutOfMemory;
    }
}
