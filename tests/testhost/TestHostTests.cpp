// The stand-in image editor: records made from PNM pictures, advanceState's deliveries, the checks it makes of a
// plug-in, and whole runs of a small plug-in loaded from its own library.
#include "HostDocument.h"
#include "PluginLibrary.h"
#include "PnmImage.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace testhost;

namespace
{
// Copies the characters one for one, zero bytes included, so a binary raster survives. A plain
// char pointer is first turned into a std::string and so ends at its first zero byte; text with
// zeros inside must come as a string built with its length.
std::vector<unsigned char> Bytes(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

// A w x h RGB picture whose sample (x, y, c) is 10y + x + 100c (8-bit).
PnmImage Numbered(int w, int h, int channels = 3, int depth = 8)
{
    PnmImage image;
    image.width = w;
    image.height = h;
    image.channels = channels;
    image.depth = depth;
    // The width is widened before multiplying, so the whole product is worked out in size_t rather
    // than in int.
    image.samples.resize(std::size_t(w) * h * channels);
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            for (int c = 0; c < channels; ++c)
            {
                // Samples must stay within 255 to be exact at 8 bits. The largest picture here, 7
                // x 5, reaches 10 * 4 + 6 + 200 = 246; a larger one needs this sum checked first.
                image.At(x, y, c) = std::uint16_t(10 * y + x + 100 * c);
            }
        }
    }
    return image;
}

// Builds the one-channel picture that AddSelection and AddTransparency take. Numbered only
// supplies the size and the 8-bit depth; every sample is then overwritten with value.
PnmImage Grey(int w, int h, std::uint16_t value)
{
    PnmImage image = Numbered(w, h, 1);
    std::fill(image.samples.begin(), image.samples.end(), value);
    return image;
}

// The permissions /proc/self/maps gives the mapping that holds address ("r-xp", "---p", ...); empty when
// none.
std::string MappingPermissions(std::uintptr_t address)
{
    // Linux lists one mapping per line here, starting with "start-end permissions" and the
    // addresses in hexadecimal.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
    {
        unsigned long long start = 0;
        unsigned long long end = 0;
        // Four permission letters and the terminator; the %4s below keeps sscanf within these five
        // bytes.
        char permissions[5] = {};
        // All three fields must have been read before start and end mean anything. The end address
        // is exclusive, so an address equal to it belongs to the next mapping, if any.
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &start, &end, permissions) == 3 && address >= start &&
            address < end)
        {
            return permissions;
        }
    }
    return {};
}

// The process id and the test's name make the folder distinct, so tests running side by side do
// not share files. It may exist already without error, and the caller has to remove it.
std::filesystem::path TemporaryFolder()
{
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("halvo-testhost-" + std::to_string(::getpid()) + "-" + info->name());
    std::filesystem::create_directories(folder);
    return folder;
}
} // namespace

TEST(PnmImageTest, ReadsEightAndSixteenBitFilesIntoTheHostsRanges)
{
    PnmImage rgb;
    std::string error;
    // The raster holds a zero byte, so the string is built from sizeof rather than up to the first
    // zero; the 1 taken off is the literal's own terminator.
    const char rgbFile[] = "P6\n# comment\n2 1\n255\n\x01\x02\x03\xFF\x00\x80";
    ASSERT_TRUE(PnmImage::Parse(Bytes(std::string(rgbFile, sizeof rgbFile - 1)), rgb, error)) << error;
    EXPECT_EQ(rgb.channels, 3);
    EXPECT_EQ(rgb.depth, 8);
    EXPECT_EQ(rgb.samples, (std::vector<std::uint16_t>{1, 2, 3, 255, 0, 128}));

    PnmImage grey;
    const char greyFile[] = "P5 3 1 65535\n\xFF\xFF\x00\x00\x80\x00";
    ASSERT_TRUE(PnmImage::Parse(Bytes(std::string(greyFile, sizeof greyFile - 1)), grey, error)) << error;
    EXPECT_EQ(grey.depth, 16);
    // Sixteen-bit samples are read high byte first and scaled from 0..65535 to 0..32768: 80 00 is
    // 32768 in the file and 32768 * 32768 / 65535 gives 16384.
    EXPECT_EQ(grey.samples, (std::vector<std::uint16_t>{32768, 0, 16384}));
    // And back: 32768 is the file's 65535 again.
    EXPECT_EQ(ToFile16(32768), 65535u);
    EXPECT_EQ(ToFile16(0), 0u);
}

