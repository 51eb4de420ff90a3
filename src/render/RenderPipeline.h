#pragma once

#include "image/VlRect.h"
#include "render/RenderStage.h"

#include <memory>
#include <vector>

class Filter;

// The base of a filter's render pipelines: its stages in run order. Every render, final or preview, runs
// the stages one after another over the same request; the final render asks the pipeline how to cut the
// output into tiles. A pipeline serves one render at a time.
template <typename T>
class RenderPipeline
{
public:
    explicit RenderPipeline(Filter* owner) : filter(owner) {}
    // Releases every stage, then the list.
    virtual ~RenderPipeline() = default;

    // Stages hold a pointer back to their pipeline.
    RenderPipeline(const RenderPipeline&) = delete;
    RenderPipeline& operator=(const RenderPipeline&) = delete;

    // The final render's tiles of outputRect, in render order: squares of side 1000 unless a pipeline
    // chooses another side. An empty rectangle gives no tile.
    virtual std::vector<VlRect> GetTiles(const VlRect& outputRect)
    {
        return outputRect.SplitIntoSquares(1000);
    }

    std::vector<std::shared_ptr<RenderStage<T>>> stages;
    // The filter that owns the pipeline; not owned.
    Filter* filter;
};
