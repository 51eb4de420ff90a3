#pragma once

#include <functional>
#include <vector>

// A handful of jobs that may run at the same time, run on the calling thread together with whatever
// threads of the render's pool are or become free. The caller takes jobs itself until none is left, so the
// group finishes even when the pool has no thread to spare; threads that come free join in, which lets a
// render task with more work than its neighbours borrow the threads they no longer need.
//
// Run returns when every job has finished. When jobs raise, the others still run to their end and the
// first exception is raised again on the calling thread. Jobs must not run groups of their own.
class JobGroup
{
public:
    static void Run(std::vector<std::function<void()>> jobs);
};
