// Files as other programs write them that once harmed a load or a save: tags libtiff hands over in unusual
// ways, big-endian files with byte blocks in word-typed tags, and truncated Exif blocks.

#include "standalone/ExifResolution.h"
#include "standalone/ImageIO.h"
#include "standalone/ImageIOTestSupport.h"
#include "standalone/TestImageFiles.h"
#include "standalone/XmpException.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

using namespace testfiles;
using namespace imageiotest;

namespace
{

class ImageIOHardeningTest : public testing::Test
{
protected:
    QString Path(const QString& name) const { return folder.filePath(name); }

    QStringList Entries() const
    {
        return QDir(folder.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir folder;
};

// A 4 x 3 interleaved 8-bit RGB TIFF with distinct samples, written straight through libtiff in the given
// mode ("w", "wb" big-endian, ...); tags sets further tags before the pixels.
void WriteRgbTiff(const QString& path, const char* mode, const std::function<void(TIFF*)>& tags)
{
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), mode);
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
    tags(tiff);
    unsigned char row[4 * 3];
    for (int y = 0; y < 3; ++y)
    {
        for (int i = 0; i < 4 * 3; ++i)
        {
            row[i] = static_cast<unsigned char>(DistinctSample(i / 3, y, i % 3, 255));
        }
        ASSERT_GE(TIFFWriteScanline(tiff, row, static_cast<std::uint32_t>(y), 0), 0);
    }
    ASSERT_TRUE(TIFFWriteDirectory(tiff));
    TIFFClose(tiff);
}

void ExpectDistinctPixels(const QString& path)
{
    ImageIO image;
    image.Load(path);
    ASSERT_EQ(image.loadedPixels->rect.Width(), 4);
    ASSERT_EQ(image.loadedPixels->rect.Height(), 3);
    for (int y = 0; y < 3; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                ASSERT_EQ(Sample(*image.loadedPixels, x, y, c), DistinctSample(x, y, c, 255))
                    << x << ',' << y << ',' << c;
            }
        }
    }
}

struct TiffHandle
{
    explicit TiffHandle(const QString& path) : tiff(TIFFOpen(QFile::encodeName(path).constData(), "r")) {}
    ~TiffHandle()
    {
        if (tiff != nullptr)
        {
            TIFFClose(tiff);
        }
    }
    TiffHandle(const TiffHandle&) = delete;
    TiffHandle& operator=(const TiffHandle&) = delete;
    TIFF* tiff;
};

// libtiff passes DotRange as two values, not through a pointer; the save used to crash on it and leave its
// unfinished file behind.
TEST_F(ImageIOHardeningTest, TiffWithDotRangeSavesAndKeepsIt)
{
    const QString path = Path(QStringLiteral("dots.tif"));
    WriteRgbTiff(path, "w", [](TIFF* tiff) { TIFFSetField(tiff, TIFFTAG_DOTRANGE, 3, 250); });

    LoadAndSave(path);

    EXPECT_EQ(Entries(), QStringList{QStringLiteral("dots.tif")});
    ExpectDistinctPixels(path);
    TiffHandle saved(path);
    ASSERT_NE(saved.tiff, nullptr);
    std::uint16_t low = 0;
    std::uint16_t high = 0;
    ASSERT_TRUE(TIFFGetField(saved.tiff, TIFFTAG_DOTRANGE, &low, &high));
    EXPECT_EQ(low, 3);
    EXPECT_EQ(high, 250);
}

// Retypes tag 33723 of the first directory of a classic TIFF from bytes to 32-bit words (count / 4), as
// many programs store IPTC data; the bytes themselves stay where they are.
void RetypeIptcAsWords(const QString& path)
{
    QByteArray file = ReadAll(path);
    ASSERT_GE(file.size(), 8);
    const bool bigEndian = file.startsWith("MM");
    auto at = [&](qsizetype offset, int bytes) -> std::uint32_t
    {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
        {
            const auto byte = static_cast<unsigned char>(file[offset + (bigEndian ? i : bytes - 1 - i)]);
            value = (value << 8) | byte;
        }
        return value;
    };
    auto put = [&](qsizetype offset, int bytes, std::uint32_t value)
    {
        for (int i = 0; i < bytes; ++i)
        {
            file[offset + (bigEndian ? bytes - 1 - i : i)] = char((value >> (8 * i)) & 0xff);
        }
    };
    const qsizetype directory = at(4, 4);
    const int entries = static_cast<int>(at(directory, 2));
    for (int i = 0; i < entries; ++i)
    {
        const qsizetype entry = directory + 2 + 12 * i;
        if (at(entry, 2) == TIFFTAG_RICHTIFFIPTC)
        {
            ASSERT_EQ(at(entry + 2, 2), std::uint32_t(TIFF_UNDEFINED));
            put(entry + 2, 2, TIFF_LONG);
            put(entry + 4, 4, at(entry + 4, 4) / 4);
            WriteAll(path, file);
            return;
        }
    }
    FAIL() << "no IPTC tag";
}

