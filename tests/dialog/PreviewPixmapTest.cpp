/*
 * Checks how a preview tile turns a rendered 8-bit image into the pixmap on screen. Each test
 * fills a small image with a known formula, passes it to ConvertToPixmap with a visible rectangle
 * in output pixels, and reads back the pixmap, the tile's displayImage and the fake host's record
 * of colour corrections. Opaque images are corrected at render size and then enlarged, while
 * images with alpha are enlarged first, so the recorded rectangle tells which order was taken.
 */
#include "dialog/EnsureImage.h"
#include "dialog/PreviewTile.h"
#include "support/TemporarySettingsStore.h"
#include "support/filter/TestFilter.h"
#include "support/image/FakeHostAdapter.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{

// An 8-bit image over rect whose samples are value(x, y, c).
template <typename Value>
std::shared_ptr<Image<unsigned char>> MakeImage(const ImageFormat& format, const VlRect& rect, Value value)
{
    auto image = NewPreviewImage(format, rect);
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        for (int x = rect.left; x < rect.right; ++x)
        {
            for (int c = 0; c < image->format.totalChannels; ++c)
            {
                // The cast keeps only the low eight bits, so a formula must stay within 0 to 255;
                // the largest value used here is 160.
                image->PixelAddress(x, y)[c] = static_cast<unsigned char>(value(x, y, c));
            }
        }
    }
    return image;
}

constexpr ImageFormat kRgb{0, 3, false, 1, 1, 3};
constexpr ImageFormat kGrey{4, 1, false, 1, 1, 1};
// Two samples per pixel: index 0 is the grey, index 1 the alpha.
constexpr ImageFormat kGreyAlpha{4, 1, true, 1, 1, 2};

// A tile whose render and output grids are set directly: render pixels 3 x 2, output pixels 6 x 4.
class PreviewPixmap : public ::testing::Test
{
protected:
    explicit PreviewPixmap(int channels = 1, bool alpha = false) : host(6, 4, channels, 1), live(&host)
    {
        if (alpha)
        {
            host.AddAlphaChannel();
        }
        // Both axes enlarge by exactly 2, so every odd output pixel falls halfway between two
        // render pixels and shows how halves are rounded.
        tile.renderImageRect = VlRect(0, 0, 3, 2);
        tile.outputImageRect = VlRect(0, 0, 6, 4);
    }

    halvo_test::TemporarySettingsStore settings;
    // live keeps to this host's address, so the host is declared first and destroyed after it.
    FakeHostAdapter host;
    LiveTestFilter live;
    PreviewTile tile{1.0};
};

// TEST_F default-constructs its fixture, so the alpha variant needs a class of its own to pass the
// arguments.
class PreviewPixmapAlpha : public PreviewPixmap
{
protected:
    PreviewPixmapAlpha() : PreviewPixmap(1, true) {}
};

} // namespace

TEST_F(PreviewPixmap, GreyIsEnlargedByRoundedNearestPixels)
{
    const auto grey =
        MakeImage(kGrey, VlRect(0, 0, 3, 2), [](int x, int y, int) { return 10 * x + 100 * y; });
    QPixmap pixmap;
    tile.ConvertToPixmap(grey, pixmap, QRectF(0, 0, 6, 4));

    const QImage image = pixmap.toImage();
    ASSERT_EQ(image.size(), QSize(6, 4));
    EXPECT_FALSE(image.hasAlphaChannel());
    // Output column x shows render column floor(x / 2 + 0.5), clamped: 0 1 1 2 2 2; rows 0 1 1 1.
    const int columns[6] = {0, 1, 1, 2, 2, 2};
    const int rows[4] = {0, 1, 1, 1};
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 6; ++x)
        {
            // Output (3, 2) shows render (2, 1), so 10 * 2 + 100 * 1 = 120. Column 5 would round
            // to 3 and is clamped to 2.
            const int expected = 10 * columns[x] + 100 * rows[y];
            const QRgb p = image.pixel(x, y);
            EXPECT_EQ(qRed(p), expected) << x << ", " << y;
            EXPECT_EQ(qGreen(p), expected);
            EXPECT_EQ(qBlue(p), expected);
        }
    }
}

TEST_F(PreviewPixmap, OpaqueImagesAreCorrectedAtRenderSizeBeforeTheEnlargement)
{
    // The marked correction turns each colour sample v into 255 - v, which makes it visible in the
    // result.
    host.SetMarkColorCorrection(true);
    const auto rgb = MakeImage(kRgb, VlRect(0, 0, 3, 2), [](int x, int, int c) { return 20 * x + c; });
    QPixmap pixmap;
    tile.ConvertToPixmap(rgb, pixmap, QRectF(0, 0, 6, 4));

    ASSERT_EQ(host.ColorCorrections().size(), 1u);
    EXPECT_TRUE(host.ColorCorrections()[0].inPlace);
    EXPECT_EQ(host.ColorCorrections()[0].rect, VlRect(0, 0, 3, 2));
    // Output (5, 3) clamps to render (2, 1), whose samples are 40, 41 and 42 before the
    // correction.
    const QRgb p = pixmap.toImage().pixel(5, 3);
    EXPECT_EQ(qRed(p), 255 - 40);
    EXPECT_EQ(qGreen(p), 255 - 41);
    EXPECT_EQ(qBlue(p), 255 - 42);
    // The caller's image is left as it was.
    EXPECT_EQ(rgb->PixelAddress(2, 1)[0], 40);
}

