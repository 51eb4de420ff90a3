#pragma once

#include "image/RenderThreadPool.h"
#include "image/VlRect.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace halvo
{
// Waits for future, which work on other threads finishes, in a local event loop on the calling thread (a GUI
// thread), calling poll every pollMs meanwhile: the thread's windows keep painting, its buttons answer, and
// workers' calls to it (RunOnOwnerThread) are served, without the thread taking a core from the workers.
// An application that is quitting ends every event loop and refuses to start new ones, but the work still
// holds what it works on: the wait then goes on serving events until the future is done.
template <typename Result, typename Poll>
void WaitServingEvents(const QFuture<Result>& future, int pollMs, Poll&& poll)
{
    if (future.isFinished())
    {
        return;
    }
    QEventLoop loop;
    QFutureWatcher<Result> watcher;
    QTimer timer;
    QObject::connect(&watcher, &QFutureWatcher<Result>::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, poll);
    watcher.setFuture(future);
    timer.start(pollMs);
    loop.exec();
    while (!future.isFinished())
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

// Below this many pixels a copy is not worth splitting among the workers.
inline constexpr std::int64_t kParallelRowsPixels = 1 << 20;

// Runs work(band) for bands of rows that together cover area, on the render's pool when the area is large: a
// freshly allocated image takes its first touch of every page there, which costs more than the copy itself,
// and the workers take their page faults side by side. The application's GUI thread serves its events
// meanwhile (WaitServingEvents); any other thread just waits. What a band raises is raised here.
template <typename Work>
void ForRowBands(const VlRect& area, Work&& work)
{
    if (area.IsEmpty())
    {
        return;
    }
    const int rows = area.bottom - area.top;
    const int bandCount = std::int64_t(area.Width()) * rows < kParallelRowsPixels
                              ? 1
                              : std::min(rows, 4 * QThread::idealThreadCount());
    if (bandCount <= 1)
    {
        work(area);
        return;
    }
    std::vector<VlRect> bands;
    bands.reserve(std::size_t(bandCount));
    for (int i = 0; i < bandCount; ++i)
    {
        bands.emplace_back(area.left, area.top + rows * i / bandCount, area.right,
                           area.top + rows * (i + 1) / bandCount);
    }
    QFuture<void> future = QtConcurrent::map(&RenderThreadPool(), bands, work);
    const QCoreApplication* application = QCoreApplication::instance();
    if (application != nullptr && QThread::currentThread() == application->thread())
    {
        // Nothing to poll: the timer only bounds how long the loop sleeps.
        WaitServingEvents(future, 100, [] {});
    }
    // Finished already on the GUI thread; raises what a band raised.
    future.waitForFinished();
}
} // namespace halvo
