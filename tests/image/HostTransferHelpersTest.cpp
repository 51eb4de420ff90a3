// The small helpers the plug-in's pixel transfer adds to the image types: scaled rectangles, copies between
// buffers of different extents, and the one-thread resample.
#include "image/ImageResize.h"
#include "image/ScaleMethod.h"
#include "image/VlImageBuffer.h"
#include "image/VlRect.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(VlRectScaled, RoundsEachCoordinateHalfUp)
{
    struct Case
    {
        VlRect rect;
        double factor;
        VlRect expected;
    };
    // Halves go towards positive infinity, so rounding away from zero would fail the third row by
    // giving -2 for -1.5. The last row has no halves: 10/3 = 3.33 gives 3, 20/3 = 6.67 gives 7,
    // and 40/3 = 13.33 gives 13.
    const Case cases[] = {
        {VlRect(0, 0, 100, 18), 0.5, VlRect(0, 0, 50, 9)},
        {VlRect(1, 3, 5, 7), 0.5, VlRect(1, 2, 3, 4)},    // 0.5 → 1, 1.5 → 2, 2.5 → 3, 3.5 → 4
        {VlRect(-3, -1, 2, 2), 0.5, VlRect(-1, 0, 1, 1)}, // -1.5 → -1, -0.5 → 0
        {VlRect(10, 20, 30, 40), 1.0 / 3.0, VlRect(3, 7, 10, 13)},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.rect.Scaled(c.factor), c.expected);
    }
}

TEST(VlImageBufferCopyRect, CopiesOnlyWhereAllThreeRectanglesMeet)
{
    VlImageBuffer source(VlRect(0, 0, 4, 4), 1, 2);
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            // Each value encodes its position and channel. The largest are 33 and 133, so none can
            // be mistaken for the 0xEE (238) that marks untouched target bytes.
            source.PixelAddress(x, y)[0] = std::uint8_t(10 * y + x);
            source.PixelAddress(x, y)[1] = std::uint8_t(100 + 10 * y + x);
        }
    }
    VlImageBuffer target(VlRect(2, 1, 6, 3), 1, 2);
    for (int y = 1; y < 3; ++y)
    {
        // 8 bytes are one target row: 4 pixels of 2 one-byte channels.
        std::memset(target.RowAddress(y), 0xEE, 8);
    }
    // Source, target and requested rectangle share only x = 2 and y = 1 to 2. Pixel (2, 1) must
    // become 12 and 112, while x = 3 to 5 keeps the fill.
    target.CopyRect(VlRect(0, 0, 3, 10), source);
    for (int y = 1; y < 3; ++y)
    {
        for (int x = 2; x < 6; ++x)
        {
            const bool copied = x < 3;
            EXPECT_EQ(target.PixelAddress(x, y)[0], copied ? 10 * y + x : 0xEE) << x << "," << y;
            EXPECT_EQ(target.PixelAddress(x, y)[1], copied ? 100 + 10 * y + x : 0xEE) << x << "," << y;
        }
    }
}

TEST(VlImageBufferCopyRect, PixelsOfAnotherSizeAreNotCopied)
{
    VlImageBuffer source(VlRect(0, 0, 4, 2), 1, 1);
    std::memset(source.RowAddress(0), 7, 4);
    std::memset(source.RowAddress(1), 7, 4);
    VlImageBuffer target(VlRect(0, 0, 4, 2), 1, 3);
    std::memset(target.RowAddress(0), 0xEE, 12);
    std::memset(target.RowAddress(1), 0xEE, 12);
    // Both buffers cover the same rectangle, so only the pixel size, 1 byte against 3, can stop
    // the copy.
    target.CopyRect(target.rect, source);
    for (int y = 0; y < 2; ++y)
    {
        for (int i = 0; i < 12; ++i)
        {
            EXPECT_EQ(target.RowAddress(y)[i], 0xEE) << i << "," << y;
        }
    }
}

TEST(ImageResizeScaleRegion, EqualsTheTiledResampleOfTheSameMethod)
{
    for (int method : {ScaleMethod::Nearest, ScaleMethod::Triangle, ScaleMethod::Bicubic, ScaleMethod::Lanczos,
                       ScaleMethod::LanczosUnwidened, ScaleMethod::NearestRounded})
    {
        auto source = std::make_shared<Image<unsigned char>>(ImageFormat::Plane(), VlRect(0, 0, 23, 17));
        for (int y = 0; y < 17; ++y)
        {
            for (int x = 0; x < 23; ++x)
            {
                *source->PixelAddress(x, y) = std::uint8_t((x * 37 + y * 91) % 256);
            }
        }
        const VlRect destinationFull(0, 0, 9, 7);
        // The tile starts at (2, 1), away from the origin of the full destination, so a resample
        // that ignored that offset would sample the wrong source pixels.
        auto tiled = std::make_shared<Image<unsigned char>>(ImageFormat::Plane(), VlRect(2, 1, 9, 7));
        // A failed resample ends the test here, before its pixels serve as the reference.
        ASSERT_EQ(ImageResize::Resample<unsigned char>(tiled, source, source->Rect(), destinationFull, method, 3), 0);
        Image<unsigned char> single(ImageFormat::Plane(), VlRect(2, 1, 9, 7));
        ImageResize::ScaleRegion(single, *source, source->Rect(), destinationFull, method);
        for (int y = 1; y < 7; ++y)
        {
            for (int x = 2; x < 9; ++x)
            {
                // The match must be exact, with no tolerance for rounding. It shows that the two
                // paths agree, not that either result is right.
                EXPECT_EQ(*single.PixelAddress(x, y), *tiled->PixelAddress(x, y)) << method << " " << x << "," << y;
            }
        }
    }
}
