#pragma once

#include "image/VlResult.h"

// Turns a host's result into the preview's exceptions: 0 returns; 1 raises RenderAbortException, -108
// std::bad_alloc, anything else RenderException.
void ThrowOnFailure(VlResult result);
