/*
 * Checks that JobGroup::Run runs each job exactly once, returns only when all have ended and
 * passes on an exception. The first test repeats its counts with a free pool and with one whose
 * threads are all blocked by BusyPool, where Run has to finish without the pool's help. The tests
 * share the process-wide render pool, so each drains it before it ends.
 */
#include "blur/JobGroup.h"
#include "image/RenderThreadPool.h"
#include "image/ThreadSanitizerAnnotations.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
// The jobs hold a reference to `runs` and their own copy of the index, so the vector must outlive
// every job and must not be replaced meanwhile.
std::vector<std::function<void()>> CountingJobs(std::vector<std::atomic<int>>& runs)
{
    std::vector<std::function<void()>> jobs;
    for (std::size_t i = 0; i < runs.size(); ++i)
        jobs.push_back([&runs, i] { ++runs[i]; });
    return jobs;
}

// Occupies every thread of the render's pool until released.
class BusyPool
{
public:
    BusyPool()
    {
        const int threads = halvo::RenderThreadPool().maxThreadCount();
        // A pool thread that is already running takes the job through Qt's own lock, which the thread checker
        // cannot see: the members made here are handed over explicitly.
        halvo::HappensBefore(this);
        for (int i = 0; i < threads; ++i)
        {
            halvo::RenderThreadPool().start(
                [this]
                {
                    halvo::HappensAfter(this);
                    std::unique_lock<std::mutex> lock(mutex);
                    ++waiting;
                    released.wait(lock, [this] { return open; });
                });
        }
        // The constructor returns only when every pool thread is inside its job. The jobs do not
        // signal their arrival, so it polls, and it gives up the mutex while sleeping so that they
        // can count themselves.
        std::unique_lock<std::mutex> lock(mutex);
        while (waiting < threads)
        {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            lock.lock();
        }
    }
    ~BusyPool()
    {
        {
            // The flag is set under the mutex the waiting jobs use; otherwise a job could test it,
            // miss the notification and sleep forever.
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        released.notify_all();
        // The jobs still use the mutex and the condition variable as they wake up, so the members
        // may not be destroyed before the last job has left.
        halvo::RenderThreadPool().waitForDone();
    }

private:
    std::mutex mutex;
    std::condition_variable released;
    int waiting = 0;
    bool open = false;
};
} // namespace

TEST(JobGroup, RunsEveryJobOnceWhetherOrNotThePoolHasThreadsToSpare)
{
    for (bool busy : {false, true})
    {
        SCOPED_TRACE(busy ? "busy pool" : "free pool");
        std::unique_ptr<BusyPool> pool = busy ? std::make_unique<BusyPool>() : nullptr;
        for (std::size_t count : {0u, 1u, 4u, 33u})
        {
            std::vector<std::atomic<int>> runs(count);
            // `runs` is destroyed at the end of each pass, so Run must not return while a job can
            // still touch it. The count of 0 checks that an empty list returns at all.
            JobGroup::Run(CountingJobs(runs));
            for (std::size_t i = 0; i < count; ++i)
                EXPECT_EQ(runs[i].load(), 1) << count << " jobs, job " << i;
        }
    }
    halvo::RenderThreadPool().waitForDone();
}

TEST(JobGroup, RaisesAJobsExceptionOnlyAfterEveryJobHasEnded)
{
    std::atomic<int> finished{0};
    std::vector<std::function<void()>> jobs;
    // The failing job comes first and the other six sleep, so a Run that rethrew at once would
    // leave `finished` below 6.
    jobs.push_back([] { throw std::runtime_error("job failed"); });
    for (int i = 0; i < 6; ++i)
    {
        jobs.push_back(
            [&finished]
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ++finished;
            });
    }
    EXPECT_THROW(JobGroup::Run(std::move(jobs)), std::runtime_error);
    EXPECT_EQ(finished.load(), 6);
    halvo::RenderThreadPool().waitForDone();
}