TEST(PnmImageTest, RefusesDamagedFiles)
{
    // In turn: a text format, a raster of one byte where three are due, a width of zero, a maximum
    // that is neither 255 nor 65535 although the raster has two bytes, and a header that stops
    // before its maximum.
    const char* cases[] = {"P3 1 1 255\n1 2 3", "P6 1 1 255\n\x01", "P5 0 1 255\n", "P5 1 1 1023\n\x01\x02",
                           "P6 1 1"};
    for (const char* text : cases)
    {
        PnmImage image;
        std::string error;
        EXPECT_FALSE(PnmImage::Parse(Bytes(text), image, error)) << text;
        EXPECT_FALSE(error.empty());
    }
}

TEST(TestHostRecord, DescribesTheDocumentLikeAnEditor)
{
    // One document and the record fields expected for it. The rows below are filled by position,
    // so the order of the ints matters.
    struct Case
    {
        const char* name;
        HostDocument document;
        int mode, depth, planes, layerPlanes, transparency, filterCase, haveMask;
    };
    std::string error;
    HostDocument withSelection = HostDocument::FromPnm(Numbered(4, 3));
    ASSERT_TRUE(withSelection.AddSelection(Grey(4, 3, 255), error));
    HostDocument withTransparency = HostDocument::FromPnm(Numbered(4, 3));
    ASSERT_TRUE(withTransparency.AddTransparency(Grey(4, 3, 255), error));
    // A selection leaves the plane count at 3 and sets haveMask. Transparency instead adds a
    // fourth plane, counted in inTransparencyMask and not in inLayerPlanes, and leaves haveMask at
    // 0. Each of the two has its own filterCase.
    const Case cases[] = {
        {"8-bit RGB", HostDocument::FromPnm(Numbered(4, 3)), vlModeRGB, 8, 3, 3, 0, 1, 0},
        {"16-bit grey", HostDocument::FromPnm(Numbered(4, 3, 1, 16)), vlModeGray16, 16, 1, 1, 0, 1, 0},
        {"selection", withSelection, vlModeRGB, 8, 3, 3, 0, 2, 1},
        {"transparency", withTransparency, vlModeRGB, 8, 4, 3, 1, 4, 0},
    };
    for (const Case& c : cases)
    {
        TestHost host(c.document);
        const FilterRecord& r = host.Record();
        EXPECT_EQ(r.imageMode, c.mode) << c.name;
        EXPECT_EQ(r.depth, c.depth) << c.name;
        EXPECT_EQ(r.planes, c.planes) << c.name;
        EXPECT_EQ(r.inLayerPlanes, c.layerPlanes) << c.name;
        EXPECT_EQ(r.inTransparencyMask, c.transparency) << c.name;
        EXPECT_EQ(r.outLayerPlanes, c.layerPlanes) << c.name;
        EXPECT_EQ(r.outTransparencyMask, c.transparency) << c.name;
        EXPECT_EQ(r.inNonLayerPlanes, 0) << c.name;
        EXPECT_EQ(r.filterCase, c.filterCase) << c.name;
        EXPECT_EQ(r.haveMask, c.haveMask) << c.name;
        // The sides differ, 4 wide and 3 high, so a record that swapped v and h would fail here.
        EXPECT_EQ(r.imageSize.v, 3) << c.name;
        EXPECT_EQ(r.imageSize.h, 4) << c.name;
        EXPECT_EQ(r.filterRect.right, 4) << c.name;
        EXPECT_EQ(r.filterRect.bottom, 3) << c.name;
        // An ASSERT rather than an EXPECT, because the next line reads through the pointer.
        ASSERT_NE(r.bigDocumentData, nullptr);
        EXPECT_EQ(r.bigDocumentData->imageSize32.h, 4) << c.name;
        // Rates are fixed point with 16 fraction bits, so 0x10000 is rate 1, the full-size
        // picture.
        EXPECT_EQ(r.inputRate, 0x10000) << c.name;
        EXPECT_EQ(r.maskRate, 0x10000) << c.name;
    }
}

