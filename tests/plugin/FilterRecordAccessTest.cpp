// The record accessors: rectangles in both coordinate forms, plane counts and formats, requests and the
// colour services with their built-in fallback. Each test runs in a process of its own (ctest), as the colour
// probe is made once in a library's life.
#include "PluginTestHost.h"

#include "plugin/FilterRecordAccess.h"

#include "image/ColorModel.h"

#include <gtest/gtest.h>

using namespace plugin_test;
using testhost::TestHost;

namespace
{
// Points the accessors at the host's record for the test's duration.
struct RecordInUse
{
    // The scope is entered before the global pointer is set, and left after the destructor has
    // cleared it, as members are destroyed after the destructor's body. The host must outlive this
    // object, and two of them must not overlap: the end of one sets the pointer to null for the
    // other as well.
    explicit RecordInUse(TestHost& host) : scope(host) { gFilterRecord = &host.Record(); }
    ~RecordInUse() { gFilterRecord = nullptr; }
    TestHost::CallScope scope;
};
} // namespace

TEST(FilterRecordAccess, BytesPerChannelFollowTheDepth)
{
    TestHost host(Document());
    RecordInUse use(host);
    // A depth of 0 counts as 8 bits and so gives one byte.
    const std::pair<int, int> cases[] = {{0, 1}, {8, 1}, {16, 2}, {32, 4}};
    for (const auto& [depth, bytes] : cases)
    {
        host.Record().depth = std::int16_t(depth);
        EXPECT_EQ(RecordBytesPerChannel(), bytes) << depth;
    }
}

TEST(FilterRecordAccess, ImageFormatFromModeAndPlaneCounts)
{
    struct Case
    {
        const char* name;
        int mode;
        // The three counts are written to the input and the output side alike. Where they are 0,
        // the format must come from the mode and planes alone.
        int layer, transparency, nonLayer, planes;
        int model, colour;
        bool alpha;
        int total;
    };
    // With counts of 0, planes beyond the mode's own colours mean alpha: RGB with four planes is 3
    // colours and alpha, Gray16 with two is 1 and alpha. CMYK64 uses its four planes for colour
    // and has none. Multichannel takes its five planes as colours under the RGB model.
    const Case cases[] = {
        {"RGB layer with transparency", vlModeRGB, 3, 1, 0, 4, ColorModel::RGB, 3, true, 4},
        {"RGB, counts 0, four planes", vlModeRGB, 0, 0, 0, 4, ColorModel::RGB, 3, true, 4},
        {"grey", vlModeGrayScale, 1, 0, 0, 1, ColorModel::Gray, 1, false, 1},
        {"Gray16, counts 0", vlModeGray16, 0, 0, 0, 1, ColorModel::Gray, 1, false, 1},
        {"Gray16 with transparency, counts 0", vlModeGray16, 0, 0, 0, 2, ColorModel::Gray, 1, true, 2},
        {"Gray32, counts 0", vlModeGray32, 0, 0, 0, 1, ColorModel::Gray, 1, false, 1},
        {"Duotone16, counts 0", vlModeDuotone16, 0, 0, 0, 1, ColorModel::Duotone, 1, false, 1},
        {"CMYK64, counts 0", vlModeCMYK64, 0, 0, 0, 4, ColorModel::CMYK, 4, false, 4},
        {"Lab48, counts 0", vlModeLab48, 0, 0, 0, 3, ColorModel::Lab, 3, false, 3},
        {"RGB48, counts 0", vlModeRGB48, 0, 0, 0, 3, ColorModel::RGB, 3, false, 3},
        {"multichannel, counts 0", vlModeMultichannel, 0, 0, 0, 5, ColorModel::RGB, 5, false, 5},
        {"CMYK", vlModeCMYK, 4, 0, 0, 4, ColorModel::CMYK, 4, false, 4},
    };
    // One host serves all the cases, so each pass must set every field the format depends on; a
    // field left out would keep the value of the case before.
    TestHost host(Document());
    RecordInUse use(host);
    FilterRecord& r = host.Record();
    for (const Case& c : cases)
    {
        r.imageMode = std::int16_t(c.mode);
        r.planes = std::int16_t(c.planes);
        r.inLayerPlanes = r.outLayerPlanes = std::int16_t(c.layer);
        r.inTransparencyMask = r.outTransparencyMask = std::int16_t(c.transparency);
        r.inNonLayerPlanes = r.outNonLayerPlanes = std::int16_t(c.nonLayer);
        const ImageFormat format = RecordImageFormat();
        EXPECT_EQ(format.colorModel, c.model) << c.name;
        EXPECT_EQ(format.colorChannels, c.colour) << c.name;
        EXPECT_EQ(format.hasAlpha, c.alpha) << c.name;
        EXPECT_EQ(format.totalChannels, c.total) << c.name;
        // Expected as 1 in the cases without alpha too.
        EXPECT_EQ(format.alphaLast, 1) << c.name;
        EXPECT_EQ(InputHasTransparency(), c.alpha) << c.name;
        EXPECT_EQ(RecordInputPlaneCount(), c.planes) << c.name;
        EXPECT_EQ(RecordOutputPlaneCount(), c.planes) << c.name;
    }
}

