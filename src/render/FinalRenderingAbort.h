#pragma once

#include "render/AbortTester.h"

// The final render's tester: answers from one process-wide flag. Constructing one clears the flag, so every
// final render starts unaborted; RequestFinalRenderingAbort sets it until the next render constructs its
// tester.
class FinalRenderingAbort : public AbortTester
{
public:
    FinalRenderingAbort();
    bool IsAborted() const override;
    void CheckAbort() const override;
};

// Asks the running final render to stop; safe from any thread.
void RequestFinalRenderingAbort();
