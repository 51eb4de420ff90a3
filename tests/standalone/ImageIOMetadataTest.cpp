// What a save keeps of a file besides its pixels, as other programs (exiftool, tiffinfo) see it.

#include "standalone/ImageIO.h"
#include "standalone/ImageIOTestSupport.h"
#include "standalone/TestImageFiles.h"
#include "standalone/XmpException.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <exempi/xmp++.hpp>
#include <exempi/xmpconsts.h>
#include <jpeglib.h>
#include <tiffio.h>

using namespace testfiles;
using namespace imageiotest;

namespace
{

const QString kCreatorTool = QStringLiteral("Vorlund Halvo 2");

class ImageIOMetadataTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!HasProgram(QStringLiteral("exiftool")))
        {
            GTEST_SKIP() << "exiftool is not installed";
        }
    }

    QString Path(const QString& name) const { return folder.filePath(name); }

    QTemporaryDir folder;
};

QByteArray XmpSegment(const QByteArray& packet)
{
    return QByteArray("http://ns.adobe.com/xap/1.0/", 29) + packet;
}

QStringList XmpKeys(const QJsonObject& tags)
{
    QStringList keys;
    for (auto it = tags.begin(); it != tags.end(); ++it)
    {
        if (it.key().startsWith(QLatin1String("XMP-")) && it.key() != QLatin1String("XMP-x:XMPToolkit"))
        {
            keys << it.key();
        }
    }
    return keys;
}

TEST_F(ImageIOMetadataTest, TiffTagsExifGpsIccAndPrivateTagsSurviveASave)
{
    TiffRecipe recipe;
    recipe.artist = QStringLiteral("Ann Example");
    recipe.description = QStringLiteral("Harbour at dusk");
    recipe.orientation = ORIENTATION_RIGHTTOP;
    recipe.resolutionX = 300.0f;
    recipe.resolutionY = 300.0f;
    recipe.iccProfile = SrgbProfile();
    recipe.xmp = XmpPacket(QStringLiteral("Harbour"), QStringLiteral("Other App"));
    recipe.privateTag = QByteArray("private\x01\x02", 9);
    recipe.exif = true;
    recipe.gps = true;
    recipe.compression = COMPRESSION_LZW;
    const QString path = Path(QStringLiteral("scan.tif"));
    WriteTiff(path, recipe);
    const QJsonObject before = ExifTool(path);
    ASSERT_EQ(before.value(QStringLiteral("ExifIFD:ISO")).toInt(), 400);
    // libtiff keeps Exif rationals as floats, so 1/125 comes back as a nearby fraction; exiftool still
    // prints it as 1/125, and the comparisons below are of printed values.
    const QByteArray tiffinfoBefore = RunProgram(QStringLiteral("tiffinfo"), {path});

    ImageIO image;
    image.Load(path);
    ASSERT_EQ(image.profileSize, std::uint32_t(recipe.iccProfile.size()));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(image.profileBytes.get()), image.profileSize),
              recipe.iccProfile);
    image.pixelsToSave = CopyOf(*image.loadedPixels);
    image.Save(path);

    const QJsonObject after = ExifTool(path);
    const char* kept[] = {"IFD0:Artist",
                          "IFD0:ImageDescription",
                          "IFD0:Orientation",
                          "IFD0:XResolution",
                          "IFD0:YResolution",
                          "IFD0:ResolutionUnit",
                          "ExifIFD:ExposureTime",
                          "ExifIFD:ISO",
                          "ExifIFD:DateTimeOriginal",
                          "GPS:GPSLatitude",
                          "GPS:GPSLatitudeRef",
                          "ICC_Profile:ProfileDescription",
                          "XMP-dc:Title",
                          "ICC_Profile:ProfileCopyright",
                          "IFD0:Compression"};
    for (const char* key : kept)
    {
        SCOPED_TRACE(key);
        ASSERT_TRUE(before.contains(QLatin1String(key)));
        EXPECT_EQ(after.value(QLatin1String(key)), before.value(QLatin1String(key)));
    }
    EXPECT_EQ(after.value(QStringLiteral("XMP-xmp:CreatorTool")).toString(), kCreatorTool);
    EXPECT_EQ(ReadTiff(path).iccProfile, recipe.iccProfile);

    // libtiff's own tool sees the unknown private tag and both sub-directories as before.
    if (!HasProgram(QStringLiteral("tiffinfo")))
    {
        return;
    }
    const QByteArray tiffinfoAfter = RunProgram(QStringLiteral("tiffinfo"), {path});
    for (const char* line : {"Tag 65000: 0x70,0x72,0x69,0x76,0x61,0x74,0x65,0x1,0x2", "EXIF directory",
                             "GPS directory", "Artist: Ann Example"})
    {
        SCOPED_TRACE(line);
        EXPECT_TRUE(tiffinfoBefore.contains(line));
        EXPECT_TRUE(tiffinfoAfter.contains(line));
    }
}

