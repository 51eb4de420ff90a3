#include "image/RenderThreadPool.h"
#include "render/RenderStage.h"
#include "render/StageTaskRunner.h"
#include "support/GateWatchdog.h"

#include <QApplication>
#include <QProgressBar>
#include <QSemaphore>
#include <QStyle>
#include <QStyleFactory>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>

namespace
{
// A task that tells when it runs and then holds its worker until the gate opens.
class HoldingTask : public RenderStageTask<unsigned char>
{
public:
    HoldingTask(QSemaphore& started, QSemaphore& gate)
        : RenderStageTask<unsigned char>(nullptr, nullptr), started(started), gate(gate)
    {
    }
    void Run() override
    {
        started.release();
        gate.acquire();
    }

private:
    QSemaphore& started;
    QSemaphore& gate;
};

} // namespace

// Qt's raster engine splits large fills over its global pool from the GUI thread and waits for them, so a
// render that held those threads froze every repaint. With every render worker busy, a Fusion progress bar
// must still paint, before the workers are let go.
TEST(RenderThreadPool, PaintingOnTheGuiThreadNeverWaitsForRenderWork)
{
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_NE(fusion, nullptr);
    QProgressBar bar;
    bar.setStyle(fusion.get());
    bar.resize(600, 40);
    bar.setValue(40);

    const int workers = halvo::RenderThreadPool().maxThreadCount();
    QSemaphore started;
    QSemaphore gate;
    RenderStageTaskList<unsigned char> tasks;
    for (int i = 0; i < workers; ++i)
    {
        tasks.push_back(std::make_shared<HoldingTask>(started, gate));
    }
    QFuture<VlResult> future;
    {
        halvo_test::GateWatchdog watchdog(gate, workers);
        future = StartStageTasks(tasks);
        const bool allBusy = started.tryAcquire(workers, 20000);
        EXPECT_TRUE(allBusy) << "the render's workers never all started";
        if (allBusy)
        {
            const QPixmap picture = bar.grab();
            const bool paintedWhileBusy = !watchdog.OpenedByTimeout();
            watchdog.Open();
            EXPECT_TRUE(paintedWhileBusy) << "painting waited for the render's workers";
            EXPECT_FALSE(picture.isNull());
        }
    }
    future.waitForFinished();
    EXPECT_EQ(future.result(), VlResult::Success);
}
