/*
 * Runs the resize drivers on small generated images and compares their output with
 * ImageResize::Resample called directly, or with values worked out by hand. A typical test paints
 * a source, fills the destination with a value that the driver should overwrite, then checks both
 * the status written to the first argument and the pixels. The source and destination rectangles
 * set the scale, while the rectangle an image covers says which pixels exist, and the two may
 * differ. Two tests change shared state, the refusals of PixelScratch and the source of pixel
 * memory, and set it back before checking anything.
 */
#include "image/resample/ResizeImage.h"

#include "image/AllocatePixels.h"
#include "image/ImageResize.h"
#include "image/PixelScratch.h"
#include "image/ScaleMethod.h"
#include "image/ScaleTile.h"
#include "support/image/FakeHostAdapter.h"

#include <QThread>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <vector>

namespace
{

template <typename T>
using ImagePtr = std::shared_ptr<Image<T>>;

// Serves both sample types: the format is the same for 8-bit and 16-bit images, and ResizeImage is
// told the bytes per sample in a separate argument.
const ImageFormat kRgb{ColorModel::RGB, 3, false, 1, 1, 3};

// Calls value with absolute coordinates, not offsets from the corner of rect, so two images
// painted by the same function agree wherever their rectangles overlap.
template <typename T>
ImagePtr<T> MakeImage(const VlRect& rect, const std::function<int(int, int, int)>& value)
{
    // The shared pointer releases the image through DeleteImage rather than a plain delete.
    ImagePtr<T> image(new Image<T>(kRgb, rect), &DeleteImage<Image<T>>);
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        for (int x = rect.left; x < rect.right; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                // The cast drops high bits without notice, so value has to stay within the range
                // of T: 0 to 255 for 8-bit images.
                image->PixelAddress(x, y)[c] = T(value(x, y, c));
            }
        }
    }
    return image;
}

// Distinct, uneven values, so that any two resampling methods disagree somewhere.
int Pattern(int x, int y, int c)
{
    // For example, (5, 2, 1) gives 185 + 22 + 71 + 12 = 290, which wraps to 34. The remainder of
    // the square keeps the columns from forming an even ramp, which different filters could
    // reproduce alike. Coordinates must not be negative, or the result could be too.
    return (x * 37 + y * 11 + c * 71 + (x * x) % 13) % 256;
}

template <typename T>
ImagePtr<T> Filled(const VlRect& rect, int value)
{
    return MakeImage<T>(rect, [value](int, int, int) { return value; });
}

// Both images are read at the same absolute coordinates, so they may cover different rectangles as
// long as each holds all of rect.
template <typename T>
bool SamePixels(const Image<T>& a, const Image<T>& b, const VlRect& rect)
{
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        for (int x = rect.left; x < rect.right; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                if (a.PixelAddress(x, y)[c] != b.PixelAddress(x, y)[c])
                {
                    return false;
                }
            }
        }
    }
    return true;
}

// Every pixel of rect in image equals value.
template <typename T>
bool AllEqual(const Image<T>& image, const VlRect& rect, int value)
{
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        for (int x = rect.left; x < rect.right; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                if (image.PixelAddress(x, y)[c] != T(value))
                {
                    return false;
                }
            }
        }
    }
    return true;
}

// The landed resampler with a given method: the reference the drivers must match.
ImagePtr<unsigned char> Reference(const ImagePtr<unsigned char>& source, const VlRect& sourceRect,
                                  const VlRect& destinationRect, int method)
{
    ImagePtr<unsigned char> expected = Filled<unsigned char>(destinationRect, 0);
    // A failure here is recorded but does not stop the caller, which then compares against
    // whatever the image holds.
    EXPECT_EQ(ImageResize::Resample<unsigned char>(expected, source, sourceRect, destinationRect, method, 1), 0);
    return expected;
}

} // namespace

