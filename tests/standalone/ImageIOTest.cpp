// Decoding and encoding: which files load, the samples they give, and what a save writes.

#include "standalone/ImageIO.h"
#include "standalone/ImageIOTestSupport.h"
#include "standalone/TestImageFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

#include <jpeglib.h>
#include <tiffio.h>

using namespace testfiles;
using namespace imageiotest;

namespace
{

// The expected failure texts. FailsWith compares the whole message for equality, so a changed word
// or full stop in ImageIO fails the tests that use it.
const QString kUnsupportedFormat = QStringLiteral("Unsupported image format.");
const QString kBusy = QStringLiteral("Error reading image. Another process may be working on the image.");
const QString kCorrupt = QStringLiteral("The image may be corrupt.");
const QString kNotRgb = QStringLiteral("Only 3 channel RGB images are supported.");
const QString kBitDepth = QStringLiteral("Unsupported bit depth.");

// Each test gets a fresh temporary folder, removed with everything in it when the fixture is
// destroyed. Cases looping inside one test share that folder, so they use different names or
// overwrite each other's file on purpose.
class ImageIOTest : public testing::Test
{
protected:
    // Only builds the path. Nothing is created, which the absent.jpg and absent.tif cases rely on.
    QString Path(const QString& name) const { return folder.filePath(name); }

    // Loads, hands the loaded pixels back (or what change makes of a copy of them) and saves in place.
    void LoadAndSave(const QString& path, const std::function<void(VlImageBuffer&)>& change = {})
    {
        // Inside the fixture this member hides the free LoadAndSave of the support header, so an
        // unqualified call in a test lands here.
        ImageIO image;
        image.Load(path);
        // Save takes its samples from pixelsToSave. It gets a copy, so whatever change does to it
        // leaves loadedPixels as they were read.
        image.pixelsToSave = CopyOf(*image.loadedPixels);
        if (change)
        {
            change(*image.pixelsToSave);
        }
        image.Save(path);
    }

