/*
 * Checks how ReadSourcePlanes turns interleaved 8-bit, 16-bit and float images into float planes
 * raised to a gamma, and how WriteMaskPlane turns a selection mask into weights. MakeImage fills
 * an image from a formula over position and channel, the function under test writes into planes
 * preset to a negative marker, and the assertions read them back with At. Many comparisons are
 * exact, so the expected values have to follow the same float arithmetic as the conversion,
 * including the order of scaling and power.
 */
#include "blur/ReadSourcePlanes.h"
#include "BlurTilePlanes.h"
#include "blur/WriteMaskPlane.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace blurtile;

namespace
{
// The callback gets absolute pixel coordinates and the interleaved channel index. It runs for
// totalChannels samples per pixel, so a format with alpha asks for the alpha sample too, at
// whichever index the format puts it.
template <typename T>
std::shared_ptr<Image<T>> MakeImage(const ImageFormat& format, const VlRect& rect,
                                    const std::function<T(int x, int y, int c)>& value)
{
    // The deleter travels with the pointer, so the last owner releases the image through
    // DeleteImage and not through a plain delete.
    auto image = std::shared_ptr<Image<T>>(new Image<T>(format, rect), &DeleteImage<Image<T>>);
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        for (int x = rect.left; x < rect.right; ++x)
        {
            for (int c = 0; c < image->format.totalChannels; ++c)
            {
                image->PixelAddress(x, y)[c] = value(x, y, c);
            }
        }
    }
    return image;
}

// The marker −9 cannot come out of a conversion of the non-negative samples used here, so a sample
// that still holds it was not written. Plane is called once per entry to give the list separate
// planes, not one plane shared several times.
PlaneList Planes(int count, const VlRect& rect)
{
    PlaneList planes;
    for (int i = 0; i < count; ++i)
    {
        planes.push_back(Plane(rect, -9.0f));
    }
    return planes;
}

float Linear(float v)
{
    return std::pow(v, 2.2f);
}
} // namespace

TEST(ReadSourcePlanes, MarginOutsideTheSourceReadsItsMirrorImage)
{
    // 8-bit RGB 4 × 3 with sample 10·x + y + 100·c; the planes reach two pixels beyond every edge.
    const VlRect source(0, 0, 4, 3);
    // The largest sample is 10·3 + 2 + 200 = 232, so the cast to 8 bits loses nothing.
    auto image = MakeImage<unsigned char>(
        ImageFormat{}, source, [](int x, int y, int c) { return (unsigned char)(10 * x + y + 100 * c); });
    const VlRect margin(-2, -2, 6, 5);
    PlaneList planes = Planes(3, margin);
    ReadSourcePlanes(*image, 2.2f, 3, 3, false, planes);

    // Reflection about the first and last row and column, which are not repeated.
    const int column[8] = {2, 1, 0, 1, 2, 3, 2, 1}; // x = −2 .. 5
    const int row[7] = {2, 1, 0, 1, 2, 1, 0};       // y = −2 .. 4
    for (int y = margin.top; y < margin.bottom; ++y)
    {
        for (int x = margin.left; x < margin.right; ++x)
        {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            // The tables start at coordinate −2, hence the shift by 2. For x = 4 the index is 6
            // and the source column 2, the mirror of 4 about the last column 3.
            const int sx = column[x + 2];
            const int sy = row[y + 2];
            for (int c = 0; c < 3; ++c)
            {
                // The expected value multiplies by 1/255 instead of dividing by 255, because the
                // two can round differently and the comparison is exact.
                EXPECT_EQ(At(*planes[std::size_t(c)], x, y),
                          std::pow(float(10 * sx + sy + 100 * c) * (1.0f / 255.0f), 2.2f));
            }
        }
    }
}

TEST(ReadSourcePlanes, SampleScalesPerTypeAndNothingIsClamped)
{
    const ImageFormat grey{ColorModel::Gray, 1, false, 1, 1, 1};
    const VlRect rect(0, 0, 3, 1);
    PlaneList planes = Planes(1, rect);

    // The three samples are 1, 128 and 255, which covers the lowest non-zero step and full scale.
    auto eight =
        MakeImage<unsigned char>(grey, rect, [](int x, int, int) { return (unsigned char)(x * 127 + 1); });
    ReadSourcePlanes(*eight, 2.2f, 1, 1, false, planes);
    EXPECT_EQ(At(*planes[0], 0, 0), Linear(1.0f / 255.0f));
    EXPECT_EQ(At(*planes[0], 2, 0), 1.0f);

    // Full scale for 16 bits is 32768, not 65535: 16384 reads as 0.5 and 40000 as about 1.22,
    // which must stay above 1 after the power.
    const unsigned short sixteen[3] = {16384, 32768, 40000};
    auto deep = MakeImage<unsigned short>(grey, rect, [&](int x, int, int) { return sixteen[x]; });
    ReadSourcePlanes(*deep, 2.2f, 1, 1, false, planes);
    EXPECT_EQ(At(*planes[0], 0, 0), Linear(0.5f));
    EXPECT_EQ(At(*planes[0], 1, 0), 1.0f);
    EXPECT_FLOAT_EQ(At(*planes[0], 2, 0), Linear(40000.0f / 32768.0f));
    EXPECT_GT(At(*planes[0], 2, 0), 1.0f);

    // Float samples 0.5, 0.75 and 1 are taken unscaled; with exponent 2 the first becomes exactly
    // 0.25.
    auto real = MakeImage<float>(grey, rect, [](int x, int, int) { return 0.25f * float(x) + 0.5f; });
    ReadSourcePlanes(*real, 2.0f, 1, 1, false, planes);
    EXPECT_EQ(At(*planes[0], 0, 0), 0.25f);
    EXPECT_EQ(At(*planes[0], 2, 0), 1.0f);
}

