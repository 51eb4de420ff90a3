/*
 * Runs PreviewTile against a fake host and checks what it shows, signals and fetches when a pass
 * completes, fails, is cancelled or is overtaken by a new view. A test gives the tile a view with
 * Prepare(), brings the unfiltered pixmap up to date, starts the stages and serves events until
 * the tile is idle; RenderPass() and WaitUntilIdle() wrap parts of that path. The fixture tests
 * swap the filter's stages for scripted ones, while the later tests run the Halvo filter's own
 * pipeline on a constant or photo-like picture. The tiles share the global sourceFetchDepth, which
 * has to be back at 0 before the next test.
 */
#include "PreviewRig.h"
#include "PreviewTestPhoto.h"

#include "dialog/PreviewTile.h"
#include "dialog/SourceFetchDepth.h"
#include "image/ParameterMap.h"
#include "render/RenderException.h"
#include "support/filter/TestFilter.h"
#include "support/render/TestRenderStage.h"

#include <QDir>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <vector>

using namespace preview_test;

namespace
{

using Stage = TestRenderStage<unsigned char>;

// What a tile told its owner during a test.
struct TileSignals
{
    // The lambdas hold this object's address and have no receiver object, so they run directly in
    // the thread that emits. A TileSignals must therefore stay where it was built: a copy would
    // not receive anything.
    explicit TileSignals(PreviewTile& tile)
    {
        QObject::connect(&tile, &PreviewTile::processDone, [this] { ++done; });
        QObject::connect(&tile, &PreviewTile::forcePipelineRerun, [this] { ++reruns; });
        QObject::connect(&tile, &PreviewTile::renderingError,
                         [this](const PreviewErrorException& e) { errors.push_back(e.message); });
    }
    int done = 0;
    int reruns = 0;
    // Kept in order of arrival, so that a test can check both how often an error was reported and
    // which text came last.
    std::vector<QString> errors;
};

// Both texts are compared in full, the double space included, so rewording a message in the tile
// means rewording it here.
const QString kGeneralError = QStringLiteral(
    "A general error occurred during previewing.  Restarting the application may fix the problem.");
const QString kMemoryError =
    QStringLiteral("The filter ran out of available memory while rendering the preview image.");

// A stage that asks for less source than the preview source holds, so its input comes from the host.
class InsetInputStage : public Stage
{
public:
    using Stage::Stage;
    void GetInputRect(const VlRect& outputRect, const VlRect&, const RenderRequest<unsigned char>&,
                      const int[2], VlRect& inputRect) override
    {
        // Two pixels come off each side: an output of (0, 0, 48, 36) asks for (2, 2, 46, 34).
        inputRect = outputRect.Inflated(-2);
    }
};

// A stage that makes no tasks.
class EmptyStage : public RenderStage<unsigned char>
{
public:
    using RenderStage<unsigned char>::RenderStage;
    RenderStageTaskList<unsigned char> CreateTasks(int, const RenderRequest<unsigned char>&) override
    {
        return {};
    }
};

// Spins without serving events until the tile's stage tasks are done, so that the watcher's finished() has
// not been delivered yet.
void WaitForTasksWithoutEvents(PreviewTile& tile)
{
    // isRunning() turns false once the tasks end, whereas the finished() notice needs the event
    // loop. Sleeping instead of processing events holds the tile in that gap.
    while (tile.watcher.isRunning())
    {
        QThread::msleep(1);
    }
}

// A tile over a 48 x 36 host whose pipeline holds only the test's stages.
class PreviewTileStages : public ::testing::Test
{
protected:
    // The host is built before the filter that takes its address and, by member order, is
    // destroyed after it.
    PreviewTileStages() : host(48, 36, 3, 1), live(&host)
    {
        // Neighbouring pixels and channels get different values, so a shifted or swapped read
        // shows up. Pixel (47, 35) in channel 0 is (235 + 105) % 256 = 84.
        host.FillSource([](int x, int y, int c) { return (x * 5 + y * 3 + c * 40) % 256; });
        live.filter->pipeline8.stages.clear();
    }
    // The depth is global and one test leaves it at 1 on purpose; without this reset, later tests
    // would start as if a fetch were still running.
    ~PreviewTileStages() override { sourceFetchDepth = 0; }