    QTemporaryDir folder;
};

// Red, green and blue 8 x 8 blocks side by side: blocks survive JPEG coding almost unchanged.
std::uint32_t PrimaryBlocks(int x, int, int c)
{
    // Integer division numbers the blocks: x = 11 gives 11 / 8 = 1, so channel 1 is 255 and the
    // others 0, which is green. From x = 24 on every channel is 0, which is why the recipes using
    // this are 24 wide.
    return x / 8 == c ? 255 : 0;
}

// A column to look at and the 8-bit value expected there in each channel.
struct ColourCheck
{
    int x;
    int red;
    int green;
    int blue;
};

// Needs an image at least 20 wide and 4 high with 8-bit channels. Columns 3, 11 and 19 in row 3
// lie near the middle of the three blocks, away from the edges where lossy coding mixes
// neighbouring colours. The tolerance is the allowed difference per channel.
void ExpectPrimaryBlocks(const VlImageBuffer& pixels, int tolerance)
{
    const ColourCheck checks[] = {{3, 255, 0, 0}, {11, 0, 255, 0}, {19, 0, 0, 255}};
    for (const ColourCheck& check : checks)
    {
        SCOPED_TRACE(check.x);
        EXPECT_NEAR(Sample(pixels, check.x, 3, 0), check.red, tolerance);
        EXPECT_NEAR(Sample(pixels, check.x, 3, 1), check.green, tolerance);
        EXPECT_NEAR(Sample(pixels, check.x, 3, 2), check.blue, tolerance);
    }
}

// Writes each name with either JPEG or TIFF content, independent of its suffix, and checks that a
// refused suffix fails even though the content itself could be decoded.
TEST_F(ImageIOTest, SuffixAdmitsTheFileAndContentChoosesTheDecoder)
{
    struct Case
    {
        const char* name;
        bool jpegContent;
        QString failure; // empty: loads
    };
    const Case cases[] = {
        {"photo.JPG", true, {}},
        {"photo.jpeg", true, {}},
        {"photo.Jpg", true, {}},
        {"scan.TIF", false, {}},
        {"scan.tiff", false, {}},
        {"photo.png", true, kUnsupportedFormat},
        {"photo", true, kUnsupportedFormat},
        {"photo.jpg.bak", true, kUnsupportedFormat},
        {"jpg", true, kUnsupportedFormat},
        // The suffix decides what may be loaded; the content picks the decoder.
        {"scan.jpg", false, {}},
        {"photo.tif", true, {}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const QString path = Path(QString::fromLatin1(test.name));
        if (test.jpegContent)
        {
            WriteJpeg(path, {});
        }
        else
        {
            WriteTiff(path, {});
        }
        ImageIO image;
        if (test.failure.isEmpty())
        {
            image.Load(path);
            EXPECT_EQ(image.fileName, QString::fromLatin1(test.name));
            // The two default recipes differ in width, 8 for the JPEG and 5 for the TIFF, so the
            // width tells which decoder ran. scan.jpg holds a TIFF and must come out 5 wide.
            EXPECT_EQ(image.loadedPixels->rect.Width(), test.jpegContent ? 8 : 5);
        }
        else
        {
            EXPECT_TRUE(FailsWith([&] { image.Load(path); }, test.failure));
        }
    }
}

TEST_F(ImageIOTest, SaveRefusesAnUnknownSuffixBeforeTouchingTheFile)
{
    const QString path = Path(QStringLiteral("photo.png"));
    WriteJpeg(path, {});
    const QByteArray before = ReadAll(path);
    ImageIO image;
    // Set by hand without a Load, so that missing pixels cannot be what makes Save fail.
    image.pixelsToSave = std::make_shared<VlImageBuffer>(VlRect(0, 0, 8, 8), 1, 3);
    EXPECT_TRUE(FailsWith([&] { image.Save(path); }, kUnsupportedFormat));
    EXPECT_EQ(ReadAll(path), before);
    // Hidden files are counted too, so a temporary file left beside photo.png would raise the
    // count above 1.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// One way of storing the same picture. A tileSize of 0 means strips. The savedCompression is the
// number in the TIFF compression tag: 1 for none, 5 for LZW, 8 for Adobe Deflate.
struct TiffLayout
{
    const char* name;
    int compression;
    int planar;
    int tileSize;
    int savedCompression;
};

// Joins the temporary folder of the fixture with a TiffLayout parameter; the test body runs once
// per layout in the suite below.
class EightBitTiffTest : public ImageIOTest, public testing::WithParamInterface<TiffLayout>
{
};

// Every layout decodes to the same R, G, B samples; the saved file holds exactly the pixels to save, with
// the compression mapped: none stays none, Deflate stays Deflate, everything else becomes LZW.
TEST_P(EightBitTiffTest, LoadsExactSamplesAndSavesWithMappedCompression)
{
    const TiffLayout layout = GetParam();
    TiffRecipe recipe;
    // Neither side fits the storage units evenly. With 5 rows per strip, 18 rows make three full
    // strips and one of 3 rows; with 16 x 16 tiles, the right tiles hold 4 used columns and the
    // bottom ones 2 used rows. Padding taken for pixels would show up in the comparison.
    recipe.width = 20;
    recipe.height = 18;
    recipe.compression = layout.compression;
    recipe.planar = layout.planar;
    recipe.tileSize = layout.tileSize;
    recipe.rowsPerStrip = 5;
    const QString path = Path(QStringLiteral("scan.tif"));
    WriteTiff(path, recipe);

    ImageIO image;
    image.Load(path);
    const VlImageBuffer& loaded = *image.loadedPixels;
    // These are assertions that stop the test, because the loops below index the buffer by exactly
    // this size and sample width.
    ASSERT_EQ(loaded.rect, VlRect(0, 0, 20, 18));
    ASSERT_EQ(loaded.bytesPerChannel, 1);
    ASSERT_EQ(loaded.channels, 3);
    // Load reports the compression found in the file, not the one a save will use. For OldDeflate
    // the two differ.
    EXPECT_EQ(image.tiffCompression, layout.compression);
    EXPECT_EQ(image.pixelFormat, ImageIO::PixelFormat::Rgb24);
    for (int y = 0; y < 18; ++y)
    {
        for (int x = 0; x < 20; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                // Every compression in the list is lossless, so the samples must match exactly.
                ASSERT_EQ(Sample(loaded, x, y, c), DistinctSample(x, y, c, 255)) << x << "," << y << "," << c;
            }
        }
    }

    image.pixelsToSave = CopyOf(loaded);
    for (int y = 0; y < 18; ++y)
    {
        for (int x = 0; x < 20; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                // Inverting changes every sample: 255 is odd, so no whole number v equals 255 - v.
                // A save that left the old pixels in the file cannot pass.
                SetSample(*image.pixelsToSave, x, y, c, 255 - DistinctSample(x, y, c, 255));
            }
        }
    }
    image.Save(path);
    // Save gives the buffer up. A further save needs pixelsToSave to be set again.
    EXPECT_EQ(image.pixelsToSave, nullptr);

    const TiffContent saved = ReadTiff(path);
    EXPECT_EQ(saved.compression, layout.savedCompression);
    EXPECT_EQ(saved.bits, 8);
    // The picture replaces the old one; a directory appended to the existing file would make this
    // 2.
    EXPECT_EQ(saved.directories, 1);
    ASSERT_EQ(saved.samples.size(), 20u * 18u * 3u);
    for (int i = 0; i < 20 * 18 * 3; ++i)
    {
        // The samples are interleaved, 3 per pixel and 60 per row. For i = 125: pixel 41, so x =
        // 41 % 20 = 1, y = 125 / 60 = 2 and channel 125 % 3 = 2; back again, 2 * 60 + 1 * 3 + 2 =
        // 125.
        const int x = i / 3 % 20;
        const int y = i / 60;
        ASSERT_EQ(saved.samples[i], 255 - DistinctSample(x, y, i % 3, 255)) << i;
    }
}

// The layout name becomes part of the test name, so it has to be unique and free of spaces and
// punctuation. OldDeflate and PackBits are the entries where a compressed file changes its
// compression to LZW.
INSTANTIATE_TEST_SUITE_P(
    Layouts, EightBitTiffTest,
    testing::Values(TiffLayout{"None", COMPRESSION_NONE, PLANARCONFIG_CONTIG, 0, 1},
                    TiffLayout{"Lzw", COMPRESSION_LZW, PLANARCONFIG_CONTIG, 0, 5},
                    TiffLayout{"Deflate", COMPRESSION_ADOBE_DEFLATE, PLANARCONFIG_CONTIG, 0, 8},
                    TiffLayout{"OldDeflate", COMPRESSION_DEFLATE, PLANARCONFIG_CONTIG, 0, 5},
                    TiffLayout{"PackBits", COMPRESSION_PACKBITS, PLANARCONFIG_CONTIG, 0, 5},
                    TiffLayout{"Planar", COMPRESSION_NONE, PLANARCONFIG_SEPARATE, 0, 1},
                    TiffLayout{"PlanarLzw", COMPRESSION_LZW, PLANARCONFIG_SEPARATE, 0, 5},
                    TiffLayout{"Tiled", COMPRESSION_NONE, PLANARCONFIG_CONTIG, 16, 1},
                    TiffLayout{"TiledPlanar", COMPRESSION_LZW, PLANARCONFIG_SEPARATE, 16, 5}),
    [](const testing::TestParamInfo<TiffLayout>& info) { return info.param.name; });

// 16-bit files hold 0..65535, the system 0..32768: floor((v x 32768 + 32768) / 65535) on loading,
// (v x 65535 + 16384) >> 15 on saving, with values above 32768 saved as 65535 rather than wrapping.
TEST_F(ImageIOTest, SixteenBitSamplesAreMappedBothWays)
{
    // One pixel column of the test picture. The first two values belong to loading, the last two
    // to saving; toSave is set freely and does not follow from loaded.
    struct Column
    {
        std::uint16_t file;
        std::uint16_t loaded;
        std::uint16_t toSave;
        std::uint16_t saved;
    };
    // Loading 2 gives (65536 + 32768) / 65535 = 1, and 65534 gives exactly 32768. Saving 1 gives
    // (65535 + 16384) >> 15 = 2. Saving 32769 would give 65537, which is 1 in 16 bits; the last
    // two rows check that it is held at 65535 instead.
    const Column columns[] = {
        {0, 0, 0, 0},
        {1, 1, 1, 2},
        {2, 1, 16384, 32768},
        {32767, 16384, 32767, 65533},
        {32768, 16384, 32768, 65535},
        {65534, 32768, 32769, 65535},
        {65535, 32768, 65535, 65535},
    };
    const int width = static_cast<int>(std::size(columns));
    TiffRecipe recipe;
    recipe.width = width;
    recipe.height = 2;
    recipe.bits = 16;
    recipe.compression = COMPRESSION_LZW;
    // The value depends on the column alone, so both rows and all three channels hold the same
    // number.
    recipe.sample = [&](int x, int, int) { return columns[x].file; };
    const QString path = Path(QStringLiteral("deep.tif"));
    WriteTiff(path, recipe);

    ImageIO image;
    image.Load(path);
    const VlImageBuffer& loaded = *image.loadedPixels;
    ASSERT_EQ(loaded.bytesPerChannel, 2);
    EXPECT_EQ(image.pixelFormat, ImageIO::PixelFormat::Rgb48);
    image.pixelsToSave = CopyOf(loaded);
    for (int x = 0; x < width; ++x)
    {
        for (int c = 0; c < 3; ++c)
        {
            // Reads the second row, so a wrong row stride in the 16-bit path shows up as well.
            EXPECT_EQ(Sample(loaded, x, 1, c), columns[x].loaded) << "file value " << columns[x].file;
            SetSample(*image.pixelsToSave, x, 0, c, columns[x].toSave);
            SetSample(*image.pixelsToSave, x, 1, c, columns[x].toSave);
        }
    }
    image.Save(path);

    const TiffContent saved = ReadTiff(path);
    ASSERT_EQ(saved.bits, 16);
    EXPECT_EQ(saved.compression, COMPRESSION_LZW);
    for (int x = 0; x < width; ++x)
    {
        for (int c = 0; c < 3; ++c)
        {
            // Skips the first row: with 7 columns, x = 2 and c = 1 the index is (7 + 2) * 3 + 1 =
            // 28.
            EXPECT_EQ(saved.samples[(width + x) * 3 + c], columns[x].saved)
                << "value to save " << columns[x].toSave;
        }
    }
}

// Sixteen-bit planar, tiled data goes through the same mapping as interleaved strips.
TEST_F(ImageIOTest, SixteenBitTiledPlanarTiffLoadsLikeStrips)
{
    TiffRecipe recipe;
    // With 16 x 16 tiles, 20 x 17 needs two by two of them. The right ones hold 4 used columns,
    // the bottom ones a single used row.
    recipe.width = 20;
    recipe.height = 17;
    recipe.bits = 16;
    recipe.planar = PLANARCONFIG_SEPARATE;
    recipe.tileSize = 16;
    recipe.compression = COMPRESSION_ADOBE_DEFLATE;
    WriteTiff(Path(QStringLiteral("tiles.tif")), recipe);
    // The rest of the recipe stays, so both files hold the same samples and differ only in how
    // they are laid out.
    recipe.planar = PLANARCONFIG_CONTIG;
    recipe.tileSize = 0;
    WriteTiff(Path(QStringLiteral("strips.tif")), recipe);

    ImageIO tiles;
    tiles.Load(Path(QStringLiteral("tiles.tif")));
    ImageIO strips;
    strips.Load(Path(QStringLiteral("strips.tif")));
    for (int y = 0; y < 17; ++y)
    {
        for (int x = 0; x < 20; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                ASSERT_EQ(Sample(*tiles.loadedPixels, x, y, c), Sample(*strips.loadedPixels, x, y, c));
            }
        }
    }
    // Two equal pictures could still both be mapped wrongly, so the last pixel, in the corner
    // tile, is checked against the formula itself.
    EXPECT_EQ(Sample(*strips.loadedPixels, 19, 16, 2),
              (DistinctSample(19, 16, 2, 65535) * 32768 + 32768) / 65535);
}

