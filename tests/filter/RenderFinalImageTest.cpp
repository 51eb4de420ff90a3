/*
 * Runs RenderFinalImage between a fake host and a test filter. The host supplies source pixels,
 * mask, abort answers and failures on demand; the pipeline's stages work on one tile after
 * another, and finished tiles go back to the host, whose record the tests read along with the
 * result code. In a test stage, beforeTasks runs on the rendering thread before the tasks of a
 * tile start, and work runs inside the tasks. lastRenderParameters is filled by a successful
 * render and stays empty after a failed or cancelled first one.
 */
#include "filter/RenderFinalImage.h"

#include "render/HalvoRenderPipeline.h"
#include "render/RenderAbortException.h"
#include "render/RenderException.h"
#include "support/TemporarySettingsStore.h"
#include "support/filter/TestFilter.h"
#include "support/image/FakeHostAdapter.h"
#include "support/render/TestRenderStage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{

// Full scale of a sample: 255 in a byte, but 32768 and not 65535 in 16 bits.
template <typename T>
constexpr int kFull = sizeof(T) == 1 ? 255 : 32768;

// The tiles of (0, 0, 10, 7) in squares of 4: from the bottom-left corner, bottom row first.
const std::vector<VlRect> kTiles10x7 = {
    VlRect(0, 3, 4, 7), VlRect(4, 3, 8, 7), VlRect(8, 3, 10, 7),
    VlRect(0, 0, 4, 3), VlRect(4, 0, 8, 3), VlRect(8, 0, 10, 3),
};

// Keeps the order in which the host received the tiles, so comparisons also check the sequence.
std::vector<VlRect> WrittenTiles(const FakeHostAdapter& host)
{
    std::vector<VlRect> rects;
    for (const auto& tile : host.ResultTiles())
    {
        rects.push_back(tile.rect);
    }
    return rects;
}

// The pipeline's set-up stage followed by one test stage: the later product stages are left out, so that
// the test stage alone decides the output.
template <typename T>
TestRenderStage<T>& SetUpAndTestStage(TestPipeline<T>& pipeline)
{
    // Has to come before AddTestStage: cutting the list to one afterwards would remove the test
    // stage as well.
    pipeline.stages.resize(1);
    return pipeline.AddTestStage();
}

// A fake host, a live test filter on it and the pipeline of sample type T with tiles of side 4 and the
// set-up stage followed by one test stage.
template <typename T>
class Driver
{
public:
    Driver(int width, int height, int channels)
        : host(width, height, channels, int(sizeof(T))), live(&host), pipeline(live.filter->Pipeline<T>()),
          stage(SetUpAndTestStage(pipeline))
    {
        // Small tiles make a 10 by 7 image fall into three columns and two rows.
        pipeline.tileSide = 4;
        live.entry.currentParameters = {{FourCharCode("HVmb"), 20},
                                        {FourCharCode("HVcr"), 10},
                                        {FourCharCode("HVre"), QStringLiteral("1 0 1 0 0 0.2 0.2 0 0.4")}};
        // A pattern that varies with position and channel, so misplaced pixels show up. The
        // remainder keeps samples between 0 and full scale; the factor 97 spreads 16-bit values:
        // pixel (9, 6), channel 2 is 151 in bytes and 151 × 97 = 14647 in 16 bits.
        host.FillSource([](int x, int y, int c)
                        { return (x * 7 + y * 13 + c * 5) * (sizeof(T) == 1 ? 1 : 97) % (kFull<T> + 1); });
    }

    VlResult Render()
    {
        // None of the result codes expected in these tests, so a render that forgot to set the
        // result would be noticed.
        VlResult result = 99;
        RenderFinalImage(result, &host, &live.entry);
        return result;
    }

    // The order of these members matters: the filter is built on the host, and the two references
    // lead into the filter's pipeline. Members are initialised from top to bottom and destroyed in
    // reverse, so nothing refers to a part that is not there yet or already gone.
    FakeHostAdapter host;
    LiveTestFilter live;
    TestPipeline<T>& pipeline;
    TestRenderStage<T>& stage;
};

