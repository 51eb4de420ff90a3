#include "image/AllocatePixels.h"

#include "image/IHostAdapter.h"

#include <atomic>
#include <cstdlib>

namespace
{
// Rows of the engine's loops read whole cache lines; 64-byte alignment costs nothing at these sizes.
constexpr std::uint64_t kAlignment = 64;

// Every block starts with a header saying where it came from, so that a block is always given back to its
// own allocator, even when the source of pixel memory changed while it was alive (a plug-in that switches
// after something was allocated, a cache that outlives one run). The header keeps the heap's alignment.
constexpr std::uint64_t kHeader = kAlignment;
enum class Origin : std::uint32_t
{
    Heap = 0x48454150,
    Host = 0x484f5354,
};

// Handed out for zero-byte requests so that empty images are valid objects; never freed.
alignas(kAlignment) unsigned char emptyBlock[kAlignment];

std::atomic<bool> fromHost{false};
std::atomic<IHostAdapter*> hostAdapter{nullptr};

void* Tag(void* raw, Origin origin)
{
    if (raw == nullptr)
    {
        return nullptr;
    }
    *static_cast<Origin*>(raw) = origin;
    return static_cast<unsigned char*>(raw) + kHeader;
}
} // namespace

void* AllocatePixels(std::uint64_t byteCount)
{
    if (byteCount == 0)
    {
        return emptyBlock;
    }
    if (fromHost.load())
    {
        IHostAdapter* host = hostAdapter.load();
        // The host counts bytes in a signed 32-bit integer.
        if (host == nullptr || byteCount > std::uint64_t(INT32_MAX) - kHeader)
        {
            return nullptr;
        }
        return Tag(host->AllocMemory(static_cast<unsigned int>(byteCount + kHeader)), Origin::Host);
    }
    if (byteCount > UINT64_MAX - kAlignment - kHeader)
    {
        return nullptr;
    }
    const std::uint64_t rounded = (byteCount + kHeader + kAlignment - 1) / kAlignment * kAlignment;
    return Tag(std::aligned_alloc(kAlignment, static_cast<std::size_t>(rounded)), Origin::Heap);
}

void FreePixels(void* block)
{
    if (block == nullptr || block == emptyBlock)
    {
        return;
    }
    void* raw = static_cast<unsigned char*>(block) - kHeader;
    if (*static_cast<const Origin*>(raw) == Origin::Heap)
    {
        std::free(raw);
        return;
    }
    // Host memory goes back through the current adapter; with none, the host reclaims it itself.
    if (IHostAdapter* host = hostAdapter.load())
    {
        host->FreeMemory(raw);
    }
}

void UseHostPixelMemory(IHostAdapter* adapter)
{
    hostAdapter = adapter;
    fromHost = true;
}

void UseHeapPixelMemory()
{
    fromHost = false;
    hostAdapter = nullptr;
}
