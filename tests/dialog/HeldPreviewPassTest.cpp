#include "PreviewTestPhoto.h"

#include "dialog/FilterDialog.h"
#include "dialog/Preview.h"
#include "dialog/PreviewView.h"
#include "image/RenderThreadPool.h"
#include "image/app/FilterResources.h"
#include "settings/SettingsTestSupport.h"
#include "settings/SettingsTreeWidget.h"
#include "support/GateWatchdog.h"
#include "support/TemporaryAppDataFolders.h"
#include "support/TemporarySettingsStore.h"
#include "support/filter/TestFilter.h"
#include "support/render/TestRenderStage.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QGraphicsView>
#include <QMessageBox>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace
{

// Serves events until done() or a long bound that only ends a failing run.
bool ServeUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(30000);
    while (!done() && !deadline.hasExpired())
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return done();
}

// Closes every message box that opens, counting them.
class BoxWatch
{
public:
    BoxWatch()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout,
                         [this]
                         {
                             for (QWidget* widget : QApplication::topLevelWidgets())
                             {
                                 if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                                 {
                                     ++boxes;
                                     box->done(QMessageBox::Ok);
                                 }
                             }
                         });
        timer.start();
    }
    int boxes = 0;

private:
    QTimer timer;
};

// Passes that run until they are cancelled: every task of the pipeline's one stage takes memory from the host
// and gives it back, again and again, and the host serves its memory on its own thread, as the plug-in's
// host does. Each of those calls waits for the GUI thread, so a teardown that waited for the tasks without
// answering them would never end.
class HeldPasses : public testing::Test
{
protected:
    HeldPasses() : host(preview_test::MakePhotoHost(120, 80)), live(host.get())
    {
        RegisterFilterResources();
        // The message check never asks the network.
        QSettings().setValue(QStringLiteral("Tovarel/Message Check Frequency"), 4);
        host->SetServeOnOwnerThread(true);
        live.filter->pipeline8.stages.clear();
        stage = &live.filter->pipeline8.AddTestStage();
        stage->work = [this](const RenderRequest<unsigned char>& request, const VlRect&,
                             TestRenderStage<unsigned char>::Task&)
        {
            ++inFlight;
            while (!request.abortTester->IsAborted())
            {
                host->FreeMemory(host->AllocMemory(64));
                ++hostCalls;
            }
            --inFlight;
            request.abortTester->CheckAbort();
        };
    }

    // What a torn-down preview must leave: no task of it running, every host block given back, and the
    // render's pool idle.
    void ExpectNothingLeftRunning()
    {
        EXPECT_EQ(inFlight.load(), 0) << "a task still ran when the teardown returned";
        EXPECT_EQ(host->OutstandingBlocks(), 0u);
        EXPECT_TRUE(halvo::RenderThreadPool().waitForDone(30000));
    }

    QTemporaryDir root;
    halvo_test::TemporaryAppDataFolders appData{root.path()};
    halvo_test::TemporarySettingsStore settings;
    settings_test::RecordingPrompt prompt;
    std::unique_ptr<FakeHostAdapter> host;
    LiveTestFilter live;
    TestRenderStage<unsigned char>* stage = nullptr;
    std::atomic<int> inFlight{0};
    std::atomic<int> hostCalls{0};
};

// Queues what could still be on its way when a preview goes: its next redraw step and a tile's failure.
void QueueLateArrivals(Preview& preview)
{
    QMetaObject::invokeMethod(&preview, &Preview::RunFilterStep1, Qt::QueuedConnection);
    PreviewTile* tile = &preview.renderer.lowResTile;
    QMetaObject::invokeMethod(
        tile, [tile] { emit tile->renderingError(PreviewErrorException(VlResult::Failure)); },
        Qt::QueuedConnection);
}

} // namespace

