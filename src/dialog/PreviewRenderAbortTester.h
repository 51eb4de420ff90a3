#pragma once

#include "render/AbortTester.h"
#include "render/RenderAbortException.h"

#include <atomic>

// The abort query of a preview pass. The GUI thread is the only writer (a cancel sets the flag, the next
// start clears it); the pass's tasks poll it at every check point. Relaxed access is enough: nothing else is
// published through the flag, and a task sees a cancel at its next check.
class PreviewRenderAbortTester : public AbortTester
{
public:
    bool IsAborted() const override { return flag.load(std::memory_order_relaxed) != 0; }
    void CheckAbort() const override
    {
        if (IsAborted())
        {
            throw RenderAbortException();
        }
    }

    void Set(int value) { flag.store(value, std::memory_order_relaxed); }

    std::atomic<int> flag{0};
};