TEST(TestHostRecord, OptionsWithholdWhatTheyName)
{
    HostOptions options;
    // A plain name withholds a member of the record itself; a dotted name withholds one procedure
    // inside a suite and leaves the suite in place.
    options.withheldProcedures = {"abortProc", "handleProcs.getSizeProc", "sSPBasic"};
    options.withoutBigDocument = true;
    options.zeroPlaneCounts = true;
    TestHost host(HostDocument::FromPnm(Numbered(4, 3)), options);
    const FilterRecord& r = host.Record();
    EXPECT_EQ(r.abortProc, nullptr);
    // The neighbours of what was withheld are checked too, here and for newProc, so an option that
    // removed too much would show.
    EXPECT_NE(r.progressProc, nullptr);
    EXPECT_FALSE(VL_HAS_PROC(r.handleProcs, getSizeProc));
    EXPECT_TRUE(VL_HAS_PROC(r.handleProcs, newProc));
    EXPECT_EQ(r.sSPBasic, nullptr);
    EXPECT_EQ(r.bigDocumentData, nullptr);
    EXPECT_EQ(r.inLayerPlanes + r.inTransparencyMask + r.inNonLayerPlanes, 0);
    // Only the split into layer, transparency and other planes is zeroed; the total still tells a
    // plug-in that there are three.
    EXPECT_EQ(r.planes, 3);
}

TEST(TestHostAdvance, DeliversPlanesAtRatesOneAndThree)
{
    TestHost host(HostDocument::FromPnm(Numbered(7, 5)));
    FilterRecord& r = host.Record();
    // The procedures are called directly here and not through Call, so the scope makes the host
    // count them as made inside a call. Without it advanceState would fail and be logged as a
    // violation.
    TestHost::CallScope scope(host);

    r.inRect = VlRect16{1, 1, 3, 4}; // top, left, bottom, right
    // Planes are an inclusive range: 1 to 2 delivers two interleaved planes.
    r.inLoPlane = 1;
    r.inHiPlane = 2;
    ASSERT_EQ(r.advanceState(), 0);
    ASSERT_NE(r.inData, nullptr);
    EXPECT_EQ(r.inRowBytes, 3 * 2 + 8); // three pixels of two planes, then the guard bytes
    const auto* in = static_cast<const std::uint8_t*>(r.inData);
    for (int y = 1; y < 3; ++y)
    {
        for (int x = 1; x < 4; ++x)
        {
            // The data starts at the rectangle's corner, not the picture's, hence the ones taken
            // off. The first pixel is (1, 1), whose planes 1 and 2 hold 111 and 211.
            const std::uint8_t* pixel = in + (y - 1) * r.inRowBytes + (x - 1) * 2;
            EXPECT_EQ(pixel[0], 10 * y + x + 100);
            EXPECT_EQ(pixel[1], 10 * y + x + 200);
        }
    }

    // Rate 3: the reduced image is 3 x 2 pixels, pixel (x, y) being the source's (3x, 3y).
    r.inRect = VlRect16{0, 0, 2, 3};
    r.inLoPlane = r.inHiPlane = 0;
    r.inputRate = 3 << 16;
    ASSERT_EQ(r.advanceState(), 0);
    in = static_cast<const std::uint8_t*>(r.inData);
    EXPECT_EQ(r.inRowBytes, 3 + 8);
    // Columns 0, 3 and 6 of the seven and rows 0 and 3 of the five remain. The last sample comes
    // from (6, 3), which is 10 * 3 + 6 = 36.
    const std::uint8_t expected[2][3] = {{0, 3, 6}, {30, 33, 36}};
    for (int y = 0; y < 2; ++y)
    {
        for (int x = 0; x < 3; ++x)
        {
            EXPECT_EQ(in[y * r.inRowBytes + x], expected[y][x]) << x << "," << y;
        }
    }
    // The log keeps the rate as a whole number, not in the record's fixed-point form.
    EXPECT_EQ(host.AdvanceLog().back().inputRate, 3);
    EXPECT_TRUE(host.Violations().empty());
}