// Every coding the decoder meets keeps the channel order and the colours through load and save. A JPEG coded
// as RGB carries an Adobe segment saying so; the saved file is coded as YCbCr, so carrying that segment over
// would turn its colours.
TEST_F(ImageIOTest, JpegCodingsKeepTheirColoursThroughLoadAndSave)
{
    // The load tolerance follows the coding: 3 at quality 100, 40 for the file stored as RGB at
    // quality 95.
    const struct
    {
        const char* name;
        int quality;
        bool storeAsRgb;
        bool progressive;
        int loadTolerance;
    } cases[] = {
        {"baseline.jpg", 100, false, false, 3},
        {"rgb.jpg", 95, true, false, 40},
        {"progressive.jpg", 100, false, true, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        JpegRecipe recipe;
        recipe.width = 24;
        recipe.height = 8;
        recipe.quality = c.quality;
        recipe.storeAsRgb = c.storeAsRgb;
        recipe.progressive = c.progressive;
        recipe.sample = PrimaryBlocks;
        const QString path = Path(QString::fromLatin1(c.name));
        WriteJpeg(path, recipe);

        ImageIO image;
        image.Load(path);
        ASSERT_EQ(image.loadedPixels->rect, VlRect(0, 0, 24, 8));
        // A JPEG has no TIFF compression to report, and 0 stands for that.
        EXPECT_EQ(image.tiffCompression, 0);
        ExpectPrimaryBlocks(*image.loadedPixels, c.loadTolerance);
        image.pixelsToSave = CopyOf(*image.loadedPixels);
        image.Save(path);

        // A new object, so that nothing kept from the first load can hide what the file now
        // contains.
        ImageIO saved;
        saved.Load(path);
        // Quality 90 with chroma subsampling smears colour edges; block centres stay put.
        ExpectPrimaryBlocks(*saved.loadedPixels, 40);
    }
}

TEST_F(ImageIOTest, JpegIsSavedAtQualityNinety)
{
    // One quality below 90 and one above, so a save that kept the quality of its source would be
    // caught either way.
    for (const int quality : {50, 100})
    {
        SCOPED_TRACE(quality);
        JpegRecipe recipe;
        recipe.quality = quality;
        const QString path = Path(QStringLiteral("q.jpg"));
        WriteJpeg(path, recipe);
        // libjpeg's first luminance quantiser is 16 scaled by the quality: 16 at 50, 1 at 100, 3 at 90.
        EXPECT_EQ(JpegFirstQuantizer(path), quality == 50 ? 16 : 1);
        LoadAndSave(path);
        // At quality 90 libjpeg scales its tables by 200 - 2 * 90 = 20 percent: (16 * 20 + 50) /
        // 100 = 3 in whole numbers. The source files have 16 and 1, so 3 shows that the tables
        // were made anew.
        EXPECT_EQ(JpegFirstQuantizer(path), 3);
    }
}

// JPEG-compressed YCbCr TIFFs decode to RGB; their compression is saved as LZW.
TEST_F(ImageIOTest, JpegCompressedTiffLoadsAndIsSavedAsLzw)
{
    TiffRecipe recipe;
    recipe.width = 24;
    recipe.height = 16;
    recipe.photometric = PHOTOMETRIC_YCBCR;
    recipe.compression = COMPRESSION_JPEG;
    // The 16 rows form one strip whose height is a whole number of 8-row JPEG blocks.
    recipe.rowsPerStrip = 16;
    recipe.sample = PrimaryBlocks;
    const QString path = Path(QStringLiteral("jpeg.tif"));
    WriteTiff(path, recipe);

    ImageIO image;
    image.Load(path);
    EXPECT_EQ(image.tiffCompression, COMPRESSION_JPEG);
    // The wide tolerance allows for lossy coding and the conversion from YCbCr.
    ExpectPrimaryBlocks(*image.loadedPixels, 40);
    image.pixelsToSave = CopyOf(*image.loadedPixels);
    image.Save(path);
    EXPECT_EQ(ReadTiff(path).compression, COMPRESSION_LZW);
}

// Photoshop keeps its layers in tag 37724, a second copy of the picture that it shows in place of the pixels
// on the next open: the saved file drops it, while other private tags are carried over.
TEST_F(ImageIOTest, SavedTiffDropsPhotoshopLayerData)
{
    // Both tags are byte strings with a 32-bit count, tag 65000 through the generic definition libtiff makes
    // for a tag it does not know.
    const auto tagBytes = [](const QString& path, std::uint32_t tag) -> std::optional<QByteArray>
    {
        // The deleter closes the file on every return below. A unique_ptr does not call it for a
        // null pointer, so a failed open needs no special care.
        std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(QFile::encodeName(path).constData(), "r"),
                                                    [](TIFF* t) { TIFFClose(t); });
        if (!tiff)
        {
            return std::nullopt;
        }
        // TIFFGetField takes its outputs as untyped variable arguments, so the compiler does not
        // check them: the count must be exactly the 32-bit type the library writes for these tags.
        std::uint32_t count = 0;
        void* data = nullptr;
        if (!TIFFGetField(tiff.get(), tag, &count, &data) || data == nullptr)
        {
            return std::nullopt;
        }
        // Copies the bytes, because the library owns data and frees it when the file is closed at
        // the end of this lambda.
        return QByteArray(static_cast<const char*>(data), qsizetype(count));
    };

    TiffRecipe recipe;
    // The length is given because the literal contains a zero byte, where a plain conversion would
    // stop: 35 characters, the zero, 6 characters and the literal's closing zero make 43.
    recipe.layerData = QByteArray("Adobe Photoshop Document Data Block\0layers", 43);
    recipe.privateTag = QByteArray("private\x01\x02", 9);
    const QString path = Path(QStringLiteral("layers.tif"));
    WriteTiff(path, recipe);
    // Makes sure the layer tag is in the file to begin with; otherwise its absence after the save
    // would show nothing.
    ASSERT_EQ(tagBytes(path, TIFFTAG_IMAGESOURCEDATA), recipe.layerData);

    LoadAndSave(path);
    EXPECT_EQ(tagBytes(path, TIFFTAG_IMAGESOURCEDATA), std::nullopt);
    // Also shows that the saved file opens, since tagBytes returns nullopt for an unreadable file
    // just as for a missing tag.
    EXPECT_EQ(tagBytes(path, 65000), recipe.privateTag);
}

