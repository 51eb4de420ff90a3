#include "blur/BlockTransform.h"

#include "render/RenderException.h"

#include <algorithm>
#include <cstdint>

BlockTransform::BlockTransform(int width_, int height_)
    : plans(FftwPlanCache::AcquireBlock(width_, height_)), width(width_), height(height_),
      stride(std::size_t(plans->stride)),
      // Formed in single precision, like the other transforms' scale.
      backwardScale(1.0f / (float(width_) * float(height_)))
{
}

void BlockTransform::CheckAligned(const void* address) const
{
    // FFTW's plans were made for memory on its own alignment; rows of the padded spectrum and of a block of
    // a multiple of 16 floats then keep it.
    if (!plans || !address || reinterpret_cast<std::uintptr_t>(address) % 64 != 0)
        throw RenderException();
}

void BlockTransform::Forward(float* samples, fftwf_complex* spectrum) const
{
    CheckAligned(samples);
    CheckAligned(spectrum);
    plans->work.fetch_add(std::uint64_t(width) * std::uint64_t(height), std::memory_order_relaxed);
    fftwf_execute_dft_r2c(plans->forward, samples, spectrum);
}

void BlockTransform::BackwardRows(fftwf_complex* spectrum, int firstRow, int endRow, float* samples) const
{
    CheckAligned(samples);
    CheckAligned(spectrum);
    firstRow = std::max(firstRow, 0);
    endRow = std::min(endRow, height);
    if (firstRow >= endRow)
        return;
    plans->work.fetch_add(std::uint64_t(width) * std::uint64_t(height), std::memory_order_relaxed);
    fftwf_execute_dft(plans->columnsBackward, spectrum, spectrum);
    for (int row = firstRow; row < endRow; ++row)
        fftwf_execute_dft_c2r(plans->rowBackward, spectrum + std::size_t(row) * stride,
                              samples + std::size_t(row) * std::size_t(width));
}