TEST(TestHostAdvance, ClipsRequestsAndWritesThemBack)
{
    // Run once with the 16-bit rectangle and once with the 32-bit one, since the flag below
    // decides which of them the host reads.
    for (bool big : {false, true})
    {
        TestHost host(HostDocument::FromPnm(Numbered(7, 5)));
        FilterRecord& r = host.Record();
        TestHost::CallScope scope(host);
        r.bigDocumentData->PluginUsing32BitCoordinates = big;
        if (big)
        {
            r.bigDocumentData->inRect32 = VlRect32{-2, -2, 3, 3};
        }
        else
        {
            r.inRect = VlRect16{-2, -2, 3, 3};
        }
        r.inHiPlane = 2;
        ASSERT_EQ(r.advanceState(), 0);
        // Both forms are checked in both passes: the clipped rectangle has to be written back to
        // the one the plug-in did not use as well.
        const VlRect32 back32 = r.bigDocumentData->inRect32;
        EXPECT_EQ(r.inRect.top, 0);
        EXPECT_EQ(r.inRect.left, 0);
        EXPECT_EQ(r.inRect.bottom, 3);
        EXPECT_EQ(r.inRect.right, 3);
        EXPECT_EQ(back32.left, 0);
        EXPECT_EQ(back32.bottom, 3);
        // After clipping, the data begins at the picture's corner (0, 0), whose sample is 0, and
        // not at the requested -2.
        EXPECT_EQ(static_cast<const std::uint8_t*>(r.inData)[0], 0);

        // At rate 3 the reduced image ends at (3, 2).
        r.inputRate = 3 << 16;
        if (big)
        {
            r.bigDocumentData->inRect32 = VlRect32{1, 1, 10, 10};
        }
        else
        {
            r.inRect = VlRect16{1, 1, 10, 10};
        }
        ASSERT_EQ(r.advanceState(), 0);
        // HostRect runs left, top, right, bottom, unlike VlRect16, which starts with top. The 3 is
        // therefore the reduced width and the 2 its height.
        EXPECT_EQ(host.AdvanceLog().back().in, (HostRect{1, 1, 3, 2}));
    }
}

TEST(TestHostAdvance, LendsOutputPrefilledAndTakesItBackOnTheNextCall)
{
    TestHost host(HostDocument::FromPnm(Numbered(4, 3)));
    FilterRecord& r = host.Record();
    TestHost::CallScope scope(host);
    // Row 1, columns 2 and 3. With three planes that is six samples: out[0] is (2, 1) in plane 0,
    // and out[5] is (3, 1) in plane 2, 10 + 3 + 200 = 213.
    r.outRect = VlRect16{1, 2, 2, 4};
    r.outLoPlane = 0;
    r.outHiPlane = 2;
    ASSERT_EQ(r.advanceState(), 0);
    auto* out = static_cast<std::uint8_t*>(r.outData);
    EXPECT_EQ(out[0], 12);
    EXPECT_EQ(out[1], 112);
    EXPECT_EQ(out[5], 213);
    out[0] = 7;
    out[5] = 9;
    EXPECT_EQ(host.Document().Sample(0, 2, 1), 12u); // not yet
    // An empty rectangle asks for nothing new, so this call only takes back the output lent
    // before; outData is null afterwards.
    r.outRect = VlRect16{};
    ASSERT_EQ(r.advanceState(), 0);
    EXPECT_EQ(r.outData, nullptr);
    EXPECT_EQ(host.Document().Sample(0, 2, 1), 7u);
    EXPECT_EQ(host.Document().Sample(2, 3, 1), 9u);
    // The source picture stays apart from the document being edited, so later checks and replays
    // can still start from it.
    EXPECT_EQ(host.Source().Sample(0, 2, 1), 12u);
    EXPECT_TRUE(host.Violations().empty());
}

TEST(TestHostAdvance, LendsTheSelectionAtTheMaskRate)
{
    HostDocument document = HostDocument::FromPnm(Numbered(6, 4));
    std::string error;
    // A numbered mask instead of a flat one, so that each value tells which position it was taken
    // from.
    PnmImage mask = Numbered(6, 4, 1);
    ASSERT_TRUE(document.AddSelection(mask, error));
    TestHost host(document);
    FilterRecord& r = host.Record();
    TestHost::CallScope scope(host);
    r.maskRect = VlRect16{0, 0, 2, 3};
    r.maskRate = 2 << 16;
    ASSERT_EQ(r.advanceState(), 0);
    const auto* m = static_cast<const std::uint8_t*>(r.maskData);
    EXPECT_EQ(r.maskRowBytes, 3 + 8);
    EXPECT_EQ(m[0], 0);
    EXPECT_EQ(m[2], 4);
    // At rate 2 the reduced pixel (1, 1) is the mask's (2, 2), 10 * 2 + 2 = 22. The step to the
    // second row includes the guard bytes.
    EXPECT_EQ(m[r.maskRowBytes + 1], 22);
}

