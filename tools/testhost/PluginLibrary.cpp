#include "PluginLibrary.h"

#include <dlfcn.h>

namespace testhost
{
PluginLibrary::~PluginLibrary()
{
    Unload();
}

bool PluginLibrary::Load(const std::string& path, const std::string& entryName, std::string& error)
{
    if (handle_ != nullptr)
    {
        return true;
    }
    // RTLD_LOCAL keeps the plug-in's symbols to itself, as an editor loading many plug-ins needs.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        const char* reason = dlerror();
        error = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown reason");
        return false;
    }
    void* symbol = dlsym(handle, entryName.c_str());
    if (symbol == nullptr)
    {
        error = path + " has no entry point " + entryName;
        dlclose(handle);
        return false;
    }
    handle_ = handle;
    entry_ = reinterpret_cast<VlPluginEntryPoint>(symbol);
    return true;
}

void PluginLibrary::Unload()
{
    if (handle_ != nullptr)
    {
        dlclose(handle_);
        handle_ = nullptr;
        entry_ = nullptr;
    }
}
} // namespace testhost
