// Pixels between the host and the filter through the plug-in's adapter: requests, rates and the rectangles
// the host writes back, the 16-to-8 rule, the scaled sources and mask, the result, and whole renders that must
// equal the same render on the in-memory host.
#include "PluginTestHost.h"

#include "plugin/FilterGlobals.h"
#include "plugin/FilterRecordAccess.h"
#include "plugin/PhotoshopHostAdapter.h"
#include "plugin/ReadSelectionMask.h"

#include "filter/GeneralFilter.h"
#include "image/AllocatePixels.h"
#include "support/image/FakeHostAdapter.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace plugin_test;
using testhost::HostDocument;
using testhost::HostRect;
using testhost::TestHost;

namespace
{
// A run of the plug-in whose globals live for the test, used as during a "continue" call.
class Transfer
{
public:
    // The order matters: the parameters call makes gGlobals and with it the adapter, the scope
    // then stands for a host call in progress, and only after that may the adapter or the mask
    // reader reach the host. The mask is read on request only, because some tests need a run
    // without one or a read that fails.
    explicit Transfer(HostDocument document, bool readMask = false, testhost::HostOptions options = {})
        : host(std::move(document), std::move(options))
    {
        EXPECT_EQ(host.Call(vlSelectorParameters, Entry()), 0);
        scope = std::make_unique<TestHost::CallScope>(host);
        // The tests call the adapter directly and not through the entry point, so the record
        // pointer has to be set by hand.
        gFilterRecord = &host.Record();
        adapter = gGlobals->adapter;
        if (readMask)
        {
            VlResult result;
            // The buffer is written to gGlobals->mask, so it belongs to the run and goes back to
            // the host with the globals at finish.
            ReadSelectionMask(result, gGlobals->mask, false, gGlobals->maskFromTransparency, gGlobals->maskIsFull);
            EXPECT_EQ(result, 0);
        }
    }

    // The scope has to end first, because finish is a host call of its own. Violations are checked
    // last, so that they cover the end of the run as well as the transfers.
    ~Transfer()
    {
        scope.reset();
        host.Call(vlSelectorFinish, Entry());
        EXPECT_TRUE(host.Violations().empty()) << host.Report();
    }

    // Counts every advanceState request since the host was made. A transfer that reaches the host
    // adds two, the one that carries pixels and a closing empty one, so the tests compare with 2
    // for a single transfer.
    std::size_t Requests() const { return host.AdvanceLog().size(); }

    TestHost host;
    std::unique_ptr<TestHost::CallScope> scope;
    // Borrowed from gGlobals, and valid only until the destructor's finish call ends the run.
    PhotoshopHostAdapter* adapter = nullptr;
};

// A document of w x h with colour samples that differ everywhere (16-bit ones up to 32768).
HostDocument Numbered(int w, int h, int channels = 3, int depth = 8)
{
    HostDocument d = Document(w, h, channels, depth);
    for (int c = 0; c < channels; ++c)
    {
        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                // A step right adds 7, a step down 13 and the next plane 50, so a read that is off
                // by one pixel or plane gives a wrong value. At 8 bits, plane 2 at (5, 3) is 35 +
                // 39 + 100 = 174. The 16-bit remainder is by 32769 so that the full value 32768
                // can occur.
                d.SetSample(c, x, y, depth == 8 ? (x * 7 + y * 13 + c * 50) % 256 : (x * 997 + y * 3001 + c * 7919) % 32769);
            }
        }
    }
    d.filterRect = d.ImageRect();
    return d;
}

// Every byte of the buffer's rows set to v, and whether each still holds it.
void FillRows(VlImageBuffer& buffer, std::uint8_t v)
{
    // Rows are addressed by the rectangle's own coordinates, which may be negative, and not from
    // 0.
    for (int y = buffer.rect.top; y < buffer.rect.bottom; ++y)
    {
        std::memset(buffer.RowAddress(y), v,
                    std::size_t(buffer.rect.Width()) * std::size_t(buffer.pixelBytes));
    }
}

