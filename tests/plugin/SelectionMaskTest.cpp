// The selection mask a run reads at its start: the three routes, the mask rectangle, the depths, and host
// failures.
#include "PluginTestHost.h"

#include "plugin/FilterGlobals.h"
#include "plugin/FilterRecordAccess.h"
#include "plugin/MaskSamples.h"
#include "plugin/ReadSelectionMask.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace plugin_test;
using testhost::HostDocument;
using testhost::TestHost;

namespace
{
// Reads the mask of document as the start selector does, in a call of its own.
struct MaskRead
{
    // The whole read happens in the constructor, so a test only looks at the fields afterwards.
    // Document and options are taken by value and moved into the host, which lets one document
    // serve several reads.
    explicit MaskRead(HostDocument document, bool wantsTransparency = false, testhost::HostOptions options = {})
        : host(std::move(document), std::move(options))
    {
        TestHost::CallScope scope(host);
        // ReadSelectionMask gets no record as an argument; the host is reached through this
        // global, so it has to be set before the call.
        gFilterRecord = &host.Record();
        EnableBigDocument();
        VlImageBuffer* raw = nullptr;
        ReadSelectionMask(result, raw, wantsTransparency, fromTransparency, full);
        // The raw pointer is owned from here on. After a failed read it is null and the field
        // stays empty.
        mask.reset(raw);
        // The record belongs to this object's host, so the global must not keep pointing at it
        // once the read is over.
        gFilterRecord = nullptr;
    }

    // T must have the size that mask->bytesPerChannel reports: one byte, unsigned short or float.
    // The coordinates are image coordinates inside mask->rect, and the mask must not be null. The
    // bytes are copied, so the address needs no particular alignment.
    template <typename T>
    T Sample(int x, int y) const
    {
        T v;
        std::memcpy(&v, mask->PixelAddress(x, y), sizeof v);
        return v;
    }

    // Declared before mask, so the mask is destroyed first, while its host still exists.
    TestHost host;
    VlResult result = VlResult::Failure;
    std::unique_ptr<VlImageBuffer> mask;
    // Both flags start as the opposite of what a read without any selection reports, so a read
    // that left them alone would be noticed.
    bool fromTransparency = true;
    bool full = false;
};

HostDocument WithSelection(HostDocument document, const std::vector<std::uint8_t>& selection)
{
    document.selection = selection;
    return document;
}

// A document whose selection is value over rect and 0 elsewhere.
HostDocument SelectedOver(int w, int h, VlRect rect, std::uint8_t value, int depth = 8)
{
    // The depth applies to the image only; the selection stays one byte per pixel. An empty rect
    // leaves a selection that exists but is 0 everywhere, which is not the same as having none.
    HostDocument document = Document(w, h, 3, depth);
    document.selection.assign(std::size_t(w) * h, 0);
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        for (int x = rect.left; x < rect.right; ++x)
        {
            document.selection[std::size_t(y) * w + x] = value;
        }
    }
    return document;
}
} // namespace

TEST(SelectionMask, WithoutSelectionTheFilterRectangleIsFullyCovered)
{
    HostDocument document = Document(8, 6);
    document.filterRect = {1, 2, 7, 5};
    MaskRead read(document);
    ASSERT_EQ(read.result, 0);
    ASSERT_NE(read.mask, nullptr);
    EXPECT_EQ(read.mask->rect, VlRect(1, 2, 7, 5));
    EXPECT_EQ(read.mask->bytesPerChannel, 1);
    // The right and bottom edges are exclusive, so (6, 4) is the last pixel of the rectangle (1,
    // 2, 7, 5).
    EXPECT_EQ(read.Sample<unsigned char>(6, 4), 255);
    EXPECT_TRUE(read.full);
    EXPECT_FALSE(read.fromTransparency);
    // With no selection the mask is made up without asking the host for a single sample.
    EXPECT_EQ(read.host.AdvanceLog().size(), 0u);
}

TEST(SelectionMask, HostSamplesAreConvertedToTheDocumentsDepth)
{
    HostDocument grey16 = WithSelection(Document(5, 1, 1, 16), {255, 128, 1, 0, 0});
    // One column less than the image, so the rectangle is kept as it is and does not shrink to the
    // three selected pixels.
    grey16.filterRect = {0, 0, 4, 1};
    MaskRead deep(grey16);
    ASSERT_EQ(deep.result, 0);
    EXPECT_EQ(deep.mask->rect, VlRect(0, 0, 4, 1));
    EXPECT_EQ(deep.mask->bytesPerChannel, 2);
    // 16-bit samples run from 0 to 32768, rounded to nearest: 128 * 32768 / 255 = 16448.25 gives
    // 16448, and 1 gives 128.502, so 129.
    const unsigned short expected[] = {32768, 16448, 129, 0};
    for (int x = 0; x < 4; ++x)
    {
        EXPECT_EQ(deep.Sample<unsigned short>(x, 0), expected[x]) << x;
    }
    EXPECT_FALSE(deep.full);
}

