#include "image/AllocatePixels.h"

#include "image/IHostAdapter.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_set>

namespace
{
// Rows of the engine's loops read whole cache lines; 64-byte alignment costs nothing at these sizes.
constexpr std::uint64_t kAlignment = 64;

// Every block starts with a header, unused, that keeps the heap's alignment in host blocks too.
constexpr std::uint64_t kHeader = kAlignment;

// Handed out for zero-byte requests so that empty images are valid objects; never freed.
alignas(kAlignment) unsigned char emptyBlock[kAlignment];

std::atomic<bool> fromHost{false};
std::atomic<IHostAdapter*> hostAdapter{nullptr};

// The blocks still out, host blocks and heap blocks apart, so that each block goes back to its own allocator
// even when the source of pixel memory changed while it was alive (a plug-in that switches after something
// was allocated, a cache that outlives one run). Known here rather than from the block itself: a host may have
// taken its memory back before the plug-in lets go of the block (an editor that unloaded the plug-in in the
// middle of a run), and the block must then not be read. A block that is in neither list (given back twice)
// is left alone: freeing it on the heap would corrupt the heap. One lock per block taken or given back, never
// per pixel. Never destroyed: blocks may be given back by other statics' destructors at exit.
struct OutstandingBlocks
{
    std::mutex mutex;
    std::unordered_set<void*> hostBlocks;
    std::unordered_set<void*> heapBlocks;
};

OutstandingBlocks& Outstanding()
{
    static auto* const outstanding = new OutstandingBlocks;
    return *outstanding;
}

// The block after the header of raw; null for null.
void* AfterHeader(void* raw)
{
    return raw != nullptr ? static_cast<unsigned char*>(raw) + kHeader : nullptr;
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
        void* raw = host->AllocMemory(static_cast<unsigned int>(byteCount + kHeader));
        if (raw == nullptr)
        {
            return nullptr;
        }
        try
        {
            OutstandingBlocks& outstanding = Outstanding();
            const std::lock_guard<std::mutex> lock(outstanding.mutex);
            outstanding.hostBlocks.insert(raw);
        }
        catch (const std::bad_alloc&)
        {
            host->FreeMemory(raw);
            return nullptr;
        }
        return AfterHeader(raw);
    }
    if (byteCount > UINT64_MAX - kAlignment - kHeader)
    {
        return nullptr;
    }
    const std::uint64_t rounded = (byteCount + kHeader + kAlignment - 1) / kAlignment * kAlignment;
    void* raw = std::aligned_alloc(kAlignment, static_cast<std::size_t>(rounded));
    if (raw == nullptr)
    {
        return nullptr;
    }
    try
    {
        // A host block let go of while no adapter was current stays listed; once the heap hands its address
        // out, the host's memory there is gone, and this block must go back to the heap.
        OutstandingBlocks& outstanding = Outstanding();
        const std::lock_guard<std::mutex> lock(outstanding.mutex);
        outstanding.hostBlocks.erase(raw);
        outstanding.heapBlocks.insert(raw);
    }
    catch (const std::bad_alloc&)
    {
        std::free(raw);
        return nullptr;
    }
    return AfterHeader(raw);
}

void FreePixels(void* block)
{
    if (block == nullptr || block == emptyBlock)
    {
        return;
    }
    void* raw = static_cast<unsigned char*>(block) - kHeader;
    // Host memory goes back through the current adapter; with none, the host reclaims it itself (and a later
    // adapter may still be given it).
    bool fromTheHeap = false;
    IHostAdapter* host = nullptr;
    {
        OutstandingBlocks& outstanding = Outstanding();
        const std::lock_guard<std::mutex> lock(outstanding.mutex);
        const auto found = outstanding.hostBlocks.find(raw);
        if (found != outstanding.hostBlocks.end())
        {
            host = hostAdapter.load();
            if (host != nullptr)
            {
                outstanding.hostBlocks.erase(found);
            }
        }
        else
        {
            fromTheHeap = outstanding.heapBlocks.erase(raw) != 0;
        }
    }
    if (fromTheHeap)
    {
        std::free(raw);
    }
    else if (host != nullptr)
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