    Stage& AddStage() { return live.filter->pipeline8.AddTestStage(); }
    template <typename S>
    S& AddStageOf()
    {
        // The pipeline shares ownership of the stage, so the returned reference holds until the
        // stage list is cleared.
        auto stage = std::make_shared<S>(&live.filter->pipeline8);
        live.filter->pipeline8.stages.push_back(stage);
        return *stage;
    }
    // Zoom 1.0 with an output as large as the host makes image and output coordinates the same,
    // which lets tests compare pixels directly.
    void PrepareFull(PreviewTile& tile) { PrepareWhole(tile, 48, 36, 1.0, 48, 36); }

    halvo_test::TemporarySettingsStore settings;
    FakeHostAdapter host;
    LiveTestFilter live;
};

} // namespace

TEST_F(PreviewTileStages, PassShowsTheLastStagesDestination)
{
    Stage& invert = AddStage();
    invert.inputMargin = 0;
    // Inverting makes the filtered result differ from the source, so showing the unfiltered
    // picture by mistake cannot pass.
    invert.work = testsupport::MapSourceWork<unsigned char>([](unsigned char v) { return 255 - v; });
    PreviewTile tile(1.0);
    TileSignals seen(tile);
    PrepareFull(tile);

    ASSERT_TRUE(RenderPass(tile));
    EXPECT_EQ(seen.done, 1);
    EXPECT_TRUE(seen.errors.empty());
    const QImage result = tile.ResultPixmap()->toImage();
    ASSERT_EQ(result.size(), QSize(48, 36));
    // Two opposite corners and an inner point catch an offset or a cut-off edge. At (47, 35) the
    // red source value is 84, so 171 is expected.
    for (const QPoint p : {QPoint(0, 0), QPoint(47, 35), QPoint(20, 11)})
    {
        const QRgb rgb = result.pixel(p);
        EXPECT_EQ(qRed(rgb), 255 - host.SourceSample(p.x(), p.y(), 0));
        EXPECT_EQ(qBlue(rgb), 255 - host.SourceSample(p.x(), p.y(), 2));
    }
    EXPECT_FALSE(tile.IsRunning());
}

TEST_F(PreviewTileStages, StageWithoutInputRunsOnThePreviousStagesSource)
{
    Stage& first = AddStage();
    first.inputMargin = 0;
    Stage& second = AddStage();
    // These pointers are compared after the pass but never dereferenced, so it doesn't matter
    // whether the image is still alive by then.
    const Image<unsigned char>* firstSource = nullptr;
    const Image<unsigned char>* secondSource = nullptr;
    first.beforeTasks = [&](const RenderRequest<unsigned char>& r) { firstSource = r.source.get(); };
    second.beforeTasks = [&](const RenderRequest<unsigned char>& r) { secondSource = r.source.get(); };
    PreviewTile tile(1.0);
    PrepareFull(tile);

    ASSERT_TRUE(RenderPass(tile));
    ASSERT_NE(firstSource, nullptr);
    // The same address proves that the second stage was handed the very image the first one used,
    // not an equal copy.
    EXPECT_EQ(secondSource, firstSource);
    EXPECT_EQ(host.ScaledSourceCalls(), 0);
}

// A second Start() during a pass acts as a cancel request: it returns false, raises the abort flag
// and leaves the restart to the caller. The cancelled pass ends without done, rerun or error
// signals and leaves no result.
TEST_F(PreviewTileStages, StartDuringAPassCancelsItAndStartsNothing)
{
    Stage& waiting = AddStage();
    // This work keeps the stage busy until the abort flag is raised, so the pass is certain to be
    // running when the second Start() comes.
    waiting.work = testsupport::WaitForAbortWork<unsigned char>();
    PreviewTile tile(1.0);
    TileSignals seen(tile);
    PrepareFull(tile);
    // Tests that call Start() themselves first bring the source up to date this way.
    ASSERT_NE(tile.UpdatePixmap(), nullptr);
    ASSERT_TRUE(tile.Start());
    EXPECT_TRUE(tile.IsRunning());

    EXPECT_FALSE(tile.Start());
    EXPECT_TRUE(tile.abortTester.IsAborted());
    WaitUntilIdle(tile);

    EXPECT_EQ(waiting.runs, 1);
    EXPECT_EQ(seen.done, 0);
    EXPECT_EQ(seen.reruns, 0);
    EXPECT_TRUE(seen.errors.empty());
    EXPECT_EQ(tile.ResultPixmap(), nullptr);
}