TEST(TestHostAdvance, FailsWithTheChosenCodeFromTheChosenCall)
{
    HostOptions options;
    options.failAdvanceCode = -128;
    // Calls are counted from one: the first succeeds, and the second and those after it fail.
    options.failAdvanceFrom = 2;
    TestHost host(HostDocument::FromPnm(Numbered(4, 3)), options);
    TestHost::CallScope scope(host);
    EXPECT_EQ(host.Record().advanceState(), 0);
    EXPECT_EQ(host.Record().advanceState(), -128);
    EXPECT_EQ(host.Record().advanceState(), -128);
}

TEST(TestHostAdvance, AbortsAfterTheChosenPolls)
{
    HostOptions options;
    // The number is how many polls still answer 0; the third is the first to ask for an abort.
    options.abortAfterPolls = 2;
    TestHost host(HostDocument::FromPnm(Numbered(4, 3)), options);
    TestHost::CallScope scope(host);
    EXPECT_EQ(host.Record().abortProc(), 0);
    EXPECT_EQ(host.Record().abortProc(), 0);
    EXPECT_NE(host.Record().abortProc(), 0);
}

// Each check of the host, with a plug-in that breaks exactly its rule.
TEST(TestHostChecks, EachCheckCatchesItsViolation)
{
    struct Case
    {
        // A part of the message, looked for in the first violation only, so each entry below must
        // break its own rule before any other. The thread case joins before it returns, so that
        // its call is still open while the thread runs.
        const char* expected;
        EntryFunction entry;
    };
    // Every entry is played as "finish", the selector after which left-over buffers and handles
    // are counted.
    const Case cases[] = {
        {"off the calling thread",
         [](std::int16_t, FilterRecord* r, std::intptr_t*, std::int16_t*)
         { std::thread([r] { r->progressProc(1, 2); }).join(); }},
        {"unequal suite acquire and release",
         [](std::int16_t, FilterRecord* r, std::intptr_t*, std::int16_t*)
         {
             const void* suite = nullptr;
             r->sSPBasic->AcquireSuite(VL_HANDLE_SUITE, VL_HANDLE_SUITE_VERSION, &suite);
         }},
        {"buffers left after finish",
         [](std::int16_t, FilterRecord* r, std::intptr_t*, std::int16_t*)
         {
             BufferID id = nullptr;
             r->bufferProcs->allocateProc(16, &id);
         }},
        {"handles left after finish",
         [](std::int16_t, FilterRecord* r, std::intptr_t*, std::int16_t*) { r->handleProcs->newProc(16); }},
        {"guard byte overwritten after a buffer",
         [](std::int16_t, FilterRecord* r, std::intptr_t*, std::int16_t*)
         {
             // Index 16 is the first byte past the sixteen asked for. The buffer is unlocked and
             // freed afterwards, so it is not also reported as left over.
             BufferID id = nullptr;
             r->bufferProcs->allocateProc(16, &id);
             auto* bytes = static_cast<char*>(r->bufferProcs->lockProc(id, 0));
             bytes[16] = 0;
             r->bufferProcs->unlockProc(id);
             r->bufferProcs->freeProc(id);
         }},
        {"guard byte overwritten after row 0 of outData",
         [](std::int16_t, FilterRecord* r, std::intptr_t*, std::int16_t*)
         {
             // Two pixels of one plane make a row of two bytes, so index 2 is the row's first
             // guard byte. The entry makes no further advanceState, so the host must notice the
             // damage when the call ends.
             r->outRect = VlRect16{0, 0, 1, 2};
             r->outHiPlane = 0;
             r->advanceState();
             static_cast<char*>(r->outData)[2] = 0;
         }},
        {"freeProc of a buffer it never handed out",
         [](std::int16_t, FilterRecord* r, std::intptr_t*, std::int16_t*)
         { r->bufferProcs->freeProc(reinterpret_cast<BufferID>(0x77)); }},
        {"disposeProc of a handle it never handed out",
         [](std::int16_t, FilterRecord* r, std::intptr_t*, std::int16_t*)
         {
             // Static, so the address is a real one that outlives the call, yet it never came from
             // newProc.
             static char* master = nullptr;
             r->handleProcs->disposeProc(&master);
         }},
        {"a plane it never handed out",
         [](std::int16_t, FilterRecord* r, std::intptr_t*, std::int16_t*)
         {
             r->inRect = VlRect16{0, 0, 1, 1};
             // The picture's planes are 0 to 2, so 3 is one past the last.
             r->inHiPlane = 3;
             r->advanceState();
         }},
        {"a rectangle it never handed out",
         [](std::int16_t, FilterRecord* r, std::intptr_t*, std::int16_t*)
         {
             // The order is top, left, bottom, right: left is 2 and right is 1, a rectangle turned
             // inside out.
             r->inRect = VlRect16{0, 2, 1, 1};
             r->advanceState();
         }},
    };
    for (const Case& c : cases)
    {
        // A fresh host for each case, so that no violation carries over to the next one.
        TestHost host(HostDocument::FromPnm(Numbered(4, 3)));
        host.Call(vlSelectorFinish, c.entry);
        // This has to stop the test, since front() below must not be called on an empty list.
        ASSERT_FALSE(host.Violations().empty()) << c.expected;
        EXPECT_NE(host.Violations().front().find(c.expected), std::string::npos)
            << c.expected << " / " << host.Violations().front();
        // Nothing it did not hand out was used: the document is as it was.
        EXPECT_EQ(host.Document().planes, host.Source().planes) << c.expected;
    }

    // A procedure kept and called after the call returned.
    TestHost host(HostDocument::FromPnm(Numbered(4, 3)));
    // The record belongs to the host, which is still alive below, so the kept pointer can be
    // followed; only the call it was lent for is over.
    FilterRecord* kept = nullptr;
    host.Call(vlSelectorParameters, [&](std::int16_t, FilterRecord* r, std::intptr_t*, std::int16_t*) { kept = r; });
    EXPECT_NE(kept->advanceState(), 0);
    ASSERT_EQ(host.Violations().size(), 1u);
    EXPECT_NE(host.Violations().front().find("outside a call: advanceState"), std::string::npos);
}