// A real camera file: every Exif, maker-note, GPS, thumbnail, IPTC and Photoshop entry and the XMP packet
// read the same after a save, apart from the creator tool and what the JPEG coding itself decides.
TEST_F(ImageIOMetadataTest, CameraJpegKeepsEveryMetadataBlock)
{
    if (GoexifFolder().isEmpty())
    {
        GTEST_SKIP() << "golang-github-rwcarlsen-goexif-dev is not installed";
    }
    const QString path = Path(QStringLiteral("camera.jpg"));
    ASSERT_TRUE(QFile::copy(GoexifFolder() + QStringLiteral("/sample1.jpg"), path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    const QJsonObject before = ExifTool(path);

    ImageIO original;
    original.Load(path);
    EXPECT_DOUBLE_EQ(original.resolutionX, 256.0); // from Exif: the JFIF header gives only an aspect ratio
    original.pixelsToSave = CopyOf(*original.loadedPixels);
    original.Save(path);
    const QJsonObject after = ExifTool(path);

    // Groups that describe the file and its coding, and the XMP toolkit's own name and normalisation of
    // the old packet's rdf:about into xmpMM:InstanceID.
    const QStringList coding = {QStringLiteral("System"),    QStringLiteral("File"),
                                QStringLiteral("JFIF"),      QStringLiteral("Adobe"),
                                QStringLiteral("Composite"), QStringLiteral("ExifTool"),
                                QStringLiteral("XMP-x"),     QStringLiteral("XMP-rdf")};
    int compared = 0;
    for (auto it = before.begin(); it != before.end(); ++it)
    {
        const QString group = it.key().section(QLatin1Char(':'), 0, 0);
        if (coding.contains(group) || !it.key().contains(QLatin1Char(':')))
        {
            continue;
        }
        EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
        ++compared;
    }
    EXPECT_GT(compared, 60);
    EXPECT_EQ(after.value(QStringLiteral("XMP-xmp:CreatorTool")).toString(), kCreatorTool);
    EXPECT_EQ(after.value(QStringLiteral("IFD0:Software")).toString(), QStringLiteral("Opanda PowerExif"));

    ImageIO saved;
    saved.Load(path);
    ASSERT_EQ(saved.loadedPixels->rect, original.loadedPixels->rect);
    double error = 0.0;
    const VlRect rect = saved.loadedPixels->rect;
    for (int y = 0; y < rect.bottom; ++y)
    {
        for (int x = 0; x < rect.right; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                error +=
                    std::abs(Sample(*saved.loadedPixels, x, y, c) - Sample(*original.loadedPixels, x, y, c));
            }
        }
    }
    EXPECT_LT(error / (rect.Width() * rect.Height() * 3), 4.0);
}

TEST_F(ImageIOMetadataTest, JpegProfilePacketAndCommentTravelButNotTheOldLayout)
{
    JpegRecipe recipe;
    recipe.iccProfile = SrgbProfile();
    recipe.segments = {
        {JPEG_APP0 + 1, XmpSegment(XmpPacket(QStringLiteral("Harbour"), QStringLiteral("Other App")))},
        {JPEG_COM, QByteArray("Holiday")},
        // A multi-picture index pointing at images after the end of the old data.
        {JPEG_APP0 + 2, QByteArray("MPF\0MM\0*\0\0\0\x08\0\x01\xB0\0\0\x07\0\0\0\x04"
                                   "0100\0\0\0\0",
                                   30)},
    };
    const QString path = Path(QStringLiteral("photo.jpg"));
    WriteJpeg(path, recipe);
    const QJsonObject before = ExifTool(path);
    ASSERT_TRUE(before.contains(QStringLiteral("MPF0:MPFVersion")));

    ImageIO image;
    image.Load(path);
    ASSERT_EQ(image.profileSize, std::uint32_t(recipe.iccProfile.size()));
    image.pixelsToSave = CopyOf(*image.loadedPixels);
    image.Save(path);

    const QJsonObject after = ExifTool(path);
    EXPECT_EQ(after.value(QStringLiteral("File:Comment")).toString(), QStringLiteral("Holiday"));
    EXPECT_EQ(after.value(QStringLiteral("XMP-dc:Title")).toString(), QStringLiteral("Harbour"));
    // Replaced, not added beside the old value.
    EXPECT_EQ(after.value(QStringLiteral("XMP-xmp:CreatorTool")), QJsonValue(kCreatorTool));
    EXPECT_EQ(after.value(QStringLiteral("ICC_Profile:ProfileDescription")),
              before.value(QStringLiteral("ICC_Profile:ProfileDescription")));
    EXPECT_FALSE(after.contains(QStringLiteral("MPF0:MPFVersion")));

    ImageIO saved;
    saved.Load(path);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(saved.profileBytes.get()), saved.profileSize),
              recipe.iccProfile);
}