// IPTC data typed as 32-bit words comes out of libtiff in the machine's order; the saved file must hold the
// block byte for byte as the old one did, whatever the old file's byte order.
TEST_F(ImageIOHardeningTest, WordTypedIptcKeepsItsBytesInEitherByteOrder)
{
    // Record 2:25 (keyword) "harbour", padded to whole words.
    const QByteArray iptc("\x1c\x02\x19\x00\x07harbour\x00\x00\x00\x00", 16);
    for (const bool bigEndian : {true, false})
    {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        const QString path = Path(bigEndian ? QStringLiteral("motorola.tif") : QStringLiteral("intel.tif"));
        WriteRgbTiff(
            path, bigEndian ? "wb" : "wl",
            [&](TIFF* tiff)
            { TIFFSetField(tiff, TIFFTAG_RICHTIFFIPTC, std::uint32_t(iptc.size()), iptc.constData()); });
        RetypeIptcAsWords(path);
        ASSERT_TRUE(ReadAll(path).contains(iptc));

        LoadAndSave(path);

        EXPECT_TRUE(ReadAll(path).contains(iptc));
        TiffHandle saved(path);
        ASSERT_NE(saved.tiff, nullptr);
        EXPECT_EQ(TIFFIsBigEndian(saved.tiff) != 0, bigEndian);
        ExpectDistinctPixels(path);
    }
}

// The page number describes the picture and stays; the fill order described the old data's bits, and the
// new data needs none.
TEST_F(ImageIOHardeningTest, PageNumberIsKeptAndFillOrderIsNot)
{
    const QString path = Path(QStringLiteral("page.tif"));
    WriteRgbTiff(path, "w",
                 [](TIFF* tiff)
                 {
                     TIFFSetField(tiff, TIFFTAG_PAGENUMBER, 2, 5);
                     TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
                 });
    ExpectDistinctPixels(path);

    LoadAndSave(path);

    ExpectDistinctPixels(path);
    TiffHandle saved(path);
    ASSERT_NE(saved.tiff, nullptr);
    std::uint16_t page = 0;
    std::uint16_t pages = 0;
    ASSERT_TRUE(TIFFGetField(saved.tiff, TIFFTAG_PAGENUMBER, &page, &pages));
    EXPECT_EQ(page, 2);
    EXPECT_EQ(pages, 5);
    std::uint16_t fillOrder = 0;
    EXPECT_FALSE(TIFFGetField(saved.tiff, TIFFTAG_FILLORDER, &fillOrder));
}

// Exif blocks shorter than one directory entry: the resolution search stays inside the segment (the
// sanitizer build sees any read past it). The XMP toolkit, which reads the block after the pixels, may
// refuse it; the pixels are decoded either way.
TEST_F(ImageIOHardeningTest, ShortExifBlocksAreReadWithinTheirSegment)
{
    const QByteArray header("Exif\0\0", 6);
    // Big-endian TIFF header pointing at a directory at offset 8 that claims one entry.
    const QByteArray tiffStart("MM\x00\x2a\x00\x00\x00\x08\x00\x01\x00", 11);
    for (int size = 8; size <= 11; ++size)
    {
        SCOPED_TRACE(size);
        JpegRecipe recipe;
        recipe.writeJfif = false;
        recipe.segments.push_back({JPEG_APP0 + 1, header + tiffStart.left(size)});
        const QString path = Path(QStringLiteral("short%1.jpg").arg(size));
        WriteJpeg(path, recipe);

        ImageIO image;
        try
        {
            image.Load(path);
        }
        catch (const XmpException&)
        {
        }
        ASSERT_NE(image.loadedPixels, nullptr);
        EXPECT_EQ(image.loadedPixels->rect.Width(), recipe.width);
        EXPECT_EQ(image.resolutionX, 72.0);
        EXPECT_EQ(image.resolutionY, 72.0);
    }
}

