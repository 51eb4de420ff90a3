// The adapter's services besides pixels: the colour picker, display correction through the host, the parent
// widget, and the preview pyramid.
#include "PluginTestHost.h"

#include "plugin/FilterGlobals.h"
#include "plugin/PhotoshopHostAdapter.h"
#include "plugin/ReadSelectionMask.h"

#include "image/ColorModel.h"

#include <QObject>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace plugin_test;
using testhost::TestHost;

namespace
{
// Each test here runs one adapter service against a simulated host and then checks both the
// adapter's answer and what the host logged. ServiceRun starts a run with the parameters selector,
// opens a call scope, publishes the host's record in gFilterRecord and borrows the adapter from
// gGlobals. Its destructor closes the scope before it sends the finish selector, then expects no
// violations. Options and documents must be set before the run is built, because the host takes
// them at construction. Rgb supplies images with predictable samples, and PyramidReceiver counts
// reload requests.
class ServiceRun
{
public:
    // Both arguments are taken by value and moved into the host, so a test can pass its own
    // variables and keep using them. The check is an EXPECT because the fatal ASSERT macros return
    // from the function, which a constructor does not allow.
    explicit ServiceRun(testhost::HostOptions options = {}, testhost::HostDocument document = Document(40, 30))
        : host(std::move(document), std::move(options))
    {
        EXPECT_EQ(host.Call(vlSelectorParameters, Entry()), 0);
        scope = std::make_unique<TestHost::CallScope>(host);
        gFilterRecord = &host.Record();
        adapter = gGlobals->adapter;
    }
    ~ServiceRun()
    {
        // The scope has to close before the finish selector is sent. Left to member destruction,
        // it would close only after this body had run.
        scope.reset();
        host.Call(vlSelectorFinish, Entry());
        EXPECT_TRUE(host.Violations().empty()) << host.Report();
    }

    // Declared first so that it is built before the scope that refers to it and destroyed after
    // it.
    TestHost host;
    std::unique_ptr<TestHost::CallScope> scope;
    // Borrowed from gGlobals and not deleted here; it must not be used after the finish selector.
    PhotoshopHostAdapter* adapter = nullptr;
};

// Builds an image whose samples follow 10y + 3x + 40c + 1. Green at (2, 1) is 10 + 6 + 40 + 1 =
// 57. The largest image used, 9 by 7, peaks at 60 + 24 + 80 + 1 = 165, so the cast to a byte loses
// nothing.
std::unique_ptr<Image<unsigned char>> Rgb(int w, int h)
{
    auto made = std::make_unique<Image<unsigned char>>(ImageFormat{}, VlRect(0, 0, w, h));
    Image<unsigned char>& image = *made;
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                image.PixelAddress(x, y)[c] = std::uint8_t(10 * y + 3 * x + 40 * c + 1);
            }
        }
    }
    return made;
}
} // namespace

// Q_OBJECT makes the slot reachable through Qt's meta-object. Because the class is defined in a
// source file, the generated moc file has to be included at the end of it.
class PyramidReceiver : public QObject
{
    Q_OBJECT

public slots:
    void ForceReloadOfImages() { ++reloads; }

public:
    int reloads = 0;
};

// A Lab answer takes two host requests: one to choose the colour and one to convert it to RGB.
TEST(HostColourPicker, APickInLabComesBackAsRgb)
{
    testhost::HostOptions options;
    options.pickSpace = vlSpaceLab;
    options.pickComponents[0] = 100;
    options.pickComponents[1] = 150;
    options.pickComponents[2] = 120;
    ServiceRun run(options);
    int model = ColorModel::RGB;
    // The fourth component is set although RGB uses three, so that the check on the logged request
    // shows all four being passed on.
    short colour[4] = {1, 2, 3, 4};
    VlResult result = VlResult::Failure;
    run.adapter->PickColor(result, model, colour);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(model, ColorModel::RGB);
    EXPECT_EQ(colour[0], 122);
    EXPECT_EQ(colour[1], 100);
    EXPECT_EQ(colour[2], 92);
    const auto& requests = run.host.ColourRequests();
    // Stops the test before the index below, where size() - 2 would wrap round if fewer than two
    // requests were logged.
    ASSERT_GE(requests.size(), 2u);
    const ColorServicesInfo& pick = requests[requests.size() - 2];
    EXPECT_EQ(pick.selector, vlColorChooseColor);
    EXPECT_EQ(pick.infoSize, 56);
    EXPECT_EQ(pick.sourceSpace, vlSpaceRGB);
    // The host may answer in whatever space the user picked, which is why a second, converting
    // request can be needed.
    EXPECT_EQ(pick.resultSpace, vlSpaceChosenByUser);
    EXPECT_EQ(pick.colorComponents[3], 4);
    EXPECT_EQ(requests.back().selector, vlColorConvertColor);
    EXPECT_EQ(requests.back().sourceSpace, vlSpaceLab);
    EXPECT_EQ(requests.back().resultSpace, vlSpaceRGB);
}

