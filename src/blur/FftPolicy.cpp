#include "blur/FftPolicy.h"

namespace halvo::fft
{
int FriendlyTransformSide(int side)
{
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
} // namespace halvo::fft