TEST(ReadSourcePlanes, AlphaIsLinearAndPremultipliesTheColours)
{
    // 16-bit RGBA: half alpha and half colour, a transparent pixel, and an opaque one.
    const VlRect rect(0, 0, 3, 1);
    for (int alphaLast : {1, 0})
    {
        SCOPED_TRACE(alphaLast);
        const ImageFormat format{ColorModel::RGB, 3, true, 1, alphaLast, 4};
        // Only the position in the interleaved pixel moves. The alpha result is expected in plane
        // 3 for both layouts, with the colours in planes 0 to 2.
        const int alphaAt = alphaLast ? 3 : 0;
        const unsigned short alpha[3] = {16384, 0, 32768};
        auto image = MakeImage<unsigned short>(
            format, rect, [&](int x, int, int c) { return c == alphaAt ? alpha[x] : (unsigned short)16384; });
        PlaneList planes = Planes(4, rect);
        ReadSourcePlanes(*image, 2.2f, 3, 4, true, planes);
        // Alpha goes through the same power as the colours: 0.5 becomes about 0.218. The colour is
        // raised first and then multiplied by that alpha, giving about 0.047.
        EXPECT_EQ(At(*planes[3], 0, 0), Linear(0.5f));
        EXPECT_EQ(At(*planes[0], 0, 0), Linear(0.5f) * Linear(0.5f));
        EXPECT_EQ(At(*planes[2], 0, 0), Linear(0.5f) * Linear(0.5f));
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(At(*planes[std::size_t(k)], 1, 0), 0.0f);
        }
        EXPECT_EQ(At(*planes[3], 2, 0), 1.0f);
        EXPECT_EQ(At(*planes[1], 2, 0), Linear(0.5f));

        // An opaque-only source renders without an alpha plane: the colours are not premultiplied.
        PlaneList colours = Planes(4, rect);
        // Pixel 1 has alpha 0, so a colour that survives there proves that no multiplication took
        // place, and the marker left in plane 3 proves that alpha was not written.
        ReadSourcePlanes(*image, 2.2f, 3, 3, false, colours);
        EXPECT_EQ(At(*colours[0], 1, 0), Linear(0.5f));
        EXPECT_EQ(At(*colours[3], 1, 0), -9.0f);
    }
}

TEST(WriteMaskPlane, ScalesTheMaskAndCountsOutsideAsUnselected)
{
    const ImageFormat maskFormat = ImageFormat::Plane();
    // The mask covers columns 1 and 2 of a plane spanning 0 to 3, so columns 0 and 3 test the
    // outside. They count as 0 before inversion, which is why the inverted case expects 1 there.
    SingleChannelImage<unsigned char> mask(maskFormat, VlRect(1, 0, 3, 1));
    *mask.SampleAddress(1, 0) = 51;
    *mask.SampleAddress(2, 0) = 255;
    struct Case
    {
        float edge;
        bool inverted;
        float expected[4];
    };
    const Case cases[] = {
        {0.0f, false, {0.0f, 0.2f, 1.0f, 0.0f}},
        {0.0f, true, {1.0f, 0.8f, 0.0f, 1.0f}},
        // Edge 0.5 doubles the contrast about one half: 0.2 → 0, 1 → 1.
        {0.5f, false, {0.0f, 0.0f, 1.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "edge " << c.edge << " inverted " << c.inverted);
        auto plane = Plane(VlRect(0, 0, 4, 1), -1.0f);
        WriteMaskPlane(*plane, mask, c.edge, c.inverted);
        for (int x = 0; x < 4; ++x)
        {
            EXPECT_NEAR(At(*plane, x, 0), c.expected[x], 1e-6f) << x;
        }
    }

    // 16-bit masks use the 32768 scale as well. With edge 0.5 the weight is (v − 0.25) · 2, held
    // within 0 and 1, so 24576 reads as 0.75 and just reaches 1.
    SingleChannelImage<unsigned short> deep(maskFormat, VlRect(0, 0, 1, 1));
    *deep.SampleAddress(0, 0) = 8192;
    auto plane = Plane(VlRect(0, 0, 1, 1), -1.0f);
    WriteMaskPlane(*plane, deep, 0.5f, false);
    EXPECT_EQ(At(*plane, 0, 0), 0.0f); // 0.25 below the raised contrast's floor at 0.25
    *deep.SampleAddress(0, 0) = 24576;
    WriteMaskPlane(*plane, deep, 0.5f, false);
    EXPECT_EQ(At(*plane, 0, 0), 1.0f);
    *deep.SampleAddress(0, 0) = 20480; // 0.625 → 0.75
    WriteMaskPlane(*plane, deep, 0.5f, false);
    EXPECT_FLOAT_EQ(At(*plane, 0, 0), 0.75f);
}