// A CMYK answer is kept as it is: the model changes from gray to CMYK and no conversion request
// follows.
TEST(HostColourPicker, APickInCmykStaysCmyk)
{
    testhost::HostOptions options;
    options.pickSpace = vlSpaceCMYK;
    // Only the fourth component is given a value. It must replace the 9 set below, which shows
    // that all four components are copied and not just three.
    options.pickComponents[3] = 77;
    ServiceRun run(options);
    // Counted after the run has started, so the difference is made by PickColor alone.
    const std::size_t before = run.host.ColourRequests().size();
    int model = ColorModel::Gray;
    short colour[4] = {9, 9, 9, 9};
    VlResult result = VlResult::Failure;
    run.adapter->PickColor(result, model, colour);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(model, ColorModel::CMYK);
    EXPECT_EQ(colour[3], 77);
    EXPECT_EQ(run.host.ColourRequests().size(), before + 1);
    EXPECT_EQ(run.host.ColourRequests().back().sourceSpace, vlSpaceGray);
}

TEST(HostColourPicker, CancelsAndFailuresKeepTheColour)
{
    // Each pair is the space the host answers with and the result expected: -1 stands for a
    // cancelled pick and gives 1, while HSB gives -1.
    const std::pair<int, int> cases[] = {{-1, 1}, {vlSpaceHSB, -1}};
    for (const auto& [space, expected] : cases)
    {
        testhost::HostOptions options;
        options.pickSpace = space;
        // Built inside the loop so that one run is finished before the next begins; both use the
        // same gGlobals and gFilterRecord.
        ServiceRun run(options);
        int model = ColorModel::RGB;
        short colour[4] = {5, 6, 7, 8};
        // Starts as Success, which matches neither expected value, so the adapter must write the
        // result itself.
        VlResult result = VlResult::Success;
        run.adapter->PickColor(result, model, colour);
        EXPECT_EQ(result, expected) << space;
        EXPECT_EQ(model, ColorModel::RGB);
        EXPECT_EQ(colour[0], 5);
        EXPECT_EQ(colour[3], 8);
    }
}

TEST(HostDisplayCorrection, AnInvertingHostInvertsInPlace)
{
    testhost::HostOptions options;
    options.display = 1;
    ServiceRun run(options);
    const auto made = Rgb(3, 2);
    Image<unsigned char>& image = *made;
    // A second image with the same samples is needed because the correction overwrites the first.
    // Green at (2, 1), for example, goes from 57 to 255 - 57 = 198.
    const auto kept = Rgb(3, 2);
    const Image<unsigned char>& original = *kept;
    run.adapter->ColorCorrect(image, nullptr);
    for (int y = 0; y < 2; ++y)
    {
        for (int x = 0; x < 3; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                EXPECT_EQ(image.PixelAddress(x, y)[c], 255 - original.PixelAddress(x, y)[c]) << x << "," << y;
            }
        }
    }
    const PSPixelMap& map = run.host.LastPixelMap();
    // Three bytes from pixel to pixel and one from channel to channel describe interleaved RGB.
    EXPECT_EQ(map.colBytes, 3);
    EXPECT_EQ(map.planeBytes, 1);
    EXPECT_EQ(map.imageMode, vlModeRGB);
    EXPECT_EQ(map.bounds.bottom, 2);
    EXPECT_EQ(map.bounds.right, 3);
    ASSERT_EQ(run.host.DisplayContexts().size(), 1u);
    EXPECT_EQ(run.host.DisplayContexts()[0].rowBytes, 12); // 9 bytes of pixels, 3 of padding
}

