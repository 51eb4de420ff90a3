/*
 * Runs the image operations on small images and compares single pixels with results worked out by
 * hand. FillPattern makes a sample's value tell its column, row and channel, so a copy from the
 * wrong place or channel shows up as a wrong number, and PixelOf reads a pixel back for the
 * comparison. Most tests walk a table of cases, with SCOPED_TRACE naming the failing one. Outputs
 * are preset to a marker value such as 7, 9 or 42, so that samples an operation must leave alone
 * can be told from those it wrote.
 */
#include "image/ImageOperations.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
const ImageFormat kRgb{ColorModel::RGB, 3, false, 1, 1, 3};
const ImageFormat kRgbAlpha{ColorModel::RGB, 3, true, 1, 1, 4};
// Differs from kRgbAlpha in the fifth field alone: 0 stores alpha ahead of the colour samples, 1
// behind them.
const ImageFormat kRgbAlphaFirst{ColorModel::RGB, 3, true, 1, 0, 4};
const ImageFormat kGray{ColorModel::Gray, 1, false, 1, 1, 1};
const ImageFormat kGrayAlpha{ColorModel::Gray, 1, true, 1, 1, 2};

// Every sample of the image becomes base + 10 * x + y + 100 * c (wrapping at the sample size).
template <typename T>
void FillPattern(Image<T>& image, int base)
{
    const VlRect r = image.Rect();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            for (int c = 0; c < image.format.totalChannels; ++c)
                image.PixelAddress(x, y)[c] = static_cast<T>(base + 10 * x + y + 100 * c);
}

// Widens the samples to int, so that a failed comparison prints 8-bit values as numbers rather
// than as characters.
template <typename T>
std::vector<int> PixelOf(const Image<T>& image, int x, int y)
{
    const T* p = image.PixelAddress(x, y);
    return std::vector<int>(p, p + image.format.totalChannels);
}
} // namespace

