/*
 * Measures elapsed time by summing clock ticks over start and stop intervals, converting to
 * milliseconds only when the total is read.
 */
#include "image/Stopwatch.h"

#include <QElapsedTimer>

namespace
{
// Nanoseconds on one process-wide monotonic timer.
std::int64_t MonotonicNanoseconds()
{
    // Started once, on the first call from any thread; later calls share that zero point, so their
    // readings can be subtracted.
    static const QElapsedTimer timer = []
    {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.nsecsElapsed();
}
} // namespace

Stopwatch::Stopwatch() : Stopwatch(&MonotonicNanoseconds, 1000000) {}

Stopwatch::Stopwatch(Clock clock, std::int64_t ticksPerMs)
    : ticksPerMs(ticksPerMs > 0 ? ticksPerMs : 1), clock(clock)
{
}

void Stopwatch::Start()
{
    if (running)
    {
        accumulated = 0;
    }
    start = clock();
    running = true;
}

void Stopwatch::Reset()
{
    accumulated = 0;
    if (running)
    {
        start = clock();
    }
}

void Stopwatch::Stop()
{
    if (!running)
    {
        return; // stopping twice would count the last interval again
    }
    running = false;
    accumulated += clock() - start;
}

std::int64_t Stopwatch::ElapsedMs() const
{
    // Dividing the sum keeps fractions: intervals of 1,500,000 and 700,000 ns give 2 ms.
    const std::int64_t ticks = accumulated + (running ? clock() - start : 0);
    return ticks / ticksPerMs;
}
