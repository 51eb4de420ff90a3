// The library's one export and its load hook. Built only into the plug-in file; tests drive PluginMain
// directly.
#include "plugin/PluginMain.h"

#include <QString>

#include <new>

#include <dlfcn.h>

extern "C" __attribute__((visibility("default"))) void HalvoEntryPoint(std::int16_t selector, FilterRecord* record,
                                                                       std::intptr_t* data, std::int16_t* result)
{
    // Nothing may reach the host: it has no way to catch it.
    try
    {
        PluginMain(selector, record, data, result, 0);
    }
    catch (const std::bad_alloc&)
    {
        if (result != nullptr)
        {
            *result = -108;
        }
    }
    catch (...)
    {
        if (result != nullptr)
        {
            *result = -1;
        }
    }
}

namespace
{
__attribute__((constructor)) void LibraryLoaded()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&HalvoEntryPoint), &info) == 0 || info.dli_fname == nullptr)
    {
        PluginLibraryLoaded(nullptr, QString());
        return;
    }
    // The library's own handle; asking for it with RTLD_NOLOAD and closing again leaves the count as it was.
    void* handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr)
    {
        dlclose(handle);
    }
    PluginLibraryLoaded(handle, QString::fromLocal8Bit(info.dli_fname));
}

// No unload hook: the file is never unmapped (see its CMakeLists), so a finalizer would run only at the
// process's exit, after Qt's own statics are gone, where ending a run left without "finish" would destroy its
// application object on a torn-down Qt. The next run ends such a run instead, and the exit frees the rest.
} // namespace
