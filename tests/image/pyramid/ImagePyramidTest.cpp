#include "image/ImagePyramid.h"

#include "image/ImageResize.h"
#include "image/PixelScratch.h"
#include "image/RenderThreadPool.h"
#include "image/SingleChannelImage.h"
#include "image/pyramid/PyramidTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace halvo_test;

// The rule the level count must follow for every size: below 64 pixels one level, and each doubling of the
// shorter side one more (64 to 127 two levels, 128 to 255 three, ...).
TEST(ImagePyramid, LevelCountFollowsTheRuleForEverySize)
{
    const auto expected = [](int side)
    {
        int count = 1;
        for (; side >= 64; side /= 2)
        {
            ++count;
        }
        return count;
    };
    for (int side = 0; side <= (1 << 20); ++side)
    {
        ASSERT_EQ(ImagePyramid::LevelCount(side), expected(side)) << side;
    }
    // Powers of two where ln(v) / ln(2) in single precision falls short of the exponent.
    EXPECT_EQ(ImagePyramid::LevelCount(8192), 9);
    EXPECT_EQ(ImagePyramid::LevelCount(1 << 29), 25);
}

TEST(ImagePyramid, BuildsHalvedLevelsInTheBackgroundAndSignalsCompletion)
{
    ImagePyramid pyramid;
    QSignalSpy completed(&pyramid, &ImagePyramid::PyramidCompleted);
    const auto source = Pattern(1000, 700, 3);
    VlResult result = -1;
    pyramid.Build(result, source, nullptr);
    ASSERT_EQ(result, 0);

    const VlRect expected[] = {
        {0, 0, 1000, 700}, {0, 0, 500, 350}, {0, 0, 250, 175}, {0, 0, 125, 88}, {0, 0, 63, 44}};
    ASSERT_EQ(pyramid.levels.size(), 5u);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(pyramid.levels[i]->Rect(), expected[i]) << i;
        EXPECT_EQ(pyramid.levels[i]->format, source->format) << i;
    }
    EXPECT_EQ(pyramid.levels[0], source);

    // Only level 0 is ready: a request of 300 x 210 gets it, and once the first pass is done, level 1.
    std::shared_ptr<Image<unsigned char>> level;
    pyramid.GetLevelFor(level, VlRect(0, 0, 300, 210));
    if (pyramid.readyLevels == 1)
    {
        EXPECT_EQ(level, pyramid.levels[0]);
    }
    ASSERT_TRUE(WaitUntil([&] { return pyramid.readyLevels >= 2; }));
    pyramid.GetLevelFor(level, VlRect(0, 0, 300, 210));
    EXPECT_EQ(level, pyramid.levels[1]);

    ASSERT_TRUE(completed.wait(120000) || completed.count() == 1);
    EXPECT_EQ(completed.count(), 1);
    EXPECT_EQ(pyramid.readyLevels, 5);
    // Each level is the Triangle halving of the one before it.
    for (int i = 1; i < 5; ++i)
    {
        EXPECT_TRUE(IsHalvingOf(*pyramid.levels[i], pyramid.levels[i - 1])) << "level " << i;
    }
}