TEST_F(ImageIOTest, ResolutionIsReadInDotsPerInchAndKept)
{
    struct Case
    {
        const char* name;
        std::function<void(const QString&)> write;
        double expected;
    };
    // The unit is the JFIF one: 0 gives only an aspect ratio, 1 counts dots per inch, 2 dots per
    // centimetre.
    auto jpeg = [](int unit, int x, int y, bool jfif = true)
    {
        // Captures by value, because the returned function runs long after the arguments of this
        // call are gone.
        return [=](const QString& path)
        {
            JpegRecipe recipe;
            recipe.writeJfif = jfif;
            recipe.densityUnit = unit;
            recipe.densityX = x;
            recipe.densityY = y;
            WriteJpeg(path, recipe);
        };
    };
    auto tiff = [](float resolution, int unit)
    {
        return [=](const QString& path)
        {
            TiffRecipe recipe;
            recipe.resolutionX = resolution;
            recipe.resolutionY = resolution;
            recipe.resolutionUnit = unit;
            WriteTiff(path, recipe);
        };
    };
    // 100 dots per centimetre are 100 * 2.54 = 254 per inch. A bare aspect ratio and a TIFF
    // without resolution tags both fall back to 72.
    const Case cases[] = {
        {"dpi.jpg", jpeg(1, 150, 150), 150.0},
        {"dpcm.jpg", jpeg(2, 100, 100), 254.0},
        {"aspect.jpg", jpeg(0, 1, 1), 72.0},
        {"none.tif", [](const QString& path) { WriteTiff(path, {}); }, 72.0},
        {"inch.tif", tiff(300.0f, RESUNIT_INCH), 300.0},
        {"cm.tif", tiff(100.0f, RESUNIT_CENTIMETER), 254.0},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const QString path = Path(QString::fromLatin1(test.name));
        test.write(path);
        ImageIO image;
        image.Load(path);
        EXPECT_NEAR(image.resolutionX, test.expected, 1e-3);
        EXPECT_NEAR(image.resolutionY, test.expected, 1e-3);
        image.pixelsToSave = CopyOf(*image.loadedPixels);
        image.Save(path);
        ImageIO saved;
        saved.Load(path);
        // JFIF densities are whole numbers, so the saved resolution is expected rounded. The small
        // tolerance leaves room for the fraction and float a TIFF resolution passes through.
        EXPECT_NEAR(saved.resolutionX, std::round(test.expected), 1e-3);
    }
}

