// What a save keeps of a file besides its pixels, as other programs (exiftool, tiffinfo) see it.

#include "standalone/ImageIO.h"
#include "standalone/ImageIOTestSupport.h"
#include "standalone/TestImageFiles.h"
#include "standalone/XmpException.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <exempi/xmp++.hpp>
#include <exempi/xmpconsts.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

using namespace testfiles;
using namespace imageiotest;

namespace
{

// The creator tool a save puts into the XMP packet, in place of whatever the file named before.
const QString kCreatorTool = QStringLiteral("Vorlund Halvo 2");

// Metadata is judged by exiftool, a reader independent of the code under test. Without it SetUp
// skips the test and its body does not run. The fixture is built anew for each test, so file names
// such as scan.tif can recur without clashing.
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

// The 29 bytes are the 28 characters of the signature and its terminating zero, which is part of
// the identifier at the head of an XMP segment.
QByteArray XmpSegment(const QByteArray& packet)
{
    return QByteArray("http://ns.adobe.com/xap/1.0/", 29) + packet;
}

// Leaves out the toolkit's name, which describes the writer of the packet and not a property of
// the picture.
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
    // Brings a title that must survive and a creator tool that must be replaced, so one packet
    // checks both.
    recipe.xmp = XmpPacket(QStringLiteral("Harbour"), QStringLiteral("Other App"));
    // Seven letters and two bytes, nine in all without the terminating zero; they are the nine
    // values looked for in tiffinfo's line for tag 65000 below.
    recipe.privateTag = QByteArray("private\x01\x02", 9);
    recipe.exif = true;
    recipe.gps = true;
    recipe.compression = COMPRESSION_LZW;
    const QString path = Path(QStringLiteral("scan.tif"));
    WriteTiff(path, recipe);
    const QJsonObject before = ExifTool(path);
    // Confirms that the recipe really wrote its Exif directory before anything is compared.
    ASSERT_EQ(before.value(QStringLiteral("ExifIFD:ISO")).toInt(), 400);
    // The comparisons below are of printed values; TiffMetadataTest compares the stored entries byte for byte.
    const QByteArray tiffinfoBefore = RunProgram(QStringLiteral("tiffinfo"), {path});

    ImageIO image;
    image.Load(path);
    // Must hold before the next check, which reads profileSize bytes from the loaded profile.
    ASSERT_EQ(image.profileSize, std::uint32_t(recipe.iccProfile.size()));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(image.profileBytes.get()), image.profileSize),
              recipe.iccProfile);
    // Save takes its pixels from pixelsToSave, not from loadedPixels, so a load has to be followed
    // by this copy even when nothing is edited.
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
        // A tag absent both before and after would compare as equal, so its presence in the
        // original is required first.
        ASSERT_TRUE(before.contains(QLatin1String(key)));
        EXPECT_EQ(after.value(QLatin1String(key)), before.value(QLatin1String(key)));
    }
    EXPECT_EQ(after.value(QStringLiteral("XMP-xmp:CreatorTool")).toString(), kCreatorTool);
    // exiftool's fields cover just part of a profile; this compares the stored bytes in full.
    EXPECT_EQ(ReadTiff(path).iccProfile, recipe.iccProfile);

    // libtiff's own tool sees the unknown private tag and both sub-directories as before.
    if (!HasProgram(QStringLiteral("tiffinfo")))
    {
        // Returns instead of skipping, because the exiftool checks above have already run and
        // their result should stand.
        return;
    }
    const QByteArray tiffinfoAfter = RunProgram(QStringLiteral("tiffinfo"), {path});
    for (const char* line : {"Tag 65000: 0x70,0x72,0x69,0x76,0x61,0x74,0x65,0x1,0x2", "EXIF directory",
                             "GPS directory", "Artist: Ann Example"})
    {
        SCOPED_TRACE(line);
        // The original is checked too, so a line that this tiffinfo prints differently fails here
        // and is not mistaken for a loss in the save.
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
    // The copy takes over the permissions of the installed sample, which may be read-only, while
    // the save has to replace the file.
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
        // Keys without a colon carry no group and are no tags of the picture, so they are passed
        // over with the coding groups.
        if (coding.contains(group) || !it.key().contains(QLatin1Char(':')))
        {
            continue;
        }
        EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
        ++compared;
    }
    // Guards the loop itself: if exiftool returned next to nothing, no comparison would fail and
    // the test would pass empty.
    EXPECT_GT(compared, 60);
    EXPECT_EQ(after.value(QStringLiteral("XMP-xmp:CreatorTool")).toString(), kCreatorTool);
    // The Exif software entry is separate from the XMP creator tool and keeps naming the program
    // that wrote the original.
    EXPECT_EQ(after.value(QStringLiteral("IFD0:Software")).toString(), QStringLiteral("Opanda PowerExif"));

    ImageIO saved;
    saved.Load(path);
    // The sample loop below reads both images at the same coordinates, so their rects have to
    // match first.
    ASSERT_EQ(saved.loadedPixels->rect, original.loadedPixels->rect);
    double error = 0.0;
    const VlRect rect = saved.loadedPixels->rect;
    // Counts from 0 up to bottom and right, which takes a rect whose origin is 0, 0.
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
    // JPEG coding is lossy, so the pixels are held to a mean difference below 4 per sample and not
    // to equality.
    EXPECT_LT(error / (rect.Width() * rect.Height() * 3), 4.0);
}

