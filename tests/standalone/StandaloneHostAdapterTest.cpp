/*
 * Checks the services that the standalone host offers a filter, one call at a time, against real
 * files loaded through the same adapter. Loading fills sourceBuffer; from it come the working
 * image, the pyramid, and the preview and scaled sources, while results gather in a separate
 * buffer and leave the source alone. Expected pixels are worked out by calling the resampling and
 * conversion routines directly and comparing sample by sample. Buffers that a call may leave
 * partly or wholly untouched are first filled with 0xEE, so that stray or missing writes can be
 * seen. Two tests make memory requests fail on purpose and must restore normal memory before they
 * end, because that switch is not part of the adapter.
 */
#include "standalone/StandaloneHostTestSupport.h"

#include "image/AllocatePixels.h"
#include "image/ImageOperations.h"
#include "image/ImageResize.h"
#include "image/PixelScratch.h"
#include "image/ScaleMethod.h"
#include "image/resample/ResizeImage.h"
#include "standalone/ImageIO.h"
#include "standalone/ImageIOException.h"

#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>

using standalonetest::HostFixture;

namespace
{

// Must equal the format the adapter reports for a loaded JPEG, and is also what the tests give the
// images they build themselves, including the 16-bit one.
const ImageFormat kRgb{ColorModel::RGB, 3, false, 1, 1, 3};

// Reads one channel at the buffer's own depth, so the result is 0 to 255 for bytes and up to 65535
// for two-byte samples. x and y are image coordinates, not offsets into the buffer, and are not
// checked against its rect.
int Sample(const VlImageBuffer& buffer, int x, int y, int c)
{
    const unsigned char* p = buffer.PixelAddress(x, y) + c * buffer.bytesPerChannel;
    if (buffer.bytesPerChannel == 2)
    {
        unsigned short v;
        // Copying the two bytes avoids reading a short through a pointer to bytes, which need not
        // be aligned for it.
        std::memcpy(&v, p, 2);
        return v;
    }
    return *p;
}

// The counterpart of Sample. A value too large for the depth is cut down silently: 256 stored in
// an 8-bit buffer becomes 0.
void SetSample(VlImageBuffer& buffer, int x, int y, int c, int value)
{
    unsigned char* p = buffer.PixelAddress(x, y) + c * buffer.bytesPerChannel;
    if (buffer.bytesPerChannel == 2)
    {
        const auto v = static_cast<unsigned short>(value);
        std::memcpy(p, &v, 2);
    }
    else
    {
        *p = static_cast<unsigned char>(value);
    }
}

// Every byte of the buffer's rows (padding included) within rect equals value.
bool BytesEqual(const VlImageBuffer& buffer, const VlRect& rect, unsigned char value)
{
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        for (int x = rect.left; x < rect.right; ++x)
        {
            for (int i = 0; i < buffer.pixelBytes; ++i)
            {
                if (buffer.PixelAddress(x, y)[i] != value)
                {
                    return false;
                }
            }
        }
    }
    // An empty rect also ends here and counts as equal, so a caller has to pass an area that
    // really has pixels.
    return true;
}

// Compares two buffers at the same image coordinates, so their rects and row lengths may differ as
// long as both contain rect. The channel count is taken from a, and b needs at least as many.
bool SameSamples(const VlImageBuffer& a, const VlImageBuffer& b, const VlRect& rect)
{
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        for (int x = rect.left; x < rect.right; ++x)
        {
            for (int c = 0; c < a.channels; ++c)
            {
                if (Sample(a, x, y, c) != Sample(b, x, y, c))
                {
                    return false;
                }
            }
        }
    }
    return true;
}

class StandaloneHostOperations : public HostFixture
{
protected:
    // Loads one file as the current image (no working image, no pyramid).
    void LoadOnly(const QString& path)
    {
        // Names are added behind those already listed, so the new file is the last entry, not
        // entry 0. A failing ASSERT in a helper leaves only the helper; the calling test would
        // still go on.
        adapter.SetFileNames({path});
        ASSERT_TRUE(adapter.LoadImage(adapter.GetImageCount() - 1, false));
    }
};

} // namespace

