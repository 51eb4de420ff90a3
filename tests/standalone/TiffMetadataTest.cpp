// What a TIFF save keeps of the file's tag directories, entry by entry: IFD0's descriptive entries and the
// Exif, GPS and Interoperability directories with the tag, type, count and bytes they had, and maker notes
// readable at the offsets they state. The files are made by hand here, byte by byte, so that every entry's
// type, count and place is the test's own choice.

#include "standalone/ImageIO.h"
#include "standalone/ImageIOTestSupport.h"
#include "standalone/MakerNote.h"
#include "standalone/TestImageFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <exempi/xmp++.hpp>
#include <exempi/xmpconsts.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

using namespace testfiles;
using namespace imageiotest;

namespace
{

constexpr std::uint16_t kByte = 1;
constexpr std::uint16_t kAscii = 2;
constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;
constexpr std::uint16_t kRational = 5;
constexpr std::uint16_t kUndefined = 7;
constexpr std::uint16_t kSRational = 10;
constexpr std::uint16_t kIfd8 = 18;

constexpr std::uint16_t kExifLink = 34665;
constexpr std::uint16_t kGpsLink = 34853;
constexpr std::uint16_t kInteroperabilityLink = 40965;
constexpr std::uint16_t kMakerNote = 37500;

constexpr int kWidth = 4;
constexpr int kHeight = 3;

int TypeBytes(std::uint16_t type)
{
    switch (type)
    {
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
    case 13:
        return 4;
    case 5:
    case 10:
    case 12:
    case 16:
    case 17:
    case 18:
        return 8;
    default:
        return 1;
    }
}

// Numbers as bytes of one byte order.
struct ByteOrder
{
    bool big;

    QByteArray Number(std::uint64_t value, int bytes) const
    {
        QByteArray out(bytes, '\0');
        for (int i = 0; i < bytes; ++i)
        {
            out[big ? bytes - 1 - i : i] = char(value >> (8 * i));
        }
        return out;
    }
    std::uint64_t Get(const QByteArray& data, qsizetype at, int bytes) const
    {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
        {
            value = value << 8 | std::uint8_t(data[at + (big ? i : bytes - 1 - i)]);
        }
        return value;
    }
    QByteArray Shorts(std::initializer_list<std::uint32_t> values) const
    {
        QByteArray out;
        for (std::uint32_t value : values)
        {
            out += Number(value, 2);
        }
        return out;
    }
    QByteArray Long(std::uint32_t value) const { return Number(value, 4); }
    QByteArray Rationals(std::initializer_list<std::pair<std::int64_t, std::int64_t>> values) const
    {
        QByteArray out;
        for (const auto& [numerator, denominator] : values)
        {
            out += Number(std::uint32_t(numerator), 4) + Number(std::uint32_t(denominator), 4);
        }
        return out;
    }
};

// One directory entry: its value in the file's byte order; at, where the value already stands in the file
// (0: after the directory).
struct Field
{
    std::uint16_t tag;
    std::uint16_t type;
    QByteArray value;
    std::uint64_t at = 0;

    std::uint64_t Count() const { return std::uint64_t(value.size() / TypeBytes(type)); }
};

// A TIFF or BigTIFF put together piece by piece: blocks and directories go at the end, each at an even
// offset.
class HandMadeTiff
{
public:
    HandMadeTiff(bool bigEndian, bool bigTiff) : order{bigEndian}, bigTiff(bigTiff)
    {
        bytes = bigEndian ? QByteArray("MM") : QByteArray("II");
        bytes += bigTiff ? order.Number(43, 2) + order.Number(8, 2) + order.Number(0, 2) + order.Number(0, 8)
                         : order.Number(42, 2) + order.Number(0, 4);
    }

    std::uint64_t Here()
    {
        if (bytes.size() % 2 != 0)
        {
            bytes += '\0';
        }
        return std::uint64_t(bytes.size());
    }

    std::uint64_t Block(const QByteArray& block)
    {
        const std::uint64_t at = Here();
        bytes += block;
        return at;
    }

    std::uint64_t Directory(std::vector<Field> fields)
    {
        std::sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.tag < b.tag; });
        const int inlineBytes = bigTiff ? 8 : 4;
        const std::uint64_t start = Here();
        const std::uint64_t tableBytes = (bigTiff ? 8 + 20 * fields.size() + 8 : 2 + 12 * fields.size() + 4);
        std::uint64_t valueAt = start + tableBytes;
        QByteArray table = order.Number(fields.size(), bigTiff ? 8 : 2);
        QByteArray values;
        for (const Field& field : fields)
        {
            table += order.Number(field.tag, 2) + order.Number(field.type, 2) +
                     order.Number(field.Count(), bigTiff ? 8 : 4);
            if (field.value.size() <= inlineBytes)
            {
                table += field.value + QByteArray(inlineBytes - field.value.size(), '\0');
                continue;
            }
            if (field.at != 0)
            {
                table += order.Number(field.at, inlineBytes);
                continue;
            }
            table += order.Number(valueAt, inlineBytes);
            values += field.value;
            if (values.size() % 2 != 0)
            {
                values += '\0';
            }
            valueAt = start + tableBytes + std::uint64_t(values.size());
        }
        table += order.Number(0, inlineBytes);
        bytes += table + values;
        return start;
    }

    QByteArray Finish(std::uint64_t firstDirectory)
    {
        const QByteArray link = order.Number(firstDirectory, bigTiff ? 8 : 4);
        bytes.replace(bigTiff ? 8 : 4, link.size(), link);
        return bytes;
    }

    ByteOrder order;

