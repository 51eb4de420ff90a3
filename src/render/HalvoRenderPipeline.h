#pragma once

#include "render/RenderContext.h"
#include "render/RenderPipeline.h"
#include "render/TileSizePolicy.h"

#include <QTime>

#include <atomic>
#include <memory>
#include <vector>

// The filter's render pipeline for one sample type: the stages every render runs, in order, and the
// context through which they hand over their results. The stages reach the context through their pipeline
// pointer. A pipeline serves one render at a time; the context belongs to the render in progress.
//
// The filter that owns the pipeline puts its stages in (the Halvo filter's set-up, depth-map, blur and
// vignette stages: AddHalvoStages); a pipeline starts with none.
//
// Stages that need the context are templates that name HalvoRenderPipeline<T> only in code that depends on
// T, so their headers need no more than a declaration of it.
template <typename T>
class HalvoRenderPipeline : public RenderPipeline<T>
{
public:
    explicit HalvoRenderPipeline(Filter* owner) : RenderPipeline<T>(owner)
    {
        // The time of day's milliseconds: a new filter may get another seed, while every render through
        // this one repeats its random sequences for the same image.
        seed = QTime::currentTime().msec() % 2147483647;
    }

    // Releases the context (centroids, region lists, focus plane, planes), then the stages.
    ~HalvoRenderPipeline() override = default;

    // Squares whose side the tile-size policy derives from the memory and the user's preference; the same
    // for every sample type.
    std::vector<VlRect> GetTiles(const VlRect& outputRect) override
    {
        return outputRect.SplitIntoSquares(GetRenderTileSize(halvo::kReferenceTileSide,
                                                             halvo::kReferenceTileMiB, halvo::kMinMemoryShare,
                                                             halvo::kMaxMemoryShare));
    }

    // Claims the pipeline for one render; false while another render holds it. A driver that waits for
    // its tasks keeps serving events, and an event may start another render: that one must not take over
    // the context of the first. GUI thread only.
    bool TryClaim() { return !claimed.exchange(true); }
    void Release() { claimed.store(false); }

    int seed = 0;
    RenderContext context;

private:
    std::atomic<bool> claimed{false};
};
