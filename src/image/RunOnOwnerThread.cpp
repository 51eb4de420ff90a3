#include "image/RunOnOwnerThread.h"

#include "image/ThreadSanitizerAnnotations.h"

#include <QMetaObject>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

namespace
{

// One call waiting for its owner's thread. Its fields change only under the board's lock.
struct PendingCall
{
    PendingCall(QThread* thread, std::function<void()> run) : thread(thread), run(std::move(run)) {}

    QThread* const thread;
    const std::function<void()> run;
    // Ran, or given up because it can no longer be delivered; the caller may go on.
    bool finished = false;
    bool ran = false;
};

// Every call not yet taken by its owner's thread, for the threads that wait without their event loop.
struct CallBoard
{
    std::mutex mutex;
    std::condition_variable changed;
    std::list<std::shared_ptr<PendingCall>> pending;
    // Counts WakeOwnerCallWaits, so that a wait can tell it was woken since it last looked.
    std::uint64_t wakes = 0;
};

CallBoard& Board()
{
    static CallBoard board;
    return board;
}

// Takes call off the board: true for the one taker that then runs or drops it.
bool Take(const std::shared_ptr<PendingCall>& call)
{
    CallBoard& board = Board();
    const std::lock_guard<std::mutex> lock(board.mutex);
    const auto found = std::find(board.pending.begin(), board.pending.end(), call);
    if (found == board.pending.end())
    {
        return false;
    }
    board.pending.erase(found);
    return true;
}

void Finish(PendingCall& call, bool ran)
{
    CallBoard& board = Board();
    const std::lock_guard<std::mutex> lock(board.mutex);
    call.finished = true;
    call.ran = ran;
    board.changed.notify_all();
}

// The event queue's hand-over of a delivery, restated for thread checkers, which do not see Qt's own (Qt is
// not instrumented). The slot object that carries a delivery is filled inside Qt, after any edge the caller
// could state; the caller posts it under this lock, and the receiving side takes the lock before it reads
// the delivery. A delivery dropped with its event is stated through the address instead.
std::mutex& HandoverMutex()
{
    static std::mutex mutex;
    return mutex;
}
const char kHandover = 0;

// The event that carries a call to its owner's thread. Should the event be dropped undelivered (the owner
// was destroyed), the last copy gives the call up, so that its caller does not wait for ever.
struct Delivery
{
    explicit Delivery(std::shared_ptr<PendingCall> call) : call(std::move(call)) {}
    ~Delivery()
    {
        halvo::HappensAfter(&kHandover);
        if (Take(call))
        {
            Finish(*call, false);
        }
    }
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

    const std::shared_ptr<PendingCall> call;
};

} // namespace

namespace halvo
{

bool detail::CallOnOwnerThread(QObject* owner, std::function<void()> run)
{
    auto call = std::make_shared<PendingCall>(owner->thread(), std::move(run));
    CallBoard& board = Board();
    {
        const std::lock_guard<std::mutex> lock(board.mutex);
        board.pending.push_back(call);
        // An owner thread waiting without its event loop takes it from here.
        board.changed.notify_all();
    }
    auto delivery = std::make_shared<Delivery>(call);
    halvo::HappensBefore(&kHandover);
    {
        const std::lock_guard<std::mutex> handover(HandoverMutex());
        QMetaObject::invokeMethod(
            owner,
            [delivery]
            {
                {
                    const std::lock_guard<std::mutex> received(HandoverMutex());
                }
                if (Take(delivery->call))
                {
                    delivery->call->run();
                    Finish(*delivery->call, true);
                }
            },
            Qt::QueuedConnection);
    }
    delivery.reset();

    std::unique_lock<std::mutex> lock(board.mutex);
    board.changed.wait(lock, [&] { return call->finished; });
    return call->ran;
}

void WaitRunningOwnerCalls(const std::function<bool()>& done)
{
    QThread* const self = QThread::currentThread();
    CallBoard& board = Board();
    const auto mine = [&]
    {
        return std::find_if(board.pending.begin(), board.pending.end(),
                            [self](const std::shared_ptr<PendingCall>& call)
                            { return call->thread == self; });
    };
    std::unique_lock<std::mutex> lock(board.mutex);
    for (;;)
    {
        const auto found = mine();
        if (found != board.pending.end())
        {
            const std::shared_ptr<PendingCall> call = *found;
            board.pending.erase(found);
            lock.unlock();
            call->run();
            Finish(*call, true);
            lock.lock();
            continue;
        }
        // A wake that comes while done() is asked is not lost: the count has moved on.
        const std::uint64_t seen = board.wakes;
        lock.unlock();
        const bool finished = done();
        lock.lock();
        if (finished)
        {
            return;
        }
        board.changed.wait(lock, [&] { return board.wakes != seen || mine() != board.pending.end(); });
    }
}

void WakeOwnerCallWaits()
{
    CallBoard& board = Board();
    const std::lock_guard<std::mutex> lock(board.mutex);
    ++board.wakes;
    board.changed.notify_all();
}

} // namespace halvo