TEST(TestHostChecks, AWellBehavedCallLeavesNoViolation)
{
    TestHost host(HostDocument::FromPnm(Numbered(4, 3)));
    host.Call(vlSelectorFinish,
              [](std::int16_t, FilterRecord* r, std::intptr_t*, std::int16_t*)
              {
                  const void* suite = nullptr;
                  // A failing ASSERT leaves only this lambda, so the host still ends the call and
                  // the checks after it run.
                  ASSERT_EQ(r->sSPBasic->AcquireSuite(VL_HANDLE_SUITE, VL_HANDLE_SUITE_VERSION, &suite), 0);
                  r->sSPBasic->ReleaseSuite(VL_HANDLE_SUITE, VL_HANDLE_SUITE_VERSION);
                  BufferID id = nullptr;
                  ASSERT_EQ(r->bufferProcs->allocateProc(16, &id), 0);
                  // Fills exactly the sixteen bytes allocated, up to the guard bytes but not into
                  // them.
                  std::memset(r->bufferProcs->lockProc(id, 0), 1, 16);
                  r->bufferProcs->unlockProc(id);
                  r->bufferProcs->freeProc(id);
                  r->parameters = r->handleProcs->newProc(8); // the parameters are the plug-in's to keep
              });
    EXPECT_TRUE(host.Violations().empty()) << host.Report();
    EXPECT_NE(host.KeptParameters(), nullptr);
}