// Without a JFIF density the Exif resolution counts (camera files often carry only that).
TEST_F(ImageIOTest, JpegResolutionFallsBackToExif)
{
    if (!HasProgram(QStringLiteral("exiftool")))
    {
        GTEST_SKIP() << "exiftool is not installed";
    }
    JpegRecipe recipe;
    // Leaves out the JFIF segment, so that the Exif values are the only resolution in the file.
    recipe.writeJfif = false;
    const QString path = Path(QStringLiteral("exif.jpg"));
    WriteJpeg(path, recipe);
    // Starts as a failure, so an exit code that was never filled in does not pass for success.
    int exitCode = -1;
    // The two axes get different values to reveal a mix-up between them. The overwrite option
    // keeps exiftool from leaving a backup copy in the folder.
    RunProgram(QStringLiteral("exiftool"),
               {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                QStringLiteral("-IFD0:XResolution=240"), QStringLiteral("-IFD0:YResolution=200"),
                QStringLiteral("-IFD0:ResolutionUnit=inches"), path},
               &exitCode);
    ASSERT_EQ(exitCode, 0);
    ImageIO image;
    image.Load(path);
    EXPECT_DOUBLE_EQ(image.resolutionX, 240.0);
    EXPECT_DOUBLE_EQ(image.resolutionY, 200.0);
}

