#include "image/AllocatePixels.h"

#include <cstdlib>

namespace
{
// Rows of the engine's loops read whole cache lines; 64-byte alignment costs nothing at these sizes.
constexpr std::uint64_t kAlignment = 64;

// Handed out for zero-byte requests so that empty images are valid objects; never freed.
alignas(kAlignment) unsigned char emptyBlock[kAlignment];
} // namespace

void* AllocatePixels(std::uint64_t byteCount)
{
    if (byteCount == 0)
    {
        return emptyBlock;
    }
    if (byteCount > UINT64_MAX - kAlignment)
    {
        return nullptr;
    }
    const std::uint64_t rounded = (byteCount + kAlignment - 1) / kAlignment * kAlignment;
    return std::aligned_alloc(kAlignment, static_cast<std::size_t>(rounded));
}

void FreePixels(void* block)
{
    if (block == nullptr || block == emptyBlock)
    {
        return;
    }
    std::free(block);
}
