#pragma once

class QThreadPool;

namespace halvo
{
// The pool every piece of render work runs on: final-render and preview stage tasks, the blur's job groups,
// resample jobs and the pyramid's levels. It is sized like Qt's global pool (one thread per processor) but is
// never that pool: Qt's raster painting splits large fills and conversions over the global pool from the GUI
// thread and waits for them, so a render that held those threads would stall every repaint until it let go.
// Made on first use and kept for the life of the process (or of the plug-in's library); safe to call from
// any thread.
QThreadPool& RenderThreadPool();
} // namespace halvo
