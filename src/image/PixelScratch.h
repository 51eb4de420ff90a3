#pragma once

#include "image/AllocatePixels.h"

#include <cstdint>
#include <new>

// Scratch memory of one task (weight tables, work rows) taken through the pixel allocator, so that in the
// plug-in it is host memory like every other large block; freed when the scratch goes out of scope. Throws
// std::bad_alloc when the allocator has nothing.
class PixelScratch
{
public:
    explicit PixelScratch(std::uint64_t bytes) : block(AllocatePixels(bytes))
    {
        if (block == nullptr)
        {
            throw std::bad_alloc();
        }
    }
    ~PixelScratch() { FreePixels(block); }

    PixelScratch(const PixelScratch&) = delete;
    PixelScratch& operator=(const PixelScratch&) = delete;

    template <typename V>
    V* As() const
    {
        return static_cast<V*>(block);
    }

private:
    void* block;
};