// Cancelling leaves notices of the old pass in the event queue. If the new pass took them for its
// own, it would end early or count as cancelled.
TEST_F(PreviewTileStages, CancelledPassGivesWayToTheNextStartBeforeItsNoticesArrive)
{
    Stage& waiting = AddStage();
    waiting.work = testsupport::WaitForAbortWork<unsigned char>();
    PreviewTile tile(1.0);
    TileSignals seen(tile);
    PrepareFull(tile);
    ASSERT_NE(tile.UpdatePixmap(), nullptr);
    ASSERT_TRUE(tile.Start());
    EXPECT_FALSE(tile.Cancel());
    // Serving events here would deliver the old notices before the new start, and the situation
    // under test would never arise.
    WaitForTasksWithoutEvents(tile);

    // The old pass's canceled() and finished() are still queued; the new pass must not take them for its own.
    waiting.work = nullptr;
    ASSERT_TRUE(tile.Start());
    WaitUntilIdle(tile);
    // Two runs but one done signal: the cancelled pass ran its stage too, yet stayed silent.
    EXPECT_EQ(waiting.runs, 2);
    EXPECT_EQ(seen.done, 1);
    EXPECT_NE(tile.ResultPixmap(), nullptr);
}

// The view changes after the first stage's tasks have ended but before the tile has heard of it.
// The tile must then drop the pass before the second stage and ask its owner for a rerun exactly
// once.
TEST_F(PreviewTileStages, PrepareBetweenStagesDropsThePassOnce)
{
    AddStage();
    Stage& second = AddStage();
    PreviewTile tile(1.0);
    TileSignals seen(tile);
    PrepareFull(tile);
    ASSERT_NE(tile.UpdatePixmap(), nullptr);
    ASSERT_TRUE(tile.Start());
    WaitForTasksWithoutEvents(tile);
    PrepareFull(tile);
    WaitUntilIdle(tile);

    EXPECT_EQ(seen.reruns, 1);
    EXPECT_EQ(seen.done, 0);
    EXPECT_EQ(second.runs, 0);
    EXPECT_FALSE(tile.IsRunning());
}

// Same timing as in the test above, but with no stage left to run. Here the stale result is
// discarded and no rerun is requested.
TEST_F(PreviewTileStages, PrepareAfterTheLastStageEndsThePassWithoutAWord)
{
    AddStage();
    PreviewTile tile(1.0);
    TileSignals seen(tile);
    PrepareFull(tile);
    ASSERT_NE(tile.UpdatePixmap(), nullptr);
    ASSERT_TRUE(tile.Start());
    WaitForTasksWithoutEvents(tile);
    PrepareFull(tile);
    WaitUntilIdle(tile);

    EXPECT_EQ(seen.done, 0);
    EXPECT_EQ(seen.reruns, 0);
    EXPECT_TRUE(seen.errors.empty());
    EXPECT_EQ(tile.ResultPixmap(), nullptr);
}

// The four cases cross the kind of failure with its place. Each must give one message and no done
// signal; std::bad_alloc selects the memory text and RenderException the general one.
TEST_F(PreviewTileStages, FailingStageReportsOnceAndEndsThePass)
{
    struct Case
    {
        bool outOfMemory;
        bool failLast;
        QString message;
    };
    for (const Case& c : {Case{false, false, kGeneralError}, Case{true, false, kMemoryError},
                          Case{false, true, kGeneralError}, Case{true, true, kMemoryError}})
    {
        // Every case starts from an empty pipeline; otherwise the stages of the case before, one
        // of them failing, would run again.
        live.filter->pipeline8.stages.clear();
        Stage& first = AddStage();
        Stage& second = AddStage();
        Stage& failing = c.failLast ? second : first;
        failing.work = c.outOfMemory ? testsupport::ThrowWork<unsigned char, std::bad_alloc>()
                                     : testsupport::ThrowWork<unsigned char, RenderException>();
        PreviewTile tile(1.0);
        TileSignals seen(tile);
        PrepareFull(tile);

        EXPECT_FALSE(RenderPass(tile));
        ASSERT_EQ(seen.errors.size(), 1u) << "last " << c.failLast;
        EXPECT_EQ(seen.errors[0], c.message);
        EXPECT_EQ(seen.done, 0);
        // A failure in the first stage keeps the second from running, while a failing second stage
        // has itself run once.
        EXPECT_EQ(second.runs, c.failLast ? 1 : 0);
        EXPECT_FALSE(tile.IsRunning());
    }
}