template <typename T>
class RenderFinalImageTest : public testing::Test
{
};

using SampleTypes = testing::Types<unsigned char, unsigned short>;
// Four-byte samples are left out, because RenderFinalImage answers Failure for them; a test
// further down covers that.
TYPED_TEST_SUITE(RenderFinalImageTest, SampleTypes);

TYPED_TEST(RenderFinalImageTest, RendersEveryTileThroughTheStages)
{
    using T = TypeParam;
    for (const int channels : {1, 3})
    {
        SCOPED_TRACE(channels);
        Driver<T> driver(10, 7, channels);
        driver.stage.inputMargin = 0;
        driver.stage.work = testsupport::MapSourceWork<T>([](T v) { return T(kFull<T> - v); });

        ASSERT_EQ(driver.Render(), VlResult::Success);
        EXPECT_EQ(WrittenTiles(driver.host), kTiles10x7);
        // One run for each of the six tiles.
        EXPECT_EQ(driver.stage.runs, 6);
        for (int y = 0; y < 7; ++y)
        {
            for (int x = 0; x < 10; ++x)
            {
                for (int c = 0; c < channels; ++c)
                {
                    ASSERT_EQ(driver.host.ResultSample(x, y, c), kFull<T> - driver.host.SourceSample(x, y, c))
                        << x << "," << y << "," << c;
                }
            }
        }
        // A successful render leaves a record of the parameters it used.
        EXPECT_EQ(driver.live.filter->lastRenderParameters, driver.live.entry.currentParameters);
        EXPECT_FALSE(driver.host.CalledOffOwnerThread());

        const std::vector<double>& progress = driver.host.ProgressReports();
        ASSERT_FALSE(progress.empty());
        // Progress runs once from 0 to 1 over the whole image: a report may repeat its predecessor
        // but must not fall back when a new tile or stage begins.
        for (std::size_t i = 0; i < progress.size(); ++i)
        {
            EXPECT_GE(progress[i], 0.0);
            EXPECT_LE(progress[i], 1.0);
            if (i > 0)
            {
                EXPECT_GE(progress[i], progress[i - 1]);
            }
        }
        EXPECT_EQ(progress.back(), 1.0);
    }
}

TYPED_TEST(RenderFinalImageTest, StagesSeeTheTileTheSourceAndTheContext)
{
    using T = TypeParam;
    Driver<T> driver(10, 7, 3);
    // Makes the source larger than the tile where the image allows it. The first tile (0, 3, 4, 7)
    // grows to (-2, 1, 6, 9) and is cut to (0, 1, 6, 7).
    driver.stage.inputMargin = 2;
    std::vector<VlRect> destinations;
    std::vector<VlRect> sources;
    std::vector<VlRect> planes;
    std::vector<int> tileIndices;
    driver.stage.beforeTasks = [&](const RenderRequest<T>& request)
    {
        destinations.push_back(request.destination->Rect());
        sources.push_back(request.source->Rect());
        // The set-up stage has already run for this tile, so the context's planes must have its
        // rectangle.
        planes.push_back(driver.pipeline.context.planes.at(0)->Rect());
        tileIndices.push_back(request.tileIndex);
        EXPECT_EQ(request.tileCount, 6);
        EXPECT_EQ(request.imageRect, VlRect(0, 0, 10, 7));
        EXPECT_EQ(request.referenceRect, VlRect(0, 0, 10, 7));
        // With no mask on the host, the selection is the whole image.
        EXPECT_EQ(request.selectionRect, VlRect(0, 0, 10, 7));
        EXPECT_EQ(request.renderSelectionRect, VlRect(0, 0, 10, 7));
        EXPECT_EQ(request.mask, nullptr);
        EXPECT_EQ(request.hostMask, nullptr);
        EXPECT_FALSE(request.preview);
        EXPECT_FALSE(request.lowResolution);
        EXPECT_EQ(request.scale, 1.0);
        EXPECT_EQ(*request.parameters, driver.live.entry.currentParameters);
        // In contrast to the planes, the focus plane covers the whole image for every tile.
        EXPECT_EQ(driver.pipeline.context.focusPlane->Rect(), VlRect(0, 0, 10, 7));
    };

    ASSERT_EQ(driver.Render(), VlResult::Success);
    EXPECT_EQ(destinations, kTiles10x7);
    EXPECT_EQ(planes, kTiles10x7);
    EXPECT_EQ(tileIndices, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    ASSERT_EQ(sources.size(), kTiles10x7.size());
    for (std::size_t i = 0; i < sources.size(); ++i)
    {
        EXPECT_EQ(sources[i], kTiles10x7[i].Inflated(2).Intersection(VlRect(0, 0, 10, 7)));
    }
    // The context keeps the last tile's planes after the render.
    EXPECT_EQ(driver.pipeline.context.planes.at(0)->Rect(), kTiles10x7.back());
}

TYPED_TEST(RenderFinalImageTest, OutputStartsAsTheSource)
{
    using T = TypeParam;
    // The test stage is given no work, so what reaches the host is the output as the driver
    // prepared it.
    Driver<T> driver(10, 7, 3);
    ASSERT_EQ(driver.Render(), VlResult::Success);
    for (int y = 0; y < 7; ++y)
    {
        for (int x = 0; x < 10; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                ASSERT_EQ(driver.host.ResultSample(x, y, c), driver.host.SourceSample(x, y, c));
            }
        }
    }
}

