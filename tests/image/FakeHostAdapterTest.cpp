#include "support/image/FakeHostAdapter.h"

#include "image/AllocatePixels.h"
#include "image/PyramidReceiver.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace
{
// Stands in for the filter dialog's side of the pyramid signal.
class Receiver : public QObject
{
    Q_OBJECT
public slots:
    void ForceReloadOfImages() { ++reloads; }

public:
    int reloads = 0;
};

// Restores the heap allocator even when a test fails.
struct HeapMemoryAfterwards
{
    ~HeapMemoryAfterwards() { UseHeapPixelMemory(); }
};
} // namespace

TEST(FakeHostAdapter, PyramidCompletionReachesTheReceiverSlot)
{
    FakeHostAdapter host(1, 1, 3, 1);
    Receiver receiver;
    host.ConnectPyramidReceiver(&receiver);
    host.ConnectPyramidReceiver(&receiver); // connected once only
    host.CompletePyramid();
    EXPECT_EQ(receiver.reloads, 1);

    QObject noSlot;
    EXPECT_FALSE(ConnectPyramidReceiverSlot(&host, &noSlot));
    EXPECT_FALSE(ConnectPyramidReceiverSlot(&host, nullptr));
    EXPECT_FALSE(ConnectPyramidReceiverSlot(&noSlot, &receiver));
}

TEST(HostPixelMemory, ThePlugInTakesPixelsFromItsHost)
{
    HeapMemoryAfterwards restore;
    FakeHostAdapter host(1, 1, 3, 1);

    UseHostPixelMemory(nullptr);
    EXPECT_EQ(AllocatePixels(100), nullptr) << "before the adapter exists";

    UseHostPixelMemory(&host);
    void* block = AllocatePixels(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(host.AllocMemoryCalls(), 1);
    EXPECT_EQ(host.OutstandingBlocks(), 1u);
    // A host block freed while no adapter is current stays with the host, which reclaims it itself.
    UseHostPixelMemory(nullptr);
    FreePixels(block);
    EXPECT_EQ(host.OutstandingBlocks(), 1u);
    UseHostPixelMemory(&host);
    FreePixels(block);
    EXPECT_EQ(host.OutstandingBlocks(), 0u);

    // The host counts bytes in a signed 32-bit integer: larger requests never reach it.
    EXPECT_EQ(AllocatePixels(std::uint64_t(INT32_MAX) + 1), nullptr);
    EXPECT_EQ(AllocatePixels(std::uint64_t(INT32_MAX)), nullptr);
    EXPECT_EQ(host.AllocMemoryCalls(), 1);
    // Empty images still get a block, without asking the host (which answers null for 0).
    void* empty = AllocatePixels(0);
    EXPECT_NE(empty, nullptr);
    FreePixels(empty);
    EXPECT_EQ(host.AllocMemoryCalls(), 1);
    EXPECT_EQ(host.AllocMemory(0), nullptr);

    // Images made while the plug-in runs live in host memory; a refusal is out of memory.
    {
        Image<unsigned char> image(host.GetImageFormat(), VlRect(0, 0, 8, 8));
        EXPECT_EQ(host.OutstandingBlocks(), 1u);
    }
    EXPECT_EQ(host.OutstandingBlocks(), 0u);
    UseHostPixelMemory(nullptr);
    EXPECT_THROW(Image<unsigned char>(host.GetImageFormat(), VlRect(0, 0, 8, 8)), std::bad_alloc);
}

// Blocks outlive a change of memory source: each goes back to the allocator it came from.
TEST(HostPixelMemory, BlocksGoBackWhereTheyCameFrom)
{
    HeapMemoryAfterwards restore;
    FakeHostAdapter host(1, 1, 3, 1);
    auto fromHeap = std::make_unique<Image<float>>(ImageFormat{}, VlRect(0, 0, 4, 4));
    UseHostPixelMemory(&host);
    auto fromHost = std::make_unique<Image<float>>(ImageFormat{}, VlRect(0, 0, 4, 4));
    EXPECT_EQ(host.OutstandingBlocks(), 1u);
    fromHeap.reset(); // back to the heap, not to the host
    EXPECT_EQ(host.OutstandingBlocks(), 1u);
    UseHeapPixelMemory();
    UseHostPixelMemory(&host);
    fromHost.reset();
    EXPECT_EQ(host.OutstandingBlocks(), 0u);
}

#include "FakeHostAdapterTest.moc"