TEST_F(ImageIOMetadataTest, JpegProfilePacketAndCommentTravelButNotTheOldLayout)
{
    JpegRecipe recipe;
    recipe.iccProfile = SrgbProfile();
    // Three segments with different fates: the packet is kept with a new creator tool, the comment
    // is kept as it is, and the picture index is dropped, since its offsets fit the old data
    // alone.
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
    // Makes sure exiftool recognises the index in the original; otherwise its absence after the
    // save would mean nothing.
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
    // Loading the saved file again checks the profile byte for byte, where exiftool above confirms
    // just its description.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(saved.profileBytes.get()), saved.profileSize),
              recipe.iccProfile);
}

// The Adobe segment tells a decoder which colour transform the coded data uses. Left in place
// beside data coded another way, it would make readers decode the colours wrongly.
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
    // Both files carry other metadata, an Exif directory in one and a comment in the other, so the
    // check is about a missing packet and not about a bare file.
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
        // The list must hold exactly this key, so neither the artist nor the Exif data may be
        // copied into the new packet.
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
    // Put in after the load, this stands for a packet that could not be read. The save then must
    // not touch the packet at all, which is why even the old creator tool is expected below.
    image.xmpMetadata = XmpMetadata();
    image.pixelsToSave = CopyOf(*image.loadedPixels);
    image.Save(path);
    const QJsonObject after = ExifTool(path);
    EXPECT_EQ(after.value(QStringLiteral("XMP-xmp:CreatorTool")).toString(), QStringLiteral("Other App"));
    EXPECT_EQ(after.value(QStringLiteral("XMP-dc:Title")).toString(), QStringLiteral("Harbour"));
}