// An abort raised inside a stage counts as a cancel, not as an error: the pass stops before the
// second stage and the owner hears of neither a failure nor a result.
TEST_F(PreviewTileStages, AbortedStageEndsThePassQuietly)
{
    Stage& first = AddStage();
    first.work = testsupport::ThrowWork<unsigned char, RenderAbortException>();
    Stage& second = AddStage();
    PreviewTile tile(1.0);
    TileSignals seen(tile);
    PrepareFull(tile);

    EXPECT_FALSE(RenderPass(tile));
    EXPECT_TRUE(seen.errors.empty());
    EXPECT_EQ(seen.done, 0);
    EXPECT_EQ(second.runs, 0);
}

TEST_F(PreviewTileStages, SmallerStageInputComesFromTheHost)
{
    InsetInputStage& stage = AddStageOf<InsetInputStage>();
    VlRect input;
    stage.beforeTasks = [&](const RenderRequest<unsigned char>& r) { input = r.source->Rect(); };
    PreviewTile tile(1.0);
    PrepareFull(tile);

    ASSERT_TRUE(RenderPass(tile));
    // The inset input does not match the preview source, so one extra host fetch is expected, and
    // the fetch depth must return to 0 afterwards.
    EXPECT_EQ(host.ScaledSourceCalls(), 1);
    EXPECT_EQ(input, VlRect(2, 2, 46, 34));
    EXPECT_EQ(sourceFetchDepth, 0);
}

TEST_F(PreviewTileStages, FailedStageInputFetchIsReportedEvenAfterAnEarlierReport)
{
    InsetInputStage& stage = AddStageOf<InsetInputStage>();
    host.FailGetScaledSource(VlResult::OutOfMemory);
    PreviewTile tile(1.0);
    TileSignals seen(tile);
    PrepareFull(tile);

    EXPECT_FALSE(RenderPass(tile));
    // Set by hand to stand for an earlier report. The host still fails, and this second failure
    // must reach the owner as well, giving two errors in all.
    tile.errorReported = true;
    EXPECT_FALSE(RenderPass(tile));
    ASSERT_EQ(seen.errors.size(), 2u);
    EXPECT_EQ(seen.errors[1], kMemoryError);
    EXPECT_EQ(stage.runs, 0);
    EXPECT_EQ(sourceFetchDepth, 0);
}

// A stage whose input cannot be fetched at the moment must not run on some other image. The tile
// gives up the pass and asks for a rerun, without calling the host.
TEST_F(PreviewTileStages, StageInputIsNeverUsedWhenItsFetchMustBeSkipped)
{
    Stage& first = AddStage();
    // As if a host fetch serving events were under way when the next stage starts.
    first.beforeTasks = [](const RenderRequest<unsigned char>&) { sourceFetchDepth = 1; };
    // The inset input forces a fetch, and the first stage has just raised the depth to 1, so that
    // fetch has to be skipped.
    InsetInputStage& second = AddStageOf<InsetInputStage>();
    PreviewTile tile(1.0);
    TileSignals seen(tile);
    PrepareFull(tile);

    EXPECT_FALSE(RenderPass(tile));
    EXPECT_EQ(seen.reruns, 1);
    EXPECT_EQ(seen.done, 0);
    EXPECT_EQ(second.runs, 0);
    EXPECT_EQ(host.ScaledSourceCalls(), 0);
}