private:
    bool bigTiff;
    QByteArray bytes;
};

// The entries of a directory as a file stores them: tag, type, count, value bytes and where they stand.
struct StoredField
{
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint64_t count = 0;
    QByteArray value;
    std::uint64_t at = 0; // 0: within the entry

    bool operator==(const StoredField& other) const
    {
        return tag == other.tag && type == other.type && count == other.count && value == other.value;
    }
};

std::ostream& operator<<(std::ostream& out, const StoredField& field)
{
    return out << "tag " << field.tag << " type " << field.type << " count " << field.count << " bytes "
               << field.value.toHex().toStdString();
}

struct StoredTiff
{
    QByteArray bytes;
    ByteOrder order{false};
    bool bigTiff = false;

    explicit StoredTiff(const QByteArray& file) : bytes(file)
    {
        order.big = file.startsWith("MM");
        bigTiff = order.Get(file, 2, 2) == 43;
    }

    std::uint64_t FirstDirectory() const { return bigTiff ? order.Get(bytes, 8, 8) : order.Get(bytes, 4, 4); }

    std::vector<StoredField> Directory(std::uint64_t offset) const
    {
        const int countBytes = bigTiff ? 8 : 2;
        const int entryBytes = bigTiff ? 20 : 12;
        const int inlineBytes = bigTiff ? 8 : 4;
        std::vector<StoredField> fields;
        const std::uint64_t count = order.Get(bytes, qsizetype(offset), countBytes);
        for (std::uint64_t i = 0; i < count; ++i)
        {
            const qsizetype entry = qsizetype(offset + countBytes + i * entryBytes);
            StoredField field;
            field.tag = std::uint16_t(order.Get(bytes, entry, 2));
            field.type = std::uint16_t(order.Get(bytes, entry + 2, 2));
            field.count = order.Get(bytes, entry + 4, bigTiff ? 8 : 4);
            const qsizetype size = qsizetype(field.count) * TypeBytes(field.type);
            const qsizetype valueField = entry + (bigTiff ? 12 : 8);
            if (size <= inlineBytes)
            {
                field.value = bytes.mid(valueField, size);
            }
            else
            {
                field.at = order.Get(bytes, valueField, inlineBytes);
                field.value = bytes.mid(qsizetype(field.at), size);
            }
            fields.push_back(field);
        }
        return fields;
    }

    // The directory a link entry of the directory at offset points to.
    std::optional<std::uint64_t> Link(std::uint64_t offset, std::uint16_t tag) const
    {
        for (const StoredField& field : Directory(offset))
        {
            if (field.tag == tag)
            {
                return order.Get(field.value, 0, int(field.value.size()));
            }
        }
        return std::nullopt;
    }
};

std::optional<StoredField> Find(const std::vector<StoredField>& fields, std::uint16_t tag)
{
    for (const StoredField& field : fields)
    {
        if (field.tag == tag)
        {
            return field;
        }
    }
    return std::nullopt;
}

// Makers' notes of three kinds.
enum class NoteKind
{
    CountsFromTheFile, // Canon's: a directory at once, offsets from the file's start, the note's offset at
                       // the end
    CountsFromItself,  // Fujifilm's: a signature, the directory's offset, offsets from the note's start
    Unrecognised,      // bytes of a layout of its own
};

// The values of the note's directory kept behind its entries, by tag.
const std::map<std::uint16_t, QByteArray>& NoteValues()
{
    static const std::map<std::uint16_t, QByteArray> values = {
        {0x0006, QByteArray("IMG:PowerShot S95 JPEG", 23)},
        {0x0007, QByteArray("Firmware Version 1.00", 22)},
        {0x0095, QByteArray("6.0 - 22.5 mm", 14)},
    };
    return values;
}

// A maker's note as a directory (always little-endian, as Canon's and Fujifilm's are) after header, standing
// at byte at of its file: the directory's values count from base (the note's own offset when they count from
// the file's start, 0 when from the note's), and a Canon-like note ends with a byte-order mark and its
// offset.
QByteArray DirectoryNote(const QByteArray& header, std::uint64_t base, bool canonTrailer, std::uint64_t at)
{
    const ByteOrder intel{false};
    const auto& values = NoteValues();
    const std::uint64_t entries = 1 + values.size();
    const std::uint64_t tableEnd = header.size() + 2 + 12 * entries + 4;
    QByteArray table = intel.Number(entries, 2);
    // One number within its entry (Canon's serial number), then the texts behind the entries.
    table += intel.Number(0x000c, 2) + intel.Number(kLong, 2) + intel.Long(1) + intel.Long(0x12345678);
    QByteArray data;
    for (const auto& [tag, value] : values)
    {
        table += intel.Number(tag, 2) + intel.Number(kAscii, 2) + intel.Long(std::uint32_t(value.size())) +
                 intel.Long(std::uint32_t(base + tableEnd + data.size()));
        data += value;
        if (data.size() % 2 != 0)
        {
            data += '\0';
        }
    }
    QByteArray note = header + table + intel.Long(0) + data;
    if (canonTrailer)
    {
        note += QByteArray("II*\0", 4) + intel.Long(std::uint32_t(at));
    }
    return note;
}

