#pragma once

#include "image/Image.h"
#include "image/ImageFormat.h"
#include "image/VlImageBuffer.h"
#include "image/VlRect.h"
#include "image/VlResult.h"

#include <memory>

// The hosts' resample drivers behind their scaled and preview sources. Each maps the whole sourceRect onto
// the whole destinationRect, computes only the destination pixels inside the destination's own rectangle
// (which lies inside destinationRect) and writes nothing else. The work is cut into jobs, one near-square
// tile of the destination each, run on the render's thread pool; the driver blocks its caller, which takes part
// in running them, until every job has ended. Jobs take their scratch from the process heap and never call
// the host, so blocking the GUI thread here cannot deadlock. No pixel is copied: both sides are wrapped as
// views. The source must not change while a driver runs.
//
// result: 0, or -1 / -108 as set by the last failing job (see ReduceScaleResult); a failing job's tile is left
// as far as it got while the others are still filled. Failing to make the views or the job list throws
// std::bad_alloc.

// The full-depth source: T = unsigned char for bytesPerChannel 1, unsigned short for 2; any other depth gives
// -1 and touches nothing. Both buffers have format's layout. Always the triangle filter, whatever method
// says (callers pass 1).
void ResizeImage(VlResult& result, VlImageBuffer* destination, VlImageBuffer* source, int bytesPerChannel,
                 const ImageFormat& format, const VlRect& sourceRect, const VlRect& destinationRect, int method,
                 int jobCount);

// The 8-bit preview source: nearest neighbour when enlarging (the widths alone decide: sourceRect is
// narrower than destinationRect), the triangle filter otherwise; one job per processor.
void ResizeImageRegion(VlResult& result, const std::shared_ptr<Image<unsigned char>>& destination,
                       const std::shared_ptr<Image<unsigned char>>& source, const VlRect& sourceRect,
                       const VlRect& destinationRect);

// The same steps as ResizeImageRegion, always with the (widened) Lanczos filter.
void ResizeImageRegionLanczos(VlResult& result, const std::shared_ptr<Image<unsigned char>>& destination,
                              const std::shared_ptr<Image<unsigned char>>& source, const VlRect& sourceRect,
                              const VlRect& destinationRect);