// The host can call back into the program during a fetch, and another tile may then ask for its
// own source. That inner request must get null without reaching the host, and the tile must
// remember that it still needs the source.
TEST_F(PreviewTileStages, UpdatePixmapDuringAnotherFetchReturnsNullAndStaysDirty)
{
    PreviewTile quick(3.0);
    PreviewTile full(1.0);
    PrepareFull(quick);
    PrepareFull(full);
    // Starts as a non-null address, so a null afterwards proves both that the callback ran and
    // that the inner call returned null.
    QPixmap* duringFetch = &full.unfilteredPixmap;
    host.SetDuringPreviewSource([&] { duringFetch = full.UpdatePixmap(); });

    EXPECT_NE(quick.UpdatePixmap(), nullptr);
    EXPECT_EQ(duringFetch, nullptr);
    EXPECT_TRUE(full.unfilteredDirty);
    EXPECT_EQ(host.PreviewSourceCalls(), 1);

    // The callback has to go first, or the full tile's own fetch would call UpdatePixmap() on the
    // same tile again.
    host.SetDuringPreviewSource(nullptr);
    EXPECT_NE(full.UpdatePixmap(), nullptr);
    EXPECT_FALSE(full.unfilteredDirty);
    EXPECT_EQ(sourceFetchDepth, 0);
}

TEST_F(PreviewTileStages, FailedSourceFetchRaisesAndIsTriedAgain)
{
    PreviewTile tile(1.0);
    PrepareFull(tile);
    host.FailGetPreviewSource(VlResult::Failure);
    EXPECT_THROW(tile.UpdatePixmap(), RenderException);
    EXPECT_EQ(sourceFetchDepth, 0);
    EXPECT_TRUE(tile.unfilteredDirty);

    host.FailGetPreviewSource(0);
    EXPECT_NE(tile.UpdatePixmap(), nullptr);
    // The failed attempt counts too: one failed call plus one that worked makes two.
    EXPECT_EQ(host.PreviewSourceCalls(), 2);
    // Fetched once per view.
    EXPECT_NE(tile.UpdatePixmap(), nullptr);
    EXPECT_EQ(host.PreviewSourceCalls(), 2);
}

// Progress is the weight of the finished stages over the total weight. With weights 1 and 3,
// finishing the first gives 1 / (1 + 3) = 0.25.
TEST_F(PreviewTileStages, ProgressCountsFinishedStagesByWeight)
{
    Stage& first = AddStage();
    first.weight = 1.0;
    Stage& second = AddStage();
    second.weight = 3.0;
    // Declared before the tile, so it is still there while the tile and its waiting work are torn
    // down.
    std::atomic<bool> release{false};
    second.work = testsupport::WaitForFlagWork<unsigned char>(release);
    PreviewTile tile(1.0);
    PrepareFull(tile);
    ASSERT_NE(tile.UpdatePixmap(), nullptr);
    ASSERT_TRUE(tile.Start());
    // Events must be served here, because the tile learns through them that the first stage has
    // ended and only then starts the second.
    while (second.runs == 0)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    // The second stage's tasks have reported nothing beyond 0 yet.
    EXPECT_DOUBLE_EQ(tile.Progress(), 0.25);
    // The check above does not leave the test when it fails, so this line is still reached and the
    // second stage can end.
    release = true;
    WaitUntilIdle(tile);
    EXPECT_NE(tile.ResultPixmap(), nullptr);
}

TEST_F(PreviewTileStages, StageWithoutTasksCountsAsDone)
{
    EmptyStage& empty = AddStageOf<EmptyStage>();
    (void)empty;
    AddStage().weight = 3.0;
    PreviewTile tile(1.0);
    PrepareFull(tile);
    ASSERT_NE(tile.UpdatePixmap(), nullptr);
    ASSERT_TRUE(tile.Start());
    // Read straight after Start(), with no events served in between, so the empty stage must have
    // been passed over within that call. Its weight is left at the default, which has to be 1 for
    // 1 / (1 + 3).
    EXPECT_DOUBLE_EQ(tile.Progress(), 0.25);
    WaitUntilIdle(tile);
    EXPECT_NE(tile.ResultPixmap(), nullptr);
}

