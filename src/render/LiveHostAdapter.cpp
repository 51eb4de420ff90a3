/*
 * Keeps one process-wide function pointer and asks it for the host on every call, so no host
 * pointer is cached here.
 */
#include "render/LiveHostAdapter.h"

#include "render/RenderException.h"

#include <atomic>

namespace halvo
{
namespace
{

std::atomic<LiveHostAdapterSource> liveHostAdapterSource{nullptr};

} // namespace

void SetLiveHostAdapterSource(LiveHostAdapterSource source)
{
    liveHostAdapterSource.store(source);
}

IHostAdapter& LiveHostAdapter()
{
    // Loaded once, so the null test and the call see the same pointer.
    const LiveHostAdapterSource source = liveHostAdapterSource.load();
    IHostAdapter* host = source != nullptr ? source() : nullptr;
    if (host == nullptr)
    {
        throw RenderException();
    }
    return *host;
}

} // namespace halvo
