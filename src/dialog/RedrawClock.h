#pragma once

#include <QElapsedTimer>

#include <functional>
#include <limits>

// The dialog's redraw clock: milliseconds since its last restart, on a monotonic clock that tests may
// replace. A clock never restarted counts as long ago.
class RedrawClock
{
public:
    RedrawClock()
    {
        monotonic.start();
        source = [this] { return monotonic.elapsed(); };
    }

    void restart()
    {
        started = true;
        start = source();
    }
    qint64 elapsed() const { return started ? source() - start : std::numeric_limits<qint64>::max() / 2; }

    // Milliseconds from any fixed origin.
    std::function<qint64()> source;

private:
    QElapsedTimer monotonic;
    bool started = false;
    qint64 start = 0;
};