// Compares exactly the bytes that FillRows sets, so anything between the end of a row and the
// start of the next is ignored. An empty rectangle counts as holding the value.
bool RowsHold(const VlImageBuffer& buffer, std::uint8_t v)
{
    for (int y = buffer.rect.top; y < buffer.rect.bottom; ++y)
    {
        const unsigned char* row = buffer.RowAddress(y);
        if (std::any_of(row, row + std::size_t(buffer.rect.Width()) * std::size_t(buffer.pixelBytes),
                        [v](unsigned char b) { return b != v; }))
        {
            return false;
        }
    }
    return true;
}

// A large document made directly (a PNM round trip would be slow at this size).
HostDocument Large(int w, int h)
{
    HostDocument d;
    d.width = w;
    d.height = h;
    // One value everywhere means that any weighted average of the samples is 100 again, so a
    // resampled pixel can be checked without computing the filter. The product is taken in size_t
    // to keep it out of int.
    d.planes.assign(3, std::vector<std::uint8_t>(std::size_t(w) * h, 100));
    d.filterRect = d.ImageRect();
    return d;
}
} // namespace

// 8- and 16-bit samples alike (16-bit ones pass unchanged): only what the host delivered is copied.
TEST(PixelTransfer, SourcePixelsCopyOnlyWhatTheHostDelivered)
{
    for (const int depth : {8, 16})
    {
        SCOPED_TRACE(depth);
        const int bytes = depth / 8;
        Transfer t(Numbered(6, 5, 3, depth));
        // The rectangle overhangs the 6 x 5 document by two pixels at the left and the top, so 9
        // of its 25 pixels exist in the document and 16 must keep the fill.
        VlImageBuffer buffer(VlRect(-2, -2, 3, 3), bytes, 3);
        FillRows(buffer, 0xEE);
        // The result starts as the opposite of what is expected, here and in the tests below, so
        // that a call that never sets it is noticed.
        VlResult result = VlResult::Failure;
        t.adapter->GetSourcePixels(result, buffer);
        ASSERT_EQ(result, 0);
        for (int y = -2; y < 3; ++y)
        {
            for (int x = -2; x < 3; ++x)
            {
                for (int c = 0; c < 3; ++c)
                {
                    unsigned sample = 0;
                    // One or two bytes are copied into a zeroed unsigned, which reads both depths
                    // alike on a little-endian machine.
                    std::memcpy(&sample, buffer.PixelAddress(x, y) + c * bytes, std::size_t(bytes));
                    // Two fill bytes side by side read as 0xEEEE at 16 bits.
                    const unsigned expected = x >= 0 && y >= 0 ? unsigned(t.host.Source().Sample(c, x, y))
                                                               : (depth == 8 ? 0xEEu : 0xEEEEu);
                    EXPECT_EQ(sample, expected) << x << "," << y << "," << c;
                }
            }
        }
        // One request of every plane at rate 1, clipped by the host, then the empty one.
        ASSERT_EQ(t.Requests(), 2u);
        const testhost::AdvanceRequest& request = t.host.AdvanceLog()[0];
        EXPECT_EQ(request.in, (HostRect{0, 0, 3, 3}));
        EXPECT_EQ(request.inLoPlane, 0);
        EXPECT_EQ(request.inHiPlane, 2);
        EXPECT_EQ(request.inputRate, 1);
        EXPECT_TRUE(t.host.AdvanceLog()[1].in.IsEmpty());
    }
}

