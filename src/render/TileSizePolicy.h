#pragma once

#include <cstdint>

// How large the final render's square tiles are. Every tile runs through all stages before the next one
// starts, so the side decides how much memory one pass holds at a time: larger tiles read fewer kernel
// margins twice and render faster, smaller ones need less memory.

// The tile side for the final render: the tile area that takes between minShare (the user's "Favor Speed
// Factor" at 0) and maxShare (at 100) of the physical memory, given that a referenceSide × referenceSide
// tile needs referenceMiB. The preference and the memory size are read on every call, so a changed
// preference counts from the next render. Called on the driver's thread before any task runs.
int GetRenderTileSize(int referenceSide, int referenceMiB, float minShare, float maxShare);

// Physical memory in bytes that this process can use (a control group's limit counts).
std::uint64_t GetTotalPhysicalMemory();

namespace halvo
{

// The pipelines' call: a 2000 × 2000 tile is reckoned at 395 MiB through the four stages (planes, focus
// plane, FFT blocks and kernel images); the budget moves between 10 % and 30 % of the memory with the
// preference.
inline constexpr int kReferenceTileSide = 2000;
inline constexpr int kReferenceTileMiB = 395;
inline constexpr float kMinMemoryShare = 0.1f;
inline constexpr float kMaxMemoryShare = 0.3f;

// The smallest side handed out, whatever the memory: below it the kernel margins read around each tile
// (hundreds of pixels at a large amount) would outweigh the tile itself.
inline constexpr int kMinTileSide = 512;

// GetRenderTileSize with the preference (as a fraction: percent × 0.01) and the memory size given: the
// side is a multiple of 16 and at least kMinTileSide, whatever the inputs.
int RenderTileSideFor(int referenceSide, int referenceMiB, float minShare, float maxShare, float favorSpeed,
                      std::uint64_t memoryBytes);

} // namespace halvo