TEST(SelectionMask, FloatDocumentsGetCoverageFromZeroToOne)
{
    HostDocument document = FloatDocument(3, 1);
    document.selection = {255, 0, 51};
    MaskRead read(document);
    ASSERT_EQ(read.result, 0);
    EXPECT_EQ(read.mask->rect, VlRect(0, 0, 3, 1));
    EXPECT_EQ(read.mask->bytesPerChannel, 4);
    EXPECT_EQ(read.Sample<float>(0, 0), 1.0f);
    EXPECT_EQ(read.Sample<float>(1, 0), 0.0f);
    // 51 / 255 = 0.2. The unselected pixel between the two selected ones stays inside the mask.
    EXPECT_FLOAT_EQ(read.Sample<float>(2, 0), 0.2f);
}

TEST(SelectionMask, ASmallerFilterRectangleIsTheMaskRectangle)
{
    HostDocument document = SelectedOver(40, 40, VlRect(12, 12, 28, 28), 255);
    document.filterRect = {10, 10, 30, 30};
    MaskRead read(document);
    ASSERT_EQ(read.result, 0);
    EXPECT_EQ(read.mask->rect, VlRect(10, 10, 30, 30));
    // The selection starts two pixels further in, so the mask keeps a border of zeros, which is
    // also why full is false.
    EXPECT_EQ(read.Sample<unsigned char>(10, 10), 0);
    EXPECT_EQ(read.Sample<unsigned char>(12, 12), 255);
    EXPECT_FALSE(read.full);
}

TEST(SelectionMask, OverTheWholeImageTheMaskShrinksToTheSelection)
{
    // Coverage is judged after shrinking: at 255 the mask counts as full although most of the
    // image is unselected, while 128 fills the same rectangle only partly.
    const std::pair<std::uint8_t, bool> cases[] = {{128, false}, {255, true}};
    for (const auto& [value, full] : cases)
    {
        MaskRead read(SelectedOver(12, 10, VlRect(5, 6, 9, 8), value));
        ASSERT_EQ(read.result, 0);
        EXPECT_EQ(read.mask->rect, VlRect(5, 6, 9, 8)) << int(value);
        EXPECT_EQ(read.Sample<unsigned char>(5, 6), value);
        EXPECT_EQ(read.full, full) << int(value);
    }
}

TEST(SelectionMask, NothingSelectedGivesAnEmptyMask)
{
    MaskRead read(SelectedOver(12, 10, VlRect(), 0));
    ASSERT_EQ(read.result, 0);
    ASSERT_NE(read.mask, nullptr);
    // An empty selection is a success with a mask object of no area, not a null mask. Full is true
    // here too, so it says nothing about the selection unless the rectangle is read with it.
    EXPECT_TRUE(read.mask->rect.IsEmpty());
    EXPECT_EQ(read.mask->rect, VlRect());
    EXPECT_TRUE(read.full);
}

TEST(SelectionMask, TheTransparencyRouteTakesTheObjectsBounds)
{
    HostDocument document = Document(10, 8);
    testhost::PnmImage alpha = testhost::PnmImage{};
    alpha.width = 10;
    alpha.height = 8;
    alpha.channels = 1;
    alpha.samples.assign(80, 0);
    for (int y = 2; y < 5; ++y)
    {
        for (int x = 3; x < 7; ++x)
        {
            alpha.At(x, y, 0) = 255;
        }
    }
    // One partly transparent pixel inside the object shows that the alpha values themselves
    // arrive, and keeps full false.
    alpha.At(4, 3, 0) = 100;
    std::string error;
    ASSERT_TRUE(document.AddTransparency(alpha, error)) << error;

    {
        MaskRead read(document, true);
        ASSERT_EQ(read.result, 0);
        EXPECT_TRUE(read.fromTransparency);
        EXPECT_EQ(read.mask->rect, VlRect(3, 2, 7, 5));
        EXPECT_EQ(read.Sample<unsigned char>(4, 3), 100);
        EXPECT_FALSE(read.full);
        // The plane read was the last input plane.
        ASSERT_FALSE(read.host.AdvanceLog().empty());
        // Equal low and high planes mean that this request covered one plane, with no colour
        // samples in it.
        EXPECT_EQ(read.host.AdvanceLog().front().inLoPlane, 3);
        EXPECT_EQ(read.host.AdvanceLog().front().inHiPlane, 3);
    }

    // Not wanted by the filter: the host has no selection, so full coverage.
    MaskRead unwanted(document, false);
    EXPECT_FALSE(unwanted.fromTransparency);
    EXPECT_EQ(unwanted.mask->rect, VlRect(0, 0, 10, 8));
    EXPECT_TRUE(unwanted.full);
}