TEST(FilterRecordAccess, RectanglesSwapIntoLeftTopRightBottom)
{
    TestHost host(Document(8, 6));
    RecordInUse use(host);
    FilterRecord& r = host.Record();
    // The record's rectangles run top, left, bottom, right and its points vertical first, so {2,
    // 1, 5, 7} reads as left 1, top 2, right 7, bottom 5.
    r.filterRect = VlRect16{2, 1, 5, 7};
    // The 32-bit fields get values unlike the 16-bit ones, so each result tells which set was
    // read.
    r.bigDocumentData->filterRect32 = VlRect32{20, 10, 50, 70};
    r.bigDocumentData->imageSize32 = VlPoint32{600, 800};
    r.wholeSize = VlPoint16{7, 9};
    EXPECT_EQ(RecordFilterRect(), VlRect(1, 2, 7, 5));
    EXPECT_EQ(RecordImageRect(), VlRect(0, 0, 8, 6));
    EXPECT_EQ(RecordDocumentRect(), VlRect(0, 0, 9, 7));
    // From here on the same accessors must use the 32-bit fields: the image becomes 800 by 600
    // instead of 8 by 6.
    EnableBigDocument();
    EXPECT_EQ(r.bigDocumentData->PluginUsing32BitCoordinates, 1);
    EXPECT_EQ(RecordFilterRect(), VlRect(10, 20, 70, 50));
    EXPECT_EQ(RecordImageRect(), VlRect(0, 0, 800, 600));
    // 40000 is more than the 32767 a 16-bit field can hold, so it comes back whole only through
    // the 32-bit rectangle.
    SetRecordOutRect(VlRect(1, 2, 40000, 4));
    EXPECT_EQ(r.bigDocumentData->outRect32.right, 40000);
    EXPECT_EQ(r.bigDocumentData->outRect32.top, 2);
    EXPECT_EQ(RecordOutRect(), VlRect(1, 2, 40000, 4));
}

TEST(FilterRecordAccess, WithoutBigDocumentValuesAreCutTo16Bits)
{
    testhost::HostOptions options;
    options.withoutBigDocument = true;
    TestHost host(Document(), options);
    RecordInUse use(host);
    // There is no block to switch over, so the call must leave the accessors on the 16-bit fields.
    EnableBigDocument();
    SetRecordInRect(VlRect(3, 4, 40000, 5));
    EXPECT_EQ(host.Record().inRect.left, 3);
    EXPECT_EQ(host.Record().inRect.top, 4);
    // 40000 - 65536 is -25536, the signed value of the same low 16 bits. Reading the rectangle
    // back gives this value, not the one requested.
    EXPECT_EQ(host.Record().inRect.right, std::int16_t(40000 - 65536));
    EXPECT_EQ(RecordInRect(), VlRect(3, 4, 40000 - 65536, 5));
}

TEST(FilterRecordAccess, RequestsResetToTheFilterRectanglesCorner)
{
    // Both coordinate forms must behave alike; the mask rectangle has no accessor here, so it is
    // read from the fields of the form in use.
    for (bool big : {false, true})
    {
        testhost::HostDocument document = Document(8, 6);
        document.filterRect = {2, 3, 7, 5};
        TestHost host(document);
        RecordInUse use(host);
        FilterRecord& r = host.Record();
        if (big)
        {
            EnableBigDocument();
        }
        SetRecordInRect(VlRect(0, 0, 4, 4));
        SetRecordOutRect(VlRect(0, 0, 4, 4));
        // The whole part of a rate is in its upper 16 bits, so this is a rate of 3 and the 0x10000
        // expected after the reset is a rate of 1.
        r.inputRate = r.maskRate = 3 << 16;
        ResetRequestRects();
        EXPECT_TRUE(RecordInRect().IsEmpty());
        EXPECT_TRUE(RecordOutRect().IsEmpty());
        const VlRect32 mask32 = r.bigDocumentData->maskRect32;
        const VlRect16 mask16 = r.maskRect;
        // The mask request shrinks to an empty rectangle at the corner (2, 3) of the filter
        // rectangle: left equals right and top equals bottom.
        EXPECT_EQ(big ? mask32.left : mask16.left, 2);
        EXPECT_EQ(big ? mask32.right : mask16.right, 2);
        EXPECT_EQ(big ? mask32.top : mask16.top, 3);
        EXPECT_EQ(big ? mask32.bottom : mask16.bottom, 3);
        EXPECT_EQ(r.inputRate, 0x10000);
        EXPECT_EQ(r.maskRate, 0x10000);

        RequestFirstPixel();
        EXPECT_EQ(RecordInRect(), VlRect(0, 0, 1, 1));
        // The plane range includes both ends, so 0 to 0 asks for one plane.
        EXPECT_EQ(r.inLoPlane, 0);
        EXPECT_EQ(r.inHiPlane, 0);
    }
}