// A host that delivers less than it has of a request, or rows it cannot have, fails the transfer: the
// destination keeps what it held rather than passing off the rest as pixels (once the part delivered was
// copied, the rest left as uninitialised host memory, and the call succeeded).
TEST(PixelTransfer, DeliveriesThatCannotBeTrustedFailTheTransfer)
{
    using testhost::Delivery;
    const std::pair<Delivery, const char*> deliveries[] = {{Delivery::Short, "a row short"},
                                                           {Delivery::TurnedOver, "turned over"},
                                                           {Delivery::ShortRows, "rows too short"},
                                                           {Delivery::NoData, "no data"}};
    for (const auto& [delivery, name] : deliveries)
    {
        SCOPED_TRACE(name);
        testhost::HostOptions options;
        options.careless.delivery = delivery;
        HostDocument document = Numbered(6, 5);
        // One value for each of the 6 x 5 pixels, so that the mask read further down has a
        // selection to ask for.
        document.selection.assign(30, 200);
        // The mask is not read here: the constructor expects that read to succeed, and with this
        // host it must fail.
        Transfer t(document, false, options);

        // The rectangle lies wholly inside the document, so nothing is missing through clipping
        // and any shortfall is the host's delivery.
        VlImageBuffer buffer(VlRect(1, 1, 5, 4), 1, 3);
        FillRows(buffer, 0xEE);
        VlResult result = VlResult::Success;
        t.adapter->GetSourcePixels(result, buffer);
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(RowsHold(buffer, 0xEE));
        result = VlResult::Success;
        t.adapter->PutResultPixels(result, buffer);
        EXPECT_EQ(result, -1);
        // The buffer still holds 0xEE, so a single row written out despite the failure would make
        // the document differ from its source.
        EXPECT_EQ(t.host.Document().planes, t.host.Source().planes);

        // Starts as null and must stay null: a failed read may not leave a half-filled mask for
        // the caller to use.
        VlImageBuffer* mask = nullptr;
        ReadSelectionMask(result, mask, false, gGlobals->maskFromTransparency, gGlobals->maskIsFull);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(mask, nullptr);
    }
}

// Requests a host cannot be handed are not made: an empty or turned-over rectangle has nothing to transfer,
// and one that does not fit the host's 16-bit fields would be cut into another rectangle.
TEST(PixelTransfer, RequestsAHostCannotBeHandedAreNotMade)
{
    testhost::HostOptions options;
    // Without the big document fields only the 16-bit rectangles are left, which is what makes the
    // wide request below impossible.
    options.withoutBigDocument = true;
    Transfer t(Numbered(6, 5), false, options);
    // In turn: right before left, bottom before top, and no width at all.
    for (const VlRect& nothing : {VlRect(4, 1, 2, 3), VlRect(1, 4, 3, 2), VlRect(2, 2, 2, 5)})
    {
        VlImageBuffer buffer(nothing, 1, 3);
        VlResult result = VlResult::Failure;
        t.adapter->GetSourcePixels(result, buffer);
        EXPECT_EQ(result, 0);
        result = VlResult::Failure;
        t.adapter->PutResultPixels(result, buffer);
        EXPECT_EQ(result, 0);
    }
    // Not even the closing empty request is made when there is nothing to transfer.
    EXPECT_EQ(t.Requests(), 0u);
    // A right edge of 40000 is above 32767 and would read as 40000 - 65536 = -25536 in a 16-bit
    // field. One row is enough to show it and keeps the buffer small.
    VlImageBuffer wide(VlRect(0, 0, 40000, 1), 1, 3);
    VlResult result = VlResult::Success;
    t.adapter->GetSourcePixels(result, wide);
    EXPECT_EQ(result, -1);
    result = VlResult::Success;
    t.adapter->PutResultPixels(result, wide);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(t.Requests(), 0u);
}

TEST(PixelTransfer, PixelsOfAnotherSizeAreRefusedUntouched)
{
    Transfer t(Numbered(5, 4));
    // Four samples for each pixel, where the document has three planes.
    VlImageBuffer buffer(VlRect(0, 0, 5, 4), 1, 4);
    FillRows(buffer, 0xEE);
    VlResult result = VlResult::Success;
    t.adapter->GetSourcePixels(result, buffer);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(RowsHold(buffer, 0xEE));
    t.adapter->PutResultPixels(result, buffer);
    EXPECT_EQ(result, -1);
    // Had the refused buffer been written, its fill would show up in the planes.
    EXPECT_EQ(t.host.Document().planes, t.host.Source().planes);
}