// An image large enough for the driver to split its copies among the workers, in one tile: the set-up stage
// and two test stages read the same rectangle, so their source image is reused. The first test stage
// scribbles over its source and the output; the second must find both as the host's pixels again.
TYPED_TEST(RenderFinalImageTest, EveryStageReadsTheHostsPixelsAfresh)
{
    using T = TypeParam;
    Driver<T> driver(1500, 1000, 3);
    // Larger than the image in both directions, hence a single tile.
    driver.pipeline.tileSide = 4096;
    // Far more than the image offers, so the cut to the image bounds gives both test stages the
    // same source rectangle.
    driver.stage.inputMargin = 100000;
    TestRenderStage<T>& second = driver.pipeline.AddTestStage();
    second.inputMargin = 100000;
    std::vector<const T*> sourceSamples;
    std::vector<VlRect> sourceRects;
    const auto noteSource = [&](const RenderRequest<T>& request)
    {
        // The address of the first sample identifies the buffer. Equal addresses in both stages
        // prove that it was reused, and so that the host's pixels had to be copied in again.
        sourceSamples.push_back(request.source->PixelAddress(0, 0));
        sourceRects.push_back(request.source->Rect());
    };
    driver.stage.beforeTasks = noteSource;
    driver.stage.work =
        [](const RenderRequest<T>& request, const VlRect& strip, typename TestRenderStage<T>::Task& task)
    {
        for (int y = strip.top; y < strip.bottom; ++y)
        {
            T* in = request.source->PixelAddress(strip.left, y);
            T* out = task.tileView->PixelAddress(strip.left, y);
            // Samples of a row lie side by side, three per pixel, so one loop covers the strip's
            // width.
            for (int i = 0; i < strip.Width() * 3; ++i)
            {
                // Both buffers are spoilt on purpose: any 1 in the next source or 2 in the final
                // output shows a copy that was not renewed.
                in[i] = T(1);
                out[i] = T(2);
            }
        }
    };
    bool sourceIsTheHosts = true;
    second.beforeTasks = [&](const RenderRequest<T>& request)
    {
        noteSource(request);
        // Every seventh row and third column is enough to find a strip that was not refilled, and
        // keeps the check quick on an image of this size.
        for (int y = 0; y < 1000 && sourceIsTheHosts; y += 7)
        {
            for (int x = 0; x < 1500; x += 3)
            {
                sourceIsTheHosts &=
                    request.source->PixelAddress(x, y)[2] == driver.host.SourceSample(x, y, 2);
            }
        }
    };

    ASSERT_EQ(driver.Render(), VlResult::Success);
    EXPECT_TRUE(sourceIsTheHosts);
    ASSERT_EQ(sourceRects, (std::vector<VlRect>{VlRect(0, 0, 1500, 1000), VlRect(0, 0, 1500, 1000)}));
    EXPECT_EQ(sourceSamples[0], sourceSamples[1]);
    ASSERT_EQ(WrittenTiles(driver.host), std::vector<VlRect>{VlRect(0, 0, 1500, 1000)});
    for (int y = 0; y < 1000; ++y)
    {
        for (int x = 0; x < 1500; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                // The second stage does no work of its own, so the result equals the host's pixels
                // only if the output was reset after the first stage.
                ASSERT_EQ(driver.host.ResultSample(x, y, c), driver.host.SourceSample(x, y, c))
                    << x << "," << y << "," << c;
            }
        }
    }
}

