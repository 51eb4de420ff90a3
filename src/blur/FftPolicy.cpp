/*
 * Computes transform sizes, cell sides and group sizes for the blur from constants and simple
 * arithmetic, without keeping state.
 */
#include "blur/FftPolicy.h"

#include <algorithm>

namespace halvo::fft
{
int FriendlyTransformSide(int side)
{
    // Rounds up to a multiple of 16: 17 gives 32, and zero or less gives 16.
    int candidate = side <= 16 ? 16 : (side + 15) / 16 * 16;
    for (;; candidate += 16)
    {
        int rest = candidate;
        for (int p : {2, 3, 5, 7})
            while (rest % p == 0)
                rest /= p;
        if (rest == 1)
            return candidate;
    }
}

VlRect FriendlyTransformRect(const VlRect& rect)
{
    return VlRect(rect.left, rect.top, rect.left + FriendlyTransformSide(rect.Width()),
                  rect.top + FriendlyTransformSide(rect.Height()));
}

int BlockCellSide(int reach)
{
    // Measured at reaches of 102 and 511 (FftPolicy.h); the step lies between them.
    return reach <= 192 ? 256 : 320;
}

int PairsPerGroup(std::size_t spectrumBytes)
{
    if (spectrumBytes == 0)
        return kMaxPairsPerGroup;
    // A 20 MiB spectrum gives 3 pairs; one above the 64 MiB budget divides to 0 and is raised to
    // 1.
    return int(std::clamp<std::size_t>(kKernelSpectrumBudget / spectrumBytes, 1, kMaxPairsPerGroup));
}
} // namespace halvo::fft
