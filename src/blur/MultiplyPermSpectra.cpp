#include "blur/MultiplyPermSpectra.h"

#include "render/RenderException.h"

#include <cstddef>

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
} // namespace

namespace halvo::fft
{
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