// The preview goes while its pass runs: it waits for the pass's tasks, answering their calls to the GUI
// thread and nothing else, so that neither the queued redraw step (which would start a new pass) nor the
// queued failure (which would open a box) runs while it is being destroyed.
TEST_F(HeldPasses, DestroyingThePreviewDuringAPassServesNothingButTheTasksCalls)
{
    auto preview = std::make_unique<Preview>(nullptr, host.get());
    auto view = std::make_unique<QGraphicsView>(preview.get());
    view->resize(200, 150);
    preview->SetZoom(1.0);
    view->grab();
    preview->RunFilterStep1();
    ASSERT_TRUE(ServeUntil([&] { return inFlight > 0 && hostCalls > 0; }));

    BoxWatch watch;
    QueueLateArrivals(*preview);
    const int passes = stage->runs;
    view.reset();
    preview.reset();

    ExpectNothingLeftRunning();
    EXPECT_EQ(stage->runs, passes) << "a pass started during the teardown";
    // Whatever was queued for the preview went with it.
    QCoreApplication::processEvents();
    EXPECT_EQ(watch.boxes, 0);
}

// The same for the whole dialog, with a selection of a settings tree still on its way: the tree is cut off
// before anything waits, so the selection never reaches the dialog.
TEST_F(HeldPasses, DestroyingTheDialogDuringAPassRunsNothingThatWasOnItsWay)
{
    auto dialog = std::make_unique<FilterDialog>();
    InitializeFilterDialog(dialog.get());
    dialog->show();
    dialog->previewView->setZoomLevel(1.0);
    ASSERT_TRUE(ServeUntil([&] { return dialog->preview->renderStarted; }));
    dialog->preview->RunFilterStep1();
    ASSERT_TRUE(ServeUntil([&] { return inFlight > 0 && hostCalls > 0; }));

    BoxWatch watch;
    SettingsTreeWidget* tree = dialog->factoryTree;
    ASSERT_NE(tree, nullptr);
    QSignalSpy selections(tree, &SettingsTreeWidget::AddUndoStep);
    QMetaObject::invokeMethod(
        tree, [tree] { emit tree->AddUndoStep(); }, Qt::QueuedConnection);
    QueueLateArrivals(*dialog->preview);
    const int passes = stage->runs;
    dialog.reset();

    ExpectNothingLeftRunning();
    EXPECT_EQ(stage->runs, passes) << "a pass started during the teardown";
    EXPECT_EQ(selections.count(), 0) << "the tree's selection ran during the teardown";
    QCoreApplication::processEvents();
    EXPECT_EQ(watch.boxes, 0);
}

// While a preview pass holds every render worker, the dialog still paints: Qt's raster painting splits large
// fills over its own pool from the GUI thread and waits for them, and the pass must not be holding that pool.
TEST_F(HeldPasses, TheDialogPaintsWhileItsPassHoldsEveryRenderWorker)
{
    const int workers = halvo::RenderThreadPool().maxThreadCount();
    QSemaphore started;
    QSemaphore gate;
    std::atomic<int> holders{workers};
    stage->taskCount = workers;
    stage->work =
        [&](const RenderRequest<unsigned char>&, const VlRect&, TestRenderStage<unsigned char>::Task& task)
    {
        if (holders.fetch_sub(1) > 0)
        {
            task.Report(0.5);
            started.release();
            gate.acquire();
        }
    };
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    auto dialog = std::make_unique<FilterDialog>();
    InitializeFilterDialog(dialog.get());
    dialog->setStyle(fusion.get());
    for (QWidget* child : dialog->findChildren<QWidget*>())
    {
        child->setStyle(fusion.get());
    }
    dialog->resize(1000, 700);
    dialog->show();
    dialog->previewView->setZoomLevel(1.0);
    ASSERT_TRUE(ServeUntil([&] { return dialog->preview->renderStarted; }));

    bool paintedWhileHeld = false;
    QPixmap picture;
    {
        halvo_test::GateWatchdog watchdog(gate, workers);
        dialog->preview->RunFilterStep1();
        ASSERT_TRUE(ServeUntil([&] { return started.available() >= workers; }));
        picture = dialog->grab();
        paintedWhileHeld = !watchdog.Opened();
    }
    EXPECT_TRUE(paintedWhileHeld) << "painting waited for the render's workers";
    EXPECT_EQ(picture.size(), dialog->size() * dialog->devicePixelRatio());
    dialog.reset();
    ExpectNothingLeftRunning();
}