TEST(PixelTransfer, ResultsGoOutInOneRequestOverEveryPlane)
{
    Transfer t(Numbered(6, 5));
    VlImageBuffer buffer(VlRect(1, 1, 4, 3), 1, 3);
    for (int y = 1; y < 3; ++y)
    {
        // Nine bytes are one row of the buffer: three pixels of three samples, each set to 9.
        std::memset(buffer.RowAddress(y), 9, 9);
    }
    VlResult result = VlResult::Failure;
    t.adapter->PutResultPixels(result, buffer);
    ASSERT_EQ(result, 0);
    ASSERT_EQ(t.Requests(), 2u);
    EXPECT_EQ(t.host.AdvanceLog()[0].out, (HostRect{1, 1, 4, 3}));
    EXPECT_EQ(t.host.AdvanceLog()[0].outLoPlane, 0);
    EXPECT_EQ(t.host.AdvanceLog()[0].outHiPlane, 2);
    EXPECT_TRUE(t.host.AdvanceLog()[1].out.IsEmpty());
    // Right and bottom edges are exclusive, so (3, 2) is the last pixel inside (1, 1, 4, 3), and
    // plane 2 is the last plane. The pixel at (0, 0) lies outside and must keep its source value.
    EXPECT_EQ(t.host.Document().Sample(2, 3, 2), 9u);
    EXPECT_EQ(t.host.Document().Sample(0, 0, 0), t.host.Source().Sample(0, 0, 0));
}

TEST(PixelTransfer, ScaledSourceReadsAtTheWholeFactorOfTheReduction)
{
    Transfer t(Large(4000, 3000));
    // The size of the whole picture after scaling, not of the destination, which is only a part of
    // it.
    const int size[2] = {1000, 750};
    struct Case
    {
        VlRect destination;
        HostRect request;
    };
    // Ratio 4: factor 3, reduced document (0, 0, 1333, 1000), residual scale 4/3, a margin of 4.
    const Case cases[] = {
        {VlRect(0, 0, 10, 10), HostRect{0, 0, 18, 18}},
        {VlRect(990, 740, 1000, 750), HostRect{1316, 983, 1333, 1000}},
    };
    for (const Case& c : cases)
    {
        VlImageBuffer buffer(c.destination, 1, 3);
        VlResult result = VlResult::Failure;
        // Both cases share one host and its log keeps growing, so each looks only at the entries
        // added after this point.
        const std::size_t before = t.Requests();
        t.adapter->GetScaledSource(result, buffer, size, 1);
        ASSERT_EQ(result, 0);
        ASSERT_EQ(t.Requests(), before + 2);
        const testhost::AdvanceRequest& request = t.host.AdvanceLog()[before];
        EXPECT_EQ(request.inputRate, 3);
        EXPECT_EQ(request.in, c.request);
        EXPECT_EQ(buffer.PixelAddress(c.destination.left, c.destination.top)[0], 100);
    }
}

// A resample that fails is the answer: a 32-bit document's samples have no resampler here, and the preview's
// buffer was once reported good while it held nothing.
TEST(PixelTransfer, AFailedResampleFailsTheScaledSource)
{
    Transfer t(FloatDocument(40, 30));
    // About a quarter of 40 x 30, so the samples cannot simply be copied and a resample is needed.
    const int size[2] = {10, 7};
    VlImageBuffer buffer(VlRect(0, 0, 10, 7), 1, 1);
    VlResult result = VlResult::Success;
    t.adapter->GetScaledSource(result, buffer, size, 1);
    EXPECT_EQ(result, -1);
}

TEST(PixelTransfer, ARatioBelowTwoAndAHalfReadsEveryPixel)
{
    Transfer t(Numbered(240, 120));
    // The ratio is 240 / 100 = 120 / 50 = 2.4. The host is asked for every pixel and the whole
    // reduction is left to the resampler.
    const int size[2] = {100, 50};
    VlImageBuffer buffer(VlRect(0, 0, 100, 50), 1, 3);
    VlResult result = VlResult::Failure;
    t.adapter->GetScaledSource(result, buffer, size, 1);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(t.host.AdvanceLog()[0].inputRate, 1);
}