// A Canon-like or Fujifilm-like note, or bytes of a layout of their own, standing at byte at of its file.
QByteArray MakerNoteBytes(NoteKind kind, std::uint64_t at)
{
    switch (kind)
    {
    case NoteKind::CountsFromTheFile:
        return DirectoryNote(QByteArray(), at, true, at);
    case NoteKind::CountsFromItself:
        return DirectoryNote(QByteArray("FUJIFILM\x0c\0\0\0", 12), 0, false, at);
    case NoteKind::Unrecognised:
        break;
    }
    QByteArray note("KDK INFO", 8);
    for (int i = 0; i < 120; ++i)
    {
        note += char((i * 37 + 11) % 256);
    }
    return note;
}

struct DirectoryFixture
{
    std::vector<Field> image; // descriptive entries only
    std::vector<Field> exif;  // without the interoperability link
    std::vector<Field> gps;
    std::vector<Field> interoperability;
    QByteArray note;
    std::uint64_t noteAt = 0;
    QByteArray file;
};

QByteArray Pixels()
{
    QByteArray pixels;
    for (int y = 0; y < kHeight; ++y)
    {
        for (int x = 0; x < kWidth; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                pixels += char(DistinctSample(x, y, c, 255));
            }
        }
    }
    return pixels;
}

// The entries of an uncompressed 4 x 3 RGB picture in one strip at pixels, at dotsPerInch.
std::vector<Field> PixelLayout(const ByteOrder& order, std::uint64_t pixels, std::uint32_t dotsPerInch)
{
    return {
        {256, kShort, order.Shorts({kWidth})},
        {257, kShort, order.Shorts({kHeight})},
        {258, kShort, order.Shorts({8, 8, 8})},
        {259, kShort, order.Shorts({1})},
        {262, kShort, order.Shorts({2})},
        {273, kLong, order.Long(std::uint32_t(pixels))},
        {277, kShort, order.Shorts({3})},
        {278, kShort, order.Shorts({kHeight})},
        {279, kLong, order.Long(kWidth * kHeight * 3)},
        {282, kRational, order.Rationals({{dotsPerInch, 1}})},
        {283, kRational, order.Rationals({{dotsPerInch, 1}})},
        {284, kShort, order.Shorts({1})},
        {296, kShort, order.Shorts({2})},
    };
}

// A 4 x 3 RGB photo with the metadata of a camera file: IFD0's descriptive entries (IPTC typed as 32-bit
// words), an Exif directory with rationals no float holds, entries stored with types libtiff does not expect,
// a maker note of the kind asked for and an Interoperability directory, and a GPS directory.
DirectoryFixture CameraTiff(bool bigEndian, bool bigTiff, NoteKind kind)
{
    HandMadeTiff tiff(bigEndian, bigTiff);
    const ByteOrder& order = tiff.order;
    DirectoryFixture fixture;
    const std::uint64_t pixels = tiff.Block(Pixels());

    fixture.noteAt = tiff.Here();
    fixture.note = MakerNoteBytes(kind, fixture.noteAt);
    tiff.Block(fixture.note);

    fixture.interoperability = {{0x0001, kAscii, QByteArray("R03", 4)}, {0x0002, kUndefined, "0100"}};
    const std::uint64_t interoperability = tiff.Directory(fixture.interoperability);

    fixture.exif = {
        {0x829a, kRational, order.Rationals({{1, 30}})},            // ExposureTime
        {0x829d, kRational, order.Rationals({{28, 10}})},           // FNumber
        {0x9000, kUndefined, "0230"},                               // ExifVersion
        {0x9003, kAscii, QByteArray("2024:05:06 07:08:09", 20)},    // DateTimeOriginal
        {0x9202, kRational, order.Rationals({{2970854, 1000000}})}, // ApertureValue
        {0x9204, kSRational, order.Rationals({{-1, 3}})},           // ExposureBiasValue
        {0x920a, kRational, order.Rationals({{6000, 1000}})},       // FocalLength
        {kMakerNote, kUndefined, fixture.note, fixture.noteAt},
        {0xa002, kShort, order.Shorts({kWidth})},               // ExifImageWidth, a SHORT
        {0xa003, kShort, order.Shorts({kHeight})},              // ExifImageHeight
        {0xa20e, kRational, order.Rationals({{4000000, 293}})}, // FocalPlaneXResolution
        {0xa407, kShort, order.Shorts({0})},                    // GainControl
    };
    std::vector<Field> exif = fixture.exif;
    exif.push_back({kInteroperabilityLink, kLong, order.Long(std::uint32_t(interoperability))});
    const std::uint64_t exifAt = tiff.Directory(exif);

    fixture.gps = {
        {0x0000, kByte, QByteArray("\x02\x02\x00\x00", 4)},                    // GPSVersionID
        {0x0001, kAscii, QByteArray("N", 2)},                                  // GPSLatitudeRef
        {0x0002, kRational, order.Rationals({{48, 1}, {51, 1}, {2950, 100}})}, // GPSLatitude
    };
    const std::uint64_t gpsAt = tiff.Directory(fixture.gps);

    const QByteArray make = kind == NoteKind::CountsFromTheFile  ? QByteArray("Canon", 6)
                            : kind == NoteKind::CountsFromItself ? QByteArray("FUJIFILM", 9)
                                                                 : QByteArray("EASTMAN KODAK COMPANY", 22);
    fixture.image = {
        {0x010f, kAscii, make},                                                         // Make
        {0x0110, kAscii, QByteArray("Test Camera", 12)},                                // Model
        {0x0112, kShort, order.Shorts({1})},                                            // Orientation
        {0x013b, kAscii, QByteArray("Ann Example", 12)},                                // Artist
        {0x8298, kAscii, QByteArray("(c) Ann Example", 16)},                            // Copyright
        {0x83bb, kLong, QByteArray("\x1c\x02\x19\x00\x07harbour\x00\x00\x00\x00", 16)}, // IPTC as words
    };
    std::vector<Field> image = fixture.image;
    const std::uint16_t linkType = bigTiff ? kIfd8 : kLong;
    const int linkBytes = bigTiff ? 8 : 4;
    image.insert(image.end(), {{kExifLink, linkType, order.Number(exifAt, linkBytes)},
                               {kGpsLink, linkType, order.Number(gpsAt, linkBytes)}});
    const std::vector<Field> layout = PixelLayout(order, pixels, 300);
    image.insert(image.end(), layout.begin(), layout.end());
    fixture.file = tiff.Finish(tiff.Directory(image));
    return fixture;
}

