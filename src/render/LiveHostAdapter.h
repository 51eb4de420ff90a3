#pragma once

#include "filter/GeneralFilter.h"
#include "image/IHostAdapter.h"
#include "render/RenderException.h"

namespace halvo
{

// The adapter of the host the render runs in, reached through the live filter entry object. Raises
// RenderException when there is none, which fails the render instead of dereferencing null.
inline IHostAdapter& LiveHostAdapter()
{
    GeneralFilter* live = CurrentGeneralFilter;
    if (live == nullptr || live->host == nullptr)
    {
        throw RenderException();
    }
    return *live->host;
}

} // namespace halvo