TEST(TestHostRuns, PlaysSelectorsInTheEditorsOrder)
{
    TestHost host(HostDocument::FromPnm(Numbered(4, 3)));
    int continues = 0;
    const RunRecord run = host.PlayRecord(
        [&](std::int16_t selector, FilterRecord* r, std::intptr_t*, std::int16_t* result)
        {
            *result = 0;
            // Two requests, then done.
            if (selector == vlSelectorStart || (selector == vlSelectorContinue && ++continues < 2))
            {
                // A rectangle left non-empty makes the host send "continue". It is set at "start"
                // and at the first "continue"; the second one empties it, and "finish" follows.
                r->inRect = VlRect16{0, 0, 1, 1};
            }
            else if (selector == vlSelectorContinue)
            {
                r->inRect = VlRect16{};
            }
        });
    // Pairs of selector and result. The 4 appears twice, once for each request.
    const std::vector<std::pair<int, int>> expected = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {4, 0}, {5, 0}};
    EXPECT_EQ(run.calls, expected);

    // A failed "continue" gets no "finish" unless asked for.
    for (bool finish : {false, true})
    {
        // The option is changed on the same host between the runs, so it has to be read anew at
        // each run.
        host.Options().finishAfterFailedContinue = finish;
        const RunRecord failed = host.PlayReplay(
            [](std::int16_t selector, FilterRecord* r, std::intptr_t*, std::int16_t* result)
            {
                *result = selector == vlSelectorContinue ? -1 : 0;
                EXPECT_EQ(r->descriptorParameters->playInfo, vlPlaySilent);
                // Set in every call, "start" included, so that there is a "continue" to fail.
                r->inRect = VlRect16{0, 0, 1, 1};
            });
        EXPECT_EQ(failed.calls.back().first, finish ? 5 : 4);
        EXPECT_EQ(failed.calls.front().first, 2); // replays start at "prepare"
    }
}

class TestPluginRuns : public testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test goes on to call an
    // entry that was not loaded.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(library.Load(TEST_PLUGIN_PATH, "TestPluginEntry", error)) << error;
    }

    // The lambda asks the library for its entry at each call instead of keeping the address. It
    // holds the fixture's this pointer and must not outlive the test.
    EntryFunction Entry()
    {
        return [this](std::int16_t s, FilterRecord* r, std::intptr_t* d, std::int16_t* result)
        { library.Entry()(s, r, d, result); };
    }

    PluginLibrary library;
};

TEST_F(TestPluginRuns, RecordThenReplayInvertsAndCountsRuns)
{
    for (int depth : {8, 16})
    {
        HostDocument document = HostDocument::FromPnm(Numbered(5, 4, 3, depth));
        // Left, top, right, bottom: 3 x 2 pixels inside the 5 x 4 picture, leaving a border on
        // every side that must come out unchanged.
        document.filterRect = {1, 1, 4, 3};
        TestHost host(document);
        const RunRecord record = host.PlayRecord(Entry());
        EXPECT_EQ(record.result, 0);
        // The host's full value at 16 bits is 32768, not 65535; the plug-in subtracts from the
        // same two numbers.
        const int full = depth == 8 ? 255 : 32768;
        for (int c = 0; c < 3; ++c)
        {
            for (int y = 0; y < 4; ++y)
            {
                for (int x = 0; x < 5; ++x)
                {
                    const bool inside = x >= 1 && x < 4 && y >= 1 && y < 3;
                    const std::uint32_t source = host.Source().Sample(c, x, y);
                    // Inside the rectangle, (1, 1) of plane 0 holds 11 and becomes 244 at 8 bits
                    // or 32757 at 16; outside it the source value stays.
                    EXPECT_EQ(host.Document().Sample(c, x, y), inside ? full - source : source)
                        << depth << " " << c << " " << x << "," << y;
                }
            }
        }
        std::vector<std::uint8_t> count = host.HandleBytes(host.KeptParameters());
        // The plug-in stores a four-byte count. The size is checked before the first byte is read,
        // which on a little-endian machine is the lowest.
        ASSERT_EQ(count.size(), 4u);
        EXPECT_EQ(count[0], 1);

        const RunRecord replay = host.PlayReplay(Entry());
        EXPECT_EQ(replay.calls.front().first, 2);
        // Inverted once, not twice: a replay working on the first run's output would give back the
        // source's 11 instead of 244.
        EXPECT_EQ(host.Document().Sample(0, 1, 1), std::uint32_t(full - host.Source().Sample(0, 1, 1)));
        count = host.HandleBytes(host.KeptParameters());
        ASSERT_EQ(count.size(), 4u);
        // The plug-in sets its own counter to zero at "start" and then reads the handle, so a 2
        // can only come from the parameters the host kept.
        EXPECT_EQ(count[0], 2); // the replay saw the first run's count
        EXPECT_TRUE(host.Violations().empty()) << host.Report();
    }
}