// Unlike an empty selection, an alpha plane of zeros does not give an empty mask: the read falls
// back to full coverage of the filter rectangle.
TEST(SelectionMask, ATransparentLayerGivesFullCoverageAndNoTransparencyMask)
{
    HostDocument document = Document(6, 4);
    testhost::PnmImage alpha;
    alpha.width = 6;
    alpha.height = 4;
    alpha.channels = 1;
    alpha.samples.assign(24, 0);
    std::string error;
    ASSERT_TRUE(document.AddTransparency(alpha, error));
    document.filterRect = {1, 1, 5, 3};
    MaskRead read(document, true);
    ASSERT_EQ(read.result, 0);
    EXPECT_FALSE(read.fromTransparency);
    EXPECT_TRUE(read.full);
    EXPECT_EQ(read.mask->rect, VlRect(1, 1, 5, 3));
    EXPECT_EQ(read.Sample<unsigned char>(4, 2), 255);
}

TEST(SelectionMask, HostCodesBecomeResults)
{
    // -108 passes through unchanged and -12100 is folded into it; the other two codes get results
    // of their own.
    const std::pair<int, int> cases[] = {{-128, 1}, {-108, -108}, {-12100, -108}, {-30, -1}};
    for (const auto& [code, expected] : cases)
    {
        testhost::HostOptions options;
        options.failAdvanceCode = code;
        // The document needs a selection here: without one the host is never asked for samples,
        // and the failing call would not happen.
        MaskRead read(SelectedOver(8, 6, VlRect(1, 1, 3, 3), 255), false, options);
        EXPECT_EQ(read.result, expected) << code;
        EXPECT_EQ(read.mask, nullptr) << code;
    }
}

TEST(SelectionMask, AClippingHostIsReadOnlyWithinWhatItReturned)
{
    // The filter rectangle reaches past the image: the host delivers the image's part only.
    HostDocument document = SelectedOver(8, 6, VlRect(0, 0, 8, 6), 255);
    // The mask keeps all 10 x 10 pixels, but only 8 x 6 of them can be delivered; the rest must
    // read as 0.
    document.filterRect = {0, 0, 10, 10};
    MaskRead read(document);
    ASSERT_EQ(read.result, 0);
    EXPECT_EQ(read.mask->rect, VlRect(0, 0, 10, 10));
    EXPECT_EQ(read.Sample<unsigned char>(7, 5), 255);
    EXPECT_EQ(read.Sample<unsigned char>(9, 9), 0);
    // Just past the end of a delivered row, where running on through the host's buffer would pick
    // up a wrong sample.
    EXPECT_EQ(read.Sample<unsigned char>(8, 0), 0);
    EXPECT_TRUE(read.host.Violations().empty()) << read.host.Report();
}

TEST(SelectionMask, OutOfMemoryLeavesNoMask)
{
    testhost::HostOptions options;
    options.bufferSpace = 0;
    TestHost host(SelectedOver(8, 6, VlRect(1, 1, 5, 5), 255), options);
    // The read is made by hand between two selector calls, so that the finish call still follows
    // the failure and the host's log can be checked after it.
    ASSERT_EQ(host.Call(vlSelectorParameters, Entry()), 0);
    {
        TestHost::CallScope scope(host);
        gFilterRecord = &host.Record();
        VlImageBuffer* mask = nullptr;
        // Without a starting value, so the read has to write a result on the failing path as well.
        VlResult result;
        bool fromTransparency = false;
        bool full = false;
        ReadSelectionMask(result, mask, false, fromTransparency, full);
        EXPECT_EQ(result, -108);
        EXPECT_EQ(mask, nullptr);
        gFilterRecord = nullptr;
    }
    host.Call(vlSelectorFinish, Entry());
    EXPECT_TRUE(host.Violations().empty()) << host.Report();
}
