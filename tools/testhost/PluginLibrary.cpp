#include "PluginLibrary.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

namespace testhost
{
namespace
{
// The span of a loaded object's segments, found by its load bias and name.
struct Segments
{
    std::uintptr_t bias = 0;
    const char* name = nullptr;
    bool found = false;
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
};

int FindSegments(dl_phdr_info* info, std::size_t, void* data)
{
    auto* segments = static_cast<Segments*>(data);
    if (info->dlpi_addr != segments->bias || info->dlpi_name == nullptr ||
        std::strcmp(info->dlpi_name, segments->name) != 0)
    {
        return 0;
    }
    segments->found = true;
    segments->start = UINTPTR_MAX;
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type == PT_LOAD)
        {
            segments->start = std::min(segments->start, std::uintptr_t(info->dlpi_addr + header.p_vaddr));
            segments->end =
                std::max(segments->end, std::uintptr_t(info->dlpi_addr + header.p_vaddr + header.p_memsz));
        }
    }
    return 1;
}

// The loaded object by its bias and name: false when the loader no longer has it.
bool FindLoaded(std::uintptr_t bias, const std::string& name, Segments& segments)
{
    segments.bias = bias;
    segments.name = name.c_str();
    dl_iterate_phdr(FindSegments, &segments);
    return segments.found && segments.start < segments.end;
}

std::uintptr_t PageSize()
{
    return std::uintptr_t(sysconf(_SC_PAGESIZE));
}

// An inaccessible mapping of exactly [address, address + length), never over anything mapped there.
bool Reserve(std::uintptr_t address, std::size_t length)
{
    void* wanted = reinterpret_cast<void*>(address);
    void* got = mmap(wanted, length, PROT_NONE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (got == MAP_FAILED)
    {
        return false;
    }
    // A kernel without MAP_FIXED_NOREPLACE takes the address as a hint only.
    if (got != wanted)
    {
        munmap(got, length);
        errno = EEXIST;
        return false;
    }
    return true;
}

// Whether anything is mapped at the page at address.
bool PageMapped(std::uintptr_t address)
{
    unsigned char resident = 0;
    return mincore(reinterpret_cast<void*>(address), PageSize(), &resident) == 0 || errno != ENOMEM;
}
} // namespace

PluginLibrary::~PluginLibrary()
{
    Unload();
    for (const auto& [address, length] : held_)
    {
        munmap(address, length);
    }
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
    link_map* map = nullptr;
    Segments segments;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr ||
        !FindLoaded(map->l_addr, map->l_name, segments))
    {
        error = "cannot find where " + path + " was loaded";
        dlclose(handle);
        return false;
    }
    handle_ = handle;
    entry_ = reinterpret_cast<VlPluginEntryPoint>(symbol);
    bias_ = map->l_addr;
    name_ = map->l_name;
    base_ = segments.start & ~(PageSize() - 1);
    end_ = (segments.end + PageSize() - 1) & ~(PageSize() - 1);
    return true;
}

void PluginLibrary::Unload()
{
    if (handle_ == nullptr)
    {
        return;
    }
    dlclose(handle_);
    handle_ = nullptr;
    entry_ = nullptr;
    heldStart_ = 0;
    heldEnd_ = 0;
    Segments segments;
    if (FindLoaded(bias_, name_, segments))
    {
        lastUnload_ = UnloadOutcome::StayedMapped;
        return;
    }
    if (!HoldRange(base_, end_))
    {
        lastUnload_ = UnloadOutcome::Unmapped;
        return;
    }
    heldStart_ = base_;
    heldEnd_ = end_;
    lastUnload_ = UnloadOutcome::RangeHeld;
}

bool PluginLibrary::HoldRange(std::uintptr_t start, std::uintptr_t end)
{
    if (Reserve(start, end - start))
    {
        held_.emplace_back(reinterpret_cast<void*>(start), end - start);
        return true;
    }
    // Something took part of the range already: the free pages are held one by one, so that no part of the
    // old range can take the next load.
    bool whole = true;
    for (std::uintptr_t page = start; page < end; page += PageSize())
    {
        if (Reserve(page, PageSize()))
        {
            held_.emplace_back(reinterpret_cast<void*>(page), PageSize());
        }
        else if (!PageMapped(page))
        {
            whole = false;
        }
    }
    return whole;
}
} // namespace testhost
