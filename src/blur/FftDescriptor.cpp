#include "blur/FftDescriptor.h"

#include <cstring>

namespace
{
// Keeps the copy of a plane after the spectrum on FFTW's alignment.
size_t RoundUp(size_t bytes)
{
    return (bytes + 63) / 64 * 64;
}

// FFTW's half spectrum Y (h rows of w/2+1 complex values) into PERM: column pairs after the real
// columns hold Y's columns 1 .. in every row; the real columns 0 (and 1 for even w) hold Y's
// columns 0 (and w/2), which are conjugate-even down the rows, packed as a real sequence: row 0,
// row 1 = Y[h/2] for even h, then (re, im) of Y[1], Y[2], ... in row pairs.
void PackPerm(const fftwf_complex* y, int w, int h, float* perm)
{
    const int half = w / 2 + 1;
    const int realColumns = (w % 2 == 0) ? 2 : 1;
    const int realRows = (h % 2 == 0) ? 2 : 1;
    const size_t pairFloats = size_t(w - realColumns);
    for (int r = 0; r < h; ++r)
        std::memcpy(perm + size_t(r) * w + realColumns, y[size_t(r) * half + 1], pairFloats * sizeof(float));
    for (int c = 0; c < realColumns; ++c)
    {
        const int k = (c == 0) ? 0 : w / 2;
        perm[c] = y[k][0];
        if (realRows == 2)
            perm[size_t(w) + c] = y[size_t(h / 2) * half + k][0];
        int m = 1;
        for (int r = realRows; r + 1 < h; r += 2, ++m)
        {
            perm[size_t(r) * w + c] = y[size_t(m) * half + k][0];
            perm[size_t(r + 1) * w + c] = y[size_t(m) * half + k][1];
        }
    }
}

// The inverse of PackPerm, with every coefficient multiplied by scale; the rows of the real columns
// that PERM leaves out are rebuilt by conjugate symmetry, Y[h - m] = conj(Y[m]).
void UnpackPerm(const float* perm, int w, int h, float scale, fftwf_complex* y)
{
    const int half = w / 2 + 1;
    const int realColumns = (w % 2 == 0) ? 2 : 1;
    const int realRows = (h % 2 == 0) ? 2 : 1;
    const int pairs = (w - realColumns) / 2;
    for (int r = 0; r < h; ++r)
    {
        const float* in = perm + size_t(r) * w + realColumns;
        fftwf_complex* out = y + size_t(r) * half + 1;
        for (int k = 0; k < pairs; ++k)
        {
            out[k][0] = in[2 * k] * scale;
            out[k][1] = in[2 * k + 1] * scale;
        }
    }
    for (int c = 0; c < realColumns; ++c)
    {
        const int k = (c == 0) ? 0 : w / 2;
        y[k][0] = perm[c] * scale;
        y[k][1] = 0.0f;
        if (realRows == 2)
        {
            fftwf_complex& nyquist = y[size_t(h / 2) * half + k];
            nyquist[0] = perm[size_t(w) + c] * scale;
            nyquist[1] = 0.0f;
        }
        int m = 1;
        for (int r = realRows; r + 1 < h; r += 2, ++m)
        {
            const float re = perm[size_t(r) * w + c] * scale;
            const float im = perm[size_t(r + 1) * w + c] * scale;
            fftwf_complex& upper = y[size_t(m) * half + k];
            fftwf_complex& lower = y[size_t(h - m) * half + k];
            upper[0] = re;
            upper[1] = im;
            lower[0] = re;
            lower[1] = -im;
        }
    }
}
} // namespace

FftDescriptor::FftDescriptor(int width_, int height_) : width(width_), height(height_)
{
    plans = FftwPlanCache::Acquire(width, height);
    // The scale is formed in single precision, like the transform library this layout comes from.
    backwardScale = 1.0f / (float(width) * float(height));
}

size_t FftDescriptor::ScratchBytes(bool alignedPlane) const
{
    const size_t spectrumBytes = size_t(width / 2 + 1) * size_t(height) * sizeof(fftwf_complex);
    const size_t planeBytes = size_t(width) * size_t(height) * sizeof(float);
    return alignedPlane ? spectrumBytes : RoundUp(spectrumBytes) + planeBytes;
}

void FftDescriptor::Forward(float* samples, ScratchBuffer& scratch) const
{
    const bool alignedPlane = fftwf_alignment_of(samples) == 0;
    auto* base = static_cast<unsigned char*>(scratch.Reserve(ScratchBytes(alignedPlane)));
    auto* spectrum = reinterpret_cast<fftwf_complex*>(base);
    float* input = samples;
    if (!alignedPlane)
    {
        input = reinterpret_cast<float*>(base + RoundUp(ScratchBytes(true)));
        std::memcpy(input, samples, size_t(width) * size_t(height) * sizeof(float));
    }
    fftwf_execute_dft_r2c(plans->forward, input, spectrum);
    PackPerm(spectrum, width, height, samples);
}

void FftDescriptor::Backward(float* samples, ScratchBuffer& scratch) const
{
    const bool alignedPlane = fftwf_alignment_of(samples) == 0;
    auto* base = static_cast<unsigned char*>(scratch.Reserve(ScratchBytes(alignedPlane)));
    auto* spectrum = reinterpret_cast<fftwf_complex*>(base);
    UnpackPerm(samples, width, height, backwardScale, spectrum);
    if (alignedPlane)
    {
        fftwf_execute_dft_c2r(plans->backward, spectrum, samples);
        return;
    }
    float* output = reinterpret_cast<float*>(base + RoundUp(ScratchBytes(true)));
    fftwf_execute_dft_c2r(plans->backward, spectrum, output);
    std::memcpy(samples, output, size_t(width) * size_t(height) * sizeof(float));
}

void FftDescriptor::ForwardHalf(float* samples, fftwf_complex* spectrum, ScratchBuffer& scratch) const
{
    float* input = samples;
    if (fftwf_alignment_of(samples) != 0)
    {
        input = static_cast<float*>(scratch.Reserve(size_t(width) * size_t(height) * sizeof(float)));
        std::memcpy(input, samples, size_t(width) * size_t(height) * sizeof(float));
    }
    fftwf_execute_dft_r2c(plans->forward, input, spectrum);
}

void FftDescriptor::BackwardHalf(fftwf_complex* spectrum, float* samples, ScratchBuffer& scratch) const
{
    if (fftwf_alignment_of(samples) == 0)
    {
        fftwf_execute_dft_c2r(plans->backward, spectrum, samples);
        return;
    }
    auto* output = static_cast<float*>(scratch.Reserve(size_t(width) * size_t(height) * sizeof(float)));
    fftwf_execute_dft_c2r(plans->backward, spectrum, output);
    std::memcpy(samples, output, size_t(width) * size_t(height) * sizeof(float));
}