// An unload that unmaps the plug-in holds its old addresses, so that the next load lands elsewhere and
// nothing can be mapped into the old range; a plug-in that asks never to be unloaded stays where it was.
// Either way the reloaded plug-in runs.
TEST(PluginLibraryReload, LandsElsewhereUnlessThePluginStaysMapped)
{
    // The same plug-in entry in two libraries, each with the outcome its unload must have.
    struct Case
    {
        const char* path;
        PluginLibrary::UnloadOutcome outcome;
    };
    const Case cases[] = {
        {TEST_PLUGIN_PATH, PluginLibrary::UnloadOutcome::RangeHeld},
        {KEPT_TEST_PLUGIN_PATH, PluginLibrary::UnloadOutcome::StayedMapped},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        PluginLibrary library;
        std::string error;
        ASSERT_TRUE(library.Load(c.path, "TestPluginEntry", error)) << error;
        // Noted before the unload, since the old address is what the later checks compare against.
        const std::uintptr_t base = library.Base();
        ASSERT_NE(base, 0u);
        library.Unload();
        EXPECT_EQ(library.LastUnload(), c.outcome);
        if (c.outcome == PluginLibrary::UnloadOutcome::RangeHeld)
        {
            EXPECT_EQ(library.HeldStart(), base);
            EXPECT_GT(library.HeldEnd(), base);
            // No read, write or execute permission: the range is only reserved, so a stale pointer
            // into it faults instead of reaching other memory.
            EXPECT_EQ(MappingPermissions(base), "---p");
        }
        ASSERT_TRUE(library.Load(c.path, "TestPluginEntry", error)) << error;
        if (c.outcome == PluginLibrary::UnloadOutcome::RangeHeld)
        {
            // The held length is HeldEnd minus base. If 100 to 150 were held, a library of that
            // length would have to start at 50 or below, or at 150 or above, to miss it.
            EXPECT_TRUE(library.Base() + (library.HeldEnd() - base) <= base ||
                        library.Base() >= library.HeldEnd());
        }
        else
        {
            EXPECT_EQ(library.Base(), base);
        }
        TestHost host(HostDocument::FromPnm(Numbered(3, 2)));
        // The entry is looked up at each call, so the run uses the library as loaded the second
        // time and no address from before the unload.
        const RunRecord run =
            host.PlayRecord([&](std::int16_t s, FilterRecord* r, std::intptr_t* d, std::int16_t* result)
                            { library.Entry()(s, r, d, result); });
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(host.Document().Sample(0, 1, 1), 255u - host.Source().Sample(0, 1, 1));
        EXPECT_TRUE(host.Violations().empty()) << host.Report();
    }
}

TEST(TestHostProgram, RunsThePluginFromTheCommandLine)
{
    const std::filesystem::path folder = TemporaryFolder();
    const std::string input = (folder / "in.ppm").string();
    const std::string output = (folder / "out.ppm").string();
    const std::string report = (folder / "report.txt").string();
    std::string error;
    ASSERT_TRUE(Numbered(6, 4).Write(input, error)) << error;
    // The unload between the two runs makes the program load the plug-in again, so the replay can
    // rely only on what the host itself kept.
    const std::string command = std::string(TESTHOST_PROGRAM) + " " + TEST_PLUGIN_PATH + " " + input + " " +
                                output + " --entry TestPluginEntry --play about,record,unload,replay --report " +
                                report;
    ASSERT_EQ(std::system(command.c_str()), 0);
    PnmImage result;
    ASSERT_TRUE(PnmImage::Read(output, result, error)) << error;
    // The sample was 132 and must be 123. As the replay runs last, this also shows that it
    // inverted the original picture and not the recorded run's output.
    EXPECT_EQ(result.At(2, 3, 1), 255 - (10 * 3 + 2 + 100));
    std::ifstream file(report);
    std::stringstream text;
    text << file.rdbuf();
    // One "continue" is enough, as the plug-in handles the whole rectangle there and then empties
    // it. The replay's line below lacks selector 1.
    EXPECT_NE(text.str().find("run record: 1=0 2=0 3=0 4=0 5=0"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("run replay: 2=0 3=0 4=0 5=0"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("violations: none"), std::string::npos) << text.str();
    // Reached only when no ASSERT above has failed; otherwise the folder stays behind with the
    // pictures and the report.
    std::filesystem::remove_all(folder);
}
