#include "render/FinalRenderingAbort.h"

#include "render/RenderAbortException.h"

#include <atomic>

namespace
{
// Workers read it at every check point while the driver's thread may set it: an atomic, not a lock.
std::atomic<bool> finalRenderingAborted{false};
} // namespace

FinalRenderingAbort::FinalRenderingAbort()
{
    finalRenderingAborted.store(false);
}

bool FinalRenderingAbort::IsAborted() const
{
    return finalRenderingAborted.load(std::memory_order_relaxed);
}

void FinalRenderingAbort::CheckAbort() const
{
    if (IsAborted())
    {
        throw RenderAbortException();
    }
}

void RequestFinalRenderingAbort()
{
    finalRenderingAborted.store(true);
}