// Every correction logs a context, but two images of the same size share one bitmap, seen as equal
// bits pointers. A new size gets its own dimensions.
TEST(HostDisplayCorrection, OneContextPerSize)
{
    ServiceRun run;
    const auto a = Rgb(3, 2);
    const auto b = Rgb(3, 2);
    const auto c = Rgb(9, 7);
    run.adapter->ColorCorrect(*a, nullptr);
    run.adapter->ColorCorrect(*b, nullptr);
    run.adapter->ColorCorrect(*c, nullptr);
    const auto& contexts = run.host.DisplayContexts();
    ASSERT_EQ(contexts.size(), 3u);
    EXPECT_EQ(contexts[0].bits, contexts[1].bits);
    EXPECT_EQ(contexts[1].width, 3);
    EXPECT_EQ(contexts[2].width, 9);
    EXPECT_EQ(contexts[2].height, 7);
    // Nine pixels take 27 bytes, rounded up to the next multiple of four.
    EXPECT_EQ(contexts[2].rowBytes, 28);
}

TEST(HostDisplayCorrection, AnOutputBufferGetsBlueGreenRedAlpha)
{
    ServiceRun run;
    ImageFormat format;
    format.hasAlpha = true;
    format.totalChannels = 4;
    Image<unsigned char> image(format, VlRect(0, 0, 3, 2));
    for (int y = 0; y < 2; ++y)
    {
        for (int x = 0; x < 3; ++x)
        {
            // Each channel has its own formula so that swapped channels would show. Pixel (2, 1)
            // holds red 3, green 11, blue 23 and alpha 200.
            const std::uint8_t pixel[4] = {std::uint8_t(x + 1), std::uint8_t(y + 10), std::uint8_t(x + y + 20), 200};
            std::memcpy(image.PixelAddress(x, y), pixel, 4);
        }
    }
    std::vector<quint32> out(6, 0);
    run.adapter->ColorCorrect(image, out.data());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(out.data());
    // The output has no row padding: pixel (2, 1) is number 1 * 3 + 2 = 5 and starts at byte 20.
    const std::uint8_t* last = bytes + 4 * 5; // pixel (2, 1)
    EXPECT_EQ(last[0], 2 + 1 + 20); // blue
    EXPECT_EQ(last[1], 1 + 10);     // green
    EXPECT_EQ(last[2], 2 + 1);      // red
    EXPECT_EQ(last[3], 200);        // alpha
    EXPECT_EQ(image.PixelAddress(2, 1)[0], 3); // the image is untouched
    EXPECT_EQ(run.host.LastPixelMap().colBytes, 4);
}

TEST(HostDisplayCorrection, AFailingHostChangesNothing)
{
    testhost::HostOptions options;
    options.display = 2;
    ServiceRun run(options);
    const auto image = Rgb(3, 2);
    run.adapter->ColorCorrect(*image, nullptr);
    const auto original = Rgb(3, 2);
    // The rows are compared separately, nine bytes each, so that padding between them plays no
    // part.
    EXPECT_EQ(std::memcmp(image->PixelAddress(0, 0), original->PixelAddress(0, 0), 9), 0);
    EXPECT_EQ(std::memcmp(image->PixelAddress(0, 1), original->PixelAddress(0, 1), 9), 0);
}

TEST(HostDisplayCorrection, AGreyImageKeepsItsOneSamplePerPixel)
{
    testhost::HostOptions options;
    options.display = 1;
    ServiceRun run(options);
    ImageFormat grey{ColorModel::Gray, 1, false, 1, 1, 1};
    Image<unsigned char> image(grey, VlRect(0, 0, 5, 2));
    for (int y = 0; y < 2; ++y)
    {
        for (int x = 0; x < 5; ++x)
        {
            *image.PixelAddress(x, y) = std::uint8_t(20 * x + y);
        }
    }
    // The byte after the first row's pixels (row padding) must stay as it is.
    image.buffer.RowAddress(0)[5] = 0x5A;
    run.adapter->ColorCorrect(image, nullptr);
    EXPECT_EQ(run.host.LastPixelMap().imageMode, vlModeGrayScale);
    EXPECT_EQ(run.host.LastPixelMap().colBytes, 1);
    for (int x = 0; x < 5; ++x)
    {
        EXPECT_EQ(*image.PixelAddress(x, 1), 255 - (20 * x + 1)) << x;
    }
    // Treating the row as three bytes per pixel would touch 15 bytes and change this one.
    EXPECT_EQ(image.buffer.RowAddress(0)[5], 0x5A);
}

