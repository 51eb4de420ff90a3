#pragma once

#include "plugin/VlHostInterface.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testhost
{
// A plug-in library opened with dlopen: its entry point by name, and its unloading.
//
// An editor's own allocations may take the addresses a plug-in had before it was unloaded, so that the next
// load maps it somewhere else. Unload does this on purpose: when the library's file really went away, its old
// address range is reserved until the object is destroyed, and the next Load cannot land there. Anything left
// pointing into the old mapping then faults at once, every time, instead of reading stale code that happens
// to be mapped again at the same place.
class PluginLibrary
{
public:
    // What the last Unload found.
    enum class UnloadOutcome
    {
        None,         // nothing was unloaded yet
        StayedMapped, // the loader kept the file mapped (the library asked never to be unloaded)
        RangeHeld,    // the file was unmapped and its old range is held: the next load lands elsewhere
        Unmapped,     // the file was unmapped, but its old range could not be held
    };

    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Opens path (already open: nothing happens) and finds entryName; false with error set when either fails.
    bool Load(const std::string& path, const std::string& entryName, std::string& error);
    // Closes the library. When the loader unmaps it, its old address range stays reserved (see above).
    void Unload();
    bool IsLoaded() const { return handle_ != nullptr; }
    VlPluginEntryPoint Entry() const { return entry_; }
    // Where the loaded library's lowest segment starts; 0 when none is loaded.
    std::uintptr_t Base() const { return handle_ != nullptr ? base_ : 0; }
    UnloadOutcome LastUnload() const { return lastUnload_; }
    // The old range the last Unload reserved (start, end exclusive); both 0 unless LastUnload is RangeHeld.
    std::uintptr_t HeldStart() const { return heldStart_; }
    std::uintptr_t HeldEnd() const { return heldEnd_; }

private:
    // Reserves the free pages of [start, end) with inaccessible mappings; false when nothing could be held
    // and nothing was there.
    bool HoldRange(std::uintptr_t start, std::uintptr_t end);

    void* handle_ = nullptr;
    VlPluginEntryPoint entry_ = nullptr;
    // The loaded library's load bias (the loader's l_addr) and the span of its segments.
    std::uintptr_t bias_ = 0;
    std::string name_;
    std::uintptr_t base_ = 0;
    std::uintptr_t end_ = 0;
    UnloadOutcome lastUnload_ = UnloadOutcome::None;
    std::uintptr_t heldStart_ = 0;
    std::uintptr_t heldEnd_ = 0;
    // Every reservation made, as (address, length), released by the destructor.
    std::vector<std::pair<void*, std::size_t>> held_;
};
} // namespace testhost