// Each case must match the expected method and also differ from the other one. The last case spans
// 4294967294 columns, which wrapped to a 32-bit int would be -2, less than the 4 of the
// destination, and would wrongly pick Nearest.
TEST(ResizeImageRegion, TheWidthsAloneChooseNearestOrTriangle)
{
    struct Case
    {
        const char* label;
        VlRect sourceRect;
        VlRect destinationRect;
        int method;
        // The part of sourceRect the source image holds; empty: all of it.
        VlRect held;
    };
    // Heights pull the other way in every case: they must play no part. A rectangle a host hands over may be
    // wider than the int range: its width still counts as it is, not wrapped round to look like enlarging.
    const Case cases[] = {
        {"100 onto 300 enlarges", VlRect(0, 0, 100, 40), VlRect(0, 0, 300, 10), ScaleMethod::Nearest, {}},
        {"300 onto 100 reduces", VlRect(0, 0, 300, 10), VlRect(0, 0, 100, 40), ScaleMethod::Triangle, {}},
        {"100 onto 100 is not enlarging", VlRect(0, 0, 100, 10), VlRect(0, 0, 100, 40), ScaleMethod::Triangle, {}},
        {"wider than the int range onto 4 reduces", VlRect(INT_MIN + 1, 0, INT_MAX, 4), VlRect(0, 0, 4, 40),
         ScaleMethod::Triangle, VlRect(0, 0, 16, 4)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The widest rectangle could not be allocated, so its source holds just 16 x 4 pixels of
        // it, while the full rectangle is still passed on to set the scale.
        const ImagePtr<unsigned char> source =
            MakeImage<unsigned char>(c.held.IsEmpty() ? c.sourceRect : c.held, Pattern);
        ImagePtr<unsigned char> destination = Filled<unsigned char>(c.destinationRect, 0);
        VlResult result = -1;
        ResizeImageRegion(result, destination, source, c.sourceRect, c.destinationRect);
        EXPECT_EQ(result, 0);
        const int other = c.method == ScaleMethod::Nearest ? ScaleMethod::Triangle : ScaleMethod::Nearest;
        EXPECT_TRUE(SamePixels(*destination, *Reference(source, c.sourceRect, c.destinationRect, c.method),
                               c.destinationRect));
        // Without this check, a pattern on which both methods agree would let the wrong choice
        // pass.
        EXPECT_FALSE(SamePixels(*destination, *Reference(source, c.sourceRect, c.destinationRect, other),
                                c.destinationRect));
    }
}

// Enlarging selects Nearest, so destination column x takes source column x / 3: columns 297 to 299
// all read column 99. The largest sample is 99 + 2 = 101, so the initial 255 cannot pass for a
// result.
TEST(ResizeImageRegion, EnlargingThreeTimesRepeatsEveryColumnThreeTimes)
{
    const VlRect sourceRect(0, 0, 100, 2);
    const VlRect destinationRect(0, 0, 300, 2);
    const ImagePtr<unsigned char> source = MakeImage<unsigned char>(sourceRect, [](int x, int, int c) { return x + c; });
    ImagePtr<unsigned char> destination = Filled<unsigned char>(destinationRect, 255);
    VlResult result = -1;
    ResizeImageRegion(result, destination, source, sourceRect, destinationRect);
    ASSERT_EQ(result, 0);
    for (int x = 0; x < 300; ++x)
    {
        ASSERT_EQ(destination->PixelAddress(x, 1)[0], x / 3) << "column " << x;
        ASSERT_EQ(destination->PixelAddress(x, 0)[2], x / 3 + 2) << "column " << x;
    }
}

// The destination image covers 20 x 15 pixels, but the scale still comes from 90 x 70 onto 40 x
// 30. Taking the scale from the image's own size would squeeze the whole source into the quarter.
TEST(ResizeImageRegion, ADestinationOverAQuarterGetsExactlyThatQuarter)
{
    const VlRect sourceRect(0, 0, 90, 70);
    const VlRect destinationRect(0, 0, 40, 30);
    const VlRect quarter(0, 0, 20, 15);
    const ImagePtr<unsigned char> source = MakeImage<unsigned char>(sourceRect, Pattern);
    const ImagePtr<unsigned char> full = Reference(source, sourceRect, destinationRect, ScaleMethod::Triangle);

    // The quarter is a view into a larger block whose guard border must stay as it is.
    VlRect guarded = quarter;
    guarded.Inflate(3);
    ImagePtr<unsigned char> block = Filled<unsigned char>(guarded, 0xEE);
    // This image shares the pixels of block, which is why the checks below read block. Being
    // declared later, it is also destroyed first, while those pixels still exist.
    ImagePtr<unsigned char> destination(new Image<unsigned char>(*block, quarter), &DeleteImage<Image<unsigned char>>);
    VlResult result = -1;
    ResizeImageRegion(result, destination, source, sourceRect, destinationRect);
    ASSERT_EQ(result, 0);
    EXPECT_TRUE(SamePixels(*block, *full, quarter));
    for (const VlRect& border : guarded.Subtract(quarter))
    {
        EXPECT_TRUE(AllEqual(*block, border, 0xEE));
    }
}

// The width grows from 64 to 150, where ResizeImageRegion would take Nearest, and the height
// shrinks from 48 to 20, so one run covers both directions of scaling.
TEST(ResizeImageRegion, LanczosPassMatchesTheLanczosResampler)
{
    const VlRect sourceRect(0, 0, 64, 48);
    const VlRect destinationRect(0, 0, 150, 20);
    const ImagePtr<unsigned char> source = MakeImage<unsigned char>(sourceRect, Pattern);
    ImagePtr<unsigned char> destination = Filled<unsigned char>(destinationRect, 0);
    VlResult result = -1;
    ResizeImageRegionLanczos(result, destination, source, sourceRect, destinationRect);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(SamePixels(*destination, *Reference(source, sourceRect, destinationRect, ScaleMethod::Lanczos),
                           destinationRect));
}

TEST(ResizeImageRegion, OneJobOutOfMemoryGivesMinus108AndTheOtherTilesAreFilled)
{
    // One job per processor: exactly one tile of that split stays unwritten.
    const VlRect sourceRect(0, 0, 80, 80);
    const VlRect destinationRect(0, 0, 40, 40);
    const ImagePtr<unsigned char> source = MakeImage<unsigned char>(sourceRect, Pattern);
    const ImagePtr<unsigned char> full = Reference(source, sourceRect, destinationRect, ScaleMethod::Triangle);
    ImagePtr<unsigned char> destination = Filled<unsigned char>(destinationRect, 0xEE);

    // Every job's first request is its weight table, so the one refused request stops one job before it
    // writes anything.
    PixelScratch::FailNextRequests(1);
    // Starts at success, so the -108 expected below has to come from the driver.
    VlResult result = 0;
    ResizeImageRegion(result, destination, source, sourceRect, destinationRect);
    // Set back before the checks, so that a refusal nobody used up cannot hit a later allocation.
    PixelScratch::FailNextRequests(0);
    EXPECT_EQ(result, -108);

    int untouchedTiles = 0;
    // This must be the same split as the driver's, or the unwritten area would not line up with
    // one tile here. With a single processor there is one tile, and it is the untouched one.
    for (const VlRect& tile : destinationRect.SplitIntoTiles(unsigned(QThread::idealThreadCount())))
    {
        // AllEqual holds for an empty rectangle, so an empty tile would be counted as untouched.
        if (tile.IsEmpty())
        {
            continue;
        }
        if (AllEqual(*destination, tile, 0xEE))
        {
            ++untouchedTiles;
        }
        else
        {
            EXPECT_TRUE(SamePixels(*destination, *full, tile));
        }
    }
    EXPECT_EQ(untouchedTiles, 1);
}

// A constant image must stay constant while the width shrinks and the height grows, so weights
// that do not add up to one would show. The value 32768 also lies just above the signed 16-bit
// range, where a signed sample would turn negative.
TEST(ResizeImage, SixteenBitFullIntensityStaysFull)
{
    const VlRect sourceRect(0, 0, 33, 17);
    const VlRect destinationRect(0, 0, 12, 50);
    ImagePtr<unsigned short> source = Filled<unsigned short>(sourceRect, 32768);
    ImagePtr<unsigned short> destination = Filled<unsigned short>(destinationRect, 0);
    VlResult result = -1;
    ResizeImage(result, &destination->buffer, &source->buffer, 2, kRgb, sourceRect, destinationRect, 1, 4);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(AllEqual(*destination, destinationRect, 32768));
}

TEST(ResizeImage, AlwaysTheTriangleFilterAtEitherDepth)
{
    const VlRect sourceRect(0, 0, 50, 30);
    const VlRect destinationRect(0, 0, 120, 20);
    const ImagePtr<unsigned char> source = MakeImage<unsigned char>(sourceRect, Pattern);
    // The method argument must make no difference. With 50 columns onto 120, ResizeImageRegion
    // would choose Nearest, so this also sets the two drivers apart.
    for (const int method : {0, 1, 3})
    {
        SCOPED_TRACE(method);
        ImagePtr<unsigned char> destination = Filled<unsigned char>(destinationRect, 0);
        VlResult result = -1;
        ResizeImage(result, &destination->buffer, &source->buffer, 1, kRgb, sourceRect, destinationRect, method, 3);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(SamePixels(*destination, *Reference(source, sourceRect, destinationRect, ScaleMethod::Triangle),
                               destinationRect));
    }

    // 16-bit: the same samples scaled by 128 come out as the 8-bit result scaled by 128, within rounding.
    const ImagePtr<unsigned short> source16 =
        MakeImage<unsigned short>(sourceRect, [](int x, int y, int c) { return Pattern(x, y, c) * 128; });
    // The largest source sample is 255 * 128 = 32640, which fits in 16 bits.
    ImagePtr<unsigned short> destination16 = Filled<unsigned short>(destinationRect, 0);
    VlResult result = -1;
    ResizeImage(result, &destination16->buffer, &source16->buffer, 2, kRgb, sourceRect, destinationRect, 1, 3);
    EXPECT_EQ(result, 0);
    const ImagePtr<unsigned char> expected = Reference(source, sourceRect, destinationRect, ScaleMethod::Triangle);
    for (int y = 0; y < 20; ++y)
    {
        for (int x = 0; x < 120; ++x)
        {
            // The 8-bit result has been rounded to whole steps and the 16-bit one to 1/128 of a
            // step. A true value of 100.4 gives 100 in one and 12851 / 128 = 100.398 in the other,
            // well within the tolerance of 1.
            ASSERT_NEAR(destination16->PixelAddress(x, y)[1] / 128.0, expected->PixelAddress(x, y)[1], 1.0);
        }
    }
}

// The status starts at 0, so the driver itself has to write the -1, and the 0x5A fill reveals any
// write made before the size is rejected.
TEST(ResizeImage, AnotherSampleSizeFailsWithoutTouchingTheDestination)
{
    const VlRect rect(0, 0, 8, 8);
    ImagePtr<unsigned char> source = MakeImage<unsigned char>(rect, Pattern);
    ImagePtr<unsigned char> destination = Filled<unsigned char>(rect, 0x5A);
    for (const int bytes : {0, 4})
    {
        VlResult result = 0;
        ResizeImage(result, &destination->buffer, &source->buffer, bytes, kRgb, rect, rect, 1, 2);
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(AllEqual(*destination, rect, 0x5A));
    }
}

// The latest failure wins and a success never clears an earlier one: 0, -108, 0 stays -108, while
// -108 followed by -1 ends as -1. A positive result such as 1 is turned into -1.
TEST(ResizeDrivers, JobResultsMergeAsTheyArrive)
{
    struct Case
    {
        std::vector<int> results;
        int merged;
    };
    const Case cases[] = {
        {{0, 0}, 0}, {{0, -108, 0}, -108}, {{1}, -1}, {{-1, -108}, -108}, {{-108, -1}, -1},
    };
    for (const Case& c : cases)
    {
        VlResult merged = 0;
        for (const int r : c.results)
        {
            ReduceScaleResult(merged, VlResult(r));
        }
        EXPECT_EQ(merged, c.merged);
    }
}

// A job that did ask for host memory would wait for the thread that is waiting for the job, so a
// regression may show up as a hang rather than a failed check.
TEST(ResizeDrivers, BlockingTheHostThreadCannotDeadlockOnHostMemory)
{
    // The plug-in serves host memory on its GUI thread, which a driver blocks: the jobs must not ask for it.
    const VlRect sourceRect(0, 0, 64, 64);
    const VlRect destinationRect(0, 0, 100, 30);
    const ImagePtr<unsigned char> source = MakeImage<unsigned char>(sourceRect, Pattern);
    ImagePtr<unsigned char> destination = Filled<unsigned char>(destinationRect, 0);
    ImagePtr<unsigned short> source16 = Filled<unsigned short>(sourceRect, 1000);
    ImagePtr<unsigned short> destination16 = Filled<unsigned short>(destinationRect, 0);

    // Created after the images, so the calls counted at the end can come from nothing but the
    // three drivers.
    FakeHostAdapter host(4, 4, 3, 1);
    host.SetServeOnOwnerThread(true);
    UseHostPixelMemory(&host);
    VlResult results[3] = {-1, -1, -1};
    ResizeImageRegion(results[0], destination, source, sourceRect, destinationRect);
    ResizeImageRegionLanczos(results[1], destination, source, sourceRect, destinationRect);
    ResizeImage(results[2], &destination16->buffer, &source16->buffer, 2, kRgb, sourceRect, destinationRect, 1,
                QThread::idealThreadCount());
    // Must run before host goes out of scope, or pixel memory would still be directed at a
    // destroyed adapter. The results are collected first and checked afterwards, so no failed
    // assertion can leave the test before this line.
    UseHeapPixelMemory();

    for (const VlResult& result : results)
    {
        EXPECT_EQ(result, 0);
    }
    EXPECT_EQ(host.AllocMemoryCalls(), 0);
    EXPECT_TRUE(AllEqual(*destination16, destinationRect, 1000));
}
