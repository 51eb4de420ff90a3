/*
 * Checks how image buffers are laid out in memory and how iterators walk over them. The buffer
 * tests fix the padding of rows, the steps between neighbouring samples, views that share a
 * parent's pixels, and sizes that must be refused. The iterator tests start a walk on a rectangle,
 * collect its visits with Walk or by hand, and compare order, addresses and the progress recorded
 * by RecordingSink. Coordinates are absolute throughout: a pixel keeps its x and y whatever corner
 * the buffer or view starts at.
 */
#include "image/Image.h"
#include "image/SingleChannelImage.h"
#include "support/image/RecordingProgressSink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

namespace
{
const ImageFormat kRgb{ColorModel::RGB, 3, false, 1, 1, 3};

// Records every report so walks can be checked row by row.
using RecordingSink = halvo_test::RecordingProgressSink;

// What an iterator showed at one step, kept so that a whole walk can be compared with a list at
// once.
struct Visit
{
    int x, y;
    bool lineStart;
    bool operator==(const Visit&) const = default;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Visit;
// without it a failure would print raw bytes.
void PrintTo(const Visit& v, std::ostream* os)
{
    *os << "(" << v.x << ", " << v.y << (v.lineStart ? ", start)" : ")");
}

// Expects an iterator that has already been started and leaves it at its end, so a second walk
// needs a new start.
template <typename Iterator>
std::vector<Visit> Walk(Iterator& it)
{
    std::vector<Visit> visits;
    for (; it.IsValid(); it.Next())
    {
        visits.push_back({it.x, it.y, it.IsAtLineStart()});
    }
    return visits;
}
} // namespace

TEST(VlImageBuffer, RowsArePaddedToFourBytesAndStepsCountSamples)
{
    const struct
    {
        // Five 3-byte pixels take 15 bytes, padded to 16; one sample being one byte, the row step
        // is 16 and the diagonal step 16 + 3 = 19. Three pixels of three 16-bit channels take 18
        // bytes, padded to 20, which is 10 samples. The last case has no columns and so a row of 0
        // bytes.
        int width, bytesPerChannel, channels;
        int rowBytes, pixelStep, rowStep, diagonalStep;
    } cases[] = {
        {5, 1, 3, 16, 3, 16, 19}, {4, 1, 3, 12, 3, 12, 15}, {3, 2, 3, 20, 3, 10, 13},
        {7, 4, 1, 28, 1, 7, 8},   {1, 1, 1, 4, 1, 4, 5},    {0, 2, 4, 0, 4, 0, 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " wide, " << c.bytesPerChannel << " x " << c.channels);
        const VlImageBuffer buffer(VlRect(10, 20, 10 + c.width, 22), c.bytesPerChannel, c.channels);
        EXPECT_EQ(buffer.rowBytes, c.rowBytes);
        EXPECT_EQ(buffer.pixelBytes, c.bytesPerChannel * c.channels);
        EXPECT_EQ(buffer.pixelStep, c.pixelStep);
        EXPECT_EQ(buffer.rowStep, c.rowStep);
        EXPECT_EQ(buffer.diagonalStep, c.diagonalStep);
        EXPECT_TRUE(buffer.ownsData);
        // Holds for the zero-width case too: an empty buffer still has a data pointer.
        EXPECT_NE(buffer.data, nullptr);
    }
}

TEST(VlImageBuffer, ViewsPointIntoTheParentWithoutClipping)
{
    VlImageBuffer parent(VlRect(10, 20, 15, 24), 2, 3);
    // The view reaches to column 20 although the parent ends at 15, and its rectangle is kept as
    // given. Staying within the parent's pixels is therefore up to whoever uses the view.
    const VlImageBuffer view(parent, VlRect(12, 21, 20, 23));
    EXPECT_FALSE(view.ownsData);
    EXPECT_EQ(view.rect, VlRect(12, 21, 20, 23));
    EXPECT_EQ(view.rowBytes, parent.rowBytes);
    // A parent row is 5 * 6 = 30 bytes, padded to 32. One row down and two pixels along is 32 + 12
    // = 44 bytes into the parent.
    EXPECT_EQ(view.data, parent.data + 1 * parent.rowBytes + 2 * 6);
    EXPECT_EQ(view.PixelAddress(14, 22), parent.PixelAddress(14, 22));
    // The parent's 32 bytes as 16-bit samples, not the view's own width of 8 * 3 = 24; otherwise
    // stepping down a row would land in the wrong place.
    EXPECT_EQ(view.rowStep, 16);
    EXPECT_EQ(view.pixelStep, 3);
}

TEST(VlImageBuffer, HostileSizesFailAsOutOfMemory)
{
    // One row here would take 2^34 bytes, more than an int can hold. In the next case a row fits,
    // with 6 * 2^20 bytes, and it is the product with 2^30 rows that is out of reach.
    EXPECT_THROW(VlImageBuffer(VlRect(0, 0, 1 << 30, 2), 4, 4), std::bad_alloc);
    EXPECT_THROW(VlImageBuffer(VlRect(0, 0, 1 << 20, 1 << 30), 2, 3), std::bad_alloc);
    // Empty rectangles, also with right < left, are valid objects without rows.
    const VlImageBuffer inverted(VlRect(9, 0, 3, 4), 1, 3);
    // The width is 3 - 9 = -6, and it must count as 0 instead of giving a negative row size.
    EXPECT_EQ(inverted.rowBytes, 0);
    EXPECT_NE(inverted.data, nullptr);
}

TEST(Image, OwningImageRecomputesTheChannelTotal)
{
    // The total of 99 is deliberately wrong; the image replaces it with 3 colour channels plus
    // alpha. A row is then 3 * 4 = 12 samples, or 24 bytes, and needs no padding.
    const Image<unsigned short> image(ImageFormat{ColorModel::RGB, 3, true, 1, 1, 99}, VlRect(0, 0, 3, 2));
    EXPECT_EQ(image.format.totalChannels, 4);
    EXPECT_EQ(image.buffer.bytesPerChannel, 2);
    EXPECT_EQ(image.buffer.channels, 4);
    EXPECT_EQ(image.pixelStep, 4);
    EXPECT_EQ(image.rowStep, 12);
    EXPECT_EQ(image.diagonalStep, 16);

    const auto plane = AllocatePlane(ImageFormat::Plane(), VlRect(-3, -3, 4, 1));
    EXPECT_EQ(plane->format, ImageFormat::Plane());
    EXPECT_EQ(plane->rowStep, 7);
    EXPECT_EQ(plane->pixelStep, 1);
    EXPECT_EQ(plane->extraValue, 0.0f);
}

TEST(Image, RowMajorWalkVisitsRowsAndReportsOncePerRow)
{
    Image<unsigned char> image(kRgb, VlRect(0, 0, 8, 8));
    const std::vector<Visit> expected = {{2, 3, true}, {3, 3, false}, {4, 3, false},
                                         {2, 4, true}, {3, 4, false}, {4, 4, false}};

    RecordingSink sink;
    Image<unsigned char>::LeftToRightTopToBottomIterator it(image);
    // Progress runs from 0.2 to 0.6 over two rows: the first report is 0.2 + 0.4 / 2 = 0.4. The
    // last one is compared exactly, since it has to be the end value itself and not a sum that
    // rounds near it.
    it.StartInRect(VlRect(2, 3, 5, 5), &sink, 0.2, 0.6);
    EXPECT_EQ(it.pixel.data, image.PixelAddress(2, 3));
    EXPECT_EQ(Walk(it), expected);
    ASSERT_EQ(sink.reports.size(), 2u);
    EXPECT_DOUBLE_EQ(sink.reports[0], 0.4);
    EXPECT_EQ(sink.reports[1], 0.6);

    RecordingSink constSink;
    Image<unsigned char>::LeftToRightTopToBottomConstIterator constIt(image);
    constIt.StartInRect(VlRect(2, 3, 5, 5), &constSink, 0.2, 0.6);
    EXPECT_EQ(Walk(constIt), expected);
    EXPECT_EQ(constSink.reports, sink.reports);
}

TEST(Image, IteratorsPointAtEachPixelInTurn)
{
    // Five columns from -2 to 2 and three rows make 15 pixels. A row is 30 bytes padded to 32, so
    // the pointer has to skip one 16-bit sample at each row's end, which the address check in the
    // loop would catch.
    Image<unsigned short> image(kRgb, VlRect(-2, 5, 3, 8));
    Image<unsigned short>::LeftToRightTopToBottomIterator it(image);
    it.Start();
    int visited = 0;
    for (; it.IsValid(); it.Next(), ++visited)
    {
        ASSERT_EQ(it.pixel.data, image.PixelAddress(it.x, it.y));
        it.pixel[0] = static_cast<unsigned short>(it.x + 100);
        it.pixel[2] = static_cast<unsigned short>(it.y);
    }
    EXPECT_EQ(visited, 15);
    EXPECT_EQ(image.PixelAddress(2, 7)[0], 102);
    EXPECT_EQ(image.PixelAddress(2, 7)[2], 7);

    // Through the virtual interface the walk is the same.
    Image<unsigned short>::ConstIteratorInterface* reader =
        new Image<unsigned short>::LeftToRightTopToBottomConstIterator(image);
    int count = 0;
    for (reader->Start(); reader->IsValid(); reader->Next())
    {
        ++count;
    }
    // Deleting through the interface pointer relies on its destructor being virtual.
    delete reader;
    EXPECT_EQ(count, 15);
}

TEST(Image, ColumnMajorWalkVisitsColumnsAndReportsOncePerColumn)
{
    Image<float> image(kRgb, VlRect(0, 0, 8, 8));
    RecordingSink sink;
    Image<float>::TopToBottomLeftToRightIterator it(image);
    // Two columns of three rows. Progress follows the columns here, so there are two reports, 0.5
    // and 1.0, and not three.
    it.StartInRect(VlRect(2, 3, 4, 6), &sink, 0.0, 1.0);
    std::vector<Visit> visits;
    for (; it.IsValid(); it.Next())
    {
        ASSERT_EQ(it.pixel.data, image.PixelAddress(it.x, it.y));
        visits.push_back({it.x, it.y, it.IsAtLineStart()});
    }
    EXPECT_EQ(visits,
              (std::vector<Visit>{
                  {2, 3, true}, {2, 4, false}, {2, 5, false}, {3, 3, true}, {3, 4, false}, {3, 5, false}}));
    EXPECT_EQ(sink.reports, (std::vector<double>{0.5, 1.0}));
}

TEST(Image, EmptyRectanglesLeaveEveryIteratorInvalid)
{
    Image<float> image(kRgb, VlRect(0, 0, 10, 10));
    SingleChannelImage<float> plane(ImageFormat::Plane(), VlRect(0, 0, 10, 10));
    SingleChannelImage<unsigned char> mask(ImageFormat::Plane(), VlRect(0, 0, 10, 10));
    // No width, no height, neither, and an inverted rectangle whose left edge 7 lies beyond its
    // right edge 3.
    for (const VlRect& empty :
         {VlRect(0, 0, 0, 10), VlRect(0, 5, 10, 5), VlRect(0, 0, 0, 0), VlRect(7, 2, 3, 9)})
    {
        SCOPED_TRACE(testing::Message()
                     << empty.left << "," << empty.top << "," << empty.right << "," << empty.bottom);
        RecordingSink sink;
        Image<float>::LeftToRightTopToBottomIterator a(image);
        Image<float>::LeftToRightTopToBottomConstIterator b(image);
        Image<float>::TopToBottomLeftToRightIterator c(image);
        SingleChannelImage<float>::LeftToRightTopToBottomIterator d(plane);
        SingleChannelImage<float>::LeftToRightTopToBottomConstIterator e(plane);
        SingleChannelImage<unsigned char>::LeftToRightTopToBottomConstIterator f(mask);
        a.StartInRect(empty, &sink);
        b.StartInRect(empty, &sink);
        c.StartInRect(empty, &sink);
        d.StartInRect(empty, &sink);
        e.StartInRect(empty, &sink);
        f.StartInRect(empty, &sink);
        EXPECT_FALSE(a.IsValid());
        EXPECT_FALSE(b.IsValid());
        EXPECT_FALSE(c.IsValid());
        EXPECT_FALSE(d.IsValid());
        EXPECT_FALSE(e.IsValid());
        EXPECT_FALSE(f.IsValid());
        // Not even the end of the progress range is reported for an empty walk.
        EXPECT_TRUE(sink.reports.empty());
    }
}

TEST(SingleChannelImage, IteratorsExposeTheSample)
{
    SingleChannelImage<float> plane(ImageFormat::Plane(), VlRect(1, 1, 4, 3));
    SingleChannelImage<float>::LeftToRightTopToBottomIterator it(plane);
    for (it.Start(); it.IsValid(); it.Next())
    {
        *it.sample = float(it.x * 10 + it.y);
    }
    RecordingSink sink;
    SingleChannelImage<float>::LeftToRightTopToBottomConstIterator reader(plane);
    std::vector<float> read;
    // Started without a rectangle, the walk covers the whole plane; the samples were written as 10
    // * x + y, so the list read back shows the order of the visits.
    for (reader.Start(&sink, 0.0, 1.0); reader.IsValid(); reader.Next())
    {
        read.push_back(*reader.sample);
    }
    EXPECT_EQ(read, (std::vector<float>{11, 21, 31, 12, 22, 32}));
    EXPECT_EQ(sink.reports, (std::vector<double>{0.5, 1.0}));
}

TEST(SingleChannelImage, ViewsShareTheParentsSamples)
{
    SingleChannelImage<float> plane(ImageFormat::Plane(), VlRect(0, 0, 6, 6));
    SingleChannelImage<float> view(plane, VlRect(2, 2, 4, 5));
    EXPECT_FALSE(view.buffer.ownsData);
    // Writing through the view must reach the same sample in the parent, which works only if the
    // view steps by the parent's rows and not by its own width of 2.
    EXPECT_EQ(view.rowStep, plane.rowStep);
    *view.SampleAddress(3, 4) = 7.0f;
    EXPECT_EQ(*plane.SampleAddress(3, 4), 7.0f);
    SingleChannelImage<float>::LeftToRightTopToBottomIterator it(view);
    // The walk begins at the view's corner (2, 2), not at the parent's.
    it.Start();
    EXPECT_EQ(it.sample, plane.SampleAddress(2, 2));
}

// A host's 32-bit rectangle may be wider than an int can count: such a buffer cannot be had (its width was
// once computed in int and wrapped to a small or negative count, giving a buffer of no bytes over a
// rectangle that is not empty).
TEST(VlImageBuffer, WidthsAnIntCannotCountFailAsOutOfMemory)
{
    // The first width is 2^32 - 1, which would wrap to -1 in an int, and the second is 2^31 + 1.
    // The third has the same excess in its height, the fourth in both directions.
    const VlRect cases[] = {VlRect(INT32_MIN, 0, INT32_MAX, 1), VlRect(-2, 0, INT32_MAX, 1),
                            VlRect(0, INT32_MIN, 1, 1), VlRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX)};
    for (const VlRect& rect : cases)
    {
        SCOPED_TRACE(testing::Message() << rect.left << "," << rect.top << "," << rect.right << "," << rect.bottom);
        EXPECT_THROW(VlImageBuffer(rect, 1, 1), std::bad_alloc);
        // With 0 bytes per channel the byte count would be 0 and fit easily, so the extents have
        // to be refused for themselves.
        EXPECT_THROW(VlImageBuffer(rect, 0, 1), std::bad_alloc);
    }
    // One pixel alone would take 2^32 bytes, a product that wraps to 0 in 32 bits.
    EXPECT_THROW(VlImageBuffer(VlRect(0, 0, 1, 1), 1 << 16, 1 << 16), std::bad_alloc);
    // Addresses far from the buffer's corner are counted in pointer width.
    unsigned char corner = 0;
    // Just one byte lies behind this view. Addresses are computed from it and compared as
    // integers, and nothing is read through them. With 8-byte rows the far corner is (2^32 - 1) *
    // 8 + (2^32 - 1) bytes away.
    const VlImageBuffer view(&corner, 8, VlRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), 1, 1);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(view.PixelAddress(INT32_MAX, INT32_MAX)) -
                  reinterpret_cast<std::uintptr_t>(&corner),
              std::uintptr_t(UINT32_MAX) * 8 + std::uintptr_t(UINT32_MAX));
}