TEST_F(PreviewTileStages, RequestDescribesThePreviewPass)
{
    Stage& stage = AddStage();
    RenderRequest<unsigned char> seen;
    // Copies the fields while the first stage is being started, so the checks can wait until the
    // pass is over.
    stage.beforeTasks = [&](const RenderRequest<unsigned char>& r)
    {
        seen.referenceRect = r.referenceRect;
        seen.renderSelectionRect = r.renderSelectionRect;
        seen.scale = r.scale;
        seen.preview = r.preview;
        seen.lowResolution = r.lowResolution;
        seen.mask = r.mask;
        seen.parameters = r.parameters;
        seen.destination = r.destination;
    };
    live.entry.currentParameters.insert(FourCharCode("HVmb"), 33);
    PreviewTile tile(3.0);
    // 48 x 36 at zoom 0.5: output 24 x 18, rendered at 8 x 6.
    tile.Prepare(QRectF(0, 0, 48, 36), QRectF(0, 0, 24, 18), 24, 18, 0.5);

    ASSERT_TRUE(RenderPass(tile));
    EXPECT_EQ(seen.referenceRect, VlRect(0, 0, 8, 6));
    EXPECT_EQ(seen.renderSelectionRect, VlRect(0, 0, 8, 6));
    // Scale is the number of image pixels per rendered pixel: divisor 3 over zoom 0.5 gives 6, and
    // 48 / 6 = 8 columns.
    EXPECT_DOUBLE_EQ(seen.scale, 6.0);
    EXPECT_TRUE(seen.preview);
    EXPECT_TRUE(seen.lowResolution);
    EXPECT_EQ(seen.mask, nullptr);
    ASSERT_NE(seen.parameters, nullptr);
    EXPECT_EQ(seen.parameters->value(FourCharCode("HVmb")).toInt(), 33);
    ASSERT_TRUE(seen.destination);
    EXPECT_EQ(seen.destination->Rect(), VlRect(0, 0, 8, 6));
    // The 8 x 6 rendering is enlarged threefold, so the owner gets a pixmap of the output size
    // whatever the divisor.
    EXPECT_EQ(tile.ResultPixmap()->size(), QSize(24, 18));
}

// The full-size mask does not depend on the view and is fetched once. The scaled one follows the
// render rectangle, so a new zoom fetches it again, while a second pass over the same view reuses
// both.
TEST_F(PreviewTileStages, MasksAreFetchedOnceAndAgainOnlyForANewRenderRectangle)
{
    host.SetMask(VlRect(12, 9, 36, 27), 1);
    host.FillMask([](int, int) { return 255; });
    AddStage();
    PreviewTile tile(3.0);
    tile.Prepare(QRectF(0, 0, 48, 36), QRectF(0, 0, 48, 36), 48, 36, 1.0);

    ASSERT_TRUE(RenderPass(tile));
    ASSERT_TRUE(tile.fullMask);
    EXPECT_EQ(tile.fullMask->Rect(), VlRect(12, 9, 36, 27));
    ASSERT_TRUE(tile.scaledMask);
    // Zoom 1.0 with divisor 3 divides each edge by 3: (12, 9, 36, 27) becomes (4, 3, 12, 9).
    EXPECT_EQ(tile.scaledMask->Rect(), VlRect(4, 3, 12, 9));
    EXPECT_EQ(tile.request.mask, tile.scaledMask.get());
    EXPECT_EQ(tile.request.hostMask, tile.fullMask.get());
    ASSERT_TRUE(RenderPass(tile));
    EXPECT_EQ(host.GetMaskCalls(), 1);
    EXPECT_EQ(host.ScaledMaskCalls(), 1);

    tile.Prepare(QRectF(0, 0, 48, 36), QRectF(0, 0, 24, 18), 24, 18, 0.5);
    ASSERT_TRUE(RenderPass(tile));
    EXPECT_EQ(host.GetMaskCalls(), 1);
    EXPECT_EQ(host.ScaledMaskCalls(), 2);
    // Now each edge is divided by 6 and rounded down: 9 / 6 = 1.5 gives 1, and 27 / 6 = 4.5 gives
    // 4.
    EXPECT_EQ(tile.scaledMask->Rect(), VlRect(2, 1, 6, 4));
}

TEST_F(PreviewTileStages, EmptyRenderSelectionWithAMaskFallsBackToOnePixel)
{
    host.SetMask(VlRect(24, 18, 25, 19), 1);
    AddStage();
    PreviewTile tile(3.0);
    // 48 x 36 at zoom 0.25: output 12 x 9, rendered at 4 x 3; the one-pixel selection vanishes.
    tile.Prepare(QRectF(0, 0, 48, 36), QRectF(0, 0, 12, 9), 12, 9, 0.25);

    ASSERT_TRUE(RenderPass(tile));
    // Dividing by 12 and rounding down turns (24, 18, 25, 19) into (2, 1, 2, 1), which is empty.
    // Right and bottom are then moved out by one, so the stages get a rectangle with a pixel in
    // it.
    EXPECT_EQ(tile.scaledMask->Rect(), VlRect(2, 1, 3, 2));
    EXPECT_EQ(tile.request.renderSelectionRect, VlRect(2, 1, 3, 2));
}