namespace xmpsplit
{

// A segment's length field has 16 bits and counts its own two bytes, leaving 65535 - 2 = 65533 for
// data. The signature takes 29 of them, so 65504 remain for the packet.
constexpr int kMaxStandardPacket = 65504;
const QByteArray kXmpSignature("http://ns.adobe.com/xap/1.0/", 29);
// As with the standard signature, the count of 35 takes in the terminating zero.
const QByteArray kExtensionSignature("http://ns.adobe.com/xmp/extension/", 35);
// Signature, GUID as 32 hex digits, full length and offset, 75 bytes in all. The GUID therefore
// starts at 35, the full length at 67, the offset at 71 and the data at 75; ExtendedPart reads at
// these places.
constexpr int kExtensionHeader = 35 + 32 + 4 + 4;

bool IsMetadataMarker(int marker)
{
    return (marker >= JPEG_APP0 && marker <= JPEG_APP0 + 15) || marker == JPEG_COM;
}

// The run of application and comment segments right after the start of the image, and where it ends.
std::vector<JpegSegment> LeadingSegments(const QByteArray& file, qsizetype* end = nullptr)
{
    std::vector<JpegSegment> segments;
    // Skips the two-byte marker that starts the image.
    qsizetype at = 2;
    // Needs four bytes for marker and length, and ends at the first marker of another kind, such
    // as a quantisation table. Metadata segments placed after that point are not seen.
    while (at + 4 <= file.size() && quint8(file[at]) == 0xFF && IsMetadataMarker(quint8(file[at + 1])))
    {
        // The stored length counts its own two bytes but not the marker. The comment "Holiday" has
        // length 9: 7 bytes of data, and the next segment begins 2 + 9 = 11 bytes on.
        const int length = quint8(file[at + 2]) << 8 | quint8(file[at + 3]);
        segments.push_back({quint8(file[at + 1]), file.mid(at + 4, length - 2)});
        at += 2 + length;
    }
    if (end != nullptr)
    {
        *end = at;
    }
    return segments;
}

// Puts the new segments after the leading run that is already there, so the Exif, ICC and IPTC
// segments keep their place ahead of them and the image data follows unchanged.
QByteArray WithSegments(const QByteArray& file, const std::vector<JpegSegment>& segments)
{
    qsizetype end = 0;
    LeadingSegments(file, &end);
    QByteArray inserted;
    for (const JpegSegment& segment : segments)
    {
        // Has to fit two bytes, so a segment may carry at most 65533 bytes of data; a longer one
        // would get a wrapped length and break the file. Callers keep below that.
        const int length = int(segment.data.size()) + 2;
        inserted += char(0xFF);
        inserted += char(segment.marker);
        inserted += char(length >> 8);
        inserted += char(length & 0xFF);
        inserted += segment.data;
    }
    return file.left(end) + inserted + file.mid(end);
}

// The hash covers the whole extended part, not one chunk, so the same 32 upper-case digits stand
// in each of its segments.
QByteArray Md5Guid(const QByteArray& extension)
{
    return QCryptographicHash::hash(extension, QCryptographicHash::Md5).toHex().toUpper();
}

// Holds the header values apart from the bytes, so that a case can falsify one of them before
// SegmentOf lays the chunk out.
struct Chunk
{
    QByteArray guid;
    quint32 fullLength;
    quint32 offset;
    QByteArray data;
};

// Chunks are full except for the last: a part of 100300 bytes cut at 65000 gives offsets 0 and
// 65000 with 65000 and 35300 bytes. An empty part gives no chunks.
std::vector<Chunk> ChunksOf(const QByteArray& extension, int chunkSize)
{
    std::vector<Chunk> chunks;
    for (int offset = 0; offset < extension.size(); offset += chunkSize)
    {
        chunks.push_back({Md5Guid(extension), quint32(extension.size()), quint32(offset),
                          extension.mid(offset, chunkSize)});
    }
    return chunks;
}

JpegSegment SegmentOf(const Chunk& chunk)
{
    QByteArray data = kExtensionSignature + chunk.guid;
    // Both numbers are written with the highest byte first, full length before offset, as
    // ExtendedPart reads them back.
    for (const quint32 value : {chunk.fullLength, chunk.offset})
    {
        data += char(value >> 24);
        data += char(value >> 16);
        data += char(value >> 8);
        data += char(value);
    }
    return {JPEG_APP0 + 1, data + chunk.data};
}

std::vector<JpegSegment> SegmentsWith(const std::vector<JpegSegment>& segments, const QByteArray& signature)
{
    std::vector<JpegSegment> found;
    std::copy_if(segments.begin(), segments.end(), std::back_inserter(found),
                 [&](const JpegSegment& segment)
                 { return segment.marker == JPEG_APP0 + 1 && segment.data.startsWith(signature); });
    return found;
}

std::vector<QByteArray> DataOf(const std::vector<JpegSegment>& segments)
{
    std::vector<QByteArray> data;
    for (const JpegSegment& segment : segments)
    {
        data.push_back(segment.data);
    }
    return data;
}

// The extended part that extension segments lay out, checked chunk by chunk: one GUID and one full length,
// and chunks that follow each other from 0 to that length.
QByteArray ExtendedPart(const std::vector<JpegSegment>& segments, QByteArray* guid)
{
    QByteArray extension;
    for (const JpegSegment& segment : segments)
    {
        // Beyond asking for some data, this is the condition for the fixed offsets read below to
        // lie inside the segment.
        EXPECT_GT(segment.data.size(), kExtensionHeader);
        const auto number = [&](int at)
        {
            return quint32(quint8(segment.data[at])) << 24 | quint32(quint8(segment.data[at + 1])) << 16 |
                   quint32(quint8(segment.data[at + 2])) << 8 | quint8(segment.data[at + 3]);
        };
        // The first segment sets the GUID that the later ones are compared with; it is handed to
        // the caller as well.
        if (extension.isEmpty())
        {
            *guid = segment.data.mid(35, 32);
        }
        EXPECT_EQ(segment.data.mid(35, 32), *guid);
        // The offset has to equal the number of bytes gathered so far, so a gap, an overlap or a
        // swapped pair fails at the segment where it occurs.
        EXPECT_EQ(number(71), quint32(extension.size())) << "chunks in order, without gaps";
        extension += segment.data.mid(kExtensionHeader);
        EXPECT_GE(number(67), quint32(extension.size()));
    }
    // Without segments the loop checks nothing and leaves guid unset, so an empty list counts as a
    // failure.
    EXPECT_FALSE(segments.empty());
    return extension;
}

// A packet with these properties in one description, as another program writes it.
QByteArray Packet(const QByteArray& properties)
{
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\">" +
           properties + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

// An extended part as another program writes it: no packet wrapper.
QByteArray ExtendedSerialization(const QByteArray& properties)
{
    // Starts from a full packet and cuts away the processing instructions at both ends. The GUID
    // is hashed from exactly these bytes, so a leftover of the wrapper would change it.
    QByteArray packet = Packet(properties);
    packet.remove(0, packet.indexOf("<x:xmpmeta"));
    return packet.left(packet.indexOf("<?xpacket end"));
}

// The text goes in unescaped, so it must not contain markup characters; the callers pass digits
// and spaces, or nothing.
QByteArray Description(const QString& text)
{
    return "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + text.toUtf8() +
           "</rdf:li></rdf:Alt></dc:description>";
}

// Text of this length in which no stretch repeats another, so that chunks put together out of order show.
QString Numbers(int length)
{
    QString text;
    for (int i = 0; text.size() < length; ++i)
    {
        // Counts upwards with a space after each number and is then cut to size: Numbers(5) is "0
        // 1 2". The result is plain ASCII, so its length in characters is also its length in
        // bytes.
        text += QString::number(i) + QLatin1Char(' ');
    }
    return text.left(length);
}

// Reads the description the way another program built on the XMP toolkit would, as a second
// opinion beside exiftool. A file that does not open, a missing packet and a missing description
// all come back as an empty string.
QString ToolkitDescription(const QString& path)
{
    const xmp::ScopedPtr<XmpFilePtr> file(
        xmp_files_open_new(QFile::encodeName(path).constData(), XMP_OPEN_READ));
    if (!file)
    {
        return {};
    }
    const xmp::ScopedPtr<XmpPtr> metadata(xmp_files_get_new_xmp(file));
    const xmp::ScopedPtr<XmpStringPtr> value(xmp_string_new());
    if (!metadata ||
        !xmp_get_localized_text(metadata, NS_DC, "description", "", "x-default", nullptr, value, nullptr))
    {
        return {};
    }
    return QString::fromUtf8(xmp_string_cstr(value));
}

} // namespace xmpsplit

// A JPEG keeps every Exif, GPS, IPTC and ICC entry and every XMP property, whatever the size of its packet,
// with only the creator tool changed. A packet that does not fit one segment is split into a standard packet
// and an extended part in extension segments; an original's extended part is read with the packet when it is
// whole, and carried over as it was when it is damaged.
TEST_F(ImageIOMetadataTest, JpegMetadataSurvivesASaveWhateverTheSizeOfItsPacket)
{
    using namespace xmpsplit;
    JpegRecipe recipe;
    recipe.iccProfile = SrgbProfile();
    const QString base = Path(QStringLiteral("base.jpg"));
    WriteJpeg(base, recipe);
    int exitCode = -1;
    // Lets exiftool write the Exif, GPS and IPTC entries, so the input does not depend on the code
    // under test. The group prefixes keep these values out of XMP, which the cases supply
    // themselves.
    RunProgram(
        QStringLiteral("exiftool"),
        {QStringLiteral("-overwrite_original"), QStringLiteral("-EXIF:DateTimeOriginal=2024:05:01 18:30:00"),
         QStringLiteral("-EXIF:CreateDate=2024:05:01 18:30:00"), QStringLiteral("-EXIF:Artist=Ann Example"),
         QStringLiteral("-EXIF:Copyright=(c) Ann Example"), QStringLiteral("-GPSLatitude=48.858"),
         QStringLiteral("-GPSLatitudeRef=N"), QStringLiteral("-GPSLongitude=2.2945"),
         QStringLiteral("-GPSLongitudeRef=E"), QStringLiteral("-IPTC:By-line=Ann Example"),
         QStringLiteral("-IPTC:Keywords=harbour"), QStringLiteral("-IPTC:Keywords=dusk"), base},
        &exitCode);
    ASSERT_EQ(exitCode, 0);
    // Held in memory as the common start of the cases. The file is deleted because each case later
    // expects photo.jpg to be the folder's sole entry.
    const QByteArray photo = ReadAll(base);
    ASSERT_TRUE(QFile::remove(base));

    const QByteArray title =
        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Harbour</rdf:li></rdf:Alt></dc:title>"
        "<xmp:CreatorTool>Other App</xmp:CreatorTool>";
    // A standard packet just short of one segment: with Halvo's creator tool and the toolkit's layout it is
    // larger than one segment holds.
    const int full = int(Packet(title + Description({})).size());
    // full is the packet's size with an empty description, so filling in this text brings it to
    // 65504 - 20 = 65484 bytes. It still fits one segment as input, but 20 bytes are too few for
    // what the save adds.
    const QString longest = Numbers(kMaxStandardPacket - 20 - full);
    // Longer than one chunk of 65000 bytes, so the part takes two segments and the damage cases
    // have a last chunk to drop or shift.
    const QString extended = Numbers(100000);
    const QByteArray subject =
        "<dc:subject><rdf:Bag><rdf:li>harbour</rdf:li><rdf:li>dusk</rdf:li></rdf:Bag></dc:subject>";
    // A GUID of the right form, hashed from a different text, so the packet names a part that is
    // not in the file.
    const QByteArray otherGuid = Md5Guid("another part");

    enum class Outcome
    {
        OneSegment,  // the whole packet in one segment, no extension segments
        Split,       // a standard packet and an extended part of its own
        CarriedOver, // the old extension segments as they were, still named by the packet
    };
    struct Case
    {
        const char* name;
        QByteArray standard;  // the standard packet's properties
        QByteArray extension; // the extended part's, when there is one
        // Runs on the chunks and on the GUID the packet will name, before segments are built from
        // them. An empty function means that the input is whole.
        std::function<void(std::vector<Chunk>&, QByteArray& named)> damage;
        Outcome outcome;
        // Left empty, it switches off the description checks at the end of the loop.
        QString description; // what dc:description reads after the save, when not damaged
    };
    const Case cases[] = {
        {"a packet near the one-segment limit",
         title + Description(Numbers(64000)),
         {},
         {},
         Outcome::OneSegment,
         Numbers(64000)},
        {"a packet that needs the extended part",
         title + Description(longest),
         {},
         {},
         Outcome::Split,
         longest},
        {"a small whole extended part", title, subject, {}, Outcome::OneSegment, {}},
        {"a large whole extended part", title, Description(extended), {}, Outcome::Split, extended},
        {"a GUID that matches nothing",
         title,
         Description(extended),
         [&](std::vector<Chunk>&, QByteArray& named) { named = otherGuid; },
         Outcome::CarriedOver,
         {}},
        {"a missing chunk",
         title,
         Description(extended),
         [](std::vector<Chunk>& chunks, QByteArray&) { chunks.pop_back(); },
         Outcome::CarriedOver,
         {}},
        {"overlapping chunks",
         title,
         Description(extended),
         [&](std::vector<Chunk>& chunks, QByteArray&)
         {
             // Moves the last chunk back from 65000 to 64900 and extends its data to match. The
             // 100 shared bytes agree in both chunks, so the overlap itself is the sole damage.
             const QByteArray all = ExtendedSerialization(Description(extended));
             chunks.back().offset -= 100;
             chunks.back().data = all.mid(chunks.back().offset);
         },
         Outcome::CarriedOver,
         {}},
        {"a full length that lies",
         title,
         Description(extended),
         [](std::vector<Chunk>& chunks, QByteArray&)
         {
             // The false length is the same in both chunks, so they agree with each other; just
             // the data present, a little over 100000 bytes, contradicts it.
             for (Chunk& chunk : chunks)
             {
                 chunk.fullLength = 0xFFFFFFF0u;
             }
         },
         Outcome::CarriedOver,
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString path = Path(QStringLiteral("photo.jpg"));
        std::vector<JpegSegment> xmp;
        std::vector<JpegSegment> oldExtension;
        if (c.extension.isEmpty())
        {
            xmp.push_back({JPEG_APP0 + 1, kXmpSignature + Packet(c.standard)});
        }
        else
        {
            const QByteArray serialization = ExtendedSerialization(c.extension);
            // With the 75-byte header a full chunk makes 65075 bytes of segment data, below the
            // limit of 65533.
            std::vector<Chunk> chunks = ChunksOf(serialization, 65000);
            // What the packet will claim, kept apart from the GUID inside the chunks so that a
            // case can make the two disagree.
            QByteArray named = Md5Guid(serialization);
            if (c.damage)
            {
                c.damage(chunks, named);
            }
            xmp.push_back({JPEG_APP0 + 1, kXmpSignature + Packet(c.standard + "<xmpNote:HasExtendedXMP>" +
                                                                 named + "</xmpNote:HasExtendedXMP>")});
            for (const Chunk& chunk : chunks)
            {
                // Built after the damage and kept, since the carried-over cases compare the saved
                // segments with these bytes.
                oldExtension.push_back(SegmentOf(chunk));
            }
            xmp.insert(xmp.end(), oldExtension.begin(), oldExtension.end());
        }
        // Checks the input, not the save: a packet above the limit would get a wrong length in
        // WithSegments and the case would start from a broken file.
        ASSERT_LE(xmp.front().data.size() - kXmpSignature.size(), kMaxStandardPacket);
        WriteAll(path, WithSegments(photo, xmp));
        const QJsonObject before = ExifTool(path);
        // Together with the next two checks, confirms that exiftool finds the IPTC, GPS and ICC
        // data in the input, so that the comparison after the save has something to lose.
        ASSERT_EQ(before.value(QStringLiteral("IPTC:Keywords")).toArray().size(), 2);
        ASSERT_TRUE(before.contains(QStringLiteral("GPS:GPSLatitude")));
        ASSERT_TRUE(before.contains(QStringLiteral("ICC_Profile:ProfileDescription")));

        LoadAndSave(path);
        // Hidden entries are listed too, so a temporary file left behind by the save would be
        // noticed.
        EXPECT_EQ(QDir(folder.path())
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("photo.jpg")});
        const QJsonObject after = ExifTool(path);

        // Tag by tag, both ways: nothing lost, nothing changed, nothing added, but for the creator tool, the
        // toolkit's name and the extended part's GUID, and what describes the file and its coding.
        const QStringList coding = {QStringLiteral("System"),   QStringLiteral("File"),
                                    QStringLiteral("JFIF"),     QStringLiteral("Composite"),
                                    QStringLiteral("ExifTool"), QStringLiteral("XMP-x")};
        const QStringList changing = {QStringLiteral("XMP-xmp:CreatorTool"),
                                      QStringLiteral("XMP-xmpNote:HasExtendedXMP")};
        const auto compared = [&](const QJsonObject& tags)
        {
            std::vector<std::string> keys;
            for (auto it = tags.begin(); it != tags.end(); ++it)
            {
                if (it.key().contains(QLatin1Char(':')) &&
                    !coding.contains(it.key().section(QLatin1Char(':'), 0, 0)) &&
                    !changing.contains(it.key()))
                {
                    keys.push_back(it.key().toStdString());
                }
            }
            return keys;
        };
        // The keys come out sorted from the JSON object, so comparing the two lists finds lost and
        // added tags alike, whatever order the file holds them in.
        EXPECT_EQ(compared(after), compared(before));
        for (const std::string& key : compared(before))
        {
            const QString name = QString::fromStdString(key);
            EXPECT_EQ(after.value(name).toVariant().toString().toStdString(),
                      before.value(name).toVariant().toString().toStdString())
                << key;
        }
        // The creator tool is left out of the comparison above because it has to change, so its
        // new value is checked here.
        EXPECT_EQ(after.value(QStringLiteral("XMP-xmp:CreatorTool")).toString(), kCreatorTool);
        EXPECT_EQ(after.value(QStringLiteral("XMP-dc:Title")).toString(), QStringLiteral("Harbour"));

        const std::vector<JpegSegment> segments = LeadingSegments(ReadAll(path));
        const std::vector<JpegSegment> standard = SegmentsWith(segments, kXmpSignature);
        // One standard packet exactly: a second one beside the old would leave readers to choose
        // between them.
        ASSERT_EQ(standard.size(), 1u);
        const QByteArray packet = standard.front().data.mid(kXmpSignature.size());
        EXPECT_LE(packet.size(), kMaxStandardPacket);
        const std::vector<JpegSegment> extension = SegmentsWith(segments, kExtensionSignature);
        switch (c.outcome)
        {
        case Outcome::OneSegment:
            EXPECT_TRUE(extension.empty());
            // When an old extended part has been merged into the packet, the name pointing to it
            // has to go as well, or readers would look for segments that are gone.
            EXPECT_FALSE(packet.contains("HasExtendedXMP"));
            break;
        case Outcome::Split:
        {
            QByteArray guid;
            const QByteArray part = ExtendedPart(extension, &guid);
            // The GUID is the MD5 of the joined chunks, so this also fails when the end of the
            // part is missing, which the offsets alone cannot reveal.
            EXPECT_EQ(guid, Md5Guid(part));
            // The input gives the GUID as an element; the saved packet is expected to hold it as
            // an attribute.
            EXPECT_TRUE(packet.contains("HasExtendedXMP=\"" + guid + "\""))
                << "the packet names its extended part";
            // The largest property went out, the title stayed.
            EXPECT_TRUE(part.contains(c.description.toUtf8()));
            EXPECT_TRUE(packet.contains("Harbour"));
            EXPECT_FALSE(packet.contains("dc:description"));
            break;
        }
        case Outcome::CarriedOver:
            // Compares the segments' data byte for byte and in order: a damaged part cannot be
            // read, so it must be neither repaired nor dropped, and the packet must go on naming
            // the same GUID.
            EXPECT_EQ(DataOf(extension), DataOf(oldExtension));
            EXPECT_EQ(after.value(QStringLiteral("XMP-xmpNote:HasExtendedXMP")),
                      before.value(QStringLiteral("XMP-xmpNote:HasExtendedXMP")));
            break;
        }
        // The carried-over parts are still damaged and exiftool may rightly complain about them,
        // so a warning counts as a failure just for the other outcomes.
        if (c.outcome != Outcome::CarriedOver)
        {
            for (auto it = after.begin(); it != after.end(); ++it)
            {
                EXPECT_FALSE(it.key().contains(QLatin1String("Warning")))
                    << it.value().toString().toStdString();
            }
        }
        if (!c.description.isEmpty())
        {
            // Two independent readers must join the standard and extended parts to the same full
            // text, down to the last number.
            EXPECT_EQ(after.value(QStringLiteral("XMP-dc:Description")).toString(), c.description);
            EXPECT_EQ(ToolkitDescription(path), c.description) << "the XMP toolkit reads the file whole";
        }
        // Clears the folder for the next case, whose listing expects a single file again.
        QFile::remove(path);
    }
}

TEST_F(ImageIOMetadataTest, MalformedPacketFailsTheLoadAsAToolkitError)
{
    JpegRecipe recipe;
    // The signature is right, so the toolkit takes the segment for a packet, but an element inside
    // is not closed and the XML cannot be parsed.
    recipe.segments = {{JPEG_APP0 + 1, XmpSegment("<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                                                "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><broken"
                                                "<?xpacket end=\"w\"?>")}};
    const QString path = Path(QStringLiteral("broken.jpg"));
    WriteJpeg(path, recipe);
    ImageIO image;
    // The failure must arrive as XmpException, the type a caller can catch separately from errors
    // in the image data.
    EXPECT_THROW(image.Load(path), XmpException);
}

TEST_F(ImageIOMetadataTest, XmpOfAFileTheToolkitCannotOpen)
{
    XmpMetadata metadata;
    // Gives the metadata something to lose: after the failed read this value must still be there.
    ASSERT_TRUE(xmp_set_property(metadata.Get(), NS_DC, "format", "kept", 0));
    const QString absent = Path(QStringLiteral("absent.jpg"));
    // Failure is reported by the return value here, not by an exception, and the object passed in
    // keeps its content.
    EXPECT_FALSE(ImageIO::ReadXmp(absent, metadata));
    const xmp::ScopedPtr<XmpStringPtr> value(xmp_string_new());
    EXPECT_TRUE(xmp_get_property(metadata.Get(), NS_DC, "format", value, nullptr));
    EXPECT_STREQ(xmp_string_cstr(value), "kept");
    // Trying to read a packet must not create the file that was not there.
    EXPECT_FALSE(QFile::exists(absent));
}

} // namespace