TYPED_TEST(RenderFinalImageTest, AbortDuringAStageStopsBeforeThatTile)
{
    using T = TypeParam;
    Driver<T> driver(10, 7, 3);
    // The abort is raised just before the second tile's tasks start. These then wait until they
    // see it, so the tile cannot finish before the driver has polled the host.
    driver.stage.beforeTasks = [&](const RenderRequest<T>& request)
    {
        if (request.tileIndex == 1)
        {
            driver.host.SetAborted(true);
        }
    };
    const auto waitForAbort = testsupport::WaitForAbortWork<T>();
    driver.stage.work =
        [&](const RenderRequest<T>& request, const VlRect& strip, typename TestRenderStage<T>::Task& task)
    {
        if (request.tileIndex == 1)
        {
            waitForAbort(request, strip, task);
        }
    };

    EXPECT_EQ(driver.Render(), VlResult::Cancelled);
    // The tile finished before the abort stays written; the one in progress is not.
    EXPECT_EQ(WrittenTiles(driver.host), std::vector<VlRect>{kTiles10x7[0]});
    EXPECT_TRUE(driver.live.filter->lastRenderParameters.isEmpty());

    // The next render starts unaborted.
    driver.host.SetAborted(false);
    // Both hooks are cleared, or the second tile would raise the abort once more.
    driver.stage.beforeTasks = nullptr;
    driver.stage.work = nullptr;
    EXPECT_EQ(driver.Render(), VlResult::Success);
    // The host's record runs on across renders: one tile from the cancelled render and six from
    // this one.
    EXPECT_EQ(driver.host.ResultTiles().size(), 7u);
}

TYPED_TEST(RenderFinalImageTest, AbortBeforeTheFirstTaskRendersNothing)
{
    using T = TypeParam;
    Driver<T> driver(10, 7, 1);
    // Abort from the very first poll: each stage still polls at least once, so the render stops early.
    driver.host.SetAborted(true);
    EXPECT_EQ(driver.Render(), VlResult::Cancelled);
    EXPECT_TRUE(driver.host.ResultTiles().empty());
}

// One way for the host to fail. atPut chooses between writing a result tile and reading source
// pixels, and tilesWritten counts the tiles already stored by then.
struct HostFailure
{
    const char* name;
    int code;
    int expected;
    bool atPut;
    std::size_t tilesWritten;
};

TYPED_TEST(RenderFinalImageTest, HostFailuresEndTheRenderWithTheirCode)
{
    using T = TypeParam;
    const HostFailure failures[] = {
        // Source pixels fail from the third tile on: the first two stay written.
        {"source -1", -1, -1, false, 2},
        {"source -108", -108, -108, false, 2},
        // The host's own cancel code is a cancel.
        {"source -128", -128, 1, false, 2},
        // Writing back the third tile fails.
        {"put -1", -1, -1, true, 2},
        {"put -108", -108, -108, true, 2},
    };
    for (const HostFailure& failure : failures)
    {
        SCOPED_TRACE(failure.name);
        Driver<T> driver(10, 7, 3);
        driver.stage.inputMargin = 0;
        driver.stage.beforeTasks = [&](const RenderRequest<T>& request)
        {
            // By the time beforeTasks runs, the tile's source has been fetched. A read failure set
            // at index 1 therefore strikes when tile 2 is fetched, whereas a write failure set at
            // index 2 strikes that same tile. Either way tiles 0 and 1 are complete.
            if (request.tileIndex == (failure.atPut ? 2 : 1))
            {
                if (failure.atPut)
                {
                    driver.host.FailPutResultPixels(failure.code);
                }
                else
                {
                    driver.host.FailGetSourcePixels(failure.code);
                }
            }
        };
        EXPECT_EQ(driver.Render(), failure.expected);
        EXPECT_EQ(driver.host.ResultTiles().size(), failure.tilesWritten);
        EXPECT_TRUE(driver.live.filter->lastRenderParameters.isEmpty());
    }
}

