#include "support/FakeHostAdapter.h"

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

TEST(FakeHostAdapter, IsReachedThroughTheInterfaceName)
{
    FakeHostAdapter host(4, 4, 3, 1);
    QObject* object = &host;
    EXPECT_EQ(qobject_cast<IHostAdapter*>(object), static_cast<IHostAdapter*>(&host));
    EXPECT_NE(object->qt_metacast("IHostAdapter"), nullptr);
    EXPECT_EQ(host.GetImageFormat(), (ImageFormat{ColorModel::RGB, 3, false, 1, 1, 3}));
    FakeHostAdapter grey(4, 4, 1, 2);
    EXPECT_EQ(grey.GetImageFormat(), (ImageFormat{ColorModel::Gray, 1, false, 1, 1, 1}));
    EXPECT_EQ(grey.GetBytesPerChannel(), 2);
}

TEST(FakeHostAdapter, MaskWithoutSelectionIsFullCoverage)
{
    FakeHostAdapter host(4, 3, 3, 1);
    EXPECT_FALSE(host.HasMask());
    EXPECT_EQ(host.GetSelectionRect(), VlRect(0, 0, 4, 3));
    for (int depth : {1, 2})
    {
        SCOPED_TRACE(depth);
        VlImageBuffer buffer(VlRect(0, 0, 4, 3), depth, 1);
        VlResult result = VlResult::Failure;
        host.GetMask(result, buffer.rect, buffer);
        EXPECT_EQ(result, VlResult::Success);
        const int full = depth == 1 ? 255 : 32768;
        const int last = depth == 1 ? buffer.PixelAddress(3, 2)[0]
                                    : reinterpret_cast<unsigned short*>(buffer.PixelAddress(3, 2))[0];
        EXPECT_EQ(last, full);
    }
    VlImageBuffer wrong(VlRect(0, 0, 4, 3), 4, 1);
    VlResult result;
    host.GetMask(result, wrong.rect, wrong);
    EXPECT_EQ(result, VlResult::Failure);
}

TEST(FakeHostAdapter, MaskDepths)
{
    FakeHostAdapter host(6, 6, 1, 2);
    host.SetMask(VlRect(1, 1, 4, 4), 2);
    host.FillMask([](int x, int y) { return x == 2 && y == 2 ? 16384 : 32768; });
    EXPECT_TRUE(host.HasMask());
    EXPECT_TRUE(host.HasSelection());
    EXPECT_EQ(host.GetSelectionRect(), VlRect(1, 1, 4, 4));

    VlImageBuffer eight(VlRect(1, 1, 4, 4), 1, 1);
    VlResult result;
    host.GetMask(result, eight.rect, eight);
    EXPECT_EQ(result, VlResult::Success);
    EXPECT_EQ(eight.PixelAddress(2, 2)[0], 128);
    EXPECT_EQ(eight.PixelAddress(3, 3)[0], 255);

    FakeHostAdapter host8(6, 6, 1, 1);
    host8.SetMask(VlRect(1, 1, 4, 4), 1);
    VlImageBuffer sixteen(VlRect(1, 1, 4, 4), 2, 1);
    host8.GetMask(result, sixteen.rect, sixteen);
    EXPECT_EQ(result, VlResult::Failure);
}

TEST(FakeHostAdapter, SourcePixelsAreClippedToTheImage)
{
    FakeHostAdapter host(4, 3, 3, 2);
    host.FillSource([](int x, int y, int c) { return 1000 * c + 10 * x + y; });
    VlImageBuffer buffer(VlRect(2, 1, 7, 2), 2, 3);
    auto* samples = reinterpret_cast<unsigned short*>(buffer.data);
    std::fill_n(samples, buffer.rowStep, 7);
    VlResult result;
    host.GetSourcePixels(result, buffer);
    EXPECT_EQ(result, VlResult::Success);
    EXPECT_EQ(samples[0], 21);
    EXPECT_EQ(samples[3 * 1 + 2], 2031);
    EXPECT_EQ(samples[3 * 2], 7) << "past the right edge stays as it was";

    host.FailGetSourcePixels(-128);
    host.GetSourcePixels(result, buffer);
    EXPECT_EQ(result, VlResult::Cancelled);
}

TEST(FakeHostAdapter, ResultTilesAreRecordedAndWritten)
{
    FakeHostAdapter host(4, 4, 1, 1);
    VlImageBuffer tile(VlRect(2, 2, 6, 3), 1, 1);
    for (int x = 2; x < 6; ++x)
    {
        tile.PixelAddress(x, 2)[0] = static_cast<unsigned char>(x * 10);
    }
    VlResult result;
    host.PutResultPixels(result, tile);
    EXPECT_EQ(result, VlResult::Success);
    ASSERT_EQ(host.ResultTiles().size(), 1u);
    EXPECT_EQ(host.ResultTiles()[0].rect, VlRect(2, 2, 4, 3));
    EXPECT_EQ(host.ResultTiles()[0].bytes, (std::vector<unsigned char>{20, 30}));
    EXPECT_EQ(host.ResultSample(3, 2, 0), 30);
    EXPECT_EQ(host.SourceSample(3, 2, 0), 0);

    host.FailPutResultPixels(-12100);
    host.PutResultPixels(result, tile);
    EXPECT_EQ(result, VlResult::OutOfMemory);
    EXPECT_EQ(host.ResultTiles().size(), 1u);
}

