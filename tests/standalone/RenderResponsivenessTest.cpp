#include "standalone/StandaloneHostTestSupport.h"

#include "support/GateWatchdog.h"
#include "support/filter/TestFilter.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QStyle>
#include <QStyleFactory>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using standalonetest::HostFixture;
using testfiles::ReadAll;

namespace
{

// Serves events until done() or a long bound.
bool ServeUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 20000)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return done();
}

// A batch whose first render holds every render worker: each of its tasks reports 40 %, waits at the gate
// and then checks for abort. Later renders run through.
class HeldRender : public HostFixture
{
protected:
    HeldRender() : live(&adapter), workers(QThread::idealThreadCount())
    {
        TestPipeline<unsigned char>& pipeline = live.filter->Pipeline<unsigned char>();
        pipeline.stages.clear();
        TestRenderStage<unsigned char>& stage = pipeline.AddTestStage();
        stage.taskCount = workers;
        stage.beforeTasks = [this](const RenderRequest<unsigned char>& request)
        { renderAbort = request.abortTester; };
        stage.work = [this](const RenderRequest<unsigned char>& request, const VlRect&,
                            TestRenderStage<unsigned char>::Task& task)
        {
            if (holders.fetch_sub(1) > 0)
            {
                task.Report(0.4);
                started.release();
                gate.acquire();
                request.abortTester->CheckAbort();
            }
        };
        holders = workers;
        // Everything the window draws in the style whose painting used to share the render's threads.
        fusion.reset(QStyleFactory::create(QStringLiteral("Fusion")));
        window.setStyle(fusion.get());
        for (QWidget* child : window.findChildren<QWidget*>())
        {
            child->setStyle(fusion.get());
        }
        window.resize(900, 600);
        window.show();
        // The run's states, each entered before the next is asked for, as a run moves through them.
        const QStateMachine& machine = window.RunStateMachine();
        EXPECT_TRUE(ServeUntil([&] { return machine.isRunning(); }));
        const auto idle = machine.configuration();
        emit window.filterDialogInvoked();
        EXPECT_TRUE(ServeUntil([&] { return machine.configuration() != idle; }));
        emit window.filterDialogAccepted();
        EXPECT_TRUE(ServeUntil([this] { return window.PerFileBar()->isVisible(); }));
    }

    // Runs the batch over files. Once every worker holds and the window shows the held tasks' progress,
    // whileHeld runs on the GUI thread; the gate opens as soon as letGo answers true after it (or after the
    // watchdog's bound). letGo is asked on every later turn of the GUI thread's event loop.
    VlResult RunHeld(
        const QStringList& files, const std::function<void(halvo_test::GateWatchdog&)>& whileHeld,
        const std::function<bool()>& letGo = [] { return true; })
    {
        adapter.SetFileNames(files);
        adapter.LoadImage(0, false);
        halvo_test::GateWatchdog watchdog(gate, workers);
        bool called = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout,
                         [&]
                         {
                             if (!called)
                             {
                                 if (started.available() < workers || window.PerFileBar()->value() <= 0)
                                 {
                                     return;
                                 }
                                 called = true;
                                 whileHeld(watchdog);
                             }
                             if (letGo())
                             {
                                 poll.stop();
                                 watchdog.Open();
                             }
                         });
        poll.start();
        VlResult result = 99;
        window.SetBusy(true);
        adapter.ProcessAllFiles(result, &live.entry);
        window.SetBusy(false);
        EXPECT_TRUE(called) << "the render never held every worker with its progress shown";
        EXPECT_FALSE(watchdog.OpenedByTimeout()) << "the workers were let go only by the watchdog";
        return result;
    }

    LiveTestFilter live;
    const int workers;
    std::atomic<int> holders{0};
    // The abort tester of the render that runs (driver's thread).
    const AbortTester* renderAbort = nullptr;
    QSemaphore started;
    QSemaphore gate;
    std::unique_ptr<QStyle> fusion;
};

} // namespace

// Qt's raster painting splits large fills over its own global pool from the GUI thread and waits for them:
// a render that held those threads froze the window until it let go. With every render worker held, the
// window must paint its progress before any of them is let go.
TEST_F(HeldRender, TheMainWindowPaintsWhileEveryRenderWorkerIsBusy)
{
    const QString file = Jpeg("a.jpg", 64, 256);
    QPixmap picture;
    QString shown;
    bool paintedWhileHeld = false;
    const VlResult result = RunHeld({file},
                                    [&](halvo_test::GateWatchdog& watchdog)
                                    {
                                        shown = window.PerFileLabel()->text();
                                        picture = window.grab();
                                        paintedWhileHeld = !watchdog.Opened();
                                    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(paintedWhileHeld) << "painting waited for the render's workers";
    EXPECT_EQ(shown, "40% complete processing a.jpg");
    EXPECT_EQ(picture.size(), window.size() * window.devicePixelRatio());
}

// The window's close button and its Cancel button are answered while the render holds every worker: both
// questions come up and the render is asked to stop while it holds; the batch then ends with no file
// written.
TEST_F(HeldRender, CloseAndCancelAreAnsweredWhileEveryRenderWorkerIsBusy)
{
    const QStringList files = {Jpeg("a.jpg", 64, 256), Jpeg("b.jpg", 64, 256), Jpeg("c.jpg", 64, 256)};
    const QByteArray untouched[3] = {ReadAll(files[0]), ReadAll(files[1]), ReadAll(files[2])};
    QTemporaryDir promptLog;
    ScriptedPrompt answering({"no", "yes"}, promptLog.filePath("p.jsonl"));
    adapter.SetPrompt(&answering);
    bool answeredWhileHeld = false;
    const VlResult result = RunHeld(
        files,
        [&](halvo_test::GateWatchdog&)
        {
            // As the window system delivers them: queued, for the render's wait to serve.
            QCoreApplication::postEvent(&window, new QCloseEvent);
            QMetaObject::invokeMethod(window.CancelButton(), &QPushButton::click, Qt::QueuedConnection);
        },
        [&]
        {
            answeredWhileHeld = window.IsCancelRequested() && renderAbort->IsAborted();
            return answeredWhileHeld;
        });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(answeredWhileHeld);
    const QByteArray asked = ReadAll(promptLog.filePath("p.jsonl"));
    EXPECT_EQ(asked.count("Are you sure you want to cancel?"), 2) << asked.toStdString();
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(ReadAll(files[i]), untouched[i]) << i;
    }
}