TYPED_TEST(RenderFinalImageTest, MaskFailureRendersNothing)
{
    using T = TypeParam;
    Driver<T> driver(10, 7, 3);
    // Without a mask on the host there would be nothing for the failure below to act on.
    driver.host.SetMask(VlRect(1, 1, 9, 6), int(sizeof(T)));
    driver.host.FailGetMask(-108);
    EXPECT_EQ(driver.Render(), VlResult::OutOfMemory);
    // The mask is fetched ahead of the tiles, so its failure ends the render before a stage runs.
    EXPECT_EQ(driver.stage.runs, 0);
    EXPECT_TRUE(driver.host.ResultTiles().empty());
}

TYPED_TEST(RenderFinalImageTest, TaskFailuresBecomeResults)
{
    using T = TypeParam;
    const struct
    {
        // Throws inside a task. The exception has to be carried from the worker to the rendering
        // thread, where its type decides the code: lack of memory and an abort have codes of their
        // own, other exceptions give Failure.
        typename TestRenderStage<T>::Work work;
        int expected;
    } cases[] = {
        {testsupport::ThrowWork<T, std::bad_alloc>(), VlResult::OutOfMemory},
        {testsupport::ThrowWork<T, RenderException>(), VlResult::Failure},
        {testsupport::ThrowWork<T, std::exception>(), VlResult::Failure},
        {testsupport::ThrowWork<T, RenderAbortException>(), VlResult::Cancelled},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expected);
        Driver<T> driver(10, 7, 3);
        driver.stage.work = c.work;
        EXPECT_EQ(driver.Render(), c.expected);
        EXPECT_TRUE(driver.host.ResultTiles().empty());
        EXPECT_TRUE(driver.live.filter->lastRenderParameters.isEmpty());
    }
}

TEST(RenderFinalImageDriverTest, ExceptionsOfTheDriverBecomeResults)
{
    const struct
    {
        const char* name;
        // Chooses where to throw: in the preparation ahead of the tile loop, or in beforeTasks,
        // which is inside the loop but still on the rendering thread and not in a task.
        bool beforeTiles;
        bool outOfMemory;
        int expected;
    } cases[] = {
        {"preparation, out of memory", true, true, VlResult::OutOfMemory},
        {"preparation, other", true, false, VlResult::Failure},
        {"tile loop, out of memory", false, true, VlResult::OutOfMemory},
        {"tile loop, other", false, false, VlResult::Failure},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Driver<unsigned char> driver(10, 7, 3);
        const auto raise = [&]
        {
            if (c.outOfMemory)
            {
                throw std::bad_alloc();
            }
            throw std::runtime_error("broken");
        };
        if (c.beforeTiles)
        {
            driver.pipeline.beforeTiles = raise;
        }
        else
        {
            driver.stage.beforeTasks = [&](const RenderRequest<unsigned char>&) { raise(); };
        }
        EXPECT_EQ(driver.Render(), c.expected);
        EXPECT_TRUE(driver.host.ResultTiles().empty());

        // The pipeline is free again.
        driver.pipeline.beforeTiles = nullptr;
        driver.stage.beforeTasks = nullptr;
        // A pipeline refuses a second render while it is busy, so this succeeds only if the
        // exception also released it.
        EXPECT_EQ(driver.Render(), VlResult::Success);
    }
}

// A host whose documents have 32-bit float samples.
class FloatHost : public FakeHostAdapter
{
public:
    FloatHost() : FakeHostAdapter(10, 7, 3, 1) {}
    // The base class is set up with one byte per channel; just this answer claims float samples,
    // and the render has to stop on account of it before it reads a pixel.
    int GetBytesPerChannel() override { return 4; }
};

