#pragma once

#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace halvo
{
namespace detail
{
// Hands run to the thread owner lives on and waits until it has run there: delivered by that thread's event
// loop, or by WaitRunningOwnerCalls on it, whichever comes first. False when it never ran (owner was
// destroyed before the call reached it).
bool CallOnOwnerThread(QObject* owner, std::function<void()> run);
} // namespace detail

// Runs call on the thread owner lives on and returns its result: directly when already there, otherwise as a
// queued call that the caller waits for. Host services that may only be used on the thread that created the
// adapter reach worker threads this way. The owner's thread must keep serving events while workers run (a
// GUI thread waits for pool work in a local event loop, never by blocking), or wait in
// WaitRunningOwnerCalls; else the caller waits until it does.
// An exception thrown by call is carried back and rethrown in the caller; none reaches the event loop.
template <typename Call>
std::invoke_result_t<Call&> RunOnOwnerThread(QObject* owner, Call&& call)
{
    using Result = std::invoke_result_t<Call&>;
    if (QThread::currentThread() == owner->thread())
    {
        return call();
    }
    if constexpr (std::is_void_v<Result>)
    {
        // One road for both kinds of call: a call without a result reports that it ran.
        RunOnOwnerThread(owner,
                         [&]
                         {
                             call();
                             return true;
                         });
    }
    else
    {
        std::exception_ptr error;
        std::optional<Result> result;
        // The hand-over in both directions goes through a lock thread checkers see.
        const bool ran = detail::CallOnOwnerThread(owner,
                                                   [&]
                                                   {
                                                       try
                                                       {
                                                           result.emplace(call());
                                                       }
                                                       catch (...)
                                                       {
                                                           error = std::current_exception();
                                                       }
                                                   });
        if (error)
        {
            std::rethrow_exception(error);
        }
        if (!ran || !result)
        {
            throw std::runtime_error("call to the owner thread was not delivered");
        }
        return std::move(*result);
    }
}

// Waits on the calling thread until done() answers true, running meanwhile the calls that workers make to
// this thread through RunOnOwnerThread, and nothing else: no event is delivered, no timer fires. For
// teardown, where serving the event loop would run code of objects half destroyed, while the workers being
// waited for may themselves be waiting on this thread. done() is asked at the start, after every call that
// ran here and after every WakeOwnerCallWaits; it must turn true only through something that then wakes the
// wait (a finished stage does, see StartStageTasks).
void WaitRunningOwnerCalls(const std::function<bool()>& done);

// Makes every WaitRunningOwnerCalls in progress ask its done() again. Any thread.
void WakeOwnerCallWaits();

// Makes the end of future, cancelled or not, wake every WaitRunningOwnerCalls in progress: run by the thread
// that finishes it, so that a wait for the future may ask whether it has finished.
template <typename T>
void WakeOwnerCallWaitsWhenFinished(QFuture<T> future)
{
    // A cancelled future skips the first continuation and runs the second.
    future.then(QtFuture::Launch::Sync, [](const QFuture<T>&) { WakeOwnerCallWaits(); })
        .onCanceled([] { WakeOwnerCallWaits(); });
}
} // namespace halvo