TEST(CopyFrom, FormatPairs)
{
    // Source pixel (1, 2) holds 12, 112, 212 and, with a fourth channel, 312 wrapped to 56. Read
    // as alpha first, that is alpha 12 and colour 112, 212, 56, which an alpha-last destination
    // stores as 112, 212, 56, 12. A 7 in an expected list is a sample the copy must skip: alpha
    // when the source has none or its alpha mode differs, and colour channels the source lacks.
    // Differing colour models are copied sample by sample without conversion.
    const struct
    {
        const char* name;
        ImageFormat to, from;
        std::vector<int> expected; // pixel (1, 2) after the copy; the destination starts at 7 everywhere
    } cases[] = {
        {"rgb to rgb", kRgb, kRgb, {12, 112, 212}},
        {"rgb with alpha to rgb", kRgb, kRgbAlpha, {12, 112, 212}},
        {"rgb to rgb with alpha keeps alpha", kRgbAlpha, kRgb, {12, 112, 212, 7}},
        {"alpha first to alpha last", kRgbAlpha, kRgbAlphaFirst, {112, 212, 312 % 256, 12}},
        {"alpha last to alpha first", kRgbAlphaFirst, kRgbAlpha, {312 % 256, 12, 112, 212}},
        {"mask to gray", kGray, ImageFormat::Plane(), {12}},
        {"mask to gray with alpha", kGrayAlpha, ImageFormat::Plane(), {12, 7}},
        {"gray to rgb copies what both hold", kRgb, kGray, {12, 7, 7}},
        {"alpha modes differ", ImageFormat{ColorModel::RGB, 3, true, 2, 1, 4}, kRgbAlpha, {12, 112, 212, 7}},
        {"models differ", ImageFormat{ColorModel::Lab, 3, false, 1, 1, 3}, kRgb, {12, 112, 212}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Image<unsigned char> source(c.from, VlRect(0, 0, 4, 4));
        FillPattern(source, 0);
        Image<unsigned char> destination(c.to, VlRect(0, 0, 4, 4));
        FillPattern(destination, 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                for (int s = 0; s < destination.format.totalChannels; ++s)
                    destination.PixelAddress(x, y)[s] = 7;
        // Right and bottom are exclusive: columns 1 and 2 of rows 1 and 2 are copied, so (3, 3)
        // lies just outside.
        destination.CopyFrom(source, VlRect(1, 1, 3, 3));
        EXPECT_EQ(PixelOf(destination, 1, 2), c.expected);
        EXPECT_EQ(PixelOf(destination, 0, 2)[0], 7) << "outside the rectangle";
        EXPECT_EQ(PixelOf(destination, 3, 3)[0], 7) << "outside the rectangle";
    }
}

TEST(CopyFrom, CopiesOnlyWhereAllThreeOverlap)
{
    // The source covers columns 2 to 5 and rows 0 to 2, the destination columns 0 to 3 and rows 1
    // to 4. They share columns 2 and 3 of rows 1 and 2, and the oversized rectangle below must be
    // cut down to that.
    Image<unsigned short> source(kRgb, VlRect(2, 0, 6, 3));
    FillPattern(source, 1000);
    Image<unsigned short> destination(kRgb, VlRect(0, 1, 4, 5));
    FillPattern(destination, 0);
    destination.CopyFrom(source, VlRect(-10, -10, 10, 10));
    EXPECT_EQ(PixelOf(destination, 3, 2), (std::vector<int>{1032, 1132, 1232}));
    // Column 1 is left of the source and row 3 is below it, so both pixels keep the destination's
    // own pattern.
    EXPECT_EQ(PixelOf(destination, 1, 2), (std::vector<int>{12, 112, 212}));
    EXPECT_EQ(PixelOf(destination, 3, 3), (std::vector<int>{33, 133, 233}));

    // A rectangle that misses both images copies nothing; (2, 1) still holds 1000 + 20 + 1 from
    // the first copy.
    destination.CopyFrom(source, VlRect(20, 20, 30, 30));
    EXPECT_EQ(PixelOf(destination, 2, 1), (std::vector<int>{1021, 1121, 1221}));
}

TEST(CompositeOver, BackgroundWithAlpha)
{
    // In the last row the background's weight is 128 * (255 - 64) / 255 = 95, rounded down. The
    // resulting alpha is 64 + 95 = 159, and the colour is the weighted mean (95 * 250 + 64 * 10) /
    // 159 = 153. With both alphas 0 there is no weight to divide by, so alpha becomes 0 and the
    // colour stays at its preset 9.
    const struct
    {
        int foreground, alphaF, background, alphaB;
        int colour, alpha;
    } cases[] = {
        {200, 255, 100, 77, 200, 255},
        {200, 0, 100, 77, 100, 77},
        {200, 0, 100, 0, 9, 0}, // colour left as it was
        {200, 128, 100, 255, (127 * 100 + 128 * 200) / 255, 255},
        {200, 128, 100, 0, 200, 128},
        {10, 64, 250, 128, (95 * 250 + 64 * 10) / 159, 159},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.foreground << "/" << c.alphaF << " over " << c.background << "/" << c.alphaB);
        const VlRect r(0, 0, 1, 1);
        Image<unsigned char> fg(kRgbAlpha, r), bg(kRgbAlpha, r), out(kRgbAlpha, r);
        for (int s = 0; s < 3; ++s)
        {
            fg.PixelAddress(0, 0)[s] = static_cast<unsigned char>(c.foreground);
            bg.PixelAddress(0, 0)[s] = static_cast<unsigned char>(c.background);
            out.PixelAddress(0, 0)[s] = 9;
        }
        fg.PixelAddress(0, 0)[3] = static_cast<unsigned char>(c.alphaF);
        bg.PixelAddress(0, 0)[3] = static_cast<unsigned char>(c.alphaB);
        out.PixelAddress(0, 0)[3] = 9;
        CompositeOver(r, fg, bg, out);
        EXPECT_EQ(PixelOf(out, 0, 0), (std::vector<int>{c.colour, c.colour, c.colour, c.alpha}));
    }
}

TEST(CompositeOver, OpaqueBackground)
{
    // With an opaque background the colour is a plain blend: 200 at alpha 128 over 100 gives 150.
    // The case 100 at alpha 1 over 200 blends to 199.6 and expects 200, where plain rounding down
    // would give 199.
    const struct
    {
        int foreground, alphaF, background, colour;
    } cases[] = {
        {200, 128, 100, 150}, {100, 1, 200, 200}, {100, 255, 200, 100}, {100, 0, 200, 200}, {0, 254, 255, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.foreground << "/" << c.alphaF << " over " << c.background);
        const VlRect r(3, 3, 5, 4);
        Image<unsigned char> fg(kRgbAlpha, r), bg(kRgb, r), out(kRgbAlpha, r);
        for (int x = 3; x < 5; ++x)
        {
            for (int s = 0; s < 3; ++s)
            {
                fg.PixelAddress(x, 3)[s] = static_cast<unsigned char>(c.foreground);
                bg.PixelAddress(x, 3)[s] = static_cast<unsigned char>(c.background);
            }
            fg.PixelAddress(x, 3)[3] = static_cast<unsigned char>(c.alphaF);
            // The background has no alpha channel, so the output's alpha must come through
            // unchanged; 42 proves it.
            out.PixelAddress(x, 3)[3] = 42;
        }
        // The images start at (3, 3) and the rectangle takes in just their second pixel, so
        // addressing has to be absolute.
        CompositeOver(VlRect(4, 3, 5, 4), fg, bg, out);
        EXPECT_EQ(PixelOf(out, 4, 3), (std::vector<int>{c.colour, c.colour, c.colour, 42}));
    }
}

TEST(Convert16To8, RoundsHalfUpAndSaturates)
{
    // Full intensity in 16 bits is 32768, so the result is in * 255 / 32768: 64 gives 0.498 and
    // stores 0, 65 gives 0.506 and stores 1, and 16384 gives exactly 127.5, which goes up to 128.
    // Inputs above 32768 stay at 255 instead of wrapping.
    const struct
    {
        int in, out;
    } cases[] = {{0, 0},       {64, 0},      {65, 1},      {16384, 128},
                 {32767, 255}, {32768, 255}, {40000, 255}, {65535, 255}};
    Image<unsigned short> source(kGray, VlRect(0, 0, 8, 1));
    Image<unsigned char> destination(kGray, VlRect(0, 0, 8, 1));
    for (int i = 0; i < 8; ++i)
    {
        *source.PixelAddress(i, 0) = static_cast<unsigned short>(cases[i].in);
    }
    Convert16To8(source, destination, VlRect(0, 0, 8, 1));
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(cases[i].in);
        EXPECT_EQ(*destination.PixelAddress(i, 0), cases[i].out);
    }
}