// The entries libtiff writes for the new pixel data, and the packet, in place of the old file's.
bool WrittenForTheNewPixels(std::uint16_t tag)
{
    static const std::set<std::uint16_t> tags = {256, 257, 258, 259, 262, 273, 277, 278,
                                                 279, 282, 283, 284, 296, 317, 339, 700};
    return tags.count(tag) != 0;
}

std::vector<StoredField> Stored(const std::vector<Field>& fields)
{
    std::vector<StoredField> stored;
    for (const Field& field : fields)
    {
        stored.push_back({field.tag, field.type, field.Count(), field.value, 0});
    }
    std::sort(stored.begin(), stored.end(), [](const auto& a, const auto& b) { return a.tag < b.tag; });
    return stored;
}

std::vector<StoredField> Without(std::vector<StoredField> fields, std::initializer_list<std::uint16_t> tags)
{
    fields.erase(std::remove_if(fields.begin(), fields.end(),
                                [&](const StoredField& field)
                                { return std::find(tags.begin(), tags.end(), field.tag) != tags.end(); }),
                 fields.end());
    return fields;
}

// A tag's value as exiftool printed it, for comparisons that say what differs.
std::string Printed(const QJsonValue& value)
{
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}

std::string Lines(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n')).toStdString();
}

class TiffMetadataTest : public testing::Test
{
protected:
    QString Path(const QString& name) const { return folder.filePath(name); }

    QTemporaryDir folder;
};

// What exiftool reads from a file apart from the new pixel layout, the packet and the file system.
QJsonObject Descriptive(QJsonObject tags)
{
    for (const QString& key : tags.keys())
    {
        const QString group = key.section(QLatin1Char(':'), 0, 0);
        const QString tag = key.section(QLatin1Char(':'), 1);
        if (group == QLatin1String("System") || group == QLatin1String("File") ||
            group == QLatin1String("ExifTool") || group.startsWith(QLatin1String("XMP")) ||
            !key.contains(QLatin1Char(':')) ||
            (group == QLatin1String("IFD0") && QStringList{"StripOffsets", "RowsPerStrip", "StripByteCounts",
                                                           "SampleFormat", "ApplicationNotes", "Compression"}
                                                   .contains(tag)))
        {
            tags.remove(key);
        }
    }
    return tags;
}

// exiftool's reading of several files at once (one run each, for speed): descriptive tags and warnings by
// path.
std::map<QString, QJsonObject> ExifToolTagsOf(const QStringList& paths)
{
    const QByteArray output =
        RunProgram(QStringLiteral("exiftool"),
                   QStringList{QStringLiteral("-json"), QStringLiteral("-G1"), QStringLiteral("-a")} + paths);
    std::map<QString, QJsonObject> tags;
    for (const QJsonValue& file : QJsonDocument::fromJson(output).array())
    {
        tags[file.toObject().value(QStringLiteral("SourceFile")).toString()] = Descriptive(file.toObject());
    }
    return tags;
}