TEST_F(ImageIOMetadataTest, RgbCodedJpegLosesItsAdobeSegment)
{
    JpegRecipe recipe;
    recipe.storeAsRgb = true;
    const QString path = Path(QStringLiteral("rgb.jpg"));
    WriteJpeg(path, recipe);
    ASSERT_TRUE(ExifTool(path).contains(QStringLiteral("Adobe:ColorTransform")));
    LoadAndSave(path);
    EXPECT_FALSE(ExifTool(path).contains(QStringLiteral("Adobe:ColorTransform")));
}

TEST_F(ImageIOMetadataTest, FileWithoutPacketGetsOneWithOnlyTheCreatorTool)
{
    TiffRecipe tiff;
    tiff.artist = QStringLiteral("Ann Example");
    tiff.exif = true;
    JpegRecipe jpeg;
    jpeg.segments = {{JPEG_COM, QByteArray("no packet")}};
    WriteTiff(Path(QStringLiteral("plain.tif")), tiff);
    WriteJpeg(Path(QStringLiteral("plain.jpg")), jpeg);
    for (const char* name : {"plain.tif", "plain.jpg"})
    {
        SCOPED_TRACE(name);
        const QString path = Path(QString::fromLatin1(name));
        ASSERT_TRUE(XmpKeys(ExifTool(path)).isEmpty());
        LoadAndSave(path);
        const QJsonObject after = ExifTool(path);
        EXPECT_EQ(XmpKeys(after), QStringList{QStringLiteral("XMP-xmp:CreatorTool")});
        EXPECT_EQ(after.value(QStringLiteral("XMP-xmp:CreatorTool")).toString(), kCreatorTool);
    }
}

// When the packet could not be read, the file keeps the one it has rather than getting an empty one.
TEST_F(ImageIOMetadataTest, EmptyMetadataLeavesTheFilesPacketAlone)
{
    TiffRecipe recipe;
    recipe.xmp = XmpPacket(QStringLiteral("Harbour"), QStringLiteral("Other App"));
    const QString path = Path(QStringLiteral("scan.tif"));
    WriteTiff(path, recipe);
    ImageIO image;
    image.Load(path);
    image.xmpMetadata = XmpMetadata();
    image.pixelsToSave = CopyOf(*image.loadedPixels);
    image.Save(path);
    const QJsonObject after = ExifTool(path);
    EXPECT_EQ(after.value(QStringLiteral("XMP-xmp:CreatorTool")).toString(), QStringLiteral("Other App"));
    EXPECT_EQ(after.value(QStringLiteral("XMP-dc:Title")).toString(), QStringLiteral("Harbour"));
}

// One APP1 segment holds at most 65504 bytes of packet; a larger one is left to the XMP toolkit's JPEG
// handler, which splits it.
TEST_F(ImageIOMetadataTest, JpegPacketTooLargeForOneSegmentIsStillWritten)
{
    // With the padding the saved packet gets, more than one segment holds.
    const QString description(64000, QLatin1Char('d'));
    QByteArray packet = XmpPacket(QStringLiteral("Harbour"), QStringLiteral("Other App"));
    packet.replace("</dc:title>", "</dc:title><dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
                                      description.toUtf8() + "</rdf:li></rdf:Alt></dc:description>");
    JpegRecipe recipe;
    recipe.segments = {{JPEG_APP0 + 1, XmpSegment(packet)}};
    const QString path = Path(QStringLiteral("long.jpg"));
    WriteJpeg(path, recipe);
    LoadAndSave(path);
    const QJsonObject after = ExifTool(path);
    EXPECT_EQ(after.value(QStringLiteral("XMP-xmp:CreatorTool")).toString(), kCreatorTool);
    EXPECT_EQ(after.value(QStringLiteral("XMP-dc:Description")).toString(), description);
    // The copy the toolkit rewrote is gone with the temporary.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("long.jpg")});
}

TEST_F(ImageIOMetadataTest, MalformedPacketFailsTheLoadAsAToolkitError)
{
    JpegRecipe recipe;
    recipe.segments = {{JPEG_APP0 + 1, XmpSegment("<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                                                "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><broken"
                                                "<?xpacket end=\"w\"?>")}};
    const QString path = Path(QStringLiteral("broken.jpg"));
    WriteJpeg(path, recipe);
    ImageIO image;
    EXPECT_THROW(image.Load(path), XmpException);
}

TEST_F(ImageIOMetadataTest, XmpOfAFileTheToolkitCannotOpen)
{
    XmpMetadata metadata;
    ASSERT_TRUE(xmp_set_property(metadata.Get(), NS_DC, "format", "kept", 0));
    const QString absent = Path(QStringLiteral("absent.jpg"));
    EXPECT_FALSE(ImageIO::ReadXmp(absent, metadata));
    const xmp::ScopedPtr<XmpStringPtr> value(xmp_string_new());
    EXPECT_TRUE(xmp_get_property(metadata.Get(), NS_DC, "format", value, nullptr));
    EXPECT_STREQ(xmp_string_cstr(value), "kept");
    EXPECT_TRUE(ImageIO::WriteXmp(absent, metadata));
    EXPECT_FALSE(QFile::exists(absent));
}

} // namespace
