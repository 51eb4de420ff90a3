#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include "image/ThreadSanitizerAnnotations.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace halvo
{
// Runs call on the thread owner lives on and returns its result: directly when already there, otherwise by a
// blocking queued call. Host services that may only be used on the thread that created the adapter reach
// worker threads this way. The owner's thread must keep serving events while workers run (a GUI thread waits
// for pool work in a local event loop, never by blocking), or the caller waits until it does.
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
        // The event queue's handover, restated for thread checkers (see ThreadSanitizerAnnotations.h); a
        // static token, since the call on the owner's thread cannot read its captures before the edge is in
        // place.
        static char handover;
        std::exception_ptr error;
        std::optional<Result> result;
        halvo::HappensBefore(&handover);
        QMetaObject::invokeMethod(
            owner,
            [&]
            {
                halvo::HappensAfter(&handover);
                try
                {
                    result.emplace(call());
                }
                catch (...)
                {
                    error = std::current_exception();
                }
                halvo::HappensBefore(&handover);
            },
            Qt::BlockingQueuedConnection);
        halvo::HappensAfter(&handover);
        if (error)
        {
            std::rethrow_exception(error);
        }
        if (!result)
        {
            throw std::runtime_error("call to the owner thread was not delivered");
        }
        return std::move(*result);
    }
}
} // namespace halvo