// A big-endian Exif segment: "Exif\0\0", the TIFF header, IFD0 with the given 12-byte entries, and the
// given data after them (at offset 14 + 12 * entries of the TIFF part, which starts after "Exif\0\0").
QByteArray ExifSegment(const std::vector<QByteArray>& entries, const QByteArray& data)
{
    QByteArray segment("Exif\0\0MM\x00\x2a\x00\x00\x00\x08", 14);
    segment.append(char(0)).append(char(entries.size()));
    for (const QByteArray& entry : entries)
    {
        segment.append(entry);
    }
    segment.append(QByteArray(4, '\0')); // no next directory
    return segment + data;
}

// Tag, type, count 1 and a value or offset, big-endian.
QByteArray ExifEntry(int tag, int type, std::uint32_t value)
{
    QByteArray entry;
    entry.append(char(tag >> 8)).append(char(tag)).append(char(0)).append(char(type));
    entry.append(QByteArray("\0\0\0\x01", 4));
    if (type == 3)
    {
        entry.append(char(value >> 8)).append(char(value)).append(QByteArray(2, '\0'));
    }
    else
    {
        entry.append(char(value >> 24))
            .append(char(value >> 16))
            .append(char(value >> 8))
            .append(char(value));
    }
    return entry;
}

TEST(ExifResolution, ReadsWithinTheSegmentOnly)
{
    // Rationals 300/1 and 150/1 after three entries: at 8 + 2 + 36 + 4 = 50 of the TIFF part.
    const QByteArray rationals("\0\0\x01\x2c\0\0\0\x01\0\0\0\x96\0\0\0\x01", 16);
    const QByteArray inches =
        ExifSegment({ExifEntry(282, 5, 50), ExifEntry(283, 5, 58), ExifEntry(296, 3, 2)}, rationals);
    const QByteArray centimetres =
        ExifSegment({ExifEntry(282, 5, 50), ExifEntry(283, 5, 58), ExifEntry(296, 3, 3)}, rationals);
    const QByteArray pastTheEnd = ExifSegment({ExifEntry(282, 5, 38), ExifEntry(283, 5, 70)}, rationals);
    // Declared one entry short of its directory: the two entries that follow are not part of it.
    QByteArray cut = ExifSegment({ExifEntry(282, 5, 0), ExifEntry(283, 5, 0)}, QByteArray());

    const struct
    {
        const char* label;
        QByteArray bytes;
        std::size_t length;
        bool found;
        double x;
        double y;
    } cases[] = {
        {"inches", inches, std::size_t(inches.size()), true, 300.0, 150.0},
        {"centimetres", centimetres, std::size_t(centimetres.size()), true, 762.0, 381.0},
        {"rational past the end", pastTheEnd, std::size_t(pastTheEnd.size()), false, 0, 0},
        {"entries past the end", cut, 6 + 10, false, 0, 0},
        {"not Exif", QByteArray("Exif\0\1MM\0\x2a\0\0\0\x08\0\0", 16), 16, false, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        double x = -1.0;
        double y = -1.0;
        EXPECT_EQ(halvo::ReadExifResolution(reinterpret_cast<const unsigned char*>(c.bytes.constData()),
                                            c.length, x, y),
                  c.found);
        EXPECT_EQ(x, c.found ? c.x : -1.0);
        EXPECT_EQ(y, c.found ? c.y : -1.0);
    }

    // Segments of exactly 14 to 17 bytes, each in a heap block of its own size, so that the sanitizer build
    // sees any read past them.
    const QByteArray whole = ExifSegment({ExifEntry(282, 5, 0)}, QByteArray());
    for (std::size_t length = 14; length <= 17; ++length)
    {
        SCOPED_TRACE(length);
        const auto block = std::make_unique<unsigned char[]>(length);
        std::memcpy(block.get(), whole.constData(), length);
        double x = -1.0;
        double y = -1.0;
        EXPECT_FALSE(halvo::ReadExifResolution(block.get(), length, x, y));
    }
}

} // namespace