TEST_F(ImageIOTest, UnsupportedLayoutsAreRefusedWithTheirTexts)
{
    struct Case
    {
        const char* name;
        std::function<void(const QString&)> write;
        QString message;
    };
    // The adjustment is copied into the returned function, so the lambdas in the table may be
    // temporaries.
    auto tiff = [](std::function<void(TiffRecipe&)> adjust)
    {
        return [=](const QString& path)
        {
            TiffRecipe recipe;
            adjust(recipe);
            WriteTiff(path, recipe);
        };
    };
    auto jpeg = [](int components)
    {
        return [=](const QString& path)
        {
            JpegRecipe recipe;
            recipe.components = components;
            WriteJpeg(path, recipe);
        };
    };
    // Each entry changes a default recipe just enough to be refused. The absent entries write
    // nothing, so Load meets a missing file and reports it as busy, while an empty file can be
    // opened and counts as corrupt. YCbCr is refused here without JPEG compression; with it, such
    // a TIFF loads.
    const Case cases[] = {
        {"grey.jpg", jpeg(1), kNotRgb},
        {"cmyk.jpg", jpeg(4), kNotRgb},
        {"grey.tif", tiff([](TiffRecipe& s) { s.samples = 1, s.photometric = PHOTOMETRIC_MINISBLACK; }),
         kNotRgb},
        {"alpha.tif", tiff([](TiffRecipe& s) { s.samples = 4; }), kNotRgb},
        {"palette.tif", tiff([](TiffRecipe& s) { s.samples = 1, s.photometric = PHOTOMETRIC_PALETTE; }),
         kNotRgb},
        {"cmyk.tif", tiff([](TiffRecipe& s) { s.samples = 4, s.photometric = PHOTOMETRIC_SEPARATED; }),
         kNotRgb},
        {"float.tif", tiff([](TiffRecipe& s) { s.bits = 32, s.sampleFormat = SAMPLEFORMAT_IEEEFP; }),
         kBitDepth},
        {"nibbles.tif", tiff([](TiffRecipe& s) { s.bits = 4; }), kBitDepth},
        {"pages.tif", tiff([](TiffRecipe& s) { s.pages = 2; }), kUnsupportedFormat},
        {"ycbcr.tif", tiff([](TiffRecipe& s) { s.photometric = PHOTOMETRIC_YCBCR; }), kUnsupportedFormat},
        {"absent.jpg", [](const QString&) {}, kBusy},
        {"absent.tif", [](const QString&) {}, kBusy},
        {"empty.jpg", [](const QString& path) { WriteAll(path, {}); }, kCorrupt},
        {"empty.tif", [](const QString& path) { WriteAll(path, {}); }, kCorrupt},
        {"text.tif", [](const QString& path) { WriteAll(path, "II*\0 not really a TIFF"); }, kCorrupt},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const QString path = Path(QString::fromLatin1(test.name));
        test.write(path);
        ImageIO image;
        EXPECT_TRUE(FailsWith([&] { image.Load(path); }, test.message));
    }
}

