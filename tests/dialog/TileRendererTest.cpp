/*
 * Exercises a preview renderer that runs a quick low-resolution pass first and the full-resolution
 * pass after it. The fixture places an image, a test starts a step and serves Qt events until the
 * full pass completes or fails, and counters fed by signals then show which passes ran. A separate
 * plain test checks output size and placement by numbers. Place has to come before Step1, and the
 * waiting loop before the counters are read.
 */
#include "PreviewRig.h"

#include "dialog/PreviewGeometry.h"
#include "dialog/TileRenderer.h"
#include "image/SettingsKeys.h"
#include "support/TemporarySettingsStore.h"
#include "support/filter/TestFilter.h"
#include "support/render/TestRenderStage.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <new>

using namespace preview_test;

namespace
{

// A renderer over a 60 x 45 host whose pipeline holds one quick test stage.
class TileRendering : public ::testing::Test
{
protected:
    TileRendering() : host(60, 45, 3, 1), live(&host)
    {
        host.FillSource([](int x, int y, int c) { return (x * 3 + y * 5 + c * 30) % 256; });
        live.filter->pipeline8.stages.clear();
        live.filter->pipeline8.AddTestStage();
        QObject::connect(&renderer.lowResTile, &PreviewTile::processDone, [this] { ++quickDone; });
        QObject::connect(&renderer.fullResTile, &PreviewTile::processDone, [this] { ++fullDone; });
        QObject::connect(&renderer, &TileRenderer::renderingError,
                         [this](const PreviewErrorException& e) { errors.push_back(e.message); });
        QObject::connect(&renderer, &TileRenderer::FullResCompleted, [this] { ++completed; });
    }
    // The connected lambdas write to the counters and to errors, and errors is destroyed before
    // renderer, so running work has to end while all members still exist.
    ~TileRendering() override { renderer.WaitUntilIdle(); }

    // The whole image at zoom in a viewport that holds it.
    void Place(double zoom)
    {
        renderer.StartRender(QRectF(0, 0, 60, 45), QRectF(0, 0, 60, 45), QRectF(0, 0, 400, 300), zoom);
    }
    // Serves events until the full pass has completed or failed.
    void WaitForFullPass()
    {
        const QDeadlineTimer deadline(30000);
        while (completed == 0 && errors.empty() && !deadline.hasExpired())
        {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        }
        QCoreApplication::processEvents();
    }

    halvo_test::TemporarySettingsStore settings;
    FakeHostAdapter host;
    LiveTestFilter live;
    TileRenderer renderer;
    int quickDone = 0;
    int fullDone = 0;
    int completed = 0;
    std::vector<QString> errors;
};

} // namespace

TEST(TileRendererGeometry, OutputSizeAndPlacement)
{
    // At 0.5 the width 500 drops to 498, a multiple of 3 as 375 already is. At 2.0 the width stays
    // 2000 although 3 does not divide it. At 0.001 the result is held at 1 x 1 instead of reaching
    // zero.
    EXPECT_EQ(halvo::PreviewOutputSize(0.5, 3, VlRect(0, 0, 1000, 750)), QSize(498, 375));
    EXPECT_EQ(halvo::PreviewOutputSize(2.0, 3, VlRect(0, 0, 1000, 750)), QSize(2000, 1500));
    EXPECT_EQ(halvo::PreviewOutputSize(0.001, 3, VlRect(0, 0, 1000, 750)), QSize(1, 1));

    // 1000 x 750 at 0.5 in a 400 x 300 viewport: neither axis fits, the output follows the visible rectangle.
    const auto cropped =
        halvo::PlacePreview(QRectF(100, 50, 800, 600), QSize(498, 375), QSize(400, 300), 0.5);
    EXPECT_EQ(cropped.offset, QPoint(0, 0));
    EXPECT_EQ(cropped.output, QRectF(50, 25, 400, 300));
    // A fitting image is centred and shown whole.
    const auto centred = halvo::PlacePreview(QRectF(0, 0, 300, 200), QSize(300, 198), QSize(400, 300), 1.0);
    EXPECT_EQ(centred.offset, QPoint(50, 51));
    EXPECT_EQ(centred.output, QRectF(0, 0, 300, 198));
    // One axis each way.
    const auto mixed = halvo::PlacePreview(QRectF(10.3, 0, 50.7, 20), QSize(999, 60), QSize(150, 100), 3.0);
    // Across, 999 exceeds 150, so the visible part is scaled and rounded: 10.3 * 3 = 30.9 gives
    // 31, and 50.7 * 3 = 152.1 gives 152. Down, 60 fits into 100 and is centred at 20.
    EXPECT_EQ(mixed.offset, QPoint(0, 20));
    EXPECT_EQ(mixed.output, QRectF(31, 0, 152, 60));
}

