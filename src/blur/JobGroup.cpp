#include "blur/JobGroup.h"

#include "image/RenderThreadPool.h"
#include "image/ThreadSanitizerAnnotations.h"

#include <QRunnable>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace
{
// The address on which the hand-over of each helper to the pool is stated for thread checkers.
const char kHandover = 0;

// Shared with the pool's helpers, which may start only after Run has returned: they then find no job
// left and touch nothing but this.
struct GroupState
{
    explicit GroupState(std::vector<std::function<void()>> jobs) : jobs(std::move(jobs)) {}

    std::vector<std::function<void()>> jobs;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable allDone;
    std::size_t finished = 0;
    std::exception_ptr error;
};

void TakeJobs(GroupState& state)
{
    for (;;)
    {
        const std::size_t index = state.next.fetch_add(1);
        if (index >= state.jobs.size())
            return;
        std::exception_ptr error;
        try
        {
            state.jobs[index]();
        }
        catch (...)
        {
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(state.mutex);
        if (error && !state.error)
            state.error = error;
        if (++state.finished == state.jobs.size())
            state.allDone.notify_all();
    }
}
} // namespace

void JobGroup::Run(std::vector<std::function<void()>> jobs)
{
    if (jobs.size() == 1)
    {
        jobs.front()();
        return;
    }
    if (jobs.empty())
        return;
    auto state = std::make_shared<GroupState>(std::move(jobs));
    for (std::size_t i = 1; i < state->jobs.size(); ++i)
    {
        // The pool's hand-over is invisible to thread checkers (Qt is not instrumented): restated once the
        // runnable, and with it its copy of the state, is made.
        QRunnable* helper = QRunnable::create(
            [state]
            {
                halvo::HappensAfter(&kHandover);
                TakeJobs(*state);
            });
        halvo::HappensBefore(&kHandover);
        halvo::RenderThreadPool().start(helper);
    }
    TakeJobs(*state);
    std::unique_lock<std::mutex> lock(state->mutex);
    state->allDone.wait(lock, [&] { return state->finished == state->jobs.size(); });
    if (state->error)
        std::rethrow_exception(state->error);
}
