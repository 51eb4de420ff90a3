/*
 * Works sample by sample on rectangles of images: blends one 8-bit image over another, narrows
 * 16-bit samples to 8 bits, copies and fills float planes, and converts a single CMYK colour to
 * RGB. The image functions first cut the requested rectangle down to what the buffers hold, return
 * without writing if nothing is left, then walk raw sample pointers row by row. Blending takes its
 * per-pixel weights from a table shared by all calls; otherwise no state is kept between calls.
 */
#include "image/ImageOperations.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
// For one pair of alphas, backgroundWeight + a_f equals alpha, so dividing by alpha gives a true
// weighted average.
struct OverWeights
{
    unsigned char backgroundWeight; // t = a_b * (255 - a_f) / 255
    unsigned char alpha;            // a_o = a_f + t
};

// Indexed [a_f][a_b]; built once, thread-safely, on first use.
const std::array<std::array<OverWeights, 256>, 256>& OverTable()
{
    static const auto table = []
    {
        std::array<std::array<OverWeights, 256>, 256> t{};
        for (int af = 0; af < 256; ++af)
        {
            for (int ab = 0; ab < 256; ++ab)
            {
                // At most 255 - af, so af + weight fits a byte. For af = 128, ab = 200: 200 * 127
                // / 255 = 99, and the resulting alpha is 227.
                const int weight = ab * (255 - af) / 255;
                t[af][ab] = {static_cast<unsigned char>(weight), static_cast<unsigned char>(af + weight)};
            }
        }
        return t;
    }();
    return table;
}

VlRect Overlap(const VlRect& rect, const VlRect& a, const VlRect& b)
{
    return rect.Intersection(a).Intersection(b);
}
} // namespace

void CompositeOver(const VlRect& rect, const Image<unsigned char>& foreground,
                   const Image<unsigned char>& background, Image<unsigned char>& destination)
{
    const VlRect area = Overlap(rect, foreground.Rect(), background.Rect()).Intersection(destination.Rect());
    // Without foreground alpha the destination stays as it was; nothing is copied into it.
    if (area.IsEmpty() || !foreground.format.hasAlpha)
    {
        return;
    }
    const ImageFormat& f = foreground.format;
    const ImageFormat& b = background.format;
    const ImageFormat& d = destination.format;
    const int colours = std::min({d.colorChannels, f.colorChannels, b.colorChannels});
    const int fc = f.FirstColorIndex(), bc = b.FirstColorIndex(), dc = d.FirstColorIndex();
    // AlphaIndex gives a position even for a format without alpha (3 for plain RGB, past the
    // pixel's own samples), so ba and da may be used only behind a hasAlpha check.
    const int fa = f.AlphaIndex(), ba = b.AlphaIndex(), da = d.AlphaIndex();
    const auto& table = OverTable();

    for (int y = area.top; y < area.bottom; ++y)
    {
        const unsigned char* fp = foreground.PixelAddress(area.left, y);
        const unsigned char* bp = background.PixelAddress(area.left, y);
        unsigned char* dp = destination.PixelAddress(area.left, y);
        for (int x = area.left; x < area.right;
             ++x, fp += foreground.pixelStep, bp += background.pixelStep, dp += destination.pixelStep)
        {
            const int af = fp[fa];
            if (b.hasAlpha)
            {
                const int ab = bp[ba];
                // The two extremes give what the general formula would, without the divisions; af
                // = 0 with ab = 0 must stay out of it, since alpha would be 0 there.
                if (af == 255)
                {
                    std::copy_n(fp + fc, colours, dp + dc);
                    if (d.hasAlpha)
                    {
                        dp[da] = 255;
                    }
                }
                else if (af == 0)
                {
                    if (d.hasAlpha)
                    {
                        dp[da] = static_cast<unsigned char>(ab);
                    }
                    // With both pixels fully transparent, the destination keeps its old colours
                    // and only its alpha becomes 0.
                    if (ab != 0)
                    {
                        std::copy_n(bp + bc, colours, dp + dc);
                    }
                }
                else
                {
                    // af is 1 to 254 here, so w.alpha is at least 1 and can divide.
                    const OverWeights w = table[af][ab];
                    for (int c = 0; c < colours; ++c)
                    {
                        // Continuing af = 128, ab = 200 with background 100 and foreground 200:
                        // (99 * 100 + 128 * 200) / 227 = 156.
                        dp[dc + c] = static_cast<unsigned char>(
                            (w.backgroundWeight * bp[bc + c] + af * fp[fc + c]) / w.alpha);
                    }
                    if (d.hasAlpha)
                    {
                        dp[da] = w.alpha;
                    }
                }
            }
            else if (af == 255)
            {
                std::copy_n(fp + fc, colours, dp + dc);
            }
            else if (af == 0)
            {
                std::copy_n(bp + bc, colours, dp + dc);
            }
            else
            {
                for (int c = 0; c < colours; ++c)
                {
                    const int back = bp[bc + c];
                    // The difference may be negative, hence int: back 200, foreground 100, af 128
                    // gives 200 - 50 = 150.
                    dp[dc + c] = static_cast<unsigned char>(back + (fp[fc + c] - back) * af / 255);
                }
            }
        }
    }
}

