#pragma once

#include "image/ScaleTileData.h"
#include "image/VlResult.h"

#include <memory>

// The map function of a resample: fills one job's tile and returns 0, -108 (out of memory) or -1 (any other
// failure, a job without images among them). Holds no state; runs on pool threads, any number at once, since
// each job writes only its own tile. Its weight tables and work rows come from the process heap
// (PixelScratch), never from the host, so a job never waits for the host's thread.
template <typename T>
struct ScaleTile
{
    using result_type = VlResult;

    VlResult operator()(const std::shared_ptr<ScaleTileData<T>>& job) const;
};

extern template struct ScaleTile<unsigned char>;
extern template struct ScaleTile<unsigned short>;

// The reduce function of a resample, applied to each job's result one at a time: a failure (-1) or a
// cancelled job (1) makes the total -1, running out of memory makes it -108, success leaves it.
void ReduceScaleResult(VlResult& total, const VlResult& result);
