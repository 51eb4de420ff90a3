#include "image/ImageResize.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QThread>

VlResult ImageResize::WaitForScaleJobs(const QFuture<VlResult>& future)
{
    const QCoreApplication* application = QCoreApplication::instance();
    if (application != nullptr && QThread::currentThread() == application->thread())
    {
        QEventLoop loop;
        QFutureWatcher<VlResult> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished())
        {
            loop.exec();
        }
    }
    QFuture<VlResult> done = future;
    done.waitForFinished();
    return done.resultCount() > 0 && !done.isCanceled() ? done.result() : VlResult(VlResult::Failure);
}