// Mask failures leave Start() as exceptions, unlike a stage's failure, which arrives as a signal.
// What was fetched before the failure is kept, and the missing part is tried again.
TEST_F(PreviewTileStages, FailedMaskFetchesAreTriedAgainByTheNextPass)
{
    host.SetMask(VlRect(12, 9, 36, 27), 1);
    AddStage();
    PreviewTile tile(1.0);
    PrepareFull(tile);
    ASSERT_NE(tile.UpdatePixmap(), nullptr);

    host.FailGetMask(VlResult::Failure);
    EXPECT_THROW(tile.Start(), RenderException);
    EXPECT_FALSE(tile.fullMask);
    host.FailGetMask(0);
    host.FailGetScaledMask(VlResult::OutOfMemory);
    EXPECT_THROW(tile.Start(), std::bad_alloc);
    EXPECT_TRUE(tile.fullMask);
    EXPECT_FALSE(tile.scaledMask);
    host.FailGetScaledMask(0);

    ASSERT_TRUE(tile.Start());
    WaitUntilIdle(tile);
    // Each mask was asked for twice, once failing and once working. The last Start() reuses the
    // full mask and fetches the scaled one.
    EXPECT_EQ(host.GetMaskCalls(), 2);
    EXPECT_EQ(host.ScaledMaskCalls(), 2);
    EXPECT_NE(tile.ResultPixmap(), nullptr);
}

// ---- the Halvo filter's own pipeline