TEST(PixelTransfer, TheImageItselfIsOneRequestWithoutResampling)
{
    for (int depth : {8, 16})
    {
        Transfer t(Numbered(9, 7, 3, depth));
        // The size is the document's own, so the ratio is 1 and the request must equal the
        // destination, without the margin a resample would add.
        const int size[2] = {9, 7};
        // One byte for each sample at both depths: the 16-bit document is converted on the way.
        VlImageBuffer buffer(VlRect(2, 1, 9, 7), 1, 3);
        VlResult result = VlResult::Failure;
        t.adapter->GetScaledSource(result, buffer, size, 1);
        ASSERT_EQ(result, 0);
        ASSERT_EQ(t.Requests(), 2u);
        EXPECT_EQ(t.host.AdvanceLog()[0].in, (HostRect{2, 1, 9, 7}));
        for (int c = 0; c < 3; ++c)
        {
            const unsigned s = t.host.Source().Sample(c, 5, 3);
            // Adding 16384, half of 32768, rounds to the nearest value, and 32768 itself becomes
            // 255. For plane 0 at (5, 3) the 16-bit sample is 4985 + 9003 = 13988, which gives
            // 109.
            const unsigned expected = depth == 8 ? s : (s * 255 + 16384) >> 15;
            EXPECT_EQ(buffer.PixelAddress(5, 3)[c], expected) << depth << " " << c;
        }
    }
}

TEST(PixelTransfer, ThePreviewSourceIsEightBit)
{
    Transfer t(Numbered(9, 7, 3, 16));
    const int size[2] = {9, 7};
    // The image takes the adapter's format but holds bytes, so the 16-bit samples have to be
    // narrowed. Plane 0 at (4, 2) is 3988 + 6002 = 9990 and becomes 78.
    Image<unsigned char> image(t.adapter->GetImageFormat(), VlRect(0, 0, 9, 7));
    VlResult result = VlResult::Failure;
    t.adapter->GetPreviewSource(result, image, size, 1);
    ASSERT_EQ(result, 0);
    for (int c = 0; c < 3; ++c)
    {
        const unsigned s = t.host.Source().Sample(c, 4, 2);
        EXPECT_EQ(image.PixelAddress(4, 2)[c], (s * 255 + 16384) >> 15) << c;
    }
}

TEST(PixelTransfer, PreviewSizedSourcesReturn)
{
    Transfer t(Numbered(300, 200, 3, 16));
    const int size[2] = {60, 40};
    Image<unsigned char> image(t.adapter->GetImageFormat(), VlRect(0, 0, 60, 40));
    VlResult result = VlResult::Failure;
    t.adapter->GetPreviewSource(result, image, size, 2);
    EXPECT_EQ(result, 0);
    VlImageBuffer buffer(VlRect(10, 10, 50, 30), 1, 3);
    t.adapter->GetScaledSource(result, buffer, size, 1);
    EXPECT_EQ(result, 0);
    // The ratio is 300 / 60 = 5. The host reduces by 4, to 75 x 50, and the resampler does the
    // remaining 1.25. The front of the log is the preview's request, made before the one for the
    // scaled source.
    EXPECT_EQ(t.host.AdvanceLog().front().inputRate, 4);
}

TEST(PixelTransfer, EmptyDestinationsRequestNothing)
{
    Transfer t(Numbered(9, 7));
    const int size[2] = {9, 7};
    // A default rectangle is empty. The call must succeed with nothing to do, and without
    // troubling the host.
    Image<unsigned char> image(t.adapter->GetImageFormat(), VlRect());
    SingleChannelImage<unsigned char> mask(ImageFormat::Plane(), VlRect());
    VlResult result = VlResult::Failure;
    t.adapter->GetPreviewSource(result, image, size, 1);
    EXPECT_EQ(result, 0);
    result = VlResult::Failure;
    t.adapter->GetScaledMask(result, mask, size);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(t.Requests(), 0u);
}