std::map<QString, QStringList> ExifToolWarningsOf(const QStringList& paths)
{
    const QByteArray output = RunProgram(QStringLiteral("exiftool"),
                                         QStringList{QStringLiteral("-validate"), QStringLiteral("-warning"),
                                                     QStringLiteral("-a"), QStringLiteral("-s3")} +
                                             paths);
    std::map<QString, QStringList> warnings;
    // exiftool names the files only when it reads more than one.
    QString file = paths.size() == 1 ? paths.first() : QString();
    for (const QString& line : QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    {
        if (line.startsWith(QLatin1String("======== ")))
        {
            file = line.mid(9);
            warnings[file];
        }
        else if (!line.contains(QLatin1String("image files read")) &&
                 !(line.front().isDigit() && line.contains(QLatin1String("Warning"))))
        {
            warnings[file] << line;
        }
    }
    return warnings;
}

QJsonObject ExifToolTags(const QString& path)
{
    return ExifToolTagsOf({path})[path];
}

// exiftool's warnings on a file, with -validate, one a line, without their count.
QStringList ExifToolWarnings(const QString& path)
{
    return ExifToolWarningsOf({path})[path];
}

struct RoundTripCase
{
    const char* name;
    bool bigEndian;
    bool bigTiff;
    NoteKind note;
};

class TiffDirectoriesRoundTrip : public TiffMetadataTest, public testing::WithParamInterface<RoundTripCase>
{
};

// Every carried entry reads back with its tag, type, count and bytes; the maker note's values read back at
// the offsets it states; exiftool reads the same values and warns of nothing new.
TEST_P(TiffDirectoriesRoundTrip, EveryEntryReadsBackAsStored)
{
    const RoundTripCase& test = GetParam();
    const DirectoryFixture fixture = CameraTiff(test.bigEndian, test.bigTiff, test.note);
    const QString path = Path(QStringLiteral("camera.tif"));
    WriteAll(path, fixture.file);
    const bool exiftool = HasProgram(QStringLiteral("exiftool"));
    const QJsonObject tagsBefore = exiftool ? ExifToolTags(path) : QJsonObject();
    const QStringList warningsBefore = exiftool ? ExifToolWarnings(path) : QStringList();

    LoadAndSave(path);

    const StoredTiff saved(ReadAll(path));
    ASSERT_EQ(saved.order.big, test.bigEndian);
    ASSERT_EQ(saved.bigTiff, test.bigTiff);
    const std::uint64_t first = saved.FirstDirectory();
    const std::vector<StoredField> image = saved.Directory(first);
    std::vector<StoredField> carried;
    std::copy_if(image.begin(), image.end(), std::back_inserter(carried),
                 [](const StoredField& field) { return !WrittenForTheNewPixels(field.tag); });
    EXPECT_EQ(Without(carried, {kExifLink, kGpsLink}), Stored(fixture.image));
    const std::optional<StoredField> exifLink = Find(image, kExifLink);
    ASSERT_TRUE(exifLink);
    EXPECT_EQ(exifLink->type, test.bigTiff ? kIfd8 : kLong);

    const std::optional<std::uint64_t> exifAt = saved.Link(first, kExifLink);
    const std::optional<std::uint64_t> gpsAt = saved.Link(first, kGpsLink);
    ASSERT_TRUE(exifAt && gpsAt);
    const std::vector<StoredField> exif = saved.Directory(*exifAt);
    EXPECT_EQ(Without(exif, {kInteroperabilityLink, kMakerNote}),
              Without(Stored(fixture.exif), {kMakerNote}));
    EXPECT_EQ(saved.Directory(*gpsAt), Stored(fixture.gps));
    const std::optional<std::uint64_t> interoperabilityAt = saved.Link(*exifAt, kInteroperabilityLink);
    ASSERT_TRUE(interoperabilityAt);
    EXPECT_EQ(saved.Directory(*interoperabilityAt), Stored(fixture.interoperability));

    const std::optional<StoredField> note = Find(exif, kMakerNote);
    ASSERT_TRUE(note);
    ASSERT_EQ(note->type, kUndefined);
    ASSERT_EQ(note->value.size(), fixture.note.size());
    EXPECT_EQ(note->at % 2, 0u);
    if (test.note == NoteKind::CountsFromTheFile)
    {
        // Read at the offsets it states, counted from the file's start; its last bytes name where it is.
        EXPECT_NE(note->at, fixture.noteAt);
        const ByteOrder intel{false};
        for (const auto& [tag, value] : NoteValues())
        {
            SCOPED_TRACE(tag);
            bool found = false;
            for (qsizetype entry = 2; entry < 2 + 12 * qsizetype(intel.Get(note->value, 0, 2)); entry += 12)
            {
                if (intel.Get(note->value, entry, 2) == tag)
                {
                    found = true;
                    EXPECT_EQ(saved.bytes.mid(qsizetype(intel.Get(note->value, entry + 8, 4)), value.size()),
                              value);
                }
            }
            EXPECT_TRUE(found);
        }
        EXPECT_EQ(note->value.right(8), QByteArray("II*\0", 4) + intel.Long(std::uint32_t(note->at)));
        EXPECT_EQ(MakerNoteBytes(NoteKind::CountsFromTheFile, note->at), note->value);
    }
    else
    {
        EXPECT_EQ(note->value, fixture.note);
    }

    ImageIO reloaded;
    reloaded.Load(path);
    for (int y = 0; y < kHeight; ++y)
    {
        for (int x = 0; x < kWidth; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                ASSERT_EQ(Sample(*reloaded.loadedPixels, x, y, c), DistinctSample(x, y, c, 255));
            }
        }
    }
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("camera.tif")});

    if (!exiftool)
    {
        return;
    }
    const QJsonObject tagsAfter = ExifToolTags(path);
    for (auto it = tagsBefore.begin(); it != tagsBefore.end(); ++it)
    {
        EXPECT_EQ(Printed(tagsAfter.value(it.key())), Printed(it.value())) << it.key().toStdString();
    }
    for (auto it = tagsAfter.begin(); it != tagsAfter.end(); ++it)
    {
        EXPECT_TRUE(tagsBefore.contains(it.key())) << "added: " << it.key().toStdString();
    }
    if (test.note == NoteKind::CountsFromTheFile)
    {
        EXPECT_EQ(tagsAfter.value(QStringLiteral("Canon:CanonFirmwareVersion")).toString(),
                  QStringLiteral("Firmware Version 1.00"));
    }
    EXPECT_EQ(Lines(ExifToolWarnings(path)), Lines(warningsBefore));
}

