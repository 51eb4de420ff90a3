// The resamplers of Image<T> (see ImageResize): nearest-sample copies and the separable kernel resample.
#include "image/Image.h"
#include "image/PixelScratch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{

template <typename T>
constexpr float kFullSample = 255.0f;
template <>
constexpr float kFullSample<unsigned short> = 32768.0f;

// Positions beyond this are far outside any image; clamping there keeps every conversion to int defined.
constexpr double kPositionLimit = 1.0e9;

// A position counted from a buffer's first pixel, reflected about its first and last pixel (which are not
// repeated: -1 reads 1, size reads size - 2). Buffers too small for one reflection clamp what is still
// outside.
inline int Reflect(std::int64_t p, int size)
{
    if (p < 0)
    {
        p = -p;
    }
    if (p > size - 1)
    {
        p = 2 * std::int64_t(size) - 2 - p;
    }
    return int(std::clamp<std::int64_t>(p, 0, size - 1));
}

// The source position a kernel centres on for destination coordinate c: c times the scale, no half-pixel
// offset, kept in single precision as the weights are looked up from it.
inline float KernelPosition(int c, double scale)
{
    return float(std::clamp(double(c) * scale, -kPositionLimit, kPositionLimit));
}

// The K taps around position: the first tap's coordinate and K weights from the table (over 0 to 2 for 4
// taps, 0 to 4 for 8), divided by their sum.
template <int K>
inline int ComputeTaps(float position, const float* table, float* weights)
{
    constexpr float range = K == 4 ? 2.0f : 4.0f;
    const int first = int(position) - (K / 2 - 1);
    float sum = 0.0f;
    for (int t = 0; t < K; ++t)
    {
        const float distance = std::fabs(position - float(first + t));
        const int index = std::min(int(distance / range * 9999.0f), 9999);
        weights[t] = table[index];
        sum += weights[t];
    }
    if (sum != 0.0f)
    {
        for (int t = 0; t < K; ++t)
        {
            weights[t] /= sum;
        }
    }
    return first;
}

template <typename T>
inline T ToSample(float s)
{
    const float f = std::floor(s);
    if (!(f > 0.0f))
    {
        return T(0);
    }
    return f >= kFullSample<T> ? T(kFullSample<T>) : T(f);
}

// The separable kernel resample with K taps per axis. Every source row the tile needs is filtered
// horizontally once into a ring of K rows; each destination row then combines the K rows of its window.
template <typename T, int K>
void ResampleSeparable(Image<T>& tile, const Image<T>& source, const VlRect& sourceRect,
                       const VlRect& destinationRect, const float* table)
{
    const VlRect area = tile.Rect();
    const VlRect& from = source.Rect();
    if (area.IsEmpty() || from.IsEmpty() || destinationRect.IsEmpty())
    {
        return;
    }
    const double scaleX = double(sourceRect.Width()) / double(destinationRect.Width());
    const double scaleY = double(sourceRect.Height()) / double(destinationRect.Height());
    const int width = area.Width();
    const int height = area.Height();
    const int channels = source.pixelStep;
    const int written = std::min(channels, tile.pixelStep);
    const std::size_t ringRow = std::size_t(width) * std::size_t(channels);

    const std::uint64_t columnTaps = std::uint64_t(width) * K;
    PixelScratch scratch(columnTaps * (sizeof(std::ptrdiff_t) + sizeof(float)) +
                         std::uint64_t(K) * ringRow * sizeof(float));
    std::ptrdiff_t* offsets = scratch.As<std::ptrdiff_t>();
    float* columnWeights = reinterpret_cast<float*>(offsets + columnTaps);
    float* ring = columnWeights + columnTaps;

    for (int j = 0; j < width; ++j)
    {
        const int first = ComputeTaps<K>(KernelPosition(area.left + j, scaleX), table, columnWeights + j * K);
        for (int t = 0; t < K; ++t)
        {
            offsets[j * K + t] =
                std::ptrdiff_t(Reflect(std::int64_t(first) + t - from.left, from.Width())) * source.pixelStep;
        }
    }

    const auto filterRow = [&](int row, float* out)
    {
        const T* line = source.Samples() +
                        std::ptrdiff_t(Reflect(std::int64_t(row) - from.top, from.Height())) * source.rowStep;
        for (int j = 0; j < width; ++j)
        {
            const std::ptrdiff_t* o = offsets + j * K;
            const float* w = columnWeights + j * K;
            for (int c = 0; c < channels; ++c)
            {
                float sum = 0.0f;
                for (int t = 0; t < K; ++t)
                {
                    sum += float(line[o[t] + c]) * w[t];
                }
                out[c] = sum;
            }
            out += channels;
        }
    };

    // The window holds source rows first .. first + K - 1 in ring slots oldest, oldest + 1, ... (cyclically).
    int oldest = 0;
    int last = 0;
    bool loaded = false;
    for (int i = 0; i < height; ++i)
    {
        const int y = area.top + i;
        float w[K];
        const int first = ComputeTaps<K>(KernelPosition(y, scaleY), table, w);
        // The window moves on by m rows: the m oldest slots take the m new rows at its end.
        const int m =
            !loaded ? K : (first > last ? int(std::min<std::int64_t>(std::int64_t(first) - last, K)) : 0);
        for (int k = 0; k < m; ++k)
        {
            filterRow(first + K - m + k, ring + std::size_t((oldest + k) % K) * ringRow);
        }
        oldest = (oldest + m) % K;
        last = first;
        loaded = true;

        const float* rows[K];
        for (int t = 0; t < K; ++t)
        {
            rows[t] = ring + std::size_t((oldest + t) % K) * ringRow;
        }
        T* out = tile.PixelAddress(area.left, y);
        for (int j = 0; j < width; ++j)
        {
            const std::size_t base = std::size_t(j) * std::size_t(channels);
            for (int c = 0; c < written; ++c)
            {
                // The rounding half goes in after the first term: this order decides the last bit.
                float s = rows[0][base + c] * w[0] + 0.5f;
                for (int t = 1; t < K; ++t)
                {
                    s += rows[t][base + c] * w[t];
                }
                out[c] = ToSample<T>(s);
            }
            out += tile.pixelStep;
        }
    }
}

