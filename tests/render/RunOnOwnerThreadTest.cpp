#include "image/RunOnOwnerThread.h"
#include "image/AllocatePixels.h"
#include "render/RenderStage.h"
#include "render/RenderStageTask.h"
#include "support/image/FakeHostAdapter.h"
#include "support/render/StageTaskWait.h"

#include <QCoreApplication>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace
{
struct HeapMemoryAfterwards
{
    ~HeapMemoryAfterwards() { UseHeapPixelMemory(); }
};

// A stage whose tasks, like render tasks in the plug-in, convert colours and take pixel memory from workers.
class HostCallingStage : public RenderStage<unsigned char>
{
public:
    explicit HostCallingStage(FakeHostAdapter* host) : host(host) {}

    RenderStageTaskList<unsigned char> CreateTasks(int threadCount,
                                                   const RenderRequest<unsigned char>& request) override
    {
        RenderStageTaskList<unsigned char> tasks;
        for (int i = 0; i < 4 * threadCount; ++i)
        {
            tasks.push_back(std::make_shared<Task>(this, &request, host));
        }
        return tasks;
    }

private:
    class Task : public RenderStageTask<unsigned char>
    {
    public:
        Task(RenderStage<unsigned char>* stage, const RenderRequest<unsigned char>* request,
             FakeHostAdapter* host)
            : RenderStageTask(stage, request), host(host)
        {
        }
        void Run() override
        {
            const short rgb[4] = {30, 60, 90, 0};
            short grey[4] = {};
            if (host->ConvertColor(ColorModel::RGB, rgb, ColorModel::Gray, grey) != 0 || grey[0] != 60)
            {
                throw std::runtime_error("conversion failed");
            }
            Image<unsigned char> image(host->GetImageFormat(), VlRect(0, 0, 16, 16));
            ReportProgress(1.0);
        }

    private:
        FakeHostAdapter* host;
    };

    FakeHostAdapter* host;
};
} // namespace

TEST(RunOnOwnerThread, RunsDirectlyOnTheOwnersThread)
{
    QObject owner;
    QThread* ranOn = nullptr;
    const int value = halvo::RunOnOwnerThread(&owner,
                                              [&]
                                              {
                                                  ranOn = QThread::currentThread();
                                                  return 42;
                                              });
    EXPECT_EQ(value, 42);
    EXPECT_EQ(ranOn, QThread::currentThread());
}

TEST(RunOnOwnerThread, CarriesResultsAndExceptionsBackToTheWorker)
{
    QObject owner;
    QThread* const gui = QThread::currentThread();
    QFuture<int> answer = QtConcurrent::run(
        [&] {
            return halvo::RunOnOwnerThread(&owner, [&] { return QThread::currentThread() == gui ? 7 : -7; });
        });
    QFuture<bool> thrown = QtConcurrent::run(
        [&]
        {
            try
            {
                halvo::RunOnOwnerThread(&owner, [] { throw std::runtime_error("host failed"); });
            }
            catch (const std::runtime_error&)
            {
                return true;
            }
            return false;
        });
    // Served while this thread waits in an event loop, as the drivers wait.
    while (!answer.isFinished() || !thrown.isFinished())
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_EQ(answer.result(), 7);
    EXPECT_TRUE(thrown.result());
}

// The plug-in's situation: render tasks on the pool reach host services that only the GUI thread may use,
// while the GUI thread waits for those tasks. Waiting in a local event loop serves their calls.
TEST(RunOnOwnerThread, WorkersReachTheHostWhileTheGuiThreadWaitsForThem)
{
    HeapMemoryAfterwards restore;
    FakeHostAdapter host(16, 16, 3, 1);
    host.SetServeOnOwnerThread(true);
    UseHostPixelMemory(&host);

    HostCallingStage stage(&host);
    RenderRequest<unsigned char> request;
    const auto tasks = stage.CreateTasks(std::max(2, QThread::idealThreadCount()), request);
    std::vector<std::shared_ptr<RenderStageTaskProgress>> sinks;
    EXPECT_EQ(RunStageTasksServingEvents(tasks, &sinks), VlResult::Success);

    EXPECT_EQ(SlowestTaskProgress(sinks), 1.0);
    EXPECT_GT(host.ConvertColorCallsFromOtherThreads(), 0);
    EXPECT_EQ(host.ConvertColorRunsOnOwnerThread(), host.ConvertColorCallsFromOtherThreads());
    EXPECT_EQ(host.AllocMemoryCalls(), int(tasks.size()));
    EXPECT_EQ(host.OutstandingBlocks(), 0u);
}

// Teardown's wait: the calls workers make to the waiting thread are run, and nothing else of its event loop,
// until the awaited condition holds.
TEST(RunOnOwnerThread, AWaitWithoutTheEventLoopRunsTheWorkersCallsAndNothingElse)
{
    auto owner = std::make_unique<QObject>();
    QThread* const gui = QThread::currentThread();
    bool otherEventRan = false;
    QMetaObject::invokeMethod(
        owner.get(), [&] { otherEventRan = true; }, Qt::QueuedConnection);
    std::atomic<bool> workerDone{false};
    int callsOnGui = 0;
    QFuture<void> worker = QtConcurrent::run(
        [&]
        {
            for (int i = 0; i < 20; ++i)
            {
                halvo::RunOnOwnerThread(owner.get(),
                                        [&] { callsOnGui += QThread::currentThread() == gui ? 1 : 0; });
            }
            workerDone = true;
            halvo::WakeOwnerCallWaits();
        });
    halvo::WaitRunningOwnerCalls([&] { return workerDone.load(); });
    EXPECT_EQ(callsOnGui, 20);
    EXPECT_FALSE(otherEventRan);
    worker.waitForFinished();
    // The other event is still queued, for the event loop.
    QCoreApplication::processEvents();
    EXPECT_TRUE(otherEventRan);
}