INSTANTIATE_TEST_SUITE_P(
    Files, TiffDirectoriesRoundTrip,
    testing::Values(RoundTripCase{"CanonNoteLittleEndian", false, false, NoteKind::CountsFromTheFile},
                    RoundTripCase{"CanonNoteInABigEndianFile", true, false, NoteKind::CountsFromTheFile},
                    RoundTripCase{"CanonNoteBigTiff", false, true, NoteKind::CountsFromTheFile},
                    RoundTripCase{"FujifilmNoteBigEndian", true, false, NoteKind::CountsFromItself},
                    RoundTripCase{"FujifilmNoteLittleEndian", false, false, NoteKind::CountsFromItself},
                    RoundTripCase{"UnrecognisedNoteBigEndian", true, false, NoteKind::Unrecognised}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

struct RelocationCase
{
    const char* name;
    QByteArray note;
    std::uint64_t from;
    std::uint64_t to;
    bool fileBigEndian;
    QByteArray moved; // the note prepared for its new place; empty: it stays as it is
};

// Notes whose values count from the file's start follow the block; any other note keeps its bytes.
TEST(MakerNoteRelocation, OffsetsFromTheFileStartFollowTheBlock)
{
    const QByteArray panasonic("Panasonic\0\0\0", 12);
    const QByteArray nikon = QByteArray("Nikon\0\x02\x10\0\0", 10) + QByteArray("II*\0\x08\0\0\0", 8) +
                             DirectoryNote(QByteArray(), 8, false, 0);
    const QByteArray canonAtEight = DirectoryNote(QByteArray(), 8, false, 8);
    const RelocationCase cases[] = {
        {"canon-like moved on", MakerNoteBytes(NoteKind::CountsFromTheFile, 600), 600, 5000, false,
         MakerNoteBytes(NoteKind::CountsFromTheFile, 5000)},
        {"canon-like moved back", MakerNoteBytes(NoteKind::CountsFromTheFile, 5000), 5000, 600, false,
         MakerNoteBytes(NoteKind::CountsFromTheFile, 600)},
        {"canon-like in a big-endian file", MakerNoteBytes(NoteKind::CountsFromTheFile, 600), 600, 902, true,
         MakerNoteBytes(NoteKind::CountsFromTheFile, 902)},
        {"panasonic-like signature", DirectoryNote(panasonic, 1000, false, 1000), 1000, 2000, false,
         DirectoryNote(panasonic, 2000, false, 2000)},
        {"fujifilm-like counts from itself",
         MakerNoteBytes(NoteKind::CountsFromItself, 600),
         600,
         5000,
         false,
         {}},
        {"a TIFF header of its own", nikon, 600, 5000, true, {}},
        {"unrecognised bytes", MakerNoteBytes(NoteKind::Unrecognised, 600), 600, 5000, true, {}},
        {"offsets past 32 bits",
         MakerNoteBytes(NoteKind::CountsFromTheFile, 600),
         600,
         0xFFFFFFF0u,
         false,
         {}},
        {"values inside either way", canonAtEight + QByteArray(64, '\0'), 8, 5000, false, {}},
        {"a value outside the note",
         MakerNoteBytes(NoteKind::CountsFromTheFile, 600).chopped(12),
         600,
         5000,
         false,
         {}},
        {"too short for a directory", QByteArray("\x01\0", 2), 600, 5000, false, {}},
    };
    for (const RelocationCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        std::vector<unsigned char> note(test.note.begin(), test.note.end());
        const bool changed = halvo::MakerNote::Relocate(note, test.from, test.to, test.fileBigEndian);
        const QByteArray expected = test.moved.isEmpty() ? test.note : test.moved;
        EXPECT_EQ(changed, !test.moved.isEmpty());
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(note.data()), qsizetype(note.size())).toHex(),
                  expected.toHex());
    }
}

// Overwrites the type, count or value field of the entry of tag in the directory at offset.
void PatchEntry(QByteArray& file, std::uint64_t directory, std::uint16_t tag,
                std::optional<std::uint16_t> type, std::optional<std::uint32_t> field)
{
    const StoredTiff tiff(file);
    const ByteOrder order = tiff.order;
    const std::uint64_t count = order.Get(file, qsizetype(directory), 2);
    for (std::uint64_t i = 0; i < count; ++i)
    {
        const qsizetype entry = qsizetype(directory + 2 + 12 * i);
        if (order.Get(file, entry, 2) != tag)
        {
            continue;
        }
        if (type)
        {
            file.replace(entry + 2, 2, order.Number(*type, 2));
        }
        if (field)
        {
            file.replace(entry + 8, 4, order.Number(*field, 4));
        }
        return;
    }
    FAIL() << "no tag " << tag;
}

struct DamageCase
{
    const char* name;
    std::function<void(QByteArray& file, std::uint64_t first, std::uint64_t exif, std::uint64_t gps)> damage;
    std::vector<std::uint16_t> lostFromImage;
    std::vector<std::uint16_t> lostFromExif;
    bool keepsGps;
    bool keepsInteroperability;
};