// The source coordinate for destination coordinate c of a nearest-sample method, clamped into first .. last.
inline int NearestPosition(double position, int first, int last)
{
    return int(std::clamp(std::floor(position), double(first), double(last)));
}

// Copies, for each pixel of tile, the source pixel at the column and row that columnOf and rowOf give.
template <typename T, typename ColumnOf, typename RowOf>
void CopyPixels(Image<T>& tile, const Image<T>& source, ColumnOf columnOf, RowOf rowOf)
{
    const VlRect area = tile.Rect();
    const int width = area.Width();
    const int written = std::min(source.pixelStep, tile.pixelStep);
    PixelScratch scratch(std::uint64_t(width) * sizeof(std::ptrdiff_t));
    std::ptrdiff_t* offsets = scratch.As<std::ptrdiff_t>();
    for (int j = 0; j < width; ++j)
    {
        offsets[j] = std::ptrdiff_t(columnOf(area.left + j) - source.Rect().left) * source.pixelStep;
    }
    for (int y = area.top; y < area.bottom; ++y)
    {
        const T* line = source.Samples() + std::ptrdiff_t(rowOf(y) - source.Rect().top) * source.rowStep;
        T* out = tile.PixelAddress(area.left, y);
        for (int j = 0; j < width; ++j)
        {
            const T* in = line + offsets[j];
            for (int c = 0; c < written; ++c)
            {
                out[c] = in[c];
            }
            out += tile.pixelStep;
        }
    }
}

} // namespace

template <typename T>
void Image<T>::ResampleKernel4(const Image<T>& source, const VlRect& sourceRect,
                               const VlRect& destinationRect, const float* table)
{
    ResampleSeparable<T, 4>(*this, source, sourceRect, destinationRect, table);
}

template <typename T>
void Image<T>::ResampleKernel8(const Image<T>& source, const VlRect& sourceRect,
                               const VlRect& destinationRect, const float* table)
{
    ResampleSeparable<T, 8>(*this, source, sourceRect, destinationRect, table);
}

template <typename T>
void Image<T>::ResampleNearest(const Image<T>& source, const VlRect& sourceRect,
                               const VlRect& destinationRect)
{
    // Positions are clamped into the part of sourceRect the source holds.
    const VlRect bounds = source.Rect().Intersection(sourceRect);
    if (Rect().IsEmpty() || bounds.IsEmpty() || destinationRect.IsEmpty())
    {
        return;
    }
    const double scaleX = double(sourceRect.Width()) / double(destinationRect.Width());
    const double scaleY = double(sourceRect.Height()) / double(destinationRect.Height());
    CopyPixels(
        *this, source,
        [&](int x) { return NearestPosition((x + 0.5) * scaleX, bounds.left, bounds.right - 1); },
        [&](int y) { return NearestPosition((y + 0.5) * scaleY, bounds.top, bounds.bottom - 1); });
}

template <typename T>
void Image<T>::ResampleRounded(const Image<T>& source, const VlRect& sourceRect,
                               const VlRect& destinationRect)
{
    const VlRect& from = source.Rect();
    if (from == Rect())
    {
        // Same rectangle: a copy, with the copy's format rules.
        CopyFrom(source, Rect());
        return;
    }
    if (Rect().IsEmpty() || from.IsEmpty() || destinationRect.IsEmpty())
    {
        return;
    }
    const double scaleX = double(sourceRect.Width()) / double(destinationRect.Width());
    const double scaleY = double(sourceRect.Height()) / double(destinationRect.Height());
    CopyPixels(
        *this, source, [&](int x) { return NearestPosition(x * scaleX + 0.5, from.left, from.right - 1); },
        [&](int y) { return NearestPosition(y * scaleY + 0.5, from.top, from.bottom - 1); });
}

template void Image<unsigned char>::ResampleKernel4(const Image<unsigned char>&, const VlRect&, const VlRect&,
                                                    const float*);
template void Image<unsigned char>::ResampleKernel8(const Image<unsigned char>&, const VlRect&, const VlRect&,
                                                    const float*);
template void Image<unsigned char>::ResampleNearest(const Image<unsigned char>&, const VlRect&,
                                                    const VlRect&);
template void Image<unsigned char>::ResampleRounded(const Image<unsigned char>&, const VlRect&,
                                                    const VlRect&);
template void Image<unsigned short>::ResampleKernel4(const Image<unsigned short>&, const VlRect&,
                                                     const VlRect&, const float*);
template void Image<unsigned short>::ResampleKernel8(const Image<unsigned short>&, const VlRect&,
                                                     const VlRect&, const float*);
template void Image<unsigned short>::ResampleNearest(const Image<unsigned short>&, const VlRect&,
                                                     const VlRect&);
template void Image<unsigned short>::ResampleRounded(const Image<unsigned short>&, const VlRect&,
                                                     const VlRect&);
