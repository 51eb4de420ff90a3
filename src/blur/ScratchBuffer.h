#pragma once

#include <cstddef>

// A grow-only block of pixel memory, reused for a run of working areas of varying size (one per focus
// level and zoom sector, say) so that each does not take and fault in fresh pages. Memory comes from the
// process heap (it is taken on worker threads), aligned to 64 bytes. One thread at a time.
class ScratchBuffer
{
public:
    ScratchBuffer() = default;
    ~ScratchBuffer();
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;

    // At least bytes of aligned memory. Contents are kept while the block is large enough and lost when
    // it has to grow. Raises std::bad_alloc.
    void* Reserve(size_t bytes);

    // Gives the memory back.
    void Release();

    size_t Capacity() const { return capacity; }

private:
    void* block = nullptr;
    void* aligned = nullptr;
    size_t capacity = 0;
};