TEST(PreviewTileHalvo, QuickAndFullPassesRenderTheVisibleArea)
{
    auto host = MakePhotoHost(600, 400);
    LiveHalvo live(*host);
    ASSERT_NE(live.entry, nullptr);
    PreviewTile quick(3.0);
    PreviewTile full(1.0);
    // A height of 399 divides evenly by 3, so the quick pass renders 200 x 133 with no partial
    // block at the bottom edge.
    PrepareWhole(quick, 600, 400, 1.0, 600, 399);
    PrepareWhole(full, 600, 400, 1.0, 600, 399);
    TileSignals quickSeen(quick);
    TileSignals fullSeen(full);

    ASSERT_TRUE(RenderPass(quick));
    ASSERT_TRUE(RenderPass(full));
    EXPECT_EQ(quickSeen.done, 1);
    EXPECT_EQ(fullSeen.done, 1);
    EXPECT_TRUE(quickSeen.errors.empty());
    EXPECT_TRUE(fullSeen.errors.empty());
    EXPECT_EQ(quick.renderImageRect, VlRect(0, 0, 200, 133));
    EXPECT_EQ(full.renderImageRect, VlRect(0, 0, 600, 399));

    const QImage quickImage = quick.ResultPixmap()->toImage();
    const QImage fullImage = full.ResultPixmap()->toImage();
    // Gives the unfiltered picture at the same size, as the reference for the blur check and for
    // the saved image.
    const QImage original = full.UpdatePixmap()->toImage();
    ASSERT_EQ(quickImage.size(), QSize(600, 399));
    ASSERT_EQ(fullImage.size(), QSize(600, 399));
    // The blur changes the picture: its specular points spread out.
    EXPECT_NE(fullImage, original);
    // The quick pass shows blocks of three by three output pixels.
    EXPECT_EQ(quickImage.pixel(0, 0), quickImage.pixel(1, 0));
    // Columns and rows 3 to 5 form one block, so these two pixels repeat a single rendered one.
    EXPECT_EQ(quickImage.pixel(3, 3), quickImage.pixel(3, 4));

    // The pictures are written for people to look at and are not compared with stored ones; a
    // failed save does fail the test. The output folder macro has to expand to a string literal.
    const QString folder = QStringLiteral(HALVO_DIALOG_OUTPUT_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(quickImage.save(folder + QStringLiteral("/preview-quick.png")));
    EXPECT_TRUE(fullImage.save(folder + QStringLiteral("/preview-full.png")));
    EXPECT_TRUE(original.save(folder + QStringLiteral("/preview-unfiltered.png")));
}

// Blurring a flat colour must give that colour back, up to the borders, where darkness from
// outside the image would show first. The expected channels are 60, 130 and 200.
TEST(PreviewTileHalvo, ConstantImageStaysConstantAtFactorySettings)
{
    FakeHostAdapter host(60, 45, 3, 1);
    host.FillSource([](int, int, int c) { return 60 + 70 * c; });
    LiveHalvo live(host);
    for (const double divisor : {3.0, 1.0})
    {
        PreviewTile tile(divisor);
        PrepareWhole(tile, 60, 45, 1.0, 60, 45);
        ASSERT_TRUE(RenderPass(tile));
        const QImage image = tile.ResultPixmap()->toImage();
        int worst = 0;
        for (int y = 0; y < image.height(); ++y)
        {
            for (int x = 0; x < image.width(); ++x)
            {
                const QRgb p = image.pixel(x, y);
                // Keeps the largest deviation over all 2700 pixels, so a broken filter gives one
                // message per divisor instead of thousands.
                worst = std::max(
                    {worst, std::abs(qRed(p) - 60), std::abs(qGreen(p) - 130), std::abs(qBlue(p) - 200)});
            }
        }
        // One level of difference is allowed for rounding.
        EXPECT_LE(worst, 1) << "divisor " << divisor;
    }
}

TEST(PreviewTileHalvo, FocusMaskDisplayShowsTheFocusPlane)
{
    auto host = MakePhotoHost(90, 60);
    LiveHalvo live(*host);
    // The parameter has to be set before the pass starts, since the request carries the parameters
    // to the stages.
    live.entry->currentParameters.insert(FourCharCode("HVpm"), FourCharCode("HVpd"));
    PreviewTile tile(1.0);
    PrepareWhole(tile, 90, 60, 1.0, 90, 60);
    ASSERT_TRUE(RenderPass(tile));
    const QImage image = tile.ResultPixmap()->toImage();
    // The factory region is a radial one in the middle: sharp (white) there, fully blurred in the corners.
    EXPECT_GE(qRed(image.pixel(45, 30)), 250);
    // Equal red and blue show that the plane is drawn as grey and not as a tinted picture.
    EXPECT_EQ(qRed(image.pixel(45, 30)), qBlue(image.pixel(45, 30)));
    EXPECT_LE(qRed(image.pixel(0, 0)), 5);
    EXPECT_LE(qGreen(image.pixel(89, 59)), 5);
}

// With a single colour channel, the shown pixel must repeat that value in red, green and blue, at
// the corner as well as inside.
TEST(PreviewTileHalvo, GreySourceShowsGrey)
{
    auto host = MakePhotoHost(90, 60, 1);
    LiveHalvo live(*host);
    PreviewTile tile(1.0);
    PrepareWhole(tile, 90, 60, 1.0, 90, 60);
    ASSERT_TRUE(RenderPass(tile));
    const QImage image = tile.ResultPixmap()->toImage();
    for (const QPoint p : {QPoint(0, 0), QPoint(45, 30), QPoint(70, 12)})
    {
        const QRgb rgb = image.pixel(p);
        EXPECT_EQ(qRed(rgb), qGreen(rgb));
        EXPECT_EQ(qRed(rgb), qBlue(rgb));
    }
}

TEST(PreviewTileHalvo, TransparentSourceKeepsItsAlpha)
{
    auto host = MakePhotoHost(90, 60, 3, true);
    LiveHalvo live(*host);
    PreviewTile tile(1.0);
    PrepareWhole(tile, 90, 60, 1.0, 90, 60);
    ASSERT_TRUE(RenderPass(tile));
    const QImage image = tile.ResultPixmap()->toImage();
    EXPECT_TRUE(image.hasAlphaChannel());
    // The sample's ellipse gives d = 1.25 + 1.5625 = 2.8125 in this corner, and (1.6 - d) * 255 is
    // clamped to 0. In the centre d is 0, so 408 is clamped to 255.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(45, 30)), 255);
    // Corrected at display size into 32-bit pixels, never in place.
    ASSERT_FALSE(host->ColorCorrections().empty());
    // The list is checked for entries first, because this loop would pass without testing anything
    // if no correction had been made.
    for (const auto& call : host->ColorCorrections())
    {
        EXPECT_FALSE(call.inPlace);
    }
}
