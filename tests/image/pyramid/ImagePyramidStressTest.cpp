// Build, read and Clear in a loop while the pool's workers keep waiting for the GUI thread, as the plug-in's
// workers do for host memory. Run under ThreadSanitizer by test.sh; without it, it still shows that nothing
// hangs and that every level a reader can see is complete.
#include "image/ImagePyramid.h"
#include "image/RenderThreadPool.h"

#include "image/pyramid/PyramidTestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <optional>
#include <random>

using namespace halvo_test;

namespace
{

// Reads every sample of the levels that are ready, as a preview would, so that a level still being written
// shows up as a race.
unsigned ReadReadyLevels(const ImagePyramid& pyramid)
{
    unsigned sum = 0;
    for (int i = 0; i < pyramid.readyLevels; ++i)
    {
        for (const auto* chain : {&pyramid.levels, &pyramid.maskLevels})
        {
            if (chain->empty())
            {
                continue;
            }
            const Image<unsigned char>& level = *(*chain)[std::size_t(i)];
            const VlRect& rect = level.Rect();
            for (int y = rect.top; y < rect.bottom; ++y)
            {
                const unsigned char* p = level.PixelAddress(rect.left, y);
                for (int k = 0; k < rect.Width() * level.pixelStep; ++k)
                {
                    sum += p[k];
                }
            }
        }
    }
    return sum;
}

} // namespace

TEST(ImagePyramidStress, ClearAndBuildInALoopWhileWorkersWaitForTheGuiThread)
{
    // Pixel memory comes from a host that serves it on the GUI thread only, as the plug-in's does: every
    // job's weight tables and work rows are a blocking call to the GUI thread.
    MemoryHost host;
    std::optional<HostPixelMemory> hostMemory(host);
    GuiService service;
    std::atomic<bool> stop{false};
    std::atomic<int> callersRunning{0};
    // Half the pool keeps calling the GUI thread; the other half is left to the pyramid's jobs.
    const int callers = std::max(1, halvo::RenderThreadPool().maxThreadCount() / 2);
    for (int i = 0; i < callers; ++i)
    {
        ++callersRunning;
        StartOnPool(
            [&, i]
            {
                std::minstd_rand pause(unsigned(i + 1));
                while (!stop)
                {
                    CallGuiThread(service);
                    QThread::usleep(pause() % 300);
                }
                --callersRunning;
            });
    }

    std::minstd_rand random(20240917u);
    auto pyramid = std::make_unique<ImagePyramid>();
    int completions = 0;
    QObject::connect(pyramid.get(), &ImagePyramid::PyramidCompleted, [&] { ++completions; });
    unsigned checksum = 0;
    for (int round = 0; round < 120; ++round)
    {
        SCOPED_TRACE(round);
        const int width = 40 + int(random() % 600);
        const int height = 40 + int(random() % 600);
        const auto source = Pattern(width, height, random() % 2 ? 3 : 1, round);
        const ImagePtr mask =
            random() % 2 ? Mask(width, height, VlRect(width / 4, 0, width, height / 2)) : nullptr;
        VlResult result = -1;
        pyramid->Build(result, source, mask);
        ASSERT_EQ(result, 0);

        // Let the building run for a moment while reading what is ready.
        QElapsedTimer clock;
        clock.start();
        const int moment = int(random() % 5);
        WaitUntil(
            [&]
            {
                checksum += ReadReadyLevels(*pyramid);
                return clock.elapsed() >= moment;
            });
        std::shared_ptr<Image<unsigned char>> level;
        pyramid->GetLevelFor(level, VlRect(0, 0, width / 3, height / 3));
        ASSERT_NE(level, nullptr);

        if (round % 10 == 9)
        {
            // Now and then a build runs to its end and every level is checked.
            ASSERT_TRUE(WaitUntil([&] { return pyramid->readyLevels == int(pyramid->levels.size()); }));
            for (std::size_t i = 1; i < pyramid->levels.size(); ++i)
            {
                ASSERT_TRUE(IsHalvingOf(*pyramid->levels[i], pyramid->levels[i - 1])) << "level " << i;
            }
        }

        switch (random() % 3)
        {
        case 0:
            pyramid->Clear();
            ASSERT_EQ(pyramid->readyLevels, 0);
            break;
        case 1:
            // Destroyed mid-build: the destructor waits for the pass, serving the callers meanwhile.
            pyramid = std::make_unique<ImagePyramid>();
            QObject::connect(pyramid.get(), &ImagePyramid::PyramidCompleted, [&] { ++completions; });
            break;
        default:
            // Build clears a pyramid that is not empty.
            break;
        }
    }
    pyramid.reset();
    stop = true;
    ASSERT_TRUE(WaitUntil([&] { return callersRunning.load() == 0; }, 60000));
    hostMemory.reset();
    EXPECT_GT(service.calls, 0);
    EXPECT_GT(host.calls.load(), 0);
    EXPECT_TRUE(host.blocks.empty());
    EXPECT_GE(completions, 12);
    RecordProperty("checksum", int(checksum & 0x7FFFFFFF));
}