// Damaged coded data must not load as an image with invented grey or smeared parts.
TEST_F(ImageIOTest, TruncatedOrDamagedJpegsAreCorrupt)
{
    // Both codings are tried because they fail differently: baseline data lost at the end costs
    // whole rows, progressive data lost there costs only detail in a picture that is otherwise
    // complete.
    for (const bool progressive : {false, true})
    {
        SCOPED_TRACE(progressive);
        JpegRecipe recipe;
        recipe.width = 64;
        recipe.height = 64;
        recipe.progressive = progressive;
        const QString path = Path(QStringLiteral("whole.jpg"));
        WriteJpeg(path, recipe);
        const QByteArray whole = ReadAll(path);

        // Keeps the first two thirds, so the file still starts like a JPEG but its coded data
        // stops early.
        WriteAll(path, whole.left(whole.size() * 2 / 3));
        ImageIO truncated;
        EXPECT_TRUE(FailsWith([&] { truncated.Load(path); }, kCorrupt));

        // A restart-free baseline scan with a marker inside its data ends early.
        QByteArray damaged = whole;
        // Finds the last start-of-scan marker. A baseline file coded in one scan has just that
        // one; in a progressive file this picks the final scan.
        const qsizetype scan = damaged.lastIndexOf("\xFF\xDA");
        // FF D0 is a restart marker. A scan header for three components takes 14 bytes with its
        // marker, so 40 bytes on is past the header and in the coded data.
        damaged[scan + 40] = '\xFF';
        damaged[scan + 41] = '\xD0';
        WriteAll(path, damaged);
        ImageIO broken;
        EXPECT_TRUE(FailsWith([&] { broken.Load(path); }, kCorrupt));
    }
}