TEST(Convert16To8, ConvertsEverySampleOfTheRectangleOnly)
{
    Image<unsigned short> source(kRgbAlpha, VlRect(0, 0, 3, 3));
    Image<unsigned char> destination(kRgbAlpha, VlRect(0, 0, 3, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c)
            {
                // The channels hold 0, 8192, 16384 and 24576, which convert to 0, 63.75, 127.5 and
                // 191.25, stored as 0, 64, 128 and 191. Alpha is scaled like colour.
                source.PixelAddress(x, y)[c] = static_cast<unsigned short>(8192 * c);
                destination.PixelAddress(x, y)[c] = 1;
            }
    Convert16To8(source, destination, VlRect(1, 1, 3, 2));
    EXPECT_EQ(PixelOf(destination, 2, 1), (std::vector<int>{0, 64, 128, 191}));
    EXPECT_EQ(PixelOf(destination, 0, 1), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(PixelOf(destination, 2, 2), (std::vector<int>{1, 1, 1, 1}));

    // Without a rectangle the whole image is converted, including (0, 0), which the first call
    // left at 1.
    Convert16To8(source, destination);
    EXPECT_EQ(PixelOf(destination, 0, 0), (std::vector<int>{0, 64, 128, 191}));
}

TEST(CmykToRgb, Examples)
{
    // Red is (1 - c) * (1 - k), and green and blue follow m and y: c = 0.5 with k = 0.5 gives
    // 0.25. Full black gives 0 whatever the inks. Out-of-range inks count as the nearest end, so
    // -1 acts as 0 and 2 as 1.
    const struct
    {
        double c, m, y, k, r, g, b;
    } cases[] = {
        {0, 0, 0, 0, 1, 1, 1},       {1, 0, 0, 0, 0, 1, 1},
        {0.3, 0.6, 0.9, 1, 0, 0, 0}, {0.5, 0, 0, 0.5, 0.25, 0.5, 0.5},
        {-1, 2, 0, 0, 1, 0, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.c << " " << c.m << " " << c.y << " " << c.k);
        double r, g, b;
        CmykToRgb(c.c, c.m, c.y, c.k, r, g, b);
        EXPECT_DOUBLE_EQ(r, c.r);
        EXPECT_DOUBLE_EQ(g, c.g);
        EXPECT_DOUBLE_EQ(b, c.b);
    }
}

TEST(PlaneOperations, FillAndCopyOverlap)
{
    SingleChannelImage<float> plane(ImageFormat::Plane(), VlRect(0, 0, 4, 4));
    FillPlane(plane, 0.0f, plane.Rect());
    FillPlane(plane, 2.5f, VlRect(1, 2, 3, 3));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(*plane.SampleAddress(x, y), (y == 2 && x >= 1 && x < 3) ? 2.5f : 0.0f) << x << "," << y;

    // Shares columns 2 and 3 of rows 1 and 2 with the first plane. After the copy those samples
    // are 9, while (1, 2) keeps its 2.5 and (2, 3) its 0.
    SingleChannelImage<float> other(ImageFormat::Plane(), VlRect(2, 1, 6, 3));
    FillPlane(other, 9.0f, VlRect(0, 0, 100, 100)); // clipped to the plane
    CopyPlaneOverlap(plane, other);
    EXPECT_EQ(*plane.SampleAddress(2, 1), 9.0f);
    EXPECT_EQ(*plane.SampleAddress(3, 2), 9.0f);
    EXPECT_EQ(*plane.SampleAddress(1, 2), 2.5f);
    EXPECT_EQ(*plane.SampleAddress(2, 3), 0.0f);

    SingleChannelImage<float> apart(ImageFormat::Plane(), VlRect(10, 10, 12, 12));
    FillPlane(apart, 5.0f, apart.Rect());
    // The planes have no pixel in common, so the copy must do nothing, not fail or write past the
    // edge.
    CopyPlaneOverlap(plane, apart);
    EXPECT_EQ(*plane.SampleAddress(3, 3), 0.0f);
}