TEST_F(TileRendering, ProgressiveRenderRunsTheQuickPassThenTheFullOne)
{
    Place(1.0);
    EXPECT_TRUE(renderer.progressive);
    renderer.Step1();
    EXPECT_TRUE(renderer.lowResTile.IsRunning());
    EXPECT_EQ(renderer.GetProgress(), 0.0);
    WaitForFullPass();
    EXPECT_EQ(quickDone, 1);
    EXPECT_EQ(fullDone, 1);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(renderer.GetDisplayPixmap(), renderer.fullResTile.ResultPixmap());
    EXPECT_NE(renderer.GetDisplayPixmap(), nullptr);
}

TEST_F(TileRendering, SecondStepDuringTheQuickPassGivesOneMoreQuickPassThenTheFullOne)
{
    Place(1.0);
    renderer.Step1();
    renderer.Step1();
    // A step taken while the quick pass runs is noted as pending; it leads to a second quick pass,
    // while the full tile still runs just once.
    EXPECT_TRUE(renderer.lowResPending);
    WaitForFullPass();
    EXPECT_EQ(quickDone, 2);
    EXPECT_EQ(fullDone, 1);
    EXPECT_EQ(completed, 1);
}

TEST_F(TileRendering, ZoomTwoOrTheSettingOffRunsTheFullTileOnly)
{
    for (const bool settingOff : {false, true})
    {
        QSettings store;
        store.setValue(QStringLiteral("FilterDialog/Test/Use Progressive Preview"), !settingOff);
        store.sync();
        // Both rounds share one renderer and one set of counters. A completed left at 1 would make
        // WaitForFullPass return without waiting for the second render.
        quickDone = fullDone = completed = 0;
        Place(settingOff ? 1.0 : 2.0);
        // Either cause is enough alone: the first round has the setting on at zoom 2, the second
        // has it off at zoom 1.
        EXPECT_FALSE(renderer.progressive);
        if (settingOff)
        {
            // Until the full result arrives the quick tile's unfiltered pixmap is shown.
            EXPECT_EQ(renderer.GetDisplayPixmap(), &renderer.lowResTile.unfilteredPixmap);
        }
        renderer.Step1();
        EXPECT_TRUE(renderer.fullResTile.IsRunning());
        WaitForFullPass();
        EXPECT_EQ(quickDone, 0);
        EXPECT_EQ(fullDone, 1);
        EXPECT_EQ(renderer.GetDisplayPixmap(), renderer.fullResTile.ResultPixmap());
    }
}

TEST_F(TileRendering, FailureRaisedWhenTheFullPassStartsArrivesOnce)
{
    // The quick pass fetched its source; the full tile's fetch then runs out of memory.
    QObject::connect(&renderer.lowResTile, &PreviewTile::processDone,
                     [this] { host.FailGetPreviewSource(VlResult::OutOfMemory); });
    Place(1.0);
    renderer.Step1();
    WaitForFullPass();
    // A few more rounds of events let a repeated error arrive before the count is checked.
    for (int i = 0; i < 5; ++i)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              QStringLiteral("The filter ran out of available memory while rendering the preview image."));
    EXPECT_EQ(fullDone, 0);
    EXPECT_FALSE(renderer.IsBusy());
}

TEST_F(TileRendering, SplitPixmapComesFromTheQuickTileWhileTheFullOneIsOutOfDate)
{
    Place(1.0);
    // The order matters: the GetOriginalPixmap call below brings the full tile's unfiltered pixmap
    // up to date, and the split pixmap switches to that tile from then on.
    EXPECT_EQ(renderer.GetSplitPixmap(), &renderer.lowResTile.unfilteredPixmap);
    ASSERT_NE(renderer.GetOriginalPixmap(), nullptr);
    EXPECT_EQ(renderer.GetSplitPixmap(), &renderer.fullResTile.unfilteredPixmap);
}
