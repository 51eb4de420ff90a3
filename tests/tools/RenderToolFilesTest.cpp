// The render tool reads and writes JPEG and TIFF as the standalone program does, PNG through Qt, and
// refuses any other output rather than writing the wrong bytes under a name.

#include "tools/RenderToolFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

#include <tiffio.h>

namespace
{

// Gives each column, row and channel its own step, so that swapped channels or shifted rows show
// up in a comparison. The cast wraps: x = 3, y = 2, c = 2 gives 120 + 14 + 180 = 314, stored as
// 58.
std::uint8_t SampleAt(int x, int y, int c)
{
    return static_cast<std::uint8_t>(x * 40 + y * 7 + c * 90);
}

// A 4 x 3 8-bit TIFF with an artist, written straight through libtiff; samples 3 (RGB) or 1 (grey).
void WriteTiff(const QString& path, int samples)
{
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    // A failed ASSERT leaves only this helper, not the calling test, and needs the helper to
    // return void.
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Puts the whole picture into a single strip, as it has three rows.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 3);
    TIFFSetField(tiff, TIFFTAG_ARTIST, "Ann Example");
    // Sized for RGB; a grey row fills just the first 4 bytes.
    std::uint8_t row[4 * 3];
    for (int y = 0; y < 3; ++y)
    {
        for (int i = 0; i < 4 * samples; ++i)
        {
            // Splits the running index into pixel and channel: for RGB, i = 5 is x = 1, c = 2,
            // which in row 1 gives 40 + 7 + 180 = 227.
            row[i] = SampleAt(i / samples, y, i % samples);
        }
        ASSERT_GE(TIFFWriteScanline(tiff, row, static_cast<std::uint32_t>(y), 0), 0);
    }
    TIFFClose(tiff);
}

// Reads the artist tag back through libtiff rather than ImageIO, so the metadata check does not
// depend on the code under test. An unreadable file or a missing tag gives a null string, which
// fails the comparison.
QString Artist(const QString& path)
{
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (tiff == nullptr)
    {
        return QString();
    }
    const char* artist = nullptr;
    QString text;
    if (TIFFGetField(tiff, TIFFTAG_ARTIST, &artist) && artist != nullptr)
    {
        // The string belongs to the open TIFF, so it is copied before TIFFClose frees it.
        text = QString::fromUtf8(artist);
    }
    TIFFClose(tiff);
    return text;
}

// Gives each test an empty folder of its own, removed when the test ends.
class RenderToolFiles : public testing::Test
{
protected:
    QString Path(const QString& name) const { return folder.filePath(name); }
    QStringList Entries() const
    {
        // Hidden files are listed too, because WritePicture's temporary copy starts with a dot and
        // a leftover one would otherwise go unseen. Sorting by name makes two listings comparable.
        return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    QTemporaryDir folder;
};

TEST_F(RenderToolFiles, TiffIsReadAsTheProgramReadsIt)
{
    // The upper-case suffix also checks that the kind is recognised in any letter case.
    WriteTiff(Path(QStringLiteral("in.TIF")), 3);
    rendertool::Picture picture;
    QString error;
    ASSERT_TRUE(rendertool::ReadPicture(Path(QStringLiteral("in.TIF")), picture, &error))
        << error.toStdString();
    ASSERT_EQ(picture.image.size(), QSize(4, 3));
    // A set file pointer shows that the picture came through ImageIO and not through Qt.
    ASSERT_NE(picture.file, nullptr);
    for (int y = 0; y < 3; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            const QRgb pixel = picture.image.pixel(x, y);
            EXPECT_EQ(qRed(pixel), SampleAt(x, y, 0));
            EXPECT_EQ(qGreen(pixel), SampleAt(x, y, 1));
            EXPECT_EQ(qBlue(pixel), SampleAt(x, y, 2));
        }
    }

    // A file the program refuses is refused with the program's reason.
    WriteTiff(Path(QStringLiteral("grey.tif")), 1);
    EXPECT_FALSE(rendertool::ReadPicture(Path(QStringLiteral("grey.tif")), picture, &error));
    EXPECT_TRUE(error.contains(QLatin1String("Only 3 channel RGB images are supported.")))
        << error.toStdString();
}

TEST_F(RenderToolFiles, OutputFollowsItsSuffixOrIsRefused)
{
    WriteTiff(Path(QStringLiteral("in.tif")), 3);
    rendertool::Picture tiff;
    ASSERT_TRUE(rendertool::ReadPicture(Path(QStringLiteral("in.tif")), tiff));
    QImage png(4, 3, QImage::Format_RGB888);
    png.fill(Qt::red);
    ASSERT_TRUE(png.save(Path(QStringLiteral("in.png"))));
    rendertool::Picture fromPng;
    ASSERT_TRUE(rendertool::ReadPicture(Path(QStringLiteral("in.png")), fromPng));
    QImage result = tiff.image.copy();
    // Makes the result differ from the input, whose first pixel is (0, 90, 180). Without this, an
    // output that was merely a copy of the input would pass the comparison below.
    result.setPixel(0, 0, qRgb(1, 2, 3));

    // A TIFF input may go to PNG or TIFF; JPEG is another kind, and "out.bmp" and "out" have no
    // supported suffix. A PNG input has no ImageIO object, so both TIFF and JPEG are refused for
    // it.
    const struct
    {
        const char* output;
        const rendertool::Picture* input;
        bool written;
    } cases[] = {
        {"out.png", &tiff, true},      {"out.tiff", &tiff, true}, {"out.jpg", &tiff, false},
        {"out.bmp", &tiff, false},     {"out", &tiff, false},     {"out.tif", &fromPng, false},
        {"out.jpeg", &fromPng, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.output);
        const QString path = Path(QString::fromLatin1(c.output));
        const QStringList before = Entries();
        QString error;
        EXPECT_EQ(rendertool::WritePicture(result, path, *c.input, &error), c.written);
        // The early check and the write itself must agree in each case, since the tool relies on
        // the former before it starts a render.
        EXPECT_EQ(rendertool::CanWritePicture(path, *c.input), c.written);
        if (!c.written)
        {
            EXPECT_FALSE(error.isEmpty());
            // A refusal must leave no file behind, neither the output nor a temporary copy.
            EXPECT_EQ(Entries(), before);
            continue;
        }
        rendertool::Picture back;
        ASSERT_TRUE(rendertool::ReadPicture(path, back, &error)) << error.toStdString();
        // Both sides are brought to one format, as Qt may load a PNG in another layout than
        // RGB888. Exact equality can be asked because the written cases are PNG and TIFF; JPEG
        // occurs only among the refusals.
        EXPECT_EQ(back.image.convertToFormat(QImage::Format_RGB888),
                  result.convertToFormat(QImage::Format_RGB888));
    }
    // The TIFF output keeps the input's metadata; the input itself is untouched.
    EXPECT_EQ(Artist(Path(QStringLiteral("out.tiff"))), QStringLiteral("Ann Example"));
    // Read again from disk, because the image in memory would not show whether saving had changed
    // the input file.
    rendertool::Picture input;
    ASSERT_TRUE(rendertool::ReadPicture(Path(QStringLiteral("in.tif")), input));
    EXPECT_EQ(input.image, tiff.image);
    // The full listing also proves that the temporary copy of the TIFF save was renamed and not
    // left beside the output.
    EXPECT_EQ(Entries(), (QStringList{"in.png", "in.tif", "out.png", "out.tiff"}));
}

} // namespace
