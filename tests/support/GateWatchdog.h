#pragma once

#include <QSemaphore>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace halvo_test
{
// For tests that hold render workers at a gate: opens the gate (releases holders) when told, or after a long
// bound, so that a failing run ends instead of hanging. Whether the bound opened it tells a test that what it
// waited for never came while the workers were held.
class GateWatchdog
{
public:
    GateWatchdog(QSemaphore& gate, int holders) : gate(gate), holders(holders), thread([this] { Watch(); }) {}
    ~GateWatchdog()
    {
        Open();
        thread.join();
    }
    GateWatchdog(const GateWatchdog&) = delete;
    GateWatchdog& operator=(const GateWatchdog&) = delete;

    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!opened)
        {
            opened = true;
            gate.release(holders);
        }
        wake.notify_all();
    }
    bool Opened()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return opened;
    }
    bool OpenedByTimeout() const { return timedOut; }

private:
    void Watch()
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!wake.wait_for(lock, std::chrono::seconds(20), [this] { return opened; }))
        {
            timedOut = true;
            opened = true;
            gate.release(holders);
        }
    }

    QSemaphore& gate;
    const int holders;
    std::mutex mutex;
    std::condition_variable wake;
    bool opened = false;
    std::atomic<bool> timedOut{false};
    std::thread thread;
};
} // namespace halvo_test
