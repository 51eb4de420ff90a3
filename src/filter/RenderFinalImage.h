#pragma once

#include "image/VlResult.h"

class GeneralFilter;
class IHostAdapter;
template <typename T>
class HalvoRenderPipeline;

// The final render: the host's image through the filter's pipeline, tile by tile, without the dialog.
// Runs on the thread that asked for the render (the GUI thread, or the plug-in host's calling thread) and
// keeps serving its events while the tasks run on the render's pool, polling the host's abort test and
// reporting progress every few tens of milliseconds. Every finished tile goes back through
// IHostAdapter::PutResultPixels. host and filter are the live filter entry object's.
//
// Results through out: 0 done; 1 aborted; -1 failure, a sample size other than 1 or 2 bytes, or a render
// already running on the pipeline; -108 out of memory; or the code of a failed host transfer. Nothing is
// thrown. A result other than 0 leaves the tiles already handed over written and the filter's last render
// parameters unchanged.
void RenderFinalImage(VlResult& out, IHostAdapter* host, GeneralFilter* filter);

// The same for a known sample size, with the pipeline to run.
void RenderFinal8(VlResult& out, IHostAdapter* host, GeneralFilter* filter,
                  HalvoRenderPipeline<unsigned char>& pipeline);
void RenderFinal16(VlResult& out, IHostAdapter* host, GeneralFilter* filter,
                   HalvoRenderPipeline<unsigned short>& pipeline);