TEST(PixelTransfer, MasksWithoutAMaskBufferAreFullEverywhere)
{
    Transfer t(Numbered(9, 7, 3, 16));
    for (int bytes : {1, 2})
    {
        // The buffer reaches outside both the document and the area passed below. The pixel
        // checked, (-3, 3), is in neither, and must be full all the same.
        VlImageBuffer buffer(VlRect(-3, -3, 4, 4), bytes, 1);
        VlResult result = VlResult::Failure;
        t.adapter->GetMask(result, VlRect(0, 0, 1, 1), buffer);
        ASSERT_EQ(result, 0);
        unsigned v = 0;
        std::memcpy(&v, buffer.PixelAddress(-3, 3), std::size_t(bytes));
        // Full is 255 in one byte and 32768, not 65535, in two.
        EXPECT_EQ(v, bytes == 1 ? 255u : 32768u);
    }
    // Samples of four bytes have no full value here, so the call fails even though no mask has to
    // be read.
    VlImageBuffer wide(VlRect(0, 0, 2, 2), 4, 1);
    VlResult result = VlResult::Success;
    t.adapter->GetMask(result, wide.rect, wide);
    EXPECT_EQ(result, -1);
}

TEST(PixelTransfer, SixteenBitMasksAreReadAsEightBits)
{
    HostDocument document = Numbered(8, 6, 1, 16);
    document.selection.assign(48, 128);
    // One pixel smaller than the document on every side, so the mask covers less than the buffer
    // and both the covered and the uncovered part can be checked.
    document.filterRect = {1, 1, 7, 5};
    Transfer t(document, true);
    VlImageBuffer buffer(VlRect(0, 0, 8, 6), 1, 1);
    for (int y = 0; y < 6; ++y)
    {
        std::memset(buffer.RowAddress(y), 7, 8);
    }
    VlResult result = VlResult::Failure;
    t.adapter->GetMask(result, VlRect(0, 0, 2, 2), buffer);
    ASSERT_EQ(result, 0);
    // 128 → 16448 → (16448·255 + 16384) >> 15 = 128; the area does not limit this case.
    EXPECT_EQ(buffer.PixelAddress(6, 4)[0], 128);
    // The pixel (0, 0) is outside the filter rectangle, so it keeps the 7 it was filled with,
    // while (6, 4) is the last pixel inside.
    EXPECT_EQ(buffer.PixelAddress(0, 0)[0], 7);
}

TEST(PixelTransfer, AScaledSelectionOfNineRowsGivesAnEmptyMask)
{
    // Half of 18 rows is 9 and half of 20 is 10, so the two cases lie on either side of the height
    // at which the scaled mask stops being empty.
    for (const auto& [rows, expectEmpty] : {std::pair{18, true}, std::pair{20, false}})
    {
        HostDocument document = Numbered(100, 100);
        document.selection.assign(100 * 100, 255);
        document.filterRect = {0, 0, 100, rows};
        Transfer t(document, true);
        const int size[2] = {50, 50};
        SingleChannelImage<unsigned char> mask(ImageFormat::Plane(), VlRect(0, 0, 50, 50));
        VlResult result = VlResult::Failure;
        t.adapter->GetScaledMask(result, mask, size);
        ASSERT_EQ(result, 0);
        EXPECT_EQ(*mask.PixelAddress(5, 5) == 0, expectEmpty) << rows;
        // Row 30 is below the scaled selection in both cases and must be 0 even when the mask is
        // not empty.
        EXPECT_EQ(*mask.PixelAddress(5, 30), 0) << rows;
    }
}