TEST_F(PreviewPixmap, VisibleRectangleIsTruncatedAndClipped)
{
    const auto rgb = MakeImage(kRgb, VlRect(0, 0, 3, 2), [](int x, int y, int) { return 10 * x + 100 * y; });
    QPixmap pixmap;
    // 1.9 + 3.5 = 5.4: columns 1 to 4; rows 0.2 .. 2.9: rows 0 and 1.
    tile.ConvertToPixmap(rgb, pixmap, QRectF(1.9, 0.2, 3.5, 2.7));
    ASSERT_EQ(pixmap.size(), QSize(4, 2));
    // Sampling counts from the output grid, not from the visible rectangle: pixmap (0, 0) is
    // output column 1, render column 1, and pixmap (3, 1) is output (4, 1), render (2, 1).
    EXPECT_EQ(qRed(pixmap.toImage().pixel(0, 0)), 10);
    EXPECT_EQ(qRed(pixmap.toImage().pixel(3, 1)), 120);

    tile.ConvertToPixmap(rgb, pixmap, QRectF(-5, -5, 20, 20));
    EXPECT_EQ(pixmap.size(), QSize(6, 4));
    EXPECT_EQ(tile.displayImage->Rect(), VlRect(0, 0, 6, 4));
}

TEST_F(PreviewPixmap, EmptyVisibleRectangleGivesANullPixmap)
{
    const auto rgb = MakeImage(kRgb, VlRect(0, 0, 3, 2), [](int, int, int) { return 7; });
    // Starts out non-null, so a null result proves that the conversion cleared it.
    QPixmap pixmap(5, 5);
    tile.ConvertToPixmap(rgb, pixmap, QRectF(10, 10, 4, 4));
    EXPECT_TRUE(pixmap.isNull());
    EXPECT_FALSE(tile.displayImage);
}

TEST_F(PreviewPixmap, PixmapKeepsItsPixelsWhenTheScratchImagesAreReused)
{
    const auto rgb = MakeImage(kRgb, VlRect(0, 0, 3, 2), [](int, int, int) { return 90; });
    QPixmap pixmap;
    tile.ConvertToPixmap(rgb, pixmap, QRectF(0, 0, 6, 4));
    Image<unsigned char>& scratch = *tile.displayImage;
    // Wipes all four output rows; a pixmap that still shared this memory would read 0 instead of
    // 90.
    std::memset(scratch.buffer.data, 0, std::size_t(scratch.buffer.rowBytes) * 4);
    EXPECT_EQ(qRed(pixmap.toImage().pixel(2, 2)), 90);
}

TEST_F(PreviewPixmapAlpha, GreyWithAlphaTakesTheThirtyTwoBitPath)
{
    host.SetMarkColorCorrection(true);
    const auto grey =
        MakeImage(kGreyAlpha, VlRect(0, 0, 3, 2), [](int x, int, int c) { return c == 1 ? 80 * x : 30 + x; });
    QPixmap pixmap;
    tile.ConvertToPixmap(grey, pixmap, QRectF(0, 0, 6, 4));

    // Enlarged first, then corrected at display size into 32-bit pixels.
    ASSERT_EQ(host.ColorCorrections().size(), 1u);
    EXPECT_FALSE(host.ColorCorrections()[0].inPlace);
    EXPECT_EQ(host.ColorCorrections()[0].rect, VlRect(0, 0, 6, 4));
    ASSERT_TRUE(tile.displayImage);
    EXPECT_EQ(tile.displayImage->format.colorModel, 0);
    EXPECT_EQ(tile.displayImage->format.colorChannels, 3);
    EXPECT_TRUE(tile.displayImage->format.hasAlpha);

    const QImage image = pixmap.toImage();
    EXPECT_TRUE(image.hasAlphaChannel());
    const QRgb opaque = image.pixel(5, 0); // render column 2: grey 32, alpha 160
    EXPECT_EQ(qAlpha(opaque), 160);
    const QRgb clear = image.pixel(0, 0); // render column 0: alpha 0
    EXPECT_EQ(qAlpha(clear), 0);
    // Converted to straight alpha first, because premultiplied colours would come out darker. The
    // tolerance of 2 allows for 8-bit rounding: 223 at alpha 160 is stored as about 140. The alpha
    // itself is not inverted.
    const QColor straight = QColor::fromRgba(image.convertToFormat(QImage::Format_ARGB32).pixel(5, 0));
    EXPECT_NEAR(straight.red(), 255 - 32, 2);
    EXPECT_NEAR(straight.blue(), 255 - 32, 2);
}