void Convert16To8(const Image<unsigned short>& source, Image<unsigned char>& destination, const VlRect& rect)
{
    const VlRect area = Overlap(rect, source.Rect(), destination.Rect());
    if (area.IsEmpty())
    {
        return;
    }
    // Samples are paired by position, alpha included, so an alpha placed differently in the two
    // formats is not moved; surplus destination channels keep their values.
    const int channels = std::min(source.format.totalChannels, destination.format.totalChannels);
    for (int y = area.top; y < area.bottom; ++y)
    {
        const unsigned short* s = source.PixelAddress(area.left, y);
        unsigned char* d = destination.PixelAddress(area.left, y);
        for (int x = area.left; x < area.right; ++x, s += source.pixelStep, d += destination.pixelStep)
        {
            for (int c = 0; c < channels; ++c)
            {
                // 16384 gives 128. Even 65535 does not overflow 32 bits; it shifts down to 510,
                // which min brings to 255.
                d[c] = static_cast<unsigned char>(std::min((unsigned(s[c]) * 255u + 16384u) >> 15, 255u));
            }
        }
    }
}

void Convert16To8(const Image<unsigned short>& source, Image<unsigned char>& destination)
{
    Convert16To8(source, destination, source.Rect().Intersection(destination.Rect()));
}

void CmykToRgb(double c, double m, double y, double k, double& r, double& g, double& b)
{
    // c = 0.5 with k = 0.2 gives 0.5 * 0.8 + 0.2 = 0.6 of ink, so r = 0.4; k = 1 gives black
    // whatever the inks.
    r = 1.0 - std::clamp(c * (1.0 - k) + k, 0.0, 1.0);
    g = 1.0 - std::clamp(m * (1.0 - k) + k, 0.0, 1.0);
    b = 1.0 - std::clamp(y * (1.0 - k) + k, 0.0, 1.0);
}

void CopyPlaneOverlap(SingleChannelImage<float>& destination, const SingleChannelImage<float>& source)
{
    const VlRect area = destination.Rect().Intersection(source.Rect());
    if (area.IsEmpty())
    {
        return;
    }
    const std::size_t rowBytes = std::size_t(area.right - area.left) * sizeof(float);
    for (int y = area.top; y < area.bottom; ++y)
    {
        // memmove, unlike memcpy, allows the two row spans to share memory, as when both arguments
        // are the same plane.
        std::memmove(destination.PixelAddress(area.left, y), source.PixelAddress(area.left, y), rowBytes);
    }
}

void FillPlane(SingleChannelImage<float>& plane, const float& value, const VlRect& rect)
{
    const VlRect area = rect.Intersection(plane.Rect());
    if (area.IsEmpty())
    {
        return;
    }
    const int samples = (area.right - area.left) * plane.format.totalChannels;
    float* first = plane.PixelAddress(area.left, area.top);
    // Only the first row is filled by value; the loop starts one row lower, so memcpy never copies
    // a row onto itself.
    std::fill_n(first, samples, value);
    for (int y = area.top + 1; y < area.bottom; ++y)
    {
        std::memcpy(plane.PixelAddress(area.left, y), first, std::size_t(samples) * sizeof(float));
    }
}