TEST(RenderFinalImageDriverTest, FourByteSamplesFailWithoutTouchingTheImage)
{
    FloatHost host;
    LiveTestFilter live(&host);
    // Each of the three pipelines gets a counting stage, so a sum of zero shows that none was
    // picked, not even the float one.
    auto& stage8 = live.filter->pipeline8.AddTestStage();
    auto& stage16 = live.filter->pipeline16.AddTestStage();
    auto& stageFloat = live.filter->pipelineFloat.AddTestStage();
    VlResult result = 99;
    RenderFinalImage(result, &host, &live.entry);
    EXPECT_EQ(result, VlResult::Failure);
    EXPECT_EQ(stage8.runs + stage16.runs + stageFloat.runs, 0);
    EXPECT_TRUE(host.ResultTiles().empty());
    EXPECT_TRUE(host.ProgressReports().empty());
}

TEST(RenderFinalImageDriverTest, MissingHostOrFilterFails)
{
    FakeHostAdapter host(4, 4, 3, 1);
    LiveTestFilter live(&host);
    VlResult result = 99;
    RenderFinalImage(result, nullptr, &live.entry);
    EXPECT_EQ(result, VlResult::Failure);
    RenderFinalImage(result, &host, nullptr);
    EXPECT_EQ(result, VlResult::Failure);
    // A general filter that has been given no filter object.
    GeneralFilter empty;
    RenderFinalImage(result, &host, &empty);
    EXPECT_EQ(result, VlResult::Failure);
}

TEST(RenderFinalImageDriverTest, ARenderStartedDuringARenderFails)
{
    Driver<unsigned char> driver(10, 7, 3);
    // Set on the rendering thread and read by the workers, hence atomic.
    std::atomic<bool> nestedDone{false};
    VlResult nested = 99;
    driver.stage.beforeTasks = [&](const RenderRequest<unsigned char>& request)
    {
        if (request.tileIndex == 0)
        {
            // Runs from the driver's event loop while the first tile's tasks wait.
            QTimer::singleShot(0,
                               [&]
                               {
                                   // Runs on the same thread as the outer render, nested in its
                                   // event loop. Waiting for the pipeline here would block for
                                   // good, because the outer render cannot go on until this call
                                   // returns; so the second render has to be refused at once.
                                   RenderFinalImage(nested, &driver.host, &driver.live.entry);
                                   nestedDone = true;
                               });
        }
    };
    const auto wait = testsupport::WaitForFlagWork<unsigned char>(nestedDone);
    driver.stage.work = [&](const RenderRequest<unsigned char>& request, const VlRect& strip,
                            TestRenderStage<unsigned char>::Task& task)
    {
        // Holding the first tile open guarantees that the timer fires while the render is under
        // way. Later tiles need not wait.
        if (request.tileIndex == 0)
        {
            wait(request, strip, task);
        }
    };

    EXPECT_EQ(driver.Render(), VlResult::Success);
    EXPECT_TRUE(nestedDone.load());
    EXPECT_EQ(nested, VlResult::Failure);
    // Only the first render's tiles were written, and the pipeline is free again.
    EXPECT_EQ(WrittenTiles(driver.host), kTiles10x7);
    driver.stage.beforeTasks = nullptr;
    EXPECT_EQ(driver.Render(), VlResult::Success);
}