TEST(ImagePyramid, OneLevelPyramidCompletesInsideBuild)
{
    ImagePyramid pyramid;
    QSignalSpy completed(&pyramid, &ImagePyramid::PyramidCompleted);
    VlResult result = -1;
    pyramid.Build(result, Pattern(60, 2000, 3), nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(completed.count(), 1);
    EXPECT_EQ(pyramid.readyLevels, 1);
    EXPECT_EQ(pyramid.levels.size(), 1u);
}

TEST(ImagePyramid, ChoosesTheSmallestLevelAtLeastAboutAsLargeAsTheRequest)
{
    ImagePyramid pyramid;
    BuildCompletely(pyramid, Pattern(1000, 1000, 1), Mask(1000, 1000, VlRect(100, 100, 900, 900)));
    ASSERT_EQ(pyramid.readyLevels, 5);
    const struct
    {
        VlRect request;
        int level;
    } cases[] = {
        {{0, 0, 501, 501}, 0},   // floor(9.966 - 8.969) = 0
        {{0, 0, 400, 400}, 1},   // floor(9.966 - 8.644) = 1
        {{0, 0, 200, 300}, 2},   // the shorter side decides
        {{0, 0, 2000, 2000}, 0}, // larger than the source (zoom above 100 %)
        {{0, 0, 1000, 1001}, 0}, // not inside level 0
        {{0, 0, 40, 40}, 4},     // smaller than the smallest level
        {{0, 0, 0, 0}, 4},       // empty: the smallest level, never an infinite index
        {{0, 0, 500, 0}, 4},     {{0, 0, -5, 300}, 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.request.Width() << "x" << c.request.Height());
        std::shared_ptr<Image<unsigned char>> level;
        pyramid.GetLevelFor(level, c.request);
        EXPECT_EQ(level, pyramid.levels[c.level]);
        pyramid.GetMaskLevelFor(level, c.request);
        EXPECT_EQ(level, pyramid.maskLevels[c.level]);
    }
}

TEST(ImagePyramid, MaskChainStartsFromTheMaskOverTheSourceRectangle)
{
    ImagePyramid pyramid;
    const VlRect maskRect(16, 8, 80, 72);
    const auto mask = Mask(256, 200, maskRect);
    BuildCompletely(pyramid, Pattern(256, 200, 3), mask);
    ASSERT_EQ(pyramid.readyLevels, 3);
    ASSERT_EQ(pyramid.maskLevels.size(), 3u);
    const Image<unsigned char>& base = *pyramid.maskLevels[0];
    EXPECT_EQ(base.Rect(), VlRect(0, 0, 256, 200));
    EXPECT_EQ(base.format, ImageFormat::Plane());
    for (int y = 0; y < 200; ++y)
    {
        for (int x = 0; x < 256; ++x)
        {
            const bool inside =
                x >= maskRect.left && x < maskRect.right && y >= maskRect.top && y < maskRect.bottom;
            const int expected = inside ? mask->PixelAddress(x, y)[0] : 0;
            ASSERT_EQ(base.PixelAddress(x, y)[0], expected) << x << ", " << y;
        }
    }
    for (int i = 1; i < 3; ++i)
    {
        EXPECT_EQ(pyramid.maskLevels[i]->Rect(), pyramid.levels[i]->Rect());
        EXPECT_EQ(pyramid.maskLevels[i]->format, ImageFormat::Plane());
        EXPECT_TRUE(IsHalvingOf(*pyramid.maskLevels[i], pyramid.maskLevels[i - 1])) << "mask level " << i;
    }
}

TEST(ImagePyramid, ClearStopsTheBuildingAndEmptiesThePyramid)
{
    ImagePyramid pyramid;
    QSignalSpy completed(&pyramid, &ImagePyramid::PyramidCompleted);
    VlResult result = -1;
    {
        // Held back so that no pass can end before Build returns: Clear then meets a pass in flight.
        PoolBlocker blocker;
        pyramid.Build(result, Pattern(2048, 1536, 3), Mask(2048, 1536, VlRect(0, 0, 1000, 1000)));
        ASSERT_EQ(result, 0);
        ASSERT_EQ(pyramid.readyLevels, 1);
    }
    pyramid.Clear();
    EXPECT_EQ(pyramid.readyLevels, 0);
    EXPECT_TRUE(pyramid.levels.empty());
    EXPECT_TRUE(pyramid.maskLevels.empty());
    // Notices still on their way change nothing.
    ServeEventsFor(50);
    EXPECT_EQ(pyramid.readyLevels, 0);
    EXPECT_TRUE(pyramid.levels.empty());
    EXPECT_EQ(completed.count(), 0);

    // The pyramid builds again afterwards.
    BuildCompletely(pyramid, Pattern(300, 300, 3), nullptr);
    EXPECT_EQ(pyramid.readyLevels, 4);
    EXPECT_EQ(completed.count(), 1);
}

// A finish notice that does not belong to the pass in flight (here: advancePyramid called while the pass
// cannot run, because every pool thread is busy) must not make the level being built readable.
TEST(ImagePyramid, ANoticeWhileThePassRunsMarksNoLevel)
{
    ImagePyramid pyramid;
    QSignalSpy completed(&pyramid, &ImagePyramid::PyramidCompleted);
    const auto source = Pattern(512, 512, 3);
    {
        PoolBlocker blocker;
        VlResult result = -1;
        pyramid.Build(result, source, nullptr);
        ASSERT_EQ(result, 0);
        EXPECT_EQ(pyramid.readyLevels, 1);
        pyramid.advancePyramid();
        pyramid.advancePyramid();
        ServeEventsFor(20);
        EXPECT_EQ(pyramid.readyLevels, 1);
        EXPECT_EQ(completed.count(), 0);
    }
    ASSERT_TRUE(completed.wait(120000) || completed.count() == 1);
    EXPECT_EQ(pyramid.readyLevels, 5);
    for (int i = 1; i < 5; ++i)
    {
        EXPECT_TRUE(IsHalvingOf(*pyramid.levels[i], pyramid.levels[i - 1])) << "level " << i;
    }
}

// The end of a pass of an earlier build reaches the pyramid after Clear and a new Build. Whether the new
// build has a pass of its own in flight or is complete already, the late notice must change nothing.
TEST(ImagePyramid, ALateNoticeFromAnEarlierBuildChangesNothing)
{
    for (int side : {60, 512})
    {
        SCOPED_TRACE(side);
        ImagePyramid pyramid;
        QSignalSpy completed(&pyramid, &ImagePyramid::PyramidCompleted);
        VlResult result = -1;
        {
            // Build finishes a pass in place when it is done before Build looks at it, and can so run all
            // levels and signal before it returns. Held back, the first pass is still to run.
            PoolBlocker blocker;
            pyramid.Build(result, Pattern(512, 512, 3, 1), nullptr);
            ASSERT_EQ(result, 0);
        }
        // The first pass ends, but its notice stays queued: no events are served until after the new Build.
        halvo::RenderThreadPool().waitForDone();
        pyramid.Clear();
        ASSERT_EQ(completed.count(), 0);

        const auto second = Pattern(side, side, 3, 2);
        const int count = ImagePyramid::LevelCount(side);
        {
            PoolBlocker blocker;
            pyramid.Build(result, second, nullptr);
            ASSERT_EQ(result, 0);
            ServeEventsFor(20);
            EXPECT_EQ(pyramid.readyLevels, 1);
            EXPECT_EQ(int(pyramid.levels.size()), count);
        }
        ASSERT_TRUE(WaitUntil([&] { return completed.count() > 0; }));
        ServeEventsFor(20);
        EXPECT_EQ(completed.count(), 1);
        EXPECT_EQ(pyramid.readyLevels, count);
        for (int i = 1; i < count; ++i)
        {
            EXPECT_TRUE(IsHalvingOf(*pyramid.levels[i], pyramid.levels[i - 1])) << "level " << i;
        }
    }
}

// However the finish notices of a build arrive (late, early, or never, because Build or another call finished
// the pass first), one build signals its completion once. Here every pass is finished before anything looks
// at it, and advancePyramid is entered by hand, as a notice of an earlier build served by Clear's event loop
// would enter it; the notices that the watcher queued meanwhile come afterwards.
TEST(ImagePyramid, OneBuildSignalsOnceHoweverItsNoticesArrive)
{
    ImagePyramid pyramid;
    QSignalSpy completed(&pyramid, &ImagePyramid::PyramidCompleted);
    const int levels = ImagePyramid::LevelCount(512);
    ASSERT_EQ(levels, 5);
    VlResult result = -1;
    {
        PoolBlocker blocker;
        pyramid.Build(result, Pattern(512, 512, 3), nullptr);
        ASSERT_EQ(result, 0);
    }
    for (int pass = 1; pass < levels && completed.count() == 0; ++pass)
    {
        halvo::RenderThreadPool().waitForDone();
        pyramid.advancePyramid();
        ASSERT_GE(pyramid.readyLevels, pass + 1);
    }
    EXPECT_EQ(completed.count(), 1);
    EXPECT_EQ(pyramid.readyLevels, levels);
    halvo::RenderThreadPool().waitForDone();
    pyramid.advancePyramid();
    ServeEventsFor(20);
    EXPECT_EQ(completed.count(), 1);
    EXPECT_EQ(pyramid.readyLevels, levels);
    for (int i = 1; i < levels; ++i)
    {
        EXPECT_TRUE(IsHalvingOf(*pyramid.levels[i], pyramid.levels[i - 1])) << "level " << i;
    }
}

// Clear and the destructor wait for the pass in flight while running the calls of workers that wait for the
// GUI thread, so that the pass can end; and nothing else, since they run from the adapters' destructors: an
// event already queued stays queued until the event loop runs again.
TEST(ImagePyramid, ClearAndDestructionServeWorkersThatWaitForTheGuiThread)
{
    for (bool destroy : {false, true})
    {
        SCOPED_TRACE(destroy ? "destructor" : "Clear");
        GuiService service;
        auto pyramid = std::make_unique<ImagePyramid>();
        // Every pool thread waits for the GUI thread, so the pass cannot even start before they are served.
        BlockingCallers callers(service, halvo::RenderThreadPool().maxThreadCount(), 3);
        VlResult result = -1;
        pyramid->Build(result, Pattern(800, 600, 3), nullptr);
        ASSERT_EQ(result, 0);
        bool queuedEventRan = false;
        QObject receiver;
        QMetaObject::invokeMethod(
            &receiver, [&queuedEventRan] { queuedEventRan = true; }, Qt::QueuedConnection);
        if (destroy)
        {
            pyramid.reset();
        }
        else
        {
            pyramid->Clear();
            EXPECT_EQ(pyramid->readyLevels, 0);
            EXPECT_TRUE(pyramid->levels.empty());
        }
        EXPECT_FALSE(queuedEventRan);
        callers.Wait();
        EXPECT_EQ(service.calls, halvo::RenderThreadPool().maxThreadCount() * 3);
        // The event loop delivers it.
        EXPECT_TRUE(WaitUntil([&queuedEventRan] { return queuedEventRan; }));
    }
}

TEST(ImagePyramid, AJobOutOfMemoryEmptiesThePyramidWithoutASignal)
{
    // The pool's workers get no scratch memory, so every job of the first pass fails with -108.
    MemoryHost host;
    std::optional<HostPixelMemory> hostMemory(host);
    PixelScratch::SetStarving(true);
    ImagePyramid pyramid;
    QSignalSpy completed(&pyramid, &ImagePyramid::PyramidCompleted);
    VlResult result = -1;
    pyramid.Build(result, Pattern(512, 384, 3), Mask(512, 384, VlRect(0, 0, 100, 100)));
    // The levels themselves come from the GUI thread, so Build succeeds; the first pass fails.
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(WaitUntil([&] { return pyramid.levels.empty(); }));
    EXPECT_EQ(pyramid.readyLevels, 0);
    EXPECT_TRUE(pyramid.maskLevels.empty());
    ServeEventsFor(20);
    EXPECT_EQ(completed.count(), 0);
    std::shared_ptr<Image<unsigned char>> level;
    pyramid.GetLevelFor(level, VlRect(0, 0, 100, 100));
    EXPECT_EQ(level, nullptr);
    PixelScratch::SetStarving(false);
    hostMemory.reset();
    EXPECT_TRUE(host.blocks.empty());
}

TEST(ImagePyramid, BuildWithoutASourceFailsAndLeavesThePyramidEmpty)
{
    ImagePyramid pyramid;
    VlResult result = 0;
    pyramid.Build(result, nullptr, nullptr);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(pyramid.readyLevels, 0);
    EXPECT_TRUE(pyramid.levels.empty());
    std::shared_ptr<Image<unsigned char>> level = Pattern(4, 4, 1);
    pyramid.GetLevelFor(level, VlRect(0, 0, 10, 10));
    EXPECT_EQ(level, nullptr);
}
