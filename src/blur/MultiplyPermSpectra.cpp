#include "blur/MultiplyPermSpectra.h"

#include "render/RenderException.h"

#include <cstddef>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// Rows of exactly the block's width, so the spectrum is one run of w·h floats.
bool FitsBlock(const SingleChannelImage<float>& plane, int width, int height)
{
    return plane.Rect().Width() == width && plane.Rect().Height() == height && plane.rowStep == width;
}

inline void MultiplyPair(float ar, float ai, float br, float bi, float& re, float& im)
{
    const float rr = ar * br;
    const float ii = ai * bi;
    re = rr - ii;
    im = ((ar + ai) * (br + bi) - rr) - ii;
}
// Coefficients [first, end) of one row, a·b·scale with MultiplyPair's arithmetic, four at a time; returns
// where it stopped. Each coefficient is read before it is written, so out may be a. (SSE does per lane
// exactly what the scalar code does, so the numbers are the same.)
int MultiplyRowHalf(const float* a, const float* b, float* out, int first, int end, float scale)
{
    int k = first;
#if defined(__SSE2__)
    const __m128 s = _mm_set1_ps(scale);
    for (; k + 4 <= end; k += 4)
    {
        const __m128 a0 = _mm_loadu_ps(a + 2 * k);
        const __m128 a1 = _mm_loadu_ps(a + 2 * k + 4);
        const __m128 b0 = _mm_loadu_ps(b + 2 * k);
        const __m128 b1 = _mm_loadu_ps(b + 2 * k + 4);
        const __m128 ar = _mm_shuffle_ps(a0, a1, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 ai = _mm_shuffle_ps(a0, a1, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 br = _mm_shuffle_ps(b0, b1, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 bi = _mm_shuffle_ps(b0, b1, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 rr = _mm_mul_ps(ar, br);
        const __m128 ii = _mm_mul_ps(ai, bi);
        const __m128 re = _mm_mul_ps(_mm_sub_ps(rr, ii), s);
        const __m128 im =
            _mm_mul_ps(_mm_sub_ps(_mm_sub_ps(_mm_mul_ps(_mm_add_ps(ar, ai), _mm_add_ps(br, bi)), rr), ii), s);
        _mm_storeu_ps(out + 2 * k, _mm_unpacklo_ps(re, im));
        _mm_storeu_ps(out + 2 * k + 4, _mm_unpackhi_ps(re, im));
    }
#else
    (void)a;
    (void)b;
    (void)out;
    (void)scale;
#endif
    return k;
}

// The first operand in FFTW's half layout.
struct HalfOperand
{
    const fftwf_complex* a;
    size_t half;
    void At(int r, int k, float& re, float& im) const
    {
        const fftwf_complex& v = a[size_t(r) * half + size_t(k)];
        re = v[0];
        im = v[1];
    }
    float RealAt(int r, int k) const { return a[size_t(r) * half + size_t(k)][0]; }
    void PairAt(int m, int k, float& re, float& im) const { At(m, k, re, im); }
};

// The first operand in PERM: column pairs after the real columns hold coefficients 1 ..; real column
// 0 (1 for even w) holds coefficient 0 (w/2) down the rows as row 0, row h/2 for even h, then (re, im)
// of rows 1, 2, ... in row pairs.
struct PermOperand
{
    const float* a;
    size_t w;
    int realColumns;
    int realRows;
    void At(int r, int k, float& re, float& im) const
    {
        const float* v = a + size_t(r) * w + size_t(realColumns + 2 * (k - 1));
        re = v[0];
        im = v[1];
    }
    int Column(int k) const { return k == 0 ? 0 : 1; }
    float RealAt(int r, int k) const { return a[size_t(r == 0 ? 0 : 1) * w + size_t(Column(k))]; }
    void PairAt(int m, int k, float& re, float& im) const
    {
        const size_t r = size_t(realRows + 2 * (m - 1));
        re = a[r * w + size_t(Column(k))];
        im = a[(r + 1) * w + size_t(Column(k))];
    }
};

// out = a·b·scale in the half layout with rows of `half` complex values (w/2+1, or more when padded), with
// PERM's treatment of columns 0 and w/2. Rows above h/2 of those columns are only written, so out may be a.
template <typename Operand>
void MultiplyIntoHalf(const Operand& a, const fftwf_complex* b, fftwf_complex* out, int width, int height,
                      float scale, size_t half)
{
    const int pairEnd = (width % 2 == 0) ? width / 2 : width / 2 + 1;
    for (int r = 0; r < height; ++r)
    {
        const fftwf_complex* rb = b + size_t(r) * half;
        fftwf_complex* ro = out + size_t(r) * half;
        int k = 1;
        if constexpr (std::is_same_v<Operand, HalfOperand>)
            k = MultiplyRowHalf(a.a[size_t(r) * a.half], rb[0], ro[0], 1, pairEnd, scale);
        for (; k < pairEnd; ++k)
        {
            float ar, ai, re, im;
            a.At(r, k, ar, ai);
            MultiplyPair(ar, ai, rb[k][0], rb[k][1], re, im);
            ro[k][0] = re * scale;
            ro[k][1] = im * scale;
        }
    }

    const int realColumns = (width % 2 == 0) ? 2 : 1;
    for (int c = 0; c < realColumns; ++c)
    {
        const int k = (c == 0) ? 0 : width / 2;
        const int realRowEnd = (height % 2 == 0) ? 2 : 1;
        for (int i = 0; i < realRowEnd; ++i)
        {
            const size_t r = (i == 0) ? 0 : size_t(height / 2);
            out[r * half + size_t(k)][0] = (a.RealAt(int(r), k) * b[r * half + size_t(k)][0]) * scale;
            out[r * half + size_t(k)][1] = 0.0f;
        }
        for (int m = 1; m < height - m; ++m)
        {
            float ar, ai, re, im;
            a.PairAt(m, k, ar, ai);
            const fftwf_complex& bm = b[size_t(m) * half + size_t(k)];
            MultiplyPair(ar, ai, bm[0], bm[1], re, im);
            re = re * scale;
            im = im * scale;
            fftwf_complex& upper = out[size_t(m) * half + size_t(k)];
            fftwf_complex& lower = out[size_t(height - m) * half + size_t(k)];
            upper[0] = re;
            upper[1] = im;
            lower[0] = re;
            lower[1] = -im;
        }
    }
}
} // namespace

namespace halvo::fft
{
void MultiplyHalfSpectra(const fftwf_complex* a, const fftwf_complex* b, fftwf_complex* out, int width,
                         int height, float scale)
{
    MultiplyIntoHalf(HalfOperand{a, size_t(width / 2 + 1)}, b, out, width, height, scale,
                     size_t(width / 2 + 1));
}

void MultiplyHalfSpectra(const fftwf_complex* a, const fftwf_complex* b, fftwf_complex* out, int width,
                         int height, float scale, size_t stride)
{
    MultiplyIntoHalf(HalfOperand{a, stride}, b, out, width, height, scale, stride);
}

void MultiplyPermByHalfSpectrum(const float* a, const fftwf_complex* b, fftwf_complex* out, int width,
                                int height, float scale)
{
    MultiplyIntoHalf(PermOperand{a, size_t(width), (width % 2 == 0) ? 2 : 1, (height % 2 == 0) ? 2 : 1}, b,
                     out, width, height, scale, size_t(width / 2 + 1));
}

void MultiplyPermSpectra(const float* a, const float* b, float* out, int width, int height)
{
    const int realColumns = (width % 2 == 0) ? 2 : 1;
    const int realRows = (height % 2 == 0) ? 2 : 1;
    const size_t w = size_t(width);

    for (int c = 0; c < realColumns; ++c)
    {
        for (int r = 0; r < realRows && r < height; ++r)
            out[r * w + c] = a[r * w + c] * b[r * w + c];
        for (int r = realRows; r + 1 < height; r += 2)
        {
            const size_t i = r * w + c;
            float re, im;
            MultiplyPair(a[i], a[i + w], b[i], b[i + w], re, im);
            out[i] = re;
            out[i + w] = im;
        }
    }

    for (int r = 0; r < height; ++r)
    {
        const float* ra = a + r * w;
        const float* rb = b + r * w;
        float* ro = out + r * w;
        for (int c = realColumns; c + 1 < width; c += 2)
        {
            float re, im;
            MultiplyPair(ra[c], ra[c + 1], rb[c], rb[c + 1], re, im);
            ro[c] = re;
            ro[c + 1] = im;
        }
    }
}
} // namespace halvo::fft

void MultiplyPermSpectra(const SingleChannelImage<float>& a, const SingleChannelImage<float>& b,
                         SingleChannelImage<float>& out)
{
    const int width = a.Rect().Width();
    const int height = a.Rect().Height();
    if (!FitsBlock(a, width, height) || !FitsBlock(b, width, height) || !FitsBlock(out, width, height))
        throw RenderException();
    halvo::fft::MultiplyPermSpectra(a.Samples(), b.Samples(), out.Samples(), width, height);
}