TEST_F(StandaloneHostOperations, AnswersAsAHostWithoutSelectionLayersOrHostMemory)
{
    LoadOnly(Jpeg("photo.jpg", 24, 16));
    // qobject_cast finds an interface only if the class has declared it to Qt's meta-object
    // system, which a plain static_cast would not reveal.
    EXPECT_EQ(qobject_cast<IHostAdapter*>(&adapter), static_cast<IHostAdapter*>(&adapter));
    EXPECT_EQ(adapter.GetImageRect(), VlRect(0, 0, 24, 16));
    EXPECT_EQ(adapter.GetDocumentRect(), VlRect(0, 0, 24, 16));
    EXPECT_EQ(adapter.GetSelectionRect(), VlRect(0, 0, 24, 16));
    EXPECT_EQ(adapter.GetDocumentName(), "photo.jpg");
    EXPECT_EQ(adapter.GetBytesPerChannel(), 1);
    EXPECT_EQ(adapter.GetImageFormat(), kRgb);
    EXPECT_FALSE(adapter.HasMask());
    EXPECT_FALSE(adapter.HasSelection());
    EXPECT_FALSE(adapter.CanOutputOnNewLayer());
    EXPECT_FALSE(adapter.IsMaskFromTransparency());
    EXPECT_FALSE(adapter.IsRunFromStratic());
    EXPECT_FALSE(adapter.HasScriptParameters());
    EXPECT_FALSE(adapter.IsPluginHost());
    EXPECT_TRUE(adapter.IsStandaloneHost());
    EXPECT_EQ(adapter.AllocMemory(100), nullptr);
    EXPECT_EQ(adapter.GetModuleInstance(), nullptr);
    EXPECT_EQ(adapter.GetParentWidget(), &window);
    EXPECT_EQ(adapter.GetParentWindowHandle(), window.winId());
    EXPECT_EQ(adapter.GetModuleFolder(), QCoreApplication::applicationDirPath());
    EXPECT_EQ(adapter.GetInstallFolder(), adapter.GetModuleFolder());
    EXPECT_FALSE(adapter.HasMultipleImages());
    // The same file named again makes a second entry, which is enough to count as several images.
    adapter.SetFileNames({Path("photo.jpg")});
    EXPECT_TRUE(adapter.HasMultipleImages());
    EXPECT_EQ(adapter.GetImageCount(), 2);

    // An adapter that was never given a main window must still answer: it reports a null handle
    // and no abort.
    StandaloneHostAdapter alone;
    EXPECT_EQ(alone.GetParentWindowHandle(), WId(0));
    EXPECT_FALSE(alone.TestAbort());
}