TEST(FilterRecordAccess, SelectionAndDialogQuestions)
{
    TestHost host(Document());
    RecordInUse use(host);
    FilterRecord& r = host.Record();
    for (int filterCase = 1; filterCase <= 7; ++filterCase)
    {
        r.filterCase = std::int16_t(filterCase);
        // Cases 1 and 3 answer no to both questions, and no case answers yes to both.
        EXPECT_EQ(RecordHasSelection(), filterCase == 2 || filterCase == 5 || filterCase == 7) << filterCase;
        EXPECT_EQ(RecordHasTransparencyWithoutSelection(), filterCase == 4 || filterCase == 6) << filterCase;
    }
    EXPECT_TRUE(HostProcsPresent());
    for (int play : {0, 1, 2})
    {
        r.descriptorParameters->playInfo = play;
        EXPECT_EQ(IsDialogWanted(), play == 1);
    }
    // Without the block there is no play information, and the dialog is then wanted.
    r.descriptorParameters = nullptr;
    EXPECT_TRUE(IsDialogWanted());
    // The host's value runs the other way round: false leaves 1 there and true leaves 0.
    SetWatchCursor(false);
    EXPECT_EQ(host.WatchCursor(), 1);
    SetWatchCursor(true);
    EXPECT_EQ(host.WatchCursor(), 0);
}

TEST(FilterRecordAccess, HostProcsPresentNeedsEveryProcedure)
{
    // One procedure is withheld at a time, each from a new host, so a check that skipped one of
    // the seven would fail under that name.
    for (const char* missing : {"handleProcs", "abortProc", "progressProc", "bufferProcs", "displayPixels",
                                "advanceState", "colorServices"})
    {
        testhost::HostOptions options;
        options.withheldProcedures = {missing};
        TestHost host(Document(), options);
        RecordInUse use(host);
        EXPECT_FALSE(HostProcsPresent()) << missing;
    }
}

TEST(FilterRecordAccess, ColoursAreTheHighBytes)
{
    testhost::HostOptions options;
    // Tells cutting from rounding: 0x12FF gives 0x12, where rounding to the nearest high byte
    // would give 0x13.
    options.foreground[0] = 0x12FF;
    options.foreground[1] = 0x3400;
    options.foreground[2] = 0xFF01;
    TestHost host(Document(), options);
    RecordInUse use(host);
    std::int16_t r = 0, g = 0, b = 0;
    RecordForegroundRGB(r, g, b);
    EXPECT_EQ(r, 0x12);
    EXPECT_EQ(g, 0x34);
    EXPECT_EQ(b, 0xFF);
    RecordBackgroundRGB(r, g, b);
    EXPECT_EQ(r, 255);
}

TEST(FilterRecordAccess, BuiltInConversionsWithoutColourServices)
{
    testhost::HostOptions options;
    options.withheldProcedures = {"colorServices"};
    TestHost host(Document(), options);
    RecordInUse use(host);
    struct Case
    {
        int from;
        std::int16_t in[4];
        int to;
        std::int16_t expected[4];
    };
    // RGB to grey gives the mean, cut to a whole number: 61 / 3 is 20. RGB to CMYK takes the
    // largest component as K and adds 255 - K to each of the three: with K 200, 10 becomes 65 and
    // 30 becomes 85. CMYK to RGB scales by K / 255, so 100 at K 128 becomes 50. Lab to RGB and RGB
    // to itself copy all four numbers.
    const Case cases[] = {
        {vlSpaceRGB, {10, 20, 31, 0}, vlSpaceGray, {20, -1, -1, -1}},
        {vlSpaceCMYK, {1, 2, 3, 77}, vlSpaceGray, {77, -1, -1, -1}},
        {vlSpaceRGB, {10, 200, 30, 0}, vlSpaceCMYK, {65, 255, 85, 200}},
        {vlSpaceGray, {90, 0, 0, 0}, vlSpaceCMYK, {0, 0, 0, 90}},
        {vlSpaceCMYK, {100, 200, 255, 128}, vlSpaceRGB, {50, 100, 128, -1}},
        {vlSpaceGray, {42, 0, 0, 0}, vlSpaceRGB, {42, 42, 42, -1}},
        {vlSpaceLab, {1, 2, 3, 4}, vlSpaceRGB, {1, 2, 3, 4}},
        {vlSpaceRGB, {5, 6, 7, 8}, vlSpaceRGB, {5, 6, 7, 8}},
    };
    for (const Case& c : cases)
    {
        // No conversion in the table yields -1, so a -1 afterwards marks a component that was not
        // written. Grey writes one component and RGB from grey or CMYK writes three.
        std::int16_t out[4] = {-1, -1, -1, -1};
        HostConvertColor(c.from, c.in, c.to, out);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(out[i], c.expected[i]) << c.from << "->" << c.to << " component " << i;
        }
    }
    // Without the service the probe answers no and must not try to call it.
    EXPECT_FALSE(ProbeColorConversion(vlSpaceRGB, vlSpaceGray));
    EXPECT_EQ(host.Calls("colorServices"), 0);
}