TEST(RenderFinalImageDriverTest, QuittingTheApplicationDoesNotAbandonTheTasks)
{
    Driver<unsigned char> driver(10, 7, 3);
    std::atomic<bool> quitRequested{false};
    driver.stage.beforeTasks = [&](const RenderRequest<unsigned char>& request)
    {
        if (request.tileIndex == 0)
        {
            QTimer::singleShot(0,
                               [&]
                               {
                                   // Tells the running event loops to stop, including the one in
                                   // which the driver waits for its tasks. The driver must go on
                                   // waiting nevertheless, since the tasks still use the images
                                   // and hooks of this render.
                                   QCoreApplication::exit(0);
                                   quitRequested = true;
                               });
        }
    };
    driver.stage.inputMargin = 0;
    const auto wait = testsupport::WaitForFlagWork<unsigned char>(quitRequested);
    const auto invert = testsupport::MapSourceWork<unsigned char>([](unsigned char v) { return 255 - v; });
    // After the quit the tasks still need the driver's thread.
    driver.host.SetServeOnOwnerThread(true);
    driver.stage.work = [&](const RenderRequest<unsigned char>& request, const VlRect& strip,
                            TestRenderStage<unsigned char>::Task& task)
    {
        // Holds the first tile back until the quit has been asked for; the flag stays set, so
        // later tiles pass straight through.
        wait(request, strip, task);
        const short rgb[4] = {200, 100, 0, 0};
        short gray[4] = {0, 0, 0, 0};
        // The converted colour is not used. What counts is the round trip: the worker is held up
        // until the rendering thread serves the call, so a driver that simply blocked after the
        // quit would hang here.
        driver.host.ConvertColor(0, rgb, 4, gray);
        invert(request, strip, task);
    };

    const VlResult result = driver.Render();

    // Running the application's loop once clears its quit state for the tests that follow.
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();

    EXPECT_TRUE(quitRequested.load());
    EXPECT_EQ(result, VlResult::Success);
    EXPECT_EQ(WrittenTiles(driver.host), kTiles10x7);
    // This pixel lies in the third tile, (8, 3, 10, 7), so it was rendered wholly after the quit.
    EXPECT_EQ(driver.host.ResultSample(9, 6, 2), 255 - driver.host.SourceSample(9, 6, 2));
}

// A host whose progress report fails by throwing.
class ThrowingHost : public FakeHostAdapter
{
public:
    ThrowingHost() : FakeHostAdapter(10, 7, 3, 1) {}
    // Called on the rendering thread while tasks are running, so the exception surfaces in the
    // middle of the driver's wait.
    void UpdateProgress(double) override { throw std::runtime_error("host broke"); }
};

TEST(RenderFinalImageDriverTest, AHostThatThrowsWhileTasksRunFailsTheRender)
{
    ThrowingHost host;
    LiveTestFilter live(&host);
    auto& stage = live.filter->pipeline8.AddTestStage();
    live.filter->pipeline8.tileSide = 4;
    // The tasks run until the thrown report has aborted them.
    stage.work = testsupport::WaitForAbortWork<unsigned char>();
    VlResult result = 99;
    RenderFinalImage(result, &host, &live.entry);
    // The tasks end only through an abort, so getting here at all shows that the driver aborted
    // them and waited for them. The result is still that of the exception, Failure, and not
    // Cancelled.
    EXPECT_EQ(result, VlResult::Failure);
    EXPECT_TRUE(host.ResultTiles().empty());
    EXPECT_TRUE(live.filter->lastRenderParameters.isEmpty());
}

TEST(RenderFinalImageDriverTest, WorkersCallsToTheHostThreadAreServed)
{
    Driver<unsigned char> driver(10, 7, 3);
    driver.host.SetServeOnOwnerThread(true);
    // Several tasks per tile, so that more than one call can be waiting for the host's thread at a
    // time.
    driver.stage.taskCount = 3;
    driver.stage.work =
        [&](const RenderRequest<unsigned char>&, const VlRect&, TestRenderStage<unsigned char>::Task&)
    {
        const short rgb[4] = {200, 100, 0, 0};
        short gray[4] = {0, 0, 0, 0};
        driver.host.ConvertColor(0, rgb, 4, gray);
        // 100 is the fake host's grey for this colour. A worker that went on before its call was
        // served would still see 0, throw, and turn the result into Failure.
        if (gray[0] != 100)
        {
            throw RenderException();
        }
    };
    EXPECT_EQ(driver.Render(), VlResult::Success);
    // One call from each of three tasks on each of six tiles, 18 in all.
    EXPECT_EQ(driver.host.ConvertColorRunsOnOwnerThread(), 3 * 6);
}

