#pragma once

#include <cstdint>

// An accumulating stopwatch on the monotonic clock, counted in clock ticks. Belongs to one thread.
class Stopwatch
{
public:
    // Reads a monotonic clock in ticks; tests pass their own.
    using Clock = std::int64_t (*)();

    Stopwatch();
    Stopwatch(Clock clock, std::int64_t ticksPerMs);

    // Stopped: resumes, keeping what was accumulated. Running: restarts from zero.
    void Start();
    // Forgets what was accumulated; a running stopwatch keeps running from now.
    void Reset();
    // Adds the current interval; does nothing when stopped.
    void Stop();

    // Whole milliseconds of the finished intervals, plus the current one while running.
    std::int64_t ElapsedMs() const;

    bool running = false;
    std::int64_t start = 0;
    std::int64_t accumulated = 0;
    std::int64_t ticksPerMs = 1;

private:
    Clock clock;
};