// A damaged directory or entry stays behind; the save succeeds and keeps everything else.
TEST_F(TiffMetadataTest, DamagedDirectoriesAndEntriesStayBehind)
{
    const std::uint32_t past = 1u << 30;
    const DamageCase cases[] = {
        {"exif link past the end",
         [&](QByteArray& file, auto first, auto, auto) { PatchEntry(file, first, kExifLink, {}, past); },
         {kExifLink},
         {},
         true,
         false},
        {"gps directory without entries",
         [](QByteArray& file, auto, auto, auto gps) { file.replace(qsizetype(gps), 2, QByteArray(2, '\0')); },
         {kGpsLink},
         {},
         false,
         true},
        {"interoperability link into the pixels",
         [](QByteArray& file, auto, auto exif, auto)
         { PatchEntry(file, exif, kInteroperabilityLink, {}, 8); },
         {},
         {kInteroperabilityLink},
         true,
         false},
        {"exif value past the end",
         [&](QByteArray& file, auto, auto exif, auto) { PatchEntry(file, exif, 0x829d, {}, past); },
         {},
         {0x829d},
         true,
         true},
        {"entry of an unknown type",
         [](QByteArray& file, auto first, auto, auto) { PatchEntry(file, first, 0x013b, 99, {}); },
         {0x013b},
         {},
         true,
         true},
        {"link of a type that holds no offset",
         [](QByteArray& file, auto first, auto, auto) { PatchEntry(file, first, kGpsLink, kAscii, {}); },
         {kGpsLink},
         {},
         false,
         true},
    };
    for (const DamageCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        DirectoryFixture fixture = CameraTiff(true, false, NoteKind::CountsFromTheFile);
        const StoredTiff original(fixture.file);
        const std::uint64_t first = original.FirstDirectory();
        test.damage(fixture.file, first, *original.Link(first, kExifLink), *original.Link(first, kGpsLink));
        const QString path = Path(QStringLiteral("damaged.tif"));
        WriteAll(path, fixture.file);

        LoadAndSave(path);

        const StoredTiff saved(ReadAll(path));
        const std::vector<StoredField> image = saved.Directory(saved.FirstDirectory());
        for (const StoredField& expected : Stored(fixture.image))
        {
            const bool lost =
                std::count(test.lostFromImage.begin(), test.lostFromImage.end(), expected.tag) != 0;
            EXPECT_EQ(Find(image, expected.tag).has_value(), !lost) << expected.tag;
        }
        const std::optional<std::uint64_t> exifAt = saved.Link(saved.FirstDirectory(), kExifLink);
        EXPECT_EQ(saved.Link(saved.FirstDirectory(), kGpsLink).has_value(), test.keepsGps);
        if (std::count(test.lostFromImage.begin(), test.lostFromImage.end(), kExifLink) != 0)
        {
            EXPECT_FALSE(exifAt);
            continue;
        }
        ASSERT_TRUE(exifAt);
        const std::vector<StoredField> exif = saved.Directory(*exifAt);
        for (const StoredField& expected : Stored(fixture.exif))
        {
            const bool lost =
                std::count(test.lostFromExif.begin(), test.lostFromExif.end(), expected.tag) != 0;
            EXPECT_EQ(Find(exif, expected.tag).has_value(), !lost) << expected.tag;
        }
        EXPECT_EQ(saved.Link(*exifAt, kInteroperabilityLink).has_value(), test.keepsInteroperability);
    }
}

// The TIFF data of a JPEG's Exif segment (from its byte-order mark on); empty when it has none.
QByteArray ExifOfJpeg(const QByteArray& jpeg)
{
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && std::uint8_t(jpeg[at]) == 0xFF)
    {
        const qsizetype length = qsizetype(ByteOrder{true}.Get(jpeg, at + 2, 2));
        const QByteArray segment = jpeg.mid(at + 4, length - 2);
        if (std::uint8_t(jpeg[at + 1]) == 0xE1 && segment.startsWith(QByteArray("Exif\0\0", 6)))
        {
            return segment.mid(6);
        }
        at += 2 + length;
    }
    return {};
}

// A 4 x 3 RGB photo without metadata, at 72 dots per inch.
QByteArray PlainTiff(bool bigEndian)
{
    HandMadeTiff tiff(bigEndian, false);
    const std::uint64_t pixels = tiff.Block(Pixels());
    return tiff.Finish(tiff.Directory(PixelLayout(tiff.order, pixels, 72)));
}