TEST(FilterRecordAccess, TheProbeAsksTheHostNineTimesAndAHostRefusedPairFallsBack)
{
    testhost::HostOptions options;
    options.refusedConversions = {{vlSpaceRGB, vlSpaceGray}};
    TestHost host(Document(), options);
    RecordInUse use(host);
    // The first question makes the host calls; the later ones are answered from what was kept, so
    // the count stays at nine.
    EXPECT_TRUE(ProbeColorConversion(vlSpaceRGB, vlSpaceCMYK));
    EXPECT_EQ(host.Calls("colorServices"), 9);
    EXPECT_FALSE(ProbeColorConversion(vlSpaceRGB, vlSpaceGray));
    // This pair is not on the host's refused list, yet the answer is no, and the host is not asked
    // about it.
    EXPECT_FALSE(ProbeColorConversion(vlSpaceLab, vlSpaceRGB));
    EXPECT_EQ(host.Calls("colorServices"), 9);

    // The refused pair: the built-in table, no host call.
    const std::int16_t rgb[4] = {10, 20, 31, 0};
    std::int16_t out[4] = {-1, -1, -1, -1};
    HostConvertColor(vlSpaceRGB, rgb, vlSpaceGray, out);
    EXPECT_EQ(out[0], 20);
    EXPECT_EQ(host.Calls("colorServices"), 9);

    // A supported pair: the host's answer.
    HostConvertColor(vlSpaceRGB, rgb, vlSpaceCMYK, out);
    std::int16_t expected[4];
    // The expected numbers come from the test host's own conversion, so the loop below shows that
    // the host's answer reaches the caller unchanged.
    ASSERT_TRUE(TestHost::ConvertColour(vlSpaceRGB, vlSpaceCMYK, rgb, expected));
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(out[i], expected[i]);
    }
    // Nine calls from the probe and one from the supported conversion; the refused pair added
    // none.
    EXPECT_EQ(host.Calls("colorServices"), 10);
    EXPECT_TRUE(host.Violations().empty());
}

// A block shorter than its structure lacks its later fields: the plug-in neither reads them nor writes there.
// (The window, the play information and the 32-bit switch once came from, or went to, past the block's end.)
TEST(FilterRecordAccess, ShortBlocksCountAsAbsent)
{
    testhost::HostOptions options;
    // Each size is the offset of the named field, so the block ends just before it.
    options.careless.structSizes = {
        {"platformData", offsetof(VlPlatformData, hwnd)},
        {"descriptorParameters", offsetof(VlDescriptorParameters, descriptor)},
        {"bigDocumentData", offsetof(VlBigDocumentData, PluginUsing32BitCoordinates)}};
    // The window and the silent play set here would show in the answers if the short blocks were
    // used; 0 and a wanted dialog are the answers for absent ones.
    options.hostWindow = 77;
    options.playInfo = vlPlaySilent;
    TestHost host(Document(), options);
    {
        RecordInUse use(host);
        EXPECT_EQ(RecordHostWindow(), 0u);
        EXPECT_TRUE(IsDialogWanted());
        // The switch has no room in the block, so big coordinates must stay off and the rectangle
        // below goes through the 16-bit fields.
        EnableBigDocument();
        EXPECT_FALSE(BigDocumentEnabled());
        SetRecordInRect(VlRect(1, 2, 3, 4));
        EXPECT_EQ(RecordInRect(), VlRect(1, 2, 3, 4));
    }
    // The accessors' use of the record ended with the block above, so the plug-in's entry starts
    // with gFilterRecord cleared and meets the same short blocks by itself.
    host.Call(vlSelectorAbout, Entry());
    EXPECT_TRUE(host.Violations().empty()) << host.Report();
}