// The whole render through the plug-in (record: start reads the mask, continue renders) equals the same render
// on the in-memory host.
TEST(PixelTransfer, RendersEqualTheInMemoryHostsRender)
{
    struct Case
    {
        int channels;
        int depth;
        bool selection;
    };
    const Case cases[] = {{3, 8, false}, {3, 16, false}, {1, 8, false}, {1, 16, false},
                          {3, 8, true},  {3, 16, true},  {1, 8, true},  {1, 16, true}};
    for (const Case& c : cases)
    {
        const std::string name = std::to_string(c.channels) + "x" + std::to_string(c.depth) +
                                 (c.selection ? " with selection" : "");
        HostDocument document = Numbered(40, 30, c.channels, c.depth);
        const VlRect selected(6, 5, 31, 24);
        if (c.selection)
        {
            document.selection.assign(40 * 30, 0);
            for (int y = 0; y < 30; ++y)
            {
                for (int x = 0; x < 40; ++x)
                {
                    // The values run through the whole range, so the render has to blend by
                    // partial amounts: (10, 10) gets 90 + 50 = 140. They are not zero outside the
                    // rectangle either, so the result also depends on the filter rectangle
                    // limiting the mask.
                    document.selection[std::size_t(y) * 40 + x] = std::uint8_t((x * 9 + y * 5) % 256);
                }
            }
            document.filterRect = {selected.left, selected.top, selected.right, selected.bottom};
        }
        // The planes are copied out because the host ends with this block, before the second
        // render begins.
        std::vector<std::vector<std::uint8_t>> plugged;
        {
            // A silent run: no dialog, the filter's defaults.
            testhost::HostOptions options;
            options.playInfo = vlPlaySilent;
            TestHost host(document, options);
            const testhost::RunRecord run = host.PlayRecord(Entry());
            // Pairs of selector and result: parameters, prepare, start, continue and finish, each
            // returning 0.
            const std::vector<std::pair<int, int>> expected = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}};
            EXPECT_EQ(run.calls, expected) << name;
            EXPECT_TRUE(host.Violations().empty()) << name << "\n" << host.Report();
            plugged = host.Document().planes;
            // If the render left the picture as it was, the comparison below could pass without
            // proving anything.
            EXPECT_NE(plugged, host.Source().planes) << name;
        }

        // The same render on the in-memory host, with its own application object.
        UseHeapPixelMemory();
        // Qt keeps a reference to argc and the argv pointer, so both are declared before the
        // application and outlive it. There can be only one application object at a time, and the
        // plug-in's ended at finish.
        int argc = 1;
        char program[] = "render";
        char* argv[] = {program, nullptr};
        QApplication application(argc, argv);
        FakeHostAdapter fake(40, 30, c.channels, c.depth / 8);
        fake.FillSource([&](int x, int y, int ch) { return int(document.Sample(ch, x, y)); });
        if (c.selection)
        {
            fake.SetMask(selected, c.depth / 8);
            fake.FillMask(
                [&](int x, int y)
                {
                    const unsigned v = document.selection[std::size_t(y) * 40 + x];
                    // The selection's bytes are widened as the plug-in's host delivers them for a
                    // 16-bit document: 140 becomes 17990 and 255 becomes 32768.
                    return int(c.depth == 8 ? v : (v * 32768 + 128) / 255);
                });
        }
        IGeneralFilter* filter = CreateFilter(&fake, 0);
        ASSERT_NE(filter, nullptr);
        VlResult result = VlResult::Failure;
        filter->Render(result);
        // The filter goes before the result is asserted, so a failed render does not leave it
        // behind. The result samples are read from the fake host, which lives on.
        DeleteGeneralFilter(filter);
        ASSERT_EQ(result, 0) << name;
        // Differences are counted and reported once, since an expectation for each sample could
        // print thousands of lines.
        int differences = 0;
        for (int ch = 0; ch < c.channels; ++ch)
        {
            for (int y = 0; y < 30; ++y)
            {
                for (int x = 0; x < 40; ++x)
                {
                    std::uint32_t v = 0;
                    // Planes are stored row after row without gaps, so at 16 bits the sample at
                    // (3, 2) starts at byte (2 · 40 + 3) · 2 = 166.
                    std::memcpy(&v, plugged[ch].data() + (std::size_t(y) * 40 + x) * (c.depth / 8),
                                std::size_t(c.depth / 8));
                    if (int(v) != fake.ResultSample(x, y, ch))
                    {
                        ++differences;
                    }
                }
            }
        }
        EXPECT_EQ(differences, 0) << name;
    }
}
