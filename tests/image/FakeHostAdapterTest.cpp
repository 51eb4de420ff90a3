#include "support/image/FakeHostAdapter.h"

#include "image/AllocatePixels.h"
#include "image/PyramidReceiver.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>

#include <sys/mman.h>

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

namespace
{
// A host whose every block is a mapping of its own, so that a block it has taken back can be made unreadable,
// as an editor's freed memory may be.
class PagedHost : public FakeHostAdapter
{
public:
    PagedHost() : FakeHostAdapter(1, 1, 3, 1) {}
    ~PagedHost() override
    {
        for (const auto& [block, size] : blocks)
        {
            munmap(block, size);
        }
    }

    void* AllocMemory(unsigned int size) override
    {
        void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
        {
            return nullptr;
        }
        blocks[block] = size;
        return block;
    }
    void FreeMemory(void* block) override { givenBack.push_back(block); }
    // The host takes back every block it lent: none can be read any more.
    void TakeBackEverything()
    {
        for (const auto& [block, size] : blocks)
        {
            mprotect(block, size, PROT_NONE);
        }
    }

    std::map<void*, std::size_t> blocks;
    std::vector<void*> givenBack;
};
} // namespace

// An editor may take back what it lent a run before the plug-in lets go of it (it unloaded the plug-in in the
// middle of a run): the block still goes back through the adapter, and is never read on the way.
TEST(HostPixelMemory, AHostBlockGoesBackWithoutBeingRead)
{
    HeapMemoryAfterwards restore;
    PagedHost host;
    UseHostPixelMemory(&host);
    void* block = AllocatePixels(100);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(host.blocks.size(), 1u);
    host.TakeBackEverything();
    FreePixels(block);
    EXPECT_EQ(host.givenBack, std::vector<void*>{host.blocks.begin()->first});
}

// A block given back a second time is neither out from the host nor from the heap any more: it is left alone.
// Freed on the heap, a host block would corrupt it (or abort the process), as would a heap block freed twice.
TEST(HostPixelMemory, ABlockGivenBackTwiceIsLeftAlone)
{
    HeapMemoryAfterwards restore;
    for (const bool fromHost : {true, false})
    {
        SCOPED_TRACE(fromHost ? "a host block" : "a heap block");
        PagedHost host;
        if (fromHost)
        {
            UseHostPixelMemory(&host);
        }
        else
        {
            UseHeapPixelMemory();
        }
        void* block = AllocatePixels(100);
        ASSERT_NE(block, nullptr);
        FreePixels(block);
        FreePixels(block);
        EXPECT_EQ(host.givenBack.size(), fromHost ? 1u : 0u);
        // The pair still works afterwards.
        void* next = AllocatePixels(100);
        ASSERT_NE(next, nullptr);
        FreePixels(next);
    }
}

namespace
{
// A host that lends blocks from the process heap and records what comes back to it.
class HeapLendingHost : public FakeHostAdapter
{
public:
    HeapLendingHost() : FakeHostAdapter(1, 1, 3, 1) {}
    void* AllocMemory(unsigned int size) override { return std::aligned_alloc(64, (size + 63) / 64 * 64); }
    void FreeMemory(void* block) override { givenBack.push_back(block); }
    std::vector<void*> givenBack;
};
} // namespace

// A host block let go of while no adapter is there is the host's to reclaim: once the host has freed that
// memory, the heap may hand the same address out as a heap block, which must then go back to the heap, not to
// the host.
TEST(HostPixelMemory, AHeapBlockAtAReclaimedHostBlocksAddressGoesBackToTheHeap)
{
    HeapMemoryAfterwards restore;
    HeapLendingHost host;
    UseHostPixelMemory(&host);
    // Blocks this large (beyond the largest size the heap serves from its arena) are mappings of their own, so
    // the heap's next block of the same size lands where the reclaimed one lay. Untouched, they cost no memory.
    constexpr std::uint64_t kBytes = std::uint64_t(64) << 20;
    void* lent = AllocatePixels(kBytes);
    ASSERT_NE(lent, nullptr);
    void* raw = static_cast<unsigned char*>(lent) - 64;
    UseHeapPixelMemory();
    FreePixels(lent);
    std::free(raw); // the host reclaims its block
    void* fromHeap = AllocatePixels(kBytes);
    ASSERT_NE(fromHeap, nullptr);
    if (fromHeap != lent)
    {
        FreePixels(fromHeap);
        GTEST_SKIP() << "the heap did not hand the reclaimed address out again";
    }
    UseHostPixelMemory(&host);
    FreePixels(fromHeap);
    EXPECT_TRUE(host.givenBack.empty());
}

#include "FakeHostAdapterTest.moc"
