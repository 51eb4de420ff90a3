#pragma once

#include "image/IHostAdapter.h"

namespace halvo
{

// Where the render stages find the host of the render in progress. The live filter entry object belongs to
// the filter model above this library, so the model installs how to reach its host when an entry object is
// made. Read on worker threads while a render runs.
using LiveHostAdapterSource = IHostAdapter* (*)();
void SetLiveHostAdapterSource(LiveHostAdapterSource source);

// The adapter of the host the render runs in. Raises RenderException when there is none, which fails the
// render instead of dereferencing null.
IHostAdapter& LiveHostAdapter();

} // namespace halvo
