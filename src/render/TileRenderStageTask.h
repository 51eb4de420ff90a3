#pragma once

#include "image/Image.h"
#include "render/RenderStageTask.h"

#include <memory>

// A task that writes one strip or tile of the request's destination through its own view of it.
template <typename T>
class TileRenderStageTask : public RenderStageTask<T>
{
public:
    using RenderStageTask<T>::RenderStageTask;

    // A non-owning view of the destination over the task's area; empty for tasks that write no pixels.
    std::shared_ptr<Image<T>> tileView;
};
