#pragma once

#include <cstdint>

class IHostAdapter;

// The one pair through which all pixel memory is taken and given back. By default blocks come from the
// process heap, aligned for vector loads; the plug-in switches to its host's buffer services. A request for
// zero bytes (an empty rectangle) succeeds with a non-null block that must not be written. Blocks are
// uninitialised. Safe to call from any thread.

// Returns a block of at least byteCount bytes, or null when no memory is available.
void* AllocatePixels(std::uint64_t byteCount);

// Gives back a block from AllocatePixels; null is ignored. Never release such a block any other way.
void FreePixels(void* block);

// Plug-in only: from now on pixel memory comes from adapter's AllocMemory. Requests the host cannot count
// (about INT32_MAX bytes or more) fail, and while adapter is null (before the adapter exists, after it is
// gone) every request fails. Each block goes back where it came from: heap blocks to the heap, host blocks
// through the current adapter's FreeMemory (nothing happens without one). A host block is never read when it
// goes back: the host may have taken its memory back already.
void UseHostPixelMemory(IHostAdapter* adapter);

// Back to the process heap (the standalone application's memory, and tests).
void UseHeapPixelMemory();
