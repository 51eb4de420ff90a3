#include "blur/ScratchBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace
{
// Blocks are aligned by hand: cache lines, and more than FFTW's SIMD codelets need.
constexpr size_t kAlignment = 64;
} // namespace

ScratchBuffer::~ScratchBuffer()
{
    Release();
}

void* ScratchBuffer::Reserve(size_t bytes)
{
    if (block && bytes <= capacity)
        return aligned;
    Release();
    if (bytes > SIZE_MAX - kAlignment)
        throw std::bad_alloc();
    // From the process heap, never from a host: the blocks are taken on worker threads, where each block of
    // host memory would wait for the host's thread.
    block = std::malloc(bytes + kAlignment);
    if (!block)
        throw std::bad_alloc();
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    aligned = reinterpret_cast<void*>((address + kAlignment - 1) & ~uintptr_t(kAlignment - 1));
    capacity = bytes;
    return aligned;
}

void ScratchBuffer::Release()
{
    std::free(block);
    block = nullptr;
    aligned = nullptr;
    capacity = 0;
}
