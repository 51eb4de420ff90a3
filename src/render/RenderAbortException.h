#pragma once

#include "render/RenderException.h"

// An abort: raised by AbortTester::CheckAbort inside render tasks and turned into 1 at the task boundary.
class RenderAbortException : public RenderException
{
public:
    const char* what() const noexcept override { return "render aborted"; }
};