TEST_F(StandaloneHostOperations, GetMaskFillsTheWholePlane)
{
    struct Case
    {
        int bytes;
        int result;
        int expected;
    };
    // Full coverage is 255 in a byte plane but 32768, not 65535, in a 16-bit one. A plane of four
    // bytes per sample is refused with -1; the negative expected value marks that its bytes must
    // stay as they were.
    const Case cases[] = {{1, 0, 255}, {2, 0, 32768}, {4, -1, -1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        VlImageBuffer plane(VlRect(3, 2, 9, 7), c.bytes, 1);
        // The plane runs from row 2 up to row 7, hence five rows. Neither 255 nor 32768 consists
        // of 0xEE bytes, so a sample that was skipped cannot pass for a filled one.
        std::memset(plane.data, 0xEE, std::size_t(plane.rowBytes) * 5);
        VlResult result = 99;
        // The area covers a corner only: the whole plane is filled all the same.
        adapter.GetMask(result, VlRect(3, 2, 4, 3), plane);
        EXPECT_EQ(result, c.result);
        for (int y = 2; y < 7; ++y)
        {
            for (int x = 3; x < 9; ++x)
            {
                if (c.expected < 0)
                {
                    ASSERT_TRUE(BytesEqual(plane, VlRect(x, y, x + 1, y + 1), 0xEE));
                }
                else
                {
                    ASSERT_EQ(Sample(plane, x, y, 0), c.expected) << x << "," << y;
                }
            }
        }
    }
    VlResult result = 99;
    SingleChannelImage<unsigned char> mask(ImageFormat::Plane(), VlRect(0, 0, 4, 4));
    const int size[2] = {4, 4};
    adapter.GetScaledMask(result, mask, size);
    EXPECT_EQ(result, 0);
}

TEST_F(StandaloneHostOperations, SourcePixelsAreCopiedOnlyWhereTheBufferMeetsTheImage)
{
    LoadOnly(Tiff("deep.tif", 16, 10, 6));
    const VlImageBuffer& source = *adapter.sourceBuffer;
    // Reaches two pixels beyond the left and bottom edges.
    VlImageBuffer buffer(VlRect(-2, 3, 5, 8), 2, 3);
    std::memset(buffer.data, 0xEE, std::size_t(buffer.rowBytes) * 5);
    VlResult result = 99;
    adapter.GetSourcePixels(result, buffer);
    EXPECT_EQ(result, 0);
    // The image is 10 by 6 and the buffer covers x from -2 to 5 and y from 3 to 8, so they share x
    // 0 to 5 and y 3 to 6. The remaining parts of the buffer must keep their fill.
    const VlRect inside(0, 3, 5, 6);
    EXPECT_TRUE(SameSamples(buffer, source, inside));
    for (const VlRect& outside : buffer.rect.Subtract(inside))
    {
        EXPECT_TRUE(BytesEqual(buffer, outside, 0xEE));
    }

    // A buffer of another layout is refused untouched.
    VlImageBuffer eightBit(VlRect(0, 0, 2, 2), 1, 3);
    std::memset(eightBit.data, 0xEE, std::size_t(eightBit.rowBytes) * 2);
    adapter.GetSourcePixels(result, eightBit);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(BytesEqual(eightBit, eightBit.rect, 0xEE));
}

TEST_F(StandaloneHostOperations, TwoResultTilesFillOneBufferWhileTheSourceStaysAsLoaded)
{
    LoadOnly(Jpeg("photo.jpg", 12, 8));
    ASSERT_EQ(adapter.currentImage->pixelsToSave, nullptr);
    VlImageBuffer left(VlRect(0, 0, 6, 8), 1, 3);
    VlImageBuffer right(VlRect(6, 0, 14, 8), 1, 3); // reaches past the image
    std::memset(left.data, 10, std::size_t(left.rowBytes) * 8);
    std::memset(right.data, 20, std::size_t(right.rowBytes) * 8);
    VlResult result = 99;
    adapter.PutResultPixels(result, left);
    EXPECT_EQ(result, 0);
    // Holding the buffer from the first call lets the test show that the second tile goes into the
    // same one; a new buffer per call would lose the left half.
    const std::shared_ptr<VlImageBuffer> saved = adapter.currentImage->pixelsToSave;
    ASSERT_NE(saved, nullptr);
    // The first tile is only 6 wide, yet the buffer is made at the full size of the image. The
    // right tile reaches to x = 14 and is cut off at 12.
    EXPECT_EQ(saved->rect, VlRect(0, 0, 12, 8));
    adapter.PutResultPixels(result, right);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(adapter.currentImage->pixelsToSave, saved);
    EXPECT_TRUE(BytesEqual(*saved, VlRect(0, 0, 6, 8), 10));
    EXPECT_TRUE(BytesEqual(*saved, VlRect(6, 0, 12, 8), 20));

    VlImageBuffer original(VlRect(0, 0, 12, 8), 1, 3);
    // Asking for source pixels after results have been put must still give the loaded picture, so
    // that later tiles are not computed from already filtered ones.
    adapter.GetSourcePixels(result, original);
    EXPECT_TRUE(SameSamples(original, *adapter.sourceBuffer, original.rect));
    EXPECT_FALSE(BytesEqual(original, VlRect(0, 0, 6, 8), 10));
}

TEST_F(StandaloneHostOperations, ProgressDrivesThePerFileBarAndLabel)
{
    window.PerFileBar()->setRange(0, 100);
    window.SetCurrentFileName("b.jpg");
    struct Case
    {
        double fraction;
        int value;
        const char* label;
    };
    const Case cases[] = {
        {0.5, 50, "50% complete processing b.jpg"},
        {0.996, 99, "100% complete processing b.jpg"},
        {0.0, 0, "0% complete processing b.jpg"},
        {1.0, 100, "100% complete processing b.jpg"},
    };
    for (const Case& c : cases)
    {
        adapter.UpdateProgress(c.fraction);
        EXPECT_EQ(window.PerFileBar()->value(), c.value);
        EXPECT_EQ(window.PerFileLabel()->text(), c.label);
    }
    EXPECT_FALSE(adapter.TestAbort());
    window.RequestCancel();
    EXPECT_TRUE(adapter.TestAbort());
}

TEST_F(StandaloneHostOperations, WorkingImagesShareEightBitPixelsAndConvertSixteenBitOnes)
{
    adapter.SetFileNames({Jpeg("a.jpg", 16, 10), Jpeg("b.jpg", 8, 8), Tiff("c.tif", 16, 6, 4)});
    ASSERT_TRUE(adapter.LoadImage(0, false));
    adapter.PrepareImage();
    const std::shared_ptr<Image<unsigned char>> first = adapter.workingImage8;
    ASSERT_NE(first, nullptr);
    // Same address and no ownership: for an 8-bit file the working image is a view of the loaded
    // pixels, so no second copy is made.
    EXPECT_EQ(first->buffer.data, adapter.sourceBuffer->data);
    EXPECT_FALSE(first->buffer.ownsData);
    // Copied now, while entry 0 is still loaded, to have something to compare with after the next
    // load. The image is 10 rows high.
    const std::vector<unsigned char> firstPixels(first->buffer.data, first->buffer.data + first->buffer.rowBytes * 10);

    // A batch load replaces the loaded pixels but not the working image, which keeps its own alive.
    ASSERT_TRUE(adapter.LoadImage(1, false));
    EXPECT_EQ(adapter.workingImage8, first);
    EXPECT_NE(adapter.sourceBuffer->data, first->buffer.data);
    EXPECT_EQ(std::vector<unsigned char>(first->buffer.data, first->buffer.data + first->buffer.rowBytes * 10),
              firstPixels);

    ASSERT_TRUE(adapter.LoadImage(2, false));
    // Refers to the adapter's own pixels, so the samples set below are what the conversion reads.
    VlImageBuffer& deep = *adapter.sourceBuffer;
    ASSERT_EQ(deep.bytesPerChannel, 2);
    SetSample(deep, 0, 0, 0, 32768);
    SetSample(deep, 1, 0, 1, 16384);
    SetSample(deep, 2, 0, 2, 0);
    std::shared_ptr<Image<unsigned char>> converted;
    adapter.ConvertToWorkingImage(converted);
    ASSERT_NE(converted, nullptr);
    EXPECT_NE(converted->buffer.data, deep.data);
    EXPECT_EQ(converted->Rect(), VlRect(0, 0, 6, 4));
    // In 16-bit data 32768 is full scale, so it becomes 255; 16384 is half of that, 127.5, and
    // comes out as 128.
    EXPECT_EQ(converted->PixelAddress(0, 0)[0], 255);
    EXPECT_EQ(converted->PixelAddress(1, 0)[1], 128);
    EXPECT_EQ(converted->PixelAddress(2, 0)[2], 0);
}

TEST_F(StandaloneHostOperations, PreviewSourceReadsTheWorkingImageUntilThePyramidHasLevels)
{
    // The uneven pattern makes a resample of the full picture differ from one of a smaller pyramid
    // level; on a flat picture the two would match and the last comparison below would prove
    // nothing.
    auto sample = [](int x, int y, int c) { return std::uint32_t((x * 7 + y * 3 + c * 50 + (x * y) % 11) % 256); };
    LoadOnly(Jpeg("big.jpg", 256, 192, sample));
    adapter.ConvertToWorkingImage(adapter.workingImage8);
    ASSERT_TRUE(adapter.pyramid.levels.empty());

    const int size[2] = {40, 30};
    const VlRect tile(0, 0, 40, 30);
    // Works out the whole picture of the given source scaled to the tile, which is what the
    // preview must contain if it read from that source.
    auto expectedFrom = [&](const std::shared_ptr<Image<unsigned char>>& source)
    {
        std::shared_ptr<Image<unsigned char>> expected(new Image<unsigned char>(kRgb, tile),
                                                       DeleteImage<Image<unsigned char>>);
        VlResult result;
        ResizeImageRegion(result, expected, source, source->Rect(), tile);
        return expected;
    };

    Image<unsigned char> preview(kRgb, tile);
    VlResult result = 99;
    adapter.GetPreviewSource(result, preview, size, 1);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(SameSamples(preview.buffer, expectedFrom(adapter.workingImage8)->buffer, tile));

    // The spy is set up before the build starts, so a completion signal sent early is not lost.
    QSignalSpy completed(&adapter.pyramid, &ImagePyramid::PyramidCompleted);
    adapter.BuildImagePyramid();
    // wait() returns true only for a signal that arrives while it waits, so one that has already
    // been counted has to be accepted first.
    ASSERT_TRUE(completed.count() > 0 || completed.wait(10000));
    std::shared_ptr<Image<unsigned char>> level;
    adapter.pyramid.GetLevelFor(level, tile);
    ASSERT_NE(level, nullptr);
    // If the pyramid gave back an image of full size, the two sources could not be told apart.
    ASSERT_NE(level->Rect(), adapter.workingImage8->Rect());
    adapter.GetPreviewSource(result, preview, size, 1);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(SameSamples(preview.buffer, expectedFrom(level)->buffer, tile));
    EXPECT_FALSE(SameSamples(preview.buffer, expectedFrom(adapter.workingImage8)->buffer, tile));

    // An empty destination returns at once; another mode draws nothing.
    Image<unsigned char> empty(kRgb, VlRect(0, 0, 0, 0));
    adapter.GetPreviewSource(result, empty, size, 1);
    EXPECT_EQ(result, 0);
    Image<unsigned char> untouched(kRgb, tile);
    std::memset(untouched.buffer.data, 0xEE, std::size_t(untouched.buffer.rowBytes) * 30);
    // Mode 7 is still answered with 0, so a result of 0 alone does not prove that the buffer was
    // written.
    adapter.GetPreviewSource(result, untouched, size, 7);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(BytesEqual(untouched.buffer, tile, 0xEE));
}

TEST_F(StandaloneHostOperations, ASixteenBitScaledSourceComesIntoAnEightBitBufferConverted)
{
    LoadOnly(Tiff("deep.tif", 16, 60, 40));
    // The whole picture is scaled to 30 by 20, but the buffer asks for its top left 15 by 10 only.
    // The scale has to follow size and not the buffer's rect.
    const int size[2] = {30, 20};
    const VlRect quarter(0, 0, 15, 10);

    // The 8-bit buffer is a view into a block with a guard border.
    VlImageBuffer block(VlRect(-2, -2, 17, 12), 1, 3);
    std::memset(block.data, 0xEE, std::size_t(block.rowBytes) * 14);
    // Shares the memory of block, so the pixels written through it are checked in block, and a
    // write past the edge shows up in the two-pixel border.
    VlImageBuffer buffer(block, quarter);
    VlResult result = 99;
    adapter.GetScaledSource(result, buffer, size, 1);
    EXPECT_EQ(result, 0);

    Image<unsigned short> expected16(kRgb, quarter);
    // Scales at 16 bits and converts afterwards. The order matters, since converting first would
    // round the samples before they are averaged.
    ResizeImage(result, &expected16.buffer, adapter.sourceBuffer.get(), 2, kRgb, adapter.GetImageRect(),
                VlRect(0, 0, 30, 20), 1, 1);
    Image<unsigned char> expected(kRgb, quarter);
    Convert16To8(expected16, expected, quarter);
    EXPECT_TRUE(SameSamples(block, expected.buffer, quarter));
    for (const VlRect& guard : block.rect.Subtract(quarter))
    {
        EXPECT_TRUE(BytesEqual(block, guard, 0xEE));
    }
}

TEST_F(StandaloneHostOperations, AnEightBitScaledSourceIsTheTriangleResample)
{
    LoadOnly(Jpeg("photo.jpg", 50, 30));
    const int size[2] = {20, 12};
    VlImageBuffer buffer(VlRect(0, 0, 20, 12), 1, 3);
    VlResult result = 99;
    adapter.GetScaledSource(result, buffer, size, 1);
    EXPECT_EQ(result, 0);
    // Puts an image on top of the adapter's loaded pixels, with their row length, so that the
    // direct resample reads the same data as the adapter.
    auto source = std::shared_ptr<Image<unsigned char>>(
        new Image<unsigned char>(kRgb, adapter.sourceBuffer->data, adapter.sourceBuffer->rowBytes,
                                 adapter.sourceBuffer->rect),
        DeleteImage<Image<unsigned char>>);
    auto expected = std::shared_ptr<Image<unsigned char>>(new Image<unsigned char>(kRgb, buffer.rect),
                                                          DeleteImage<Image<unsigned char>>);
    EXPECT_EQ(ImageResize::Resample<unsigned char>(expected, source, source->Rect(), buffer.rect,
                                                   ScaleMethod::Triangle, 1),
              0);
    EXPECT_TRUE(SameSamples(buffer, expected->buffer, buffer.rect));
}

TEST_F(StandaloneHostOperations, AdvancingStopsOnTheLastEntry)
{
    adapter.SetFileNames({Jpeg("a.jpg"), Garbage("b.jpg"), Jpeg("c.jpg")});
    ASSERT_TRUE(adapter.LoadImage(0, false));
    // The index moves even when the load fails: from 0 to the broken file at 1, then on to 2. A
    // caller that sees false must look at the index to tell a bad file from the end of the list,
    // where it stays at 2.
    EXPECT_FALSE(adapter.AdvanceToNextImage(false));
    // A failed load leaves the index on the failed entry; the next call moves past it.
    EXPECT_EQ(adapter.GetCurrentImageIndex(), 1);
    EXPECT_TRUE(adapter.AdvanceToNextImage(false));
    EXPECT_EQ(adapter.GetCurrentImageIndex(), 2);
    EXPECT_EQ(adapter.GetDocumentName(), "c.jpg");
    EXPECT_FALSE(adapter.AdvanceToNextImage(false));
    EXPECT_EQ(adapter.GetCurrentImageIndex(), 2);
    // Indexes outside the list are refused and, unlike a failed load, leave the current index
    // alone.
    EXPECT_FALSE(adapter.LoadImage(3, false));
    EXPECT_FALSE(adapter.LoadImage(-1, false));
    EXPECT_EQ(adapter.GetCurrentImageIndex(), 2);

    ParameterMap parameters;
    parameters.insert(FourCharCode("HVmb"), 5);
    adapter.SetImageParameters(parameters);
    EXPECT_EQ(adapter.fileEntries[2].parameters, parameters);
    EXPECT_TRUE(adapter.fileEntries[0].parameters.isEmpty());
}

TEST_F(StandaloneHostOperations, DestroyingThePyramidDuringABuildWaitsForItsJobs)
{
    LoadOnly(Jpeg("big.jpg", 1600, 1200));
    adapter.ConvertToWorkingImage(adapter.workingImage8);
    adapter.BuildImagePyramid();
    // The loop below watches the levels from 1 on, so there must be at least two or it would check
    // nothing.
    ASSERT_GE(adapter.pyramid.levels.size(), 2u);
    // The jobs of a pass keep the level they write alive; once they are gone, nothing else holds it.
    std::vector<std::weak_ptr<Image<unsigned char>>> levels;
    // Weak pointers observe the levels without keeping them alive. If a job were still running
    // after the destroy call, it would hold its level and expired() would be false. There is no
    // wait between build and destroy, so that jobs may still be at work.
    for (std::size_t i = 1; i < adapter.pyramid.levels.size(); ++i)
    {
        levels.push_back(adapter.pyramid.levels[i]);
    }
    adapter.DestroyImagePyramid();
    EXPECT_TRUE(adapter.pyramid.levels.empty());
    EXPECT_EQ(adapter.pyramid.readyLevels, 0);
    for (const auto& level : levels)
    {
        EXPECT_TRUE(level.expired());
    }
}

TEST_F(StandaloneHostOperations, ColourServicesAnswerForTheCurrentImage)
{
    short gray[4] = {0, 0, 0, 0};
    const short rgb[4] = {10, 20, 32, 0};
    EXPECT_EQ(adapter.ConvertColor(ColorModel::RGB, rgb, ColorModel::Gray, gray), 0);
    // The common luma weights would give about 18 for this colour, so 21 also shows that they are
    // not the ones in use.
    EXPECT_EQ(gray[0], 21);
    VlColor color;
    VlResult result = 99;
    adapter.GetBackgroundColor(result, color);
    EXPECT_EQ(color.components[0], 85);

    ScriptedPrompt picker({"color:1,2,3"}, QString());
    adapter.SetPrompt(&picker);
    // Goes in as Lab and has to come back as RGB: the picker's answer sets the model along with
    // the components. Only the first three are written, so the 9 in the fourth place must survive.
    int model = ColorModel::Lab;
    short picked[4] = {0, 0, 0, 9};
    adapter.PickColor(result, model, picked);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(model, ColorModel::RGB);
    EXPECT_EQ(picked[2], 3);
    EXPECT_EQ(picked[3], 9);

    // Without an embedded profile and with sRGB forced, the preview keeps its colours.
    QSettings().setValue(QLatin1String("Force sRGB Default Color Space"), true);
    LoadOnly(Jpeg("photo.jpg", 8, 8));
    Image<unsigned char> tile(kRgb, VlRect(0, 0, 8, 8));
    for (int i = 0; i < 8 * 8 * 3; ++i)
    {
        // i runs over the 192 samples, 24 to a row: i = 50 lands in row 2 at byte 2 with the value
        // 250. Values past 255 wrap, so i = 52 stores 4. Stepping by rowBytes allows for rows
        // longer than 24 bytes.
        tile.buffer.data[(i / 24) * tile.buffer.rowBytes + i % 24] = static_cast<unsigned char>(i * 5);
    }
    Image<unsigned char> original(kRgb, VlRect(0, 0, 8, 8));
    std::memcpy(original.buffer.data, tile.buffer.data, std::size_t(tile.buffer.rowBytes) * 8);
    adapter.ColorCorrect(tile, nullptr);
    for (int y = 0; y < 8; ++y)
    {
        for (int i = 0; i < 24; ++i)
        {
            // One step of difference is allowed for rounding in the colour transform.
            EXPECT_NEAR(tile.buffer.data[y * tile.buffer.rowBytes + i], original.buffer.data[y * tile.buffer.rowBytes + i], 1);
        }
    }
}

TEST_F(StandaloneHostOperations, RunningOutOfPixelMemoryIsAResultNotAnException)
{
    adapter.SetFileNames({Jpeg("a.jpg", 8, 8), Tiff("deep.tif", 16, 12, 10)});
    ASSERT_TRUE(adapter.LoadImage(0, false));
    adapter.PrepareImage();
    ASSERT_NE(adapter.workingImage8, nullptr);
    ASSERT_TRUE(adapter.LoadImage(1, false));

    // Both buffers have to exist before pixel memory is switched off, as the test's own requests
    // would fail too.
    VlImageBuffer tile(VlRect(0, 0, 4, 4), 2, 3);
    VlImageBuffer preview(VlRect(0, 0, 4, 4), 1, 3);
    std::memset(preview.data, 0xEE, std::size_t(preview.rowBytes) * 4);

    // From here on every request for pixel memory fails.
    UseHostPixelMemory(nullptr);
    // The current file is 16-bit, so its working image needs new memory and cannot just point to
    // the loaded pixels. An 8-bit file would not show the failure here.
    adapter.PrepareImage();
    // No 8-bit copy: the preview shows nothing rather than the previous file.
    EXPECT_EQ(adapter.workingImage8, nullptr);
    EXPECT_TRUE(adapter.pyramid.levels.empty());

    VlResult result = 99;
    adapter.PutResultPixels(result, tile);
    // The failure is reported as -108 and leaves no buffer behind, so there is no half-made result
    // that a save could pick up.
    EXPECT_EQ(result, -108);
    EXPECT_EQ(adapter.currentImage->pixelsToSave, nullptr);

    const int size[2] = {6, 5};
    adapter.GetScaledSource(result, preview, size, 1);
    // Switched back before the last checks. Between the two switches there are only EXPECTs,
    // because a failing ASSERT would leave the test early with pixel memory still off for the
    // tests after it.
    UseHeapPixelMemory();
    EXPECT_EQ(result, -108);
    EXPECT_TRUE(BytesEqual(preview, preview.rect, 0xEE));
}

// A resample that fails is the answer, not the pixels it left: the preview once showed an untouched buffer as
// good. The jobs take their tables from the process heap, where a test can make them fail.
TEST_F(StandaloneHostOperations, AFailedResampleFailsThePreviewAndScaledSources)
{
    adapter.SetFileNames({Jpeg("a.jpg", 60, 40), Tiff("deep.tif", 16, 60, 40)});
    const int size[2] = {30, 20};
    const VlRect tile(0, 0, 30, 20);
    // file is the index in the list above, 0 for the 8-bit JPEG and 1 for the 16-bit TIFF. preview
    // chooses between GetPreviewSource and GetScaledSource, and mode is passed on to that call.
    struct Case
    {
        const char* label;
        int file;
        bool preview;
        int mode;
        bool everyJob; // every job fails, so nothing is written; else only the first one
    };
    const Case cases[] = {
        {"preview, triangle", 0, true, 1, true},
        {"preview, Lanczos", 0, true, 2, true},
        {"preview, one job of several", 0, true, 1, false},
        {"8-bit scaled source", 0, false, 1, true},
        {"8-bit scaled source, one job of several", 0, false, 1, false},
        {"16-bit scaled source into an 8-bit buffer", 1, false, 1, true},
        {"16-bit scaled source, one job of several", 1, false, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(adapter.LoadImage(c.file, false));
        adapter.ConvertToWorkingImage(adapter.workingImage8);
        Image<unsigned char> preview(kRgb, tile);
        VlImageBuffer scaled(tile, 1, 3);
        // Names the buffer that this case's call writes to, so that filling and checking it need
        // no second branch.
        VlImageBuffer& written = c.preview ? preview.buffer : scaled;
        std::memset(written.data, 0xEE, std::size_t(written.rowBytes) * 20);

        if (c.everyJob)
        {
            PixelScratch::SetStarving(true);
        }
        else
        {
            // Fails a single request and lets the others through, so one job breaks while the rest
            // succeed. That one failure must still reach the result.
            PixelScratch::FailNextRequests(1);
        }
        VlResult result = 99;
        if (c.preview)
        {
            adapter.GetPreviewSource(result, preview, size, c.mode);
        }
        else
        {
            adapter.GetScaledSource(result, scaled, size, c.mode);
        }
        // Both switches are reset before the checks, whichever was used, so that the next case can
        // load and convert its file normally.
        PixelScratch::SetStarving(false);
        PixelScratch::FailNextRequests(0);
        EXPECT_EQ(result, -108);
        // When only one job failed, the others may have written their part, so the content is not
        // checked and the caller has to go by the result.
        if (c.everyJob)
        {
            EXPECT_TRUE(BytesEqual(written, tile, 0xEE)) << "the buffer is left as it was";
        }
    }
}

// Needs no fixture, because FailureText is static and is handed the exception instead of catching
// it.
TEST(StandaloneHostFailureText, NamesTheFailureWhereverItIsAsked)
{
    struct Case
    {
        const char* label;
        std::exception_ptr failure;
        bool loading;
        QString text;
    };
    // make_exception_ptr wraps each exception without throwing it. Known failures put their own
    // reason after the colon, others fall back to the general sentence, and loading only switches
    // between "load" and "save".
    const Case cases[] = {
        {"an image failure", std::make_exception_ptr(ImageIOException(3)), true,
         "Unable to load 'a.tif': The image may be corrupt."},
        {"out of memory", std::make_exception_ptr(std::bad_alloc()), false,
         "Unable to save 'a.tif': Ran out of memory."},
        {"anything else", std::make_exception_ptr(std::runtime_error("x")), true,
         "Unable to load 'a.tif'. Please verify that it is a valid TIFF image."},
        // Asked outside any handler, with no failure at hand: the general text, not the end of the process.
        {"no failure", nullptr, false,
         "Unable to save 'a.tif'. Please verify that it is a valid TIFF image."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(StandaloneHostAdapter::FailureText(c.loading, "a.tif", c.failure), c.text);
    }
}