TEST(HostParentWidget, OneWidgetAroundTheHostsWindowOrNone)
{
    {
        // The inner block ends this run before the second one starts, since the two share the
        // plug-in's globals.
        ServiceRun run;
        EXPECT_EQ(run.adapter->GetParentWidget(), nullptr);
    }
    testhost::HostOptions options;
    options.hostWindow = 0x4242;
    ServiceRun run(options);
    QWidget* first = run.adapter->GetParentWidget();
    ASSERT_NE(first, nullptr);
    // A second call must return the same widget and not make another.
    EXPECT_EQ(run.adapter->GetParentWidget(), first);
    EXPECT_FALSE(first->isVisible());
}

// The preview source of a run whose host built the pyramid and of one whose host failed to: the completed
// pyramid reloads the preview once and serves it from its level without asking the host; a failing host
// leaves no pyramid, and the preview asks the host, which fails.
TEST(HostPyramid, ThePreviewReadsTheCompletedPyramidOrElseTheHost)
{
    struct Case
    {
        const char* name;
        std::int32_t failAdvanceCode;
        int reloads;
        VlResult result;
        bool asksTheHost;
    };
    const Case cases[] = {
        {"completed pyramid", 0, 1, VlResult::Success, false},
        {"failing host", -1, 0, VlResult(-1), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        testhost::HostDocument document = Document(40, 30);
        document.selection.assign(40 * 30, 255);
        document.filterRect = {5, 5, 35, 25};
        testhost::HostOptions options;
        options.failAdvanceCode = c.failAdvanceCode;
        ServiceRun run(options, document);
        PyramidReceiver receiver;
        run.adapter->ConnectPyramidReceiver(&receiver);
        EXPECT_EQ(receiver.reloads, c.reloads);
        // Taken after connecting, so host calls made while the pyramid was being built are not
        // charged to the preview.
        const std::size_t before = run.host.AdvanceLog().size();
        const int size[2] = {40, 30};
        Image<unsigned char> preview(run.adapter->GetImageFormat(), VlRect(0, 0, 40, 30));
        // Starts as the opposite of the expected result, so an adapter that left it alone would
        // fail in both cases.
        VlResult result = c.result == VlResult::Success ? VlResult::Failure : VlResult::Success;
        run.adapter->GetPreviewSource(result, preview, size, 1);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(run.host.AdvanceLog().size() > before, c.asksTheHost);
        if (c.result == VlResult::Success)
        {
            // Sample takes the channel first, then x and y, so both sides read green at (7, 4).
            EXPECT_EQ(preview.PixelAddress(7, 4)[1], run.host.Source().Sample(1, 7, 4));
        }
        // Released while the run's scope is still open, before the destructor sends the finish
        // selector.
        run.adapter->DestroyImagePyramid();
    }
}

TEST(HostPyramid, TheScaledMaskComesFromTheMaskLevels)
{
    testhost::HostDocument document = Document(40, 30);
    document.selection.assign(40 * 30, 0);
    for (int y = 5; y < 25; ++y)
    {
        for (int x = 5; x < 35; ++x)
        {
            // The selection is stored row by row, 40 bytes to a row: (10, 10) is element 410.
            document.selection[std::size_t(y) * 40 + x] = 200;
        }
    }
    ServiceRun run({}, document);
    VlResult read;
    // The selection has to be in gGlobals->mask before the receiver is connected, because the mask
    // levels are made from it.
    ReadSelectionMask(read, gGlobals->mask, false, gGlobals->maskFromTransparency, gGlobals->maskIsFull);
    ASSERT_EQ(read, 0);
    PyramidReceiver receiver;
    run.adapter->ConnectPyramidReceiver(&receiver);
    ASSERT_EQ(receiver.reloads, 1);
    const std::size_t before = run.host.AdvanceLog().size();
    const int size[2] = {40, 30};
    SingleChannelImage<unsigned char> mask(ImageFormat::Plane(), VlRect(0, 0, 40, 30));
    VlResult result = VlResult::Failure;
    run.adapter->GetScaledMask(result, mask, size);
    EXPECT_EQ(result, 0);
    // An unchanged log shows that the mask came from memory and not from another request to the
    // host.
    EXPECT_EQ(run.host.AdvanceLog().size(), before);
    // One point inside the selected rectangle, x 5 to 34 and y 5 to 24, and one outside it.
    EXPECT_EQ(*mask.PixelAddress(10, 10), 200);
    EXPECT_EQ(*mask.PixelAddress(2, 2), 0);
    run.adapter->DestroyImagePyramid();
}

#include "HostServicesTest.moc"
