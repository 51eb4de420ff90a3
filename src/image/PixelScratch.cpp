#include "image/PixelScratch.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Rows of the resamplers' loops read whole cache lines, as pixel blocks do.
constexpr std::uint64_t kAlignment = 64;

std::atomic<bool> starving{false};
std::atomic<int> failuresLeft{0};

bool RequestRefused()
{
    if (starving.load(std::memory_order_relaxed))
    {
        return true;
    }
    int left = failuresLeft.load(std::memory_order_relaxed);
    while (left > 0)
    {
        if (failuresLeft.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
        {
            return true;
        }
    }
    return false;
}
} // namespace

PixelScratch::PixelScratch(std::uint64_t bytes) : block(nullptr)
{
    if (RequestRefused() || bytes > UINT64_MAX - kAlignment)
    {
        throw std::bad_alloc();
    }
    // aligned_alloc wants a multiple of the alignment, and a non-zero size.
    const std::uint64_t rounded = std::max<std::uint64_t>((bytes + kAlignment - 1) / kAlignment, 1) * kAlignment;
    block = std::aligned_alloc(kAlignment, static_cast<std::size_t>(rounded));
    if (block == nullptr)
    {
        throw std::bad_alloc();
    }
}

PixelScratch::~PixelScratch()
{
    std::free(block);
}

void PixelScratch::SetStarving(bool starve)
{
    starving = starve;
}

void PixelScratch::FailNextRequests(int n)
{
    failuresLeft = n;
}