TEST(RenderFinalImageDriverTest, WaitsWithoutSpinning)
{
    // The image is exactly one tile, so the render consists of the set-up stage and a single
    // sleeping task.
    Driver<unsigned char> driver(4, 4, 1);
    driver.stage.taskCount = 1;
    driver.stage.work =
        [](const RenderRequest<unsigned char>&, const VlRect&, TestRenderStage<unsigned char>::Task&)
    { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(driver.Render(), VlResult::Success);
    const qint64 waited = clock.elapsed();
    // One poll when each stage starts, then one every few tens of milliseconds of however long the wait took
    // on a busy machine: a thread that spun on the event queue would ask thousands of times.
    EXPECT_GE(driver.host.TestAbortCalls(), 2);
    // For a wait of 300 ms the limit is 4 + 15 = 19 polls; it grows with the measured time, so a
    // slow machine does not fail the test.
    EXPECT_LE(driver.host.TestAbortCalls(), 4 + waited / 20) << waited << " ms";
}

TYPED_TEST(RenderFinalImageTest, TheSelectionMaskReachesTheStages)
{
    using T = TypeParam;
    Driver<T> driver(10, 7, 3);
    const VlRect selection(2, 1, 9, 6);
    driver.host.SetMask(selection, int(sizeof(T)));
    // A chequered mask, full where x + y is even: a copy shifted by one pixel would be wrong
    // everywhere.
    driver.host.FillMask([](int x, int y) { return (x + y) % 2 == 0 ? kFull<T> : 0; });
    driver.host.SetMaskIsTransparency(true);
    // The base filter's source area: the selection itself.
    driver.live.filter->sourceGrowth = 0;
    // A failed ASSERT inside the lambda leaves only the lambda, not the test. The counter is
    // raised at its end, so the final value of 4 shows that the checks ran to the end for every
    // tile.
    int checked = 0;
    driver.stage.beforeTasks = [&](const RenderRequest<T>& request)
    {
        ASSERT_NE(request.mask, nullptr);
        EXPECT_EQ(request.hostMask, request.mask);
        EXPECT_EQ(request.mask->Rect(), selection);
        EXPECT_TRUE(request.maskIsTransparency);
        EXPECT_EQ(request.selectionRect, selection);
        for (int y = selection.top; y < selection.bottom; ++y)
        {
            for (int x = selection.left; x < selection.right; ++x)
            {
                ASSERT_EQ(int(*request.mask->SampleAddress(x, y)), driver.host.MaskSample(x, y));
            }
        }
        ++checked;
    };
    ASSERT_EQ(driver.Render(), VlResult::Success);
    EXPECT_EQ(checked, 4);
    // Tiles start from the bottom-left corner of the selection, not of the image: rows 2 to 6
    // first, then the single row that is left above them.
    EXPECT_EQ(WrittenTiles(driver.host), (std::vector<VlRect>{VlRect(2, 2, 6, 6), VlRect(6, 2, 9, 6),
                                                              VlRect(2, 1, 6, 2), VlRect(6, 1, 9, 2)}));
    // The set-up stage saw the selection.
    EXPECT_TRUE(driver.pipeline.context.hostHasSelection);
}

TEST(RenderFinalImageDriverTest, TilesComeFromThePolicy)
{
    VlResult result = VlResult::Failure;
    Driver<unsigned char> driver(600, 520, 1);
    {
        // The setting has to be in place while Render runs, so the render happens inside this
        // block; the result is kept outside it for the checks that follow.
        halvo_test::TemporarySettingsStore settings;
        ASSERT_TRUE(settings.IsValid());
        // Low enough to make the memory budget negative: tiles of 512.
        QSettings().setValue(QStringLiteral("Favor Speed Factor"), -1000);
        // Takes back the fixed side of 4 that Driver sets, which leaves the choice to the tile
        // policy.
        driver.pipeline.tileSide = 0;
        result = driver.Render();
    }

    EXPECT_EQ(result, VlResult::Success);
    // With a side of 512, the image of 600 by 520 leaves a column of 88 on the right and a row of
    // 8 at the top, which comes last because tiles start at the bottom.
    EXPECT_EQ(WrittenTiles(driver.host),
              (std::vector<VlRect>{VlRect(0, 8, 512, 520), VlRect(512, 8, 600, 520), VlRect(0, 0, 512, 8),
                                   VlRect(512, 0, 600, 8)}));
}

} // namespace
