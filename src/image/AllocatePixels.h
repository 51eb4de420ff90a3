#pragma once

#include <cstdint>

// The one pair through which all pixel memory is taken and given back. Blocks are uninitialised and aligned
// for vector loads. A request for zero bytes (an empty rectangle) succeeds with a non-null block that must
// not be written. Safe to call from any thread.

// Returns a block of at least byteCount bytes, or null when no memory is available.
void* AllocatePixels(std::uint64_t byteCount);

// Gives back a block from AllocatePixels; null is ignored. Never release such a block any other way.
void FreePixels(void* block);
