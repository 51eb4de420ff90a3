#pragma once

#include "plugin/VlHostInterface.h"

#include <string>

namespace testhost
{
// A plug-in library opened with dlopen: its entry point by name, and its unloading.
class PluginLibrary
{
public:
    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Opens path (already open: nothing happens) and finds entryName; false with error set when either fails.
    bool Load(const std::string& path, const std::string& entryName, std::string& error);
    // Closes the library; its code and data are gone afterwards.
    void Unload();
    bool IsLoaded() const { return handle_ != nullptr; }
    VlPluginEntryPoint Entry() const { return entry_; }

private:
    void* handle_ = nullptr;
    VlPluginEntryPoint entry_ = nullptr;
};
} // namespace testhost