TEST(FakeHostAdapter, ScaledSources)
{
    FakeHostAdapter host(4, 4, 3, 2);
    host.FillSource([](int x, int y, int c) { return c == 0 ? 8192 * x : (c == 1 ? 8192 * y : 32768); });
    const int half[2] = {2, 2};
    Image<unsigned char> preview(host.GetImageFormat(), VlRect(0, 0, 2, 2));
    VlResult result;
    host.GetPreviewSource(result, preview, half, 1);
    EXPECT_EQ(result, VlResult::Success);
    EXPECT_EQ(preview.PixelAddress(1, 1)[0], 128); // source (2, 2): 16384
    EXPECT_EQ(preview.PixelAddress(1, 0)[1], 0);
    EXPECT_EQ(preview.PixelAddress(0, 1)[2], 255);

    Image<unsigned char> empty(host.GetImageFormat(), VlRect(1, 1, 1, 1));
    host.FailGetSourcePixels(-1);
    host.GetPreviewSource(result, empty, half, 1);
    EXPECT_EQ(result, VlResult::Success);
}

TEST(FakeHostAdapter, ColourServicesAnswerLikeTheStandaloneApplication)
{
    FakeHostAdapter host(1, 1, 3, 1);
    short out[4] = {1, 2, 3, 4};
    const short rgb[4] = {200, 100, 0, 0};
    EXPECT_EQ(host.ConvertColor(ColorModel::RGB, rgb, ColorModel::Gray, out), 0);
    EXPECT_EQ(std::vector<short>(out, out + 4), (std::vector<short>{100, 100, 100, 100}));

    const short white[4] = {255, 255, 255, 255}; // the host's CMYK: 255 is no ink
    EXPECT_EQ(host.ConvertColor(ColorModel::CMYK, white, ColorModel::RGB, out), 0);
    EXPECT_EQ(std::vector<short>(out, out + 4), (std::vector<short>{255, 255, 255, 255}));

    short untouched[4] = {9, 9, 9, 9};
    EXPECT_NE(host.ConvertColor(ColorModel::Lab, rgb, ColorModel::HSB, untouched), 0);
    EXPECT_EQ(untouched[0], 9);

    VlColor colour;
    colour.components[3] = 5;
    VlResult result = VlResult::Failure;
    host.GetForegroundColor(result, colour);
    EXPECT_EQ(result, VlResult::Success);
    EXPECT_EQ(colour.ToString(), QString("RGB: 170 170 170 "));
    EXPECT_EQ(colour.components[3], 5);
    host.GetBackgroundColor(result, colour);
    EXPECT_EQ(colour.ToString(), QString("RGB: 85 85 85 "));
}

TEST(FakeHostAdapter, AbortAndProgress)
{
    FakeHostAdapter host(1, 1, 3, 1);
    EXPECT_FALSE(host.TestAbort());
    host.SetAbortOnCall(3);
    EXPECT_FALSE(host.TestAbort());
    EXPECT_TRUE(host.TestAbort());
    EXPECT_TRUE(host.TestAbort());
    EXPECT_EQ(host.TestAbortCalls(), 4);
    host.UpdateProgress(0.25);
    host.UpdateProgress(1.0);
    EXPECT_EQ(host.ProgressReports(), (std::vector<double>{0.25, 1.0}));
    EXPECT_FALSE(host.CalledOffOwnerThread());
}

TEST(FakeHostAdapter, BatchOfImages)
{
    FakeHostAdapter host(1, 1, 3, 1);
    host.SetImageCount(2);
    EXPECT_TRUE(host.HasMultipleImages());
    host.SetImageParameters(ParameterMap{{FourCharCode("HVmb"), 50}});
    EXPECT_TRUE(host.AdvanceToNextImage(false));
    EXPECT_EQ(host.GetCurrentImageIndex(), 1);
    EXPECT_FALSE(host.AdvanceToNextImage(false));
    EXPECT_EQ(host.GetCurrentImageIndex(), 1);
    EXPECT_EQ(host.ImageParameters()[0].value(FourCharCode("HVmb")).toInt(), 50);
}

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
    FreePixels(reinterpret_cast<void*>(&host)); // releases nothing

    UseHostPixelMemory(&host);
    void* block = AllocatePixels(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(host.AllocMemoryCalls(), 1);
    EXPECT_EQ(host.OutstandingBlocks(), 1u);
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
