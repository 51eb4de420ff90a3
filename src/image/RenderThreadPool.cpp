#include "image/RenderThreadPool.h"

#include <QThreadPool>

namespace halvo
{
QThreadPool& RenderThreadPool()
{
    // A new pool's size is QThread::idealThreadCount(), as the global pool's is.
    static QThreadPool pool;
    return pool;
}
} // namespace halvo
