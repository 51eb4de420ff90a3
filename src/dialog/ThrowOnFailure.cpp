/*
 * Lets code that calls the host leave by exception, so that result codes need not be passed up
 * through each caller.
 */
#include "dialog/ThrowOnFailure.h"

#include "render/RenderAbortException.h"
#include "render/RenderException.h"

#include <new>

void ThrowOnFailure(VlResult result)
{
    switch (result.Code())
    {
    case VlResult::Success:
        return;
    case VlResult::Cancelled:
        throw RenderAbortException();
    case VlResult::OutOfMemory:
        throw std::bad_alloc();
    default:
        throw RenderException();
    }
}