// Only the end marker missing: every pixel is there, so the file loads.
TEST_F(ImageIOTest, JpegWithoutEndMarkerLoads)
{
    JpegRecipe recipe;
    recipe.width = 24;
    recipe.height = 8;
    recipe.quality = 100;
    recipe.sample = PrimaryBlocks;
    const QString path = Path(QStringLiteral("noend.jpg"));
    WriteJpeg(path, recipe);
    const QByteArray whole = ReadAll(path);
    // Confirms that the last two bytes are the end marker, so chopping them off removes no coded
    // data.
    ASSERT_TRUE(whole.endsWith("\xFF\xD9"));
    WriteAll(path, whole.chopped(2));
    ImageIO image;
    image.Load(path);
    ExpectPrimaryBlocks(*image.loadedPixels, 3);
}

TEST_F(ImageIOTest, TwelveBitJpegIsAnUnsupportedBitDepth)
{
    const QString path = Path(QStringLiteral("deep.jpg"));
    WriteJpeg(path, {});
    QByteArray bytes = ReadAll(path);
    const qsizetype frame = bytes.indexOf("\xFF\xC0");
    // indexOf returns -1 when the marker is missing, and the write below would then change the
    // wrong byte.
    ASSERT_GT(frame, 0);
    // Only the header now claims 12 bits; the coded data is still 8-bit. The refusal therefore has
    // to come from what the header says.
    bytes[frame + 4] = 12; // precision byte after marker and length
    WriteAll(path, bytes);
    ImageIO image;
    EXPECT_TRUE(FailsWith([&] { image.Load(path); }, kBitDepth));
}

} // namespace
