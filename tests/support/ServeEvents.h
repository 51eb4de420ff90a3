#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <functional>

namespace halvo_test
{
// How long a test serves events for something that must happen: far beyond what a busy two-core machine
// needs, so that the bound only ends a run whose event never comes.
inline constexpr int kEventBoundMs = 60000;

// Serves events until done() holds or the bound has passed; whether done() holds.
inline bool ServeUntil(const std::function<bool()>& done, int milliseconds = kEventBoundMs)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

// Serves events for a time that must pass (a period the code under test waits out), not for an event.
inline void ServeFor(int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired())
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}
} // namespace halvo_test