// Cameras of ten makers whose maker notes count from the file's start (Canon, Panasonic, Sony) or from their
// own start: their Exif and Interoperability entries, as exiftool copies them into a TIFF, read the same
// after a save, maker notes included, with no new warning (no guessed maker-note base among them).
TEST_F(TiffMetadataTest, CameraMakerNotesReadTheSameAfterASave)
{
    if (GoexifFolder().isEmpty() || !HasProgram(QStringLiteral("exiftool")))
    {
        GTEST_SKIP() << "needs exiftool and golang-github-rwcarlsen-goexif-dev";
    }
    const char* samples[] = {
        "2006-08-03-16-29-38-sep-2006-08-03-16-29-38a", // Canon
        "2012-06-02-10-12-28-sep-2012-06-02-10-12-28",  // Panasonic
        "2010-06-08-04-44-24-sep-2010-06-08-04-44-24a", // Sony
        "2011-10-28-18-25-43-sep-2011-10-28-18-25-43",  // Nikon, with a TIFF header of its own
        "2007-11-07-11-40-44-sep-2007-11-07-11-40-44a", // Fujifilm
        "2010-09-02-08-43-02-sep-2010-09-02-08-43-02a", // Olympus
        "2006-12-17-07-09-14-sep-2006-12-17-07-09-14a", // Pentax
        "2007-05-12-08-19-07-sep-2007-05-12-08-19-07a", // Casio
        "2007-08-15-14-42-46-sep-2007-08-15-14-42-46a", // Kodak
        "has-lens-info",                                // Apple
    };
    QStringList paths;
    QStringList arguments = {QStringLiteral("-q"),
                             QStringLiteral("-q"),
                             QStringLiteral("-overwrite_original"),
                             QStringLiteral("-tagsFromFile"),
                             folder.filePath(QStringLiteral("%f.exif")),
                             QStringLiteral("-all:all"),
                             QStringLiteral("-InteropIndex"),
                             QStringLiteral("-InteropVersion")};
    for (const char* sample : samples)
    {
        const QString name = QLatin1String(sample);
        const QByteArray exif =
            ExifOfJpeg(ReadAll(GoexifFolder() + QStringLiteral("/samples/") + name + QStringLiteral(".jpg")));
        ASSERT_FALSE(exif.isEmpty()) << sample;
        WriteAll(Path(name + QStringLiteral(".exif")), exif);
        // Half of them in each byte order.
        const QString path = Path(name + QStringLiteral(".tif"));
        WriteAll(path, PlainTiff(paths.size() % 2 != 0));
        paths << path;
    }
    int exitCode = 0;
    RunProgram(QStringLiteral("exiftool"), arguments + paths, &exitCode);
    ASSERT_EQ(exitCode, 0);
    const std::map<QString, QJsonObject> before = ExifToolTagsOf(paths);
    const std::map<QString, QStringList> warningsBefore = ExifToolWarningsOf(paths);
    ASSERT_EQ(before.size(), std::size_t(paths.size()));
    ASSERT_EQ(warningsBefore.size(), std::size_t(paths.size()));
    for (const QString& path : paths)
    {
        ASSERT_TRUE(before.at(path).contains(QStringLiteral("IFD0:Make"))) << path.toStdString();
        LoadAndSave(path);
    }

    const std::map<QString, QJsonObject> after = ExifToolTagsOf(paths);
    const std::map<QString, QStringList> warningsAfter = ExifToolWarningsOf(paths);
    for (const QString& path : paths)
    {
        SCOPED_TRACE(path.toStdString());
        int makerNoteTags = 0;
        for (auto it = before.at(path).begin(); it != before.at(path).end(); ++it)
        {
            // Where a preview of a note that counts from its own start lies in the file moves with the note.
            if (it.key().endsWith(QLatin1String(":PreviewImageStart")))
            {
                continue;
            }
            EXPECT_EQ(Printed(after.at(path).value(it.key())), Printed(it.value())) << it.key().toStdString();
            const QString group = it.key().section(QLatin1Char(':'), 0, 0);
            if (!QStringList{"IFD0", "ExifIFD", "GPS", "InteropIFD", "IFD1", "Composite", "IPTC"}.contains(
                    group))
            {
                ++makerNoteTags;
            }
        }
        EXPECT_GT(makerNoteTags, 8);
        EXPECT_EQ(Lines(warningsAfter.at(path)), Lines(warningsBefore.at(path)));
    }
}

// Exif's SpatialFrequencyResponse (0xa20c) stored as one rational instead of its table: the XMP toolkit's
// TIFF handler, bringing a file's Exif into its packet, read it as a table past the end of its 8 bytes (the
// sanitizer build sees any such read). The packet, if any, is read from the first directory by the codec's
// own reader, and the save carries the entry as stored.
TEST_F(TiffMetadataTest, PacketIsReadWithoutInterpretingExifEntries)
{
    for (const bool withPacket : {false, true})
    {
        SCOPED_TRACE(withPacket ? "with a packet" : "without a packet");
        HandMadeTiff tiff(!withPacket, false);
        const ByteOrder& order = tiff.order;
        const std::uint64_t pixels = tiff.Block(Pixels());
        // Read as a table: 2 columns, 1 row, then column names that never end.
        const std::vector<Field> exif = {{0xa20c, kRational, order.Shorts({2, 1}) + QByteArray("AAAA")}};
        const std::uint64_t exifAt = tiff.Directory(exif);
        std::vector<Field> first = PixelLayout(order, pixels, 72);
        first.push_back({kExifLink, kLong, order.Long(std::uint32_t(exifAt))});
        if (withPacket)
        {
            first.push_back({700, kByte, XmpPacket(QStringLiteral("Harbour"), QStringLiteral("Other App"))});
        }
        const QString path = Path(QStringLiteral("frequency.tif"));
        WriteAll(path, tiff.Finish(tiff.Directory(first)));

        ImageIO image;
        image.Load(path);
        const xmp::ScopedPtr<XmpStringPtr> title(xmp_string_new());
        EXPECT_EQ(xmp_get_localized_text(image.xmpMetadata.Get(), NS_DC, "title", "", "x-default", nullptr,
                                         title, nullptr),
                  withPacket);
        EXPECT_STREQ(xmp_string_cstr(title), withPacket ? "Harbour" : "");
        image.pixelsToSave = CopyOf(*image.loadedPixels);
        image.Save(path);

        const StoredTiff saved(ReadAll(path));
        const std::optional<std::uint64_t> savedExif = saved.Link(saved.FirstDirectory(), kExifLink);
        ASSERT_TRUE(savedExif);
        EXPECT_EQ(saved.Directory(*savedExif), Stored(exif));
    }
}
} // namespace
