#include "standalone/TiffDirectories.h"

#include "standalone/ImageIOException.h"
#include "standalone/MakerNote.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace halvo
{
namespace
{

constexpr std::uint16_t kExifLink = 34665;
constexpr std::uint16_t kGpsLink = 34853;
constexpr std::uint16_t kInteroperabilityLink = 40965;
constexpr std::uint16_t kMakerNote = 37500;
constexpr std::uint16_t kXmpPacket = 700;
constexpr std::uint16_t kStripOffsets = 273;
constexpr std::uint16_t kStripByteCounts = 279;
constexpr std::uint16_t kTileOffsets = 324;
constexpr std::uint16_t kTileByteCounts = 325;

constexpr std::uint16_t kByte = 1;
constexpr std::uint16_t kLong = 4;
constexpr std::uint16_t kUndefined = 7;
constexpr std::uint16_t kIfd = 13;
constexpr std::uint16_t kLong8 = 16;
constexpr std::uint16_t kIfd8 = 18;

// As many entries as a classic directory can count; a BigTIFF directory claiming more is taken as damaged.
constexpr std::uint64_t kMostEntries = 65535;
constexpr std::uint64_t kMostClassicOffset = 0xFFFFFFFFu;

// How a classic TIFF or a BigTIFF lays out its directories, and its byte order.
struct Format
{
    bool bigEndian = false;
    bool big = false;

    std::size_t CountBytes() const { return big ? 8 : 2; }
    std::size_t EntryBytes() const { return big ? 20 : 12; }
    std::size_t FieldBytes() const { return big ? 8 : 4; } // an entry's value or offset; a directory's link

    std::uint64_t Get(const unsigned char* p, std::size_t bytes) const
    {
        return TiffDirectories::Number(p, bytes, bigEndian);
    }

    void Put(unsigned char* p, std::uint64_t value, std::size_t bytes) const
    {
        TiffDirectories::PutNumber(p, value, bytes, bigEndian);
    }
};

// Tags of IFD0 that describe how the old pixel data was laid out or coded (the new data brings entries of
// its own), or that hold a second copy of the picture: Photoshop's layers, which it would show in place of
// the processed pixels on the next open.
bool LeftBehindInFirstDirectory(std::uint16_t tag)
{
    switch (tag)
    {
    case 256:   // ImageWidth
    case 257:   // ImageLength
    case 258:   // BitsPerSample
    case 259:   // Compression
    case 262:   // PhotometricInterpretation
    case 263:   // Threshholding
    case 264:   // CellWidth
    case 265:   // CellLength
    case 266:   // FillOrder
    case 273:   // StripOffsets
    case 277:   // SamplesPerPixel
    case 278:   // RowsPerStrip
    case 279:   // StripByteCounts
    case 280:   // MinSampleValue
    case 281:   // MaxSampleValue
    case 282:   // XResolution
    case 283:   // YResolution
    case 284:   // PlanarConfiguration
    case 288:   // FreeOffsets
    case 289:   // FreeByteCounts
    case 290:   // GrayResponseUnit
    case 291:   // GrayResponseCurve
    case 292:   // T4Options
    case 293:   // T6Options
    case 296:   // ResolutionUnit
    case 317:   // Predictor
    case 320:   // ColorMap
    case 322:   // TileWidth
    case 323:   // TileLength
    case 324:   // TileOffsets
    case 325:   // TileByteCounts
    case 330:   // SubIFDs
    case 338:   // ExtraSamples
    case 339:   // SampleFormat
    case 340:   // SMinSampleValue
    case 341:   // SMaxSampleValue
    case 347:   // JPEGTables
    case 529:   // YCbCrCoefficients
    case 530:   // YCbCrSubSampling
    case 531:   // YCbCrPositioning
    case 532:   // ReferenceBlackWhite
    case 32995: // Matteing
    case 32996: // DataType
    case 32997: // ImageDepth
    case 32998: // TileDepth
    case 37706: // LercParameters
    case 37724: // ImageSourceData
        return true;
    default:
        return tag >= 512 && tag <= 521; // old-style JPEG, its tables among them
    }
}

bool IsLink(std::uint16_t tag)
{
    return tag == kExifLink || tag == kGpsLink || tag == kInteroperabilityLink;
}

// An entry as its directory holds it, the value or its offset still in the field.
struct StoredEntry
{
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint64_t count = 0;
    unsigned char field[8] = {};
};

// A TIFF open for reading; reads with pread, so the descriptor's position stays where it was.
class TiffFile
{
public:
    TiffFile(int fd, std::uint64_t size) : fd(fd), size(size) {}

    bool Read(std::uint64_t offset, unsigned char* into, std::size_t bytes) const
    {
        if (offset > size || bytes > size - offset)
        {
            return false;
        }
        while (bytes > 0)
        {
            const ssize_t got = pread(fd, into, bytes, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
            {
                continue;
            }
            if (got <= 0)
            {
                return false;
            }
            into += got;
            offset += std::uint64_t(got);
            bytes -= std::size_t(got);
        }
        return true;
    }

    // The byte order, format and first directory's offset from the header.
    bool ReadHeader(Format& format, std::uint64_t& first) const
    {
        unsigned char header[16] = {};
        if (!Read(0, header, 8))
        {
            return false;
        }
        if (std::memcmp(header, "MM", 2) == 0)
        {
            format.bigEndian = true;
        }
        else if (std::memcmp(header, "II", 2) == 0)
        {
            format.bigEndian = false;
        }
        else
        {
            return false;
        }
        const std::uint64_t magic = format.Get(header + 2, 2);
        if (magic == 42)
        {
            format.big = false;
            first = format.Get(header + 4, 4);
            return true;
        }
        // BigTIFF: 8-byte offsets, a constant 0, then the first directory's offset.
        if (magic != 43 || format.Get(header + 4, 2) != 8 || format.Get(header + 6, 2) != 0 ||
            !Read(8, header + 8, 8))
        {
            return false;
        }
        format.big = true;
        first = format.Get(header + 8, 8);
        return true;
    }

    std::optional<std::vector<StoredEntry>> ReadDirectory(const Format& format, std::uint64_t offset) const
    {
        unsigned char countBytes[8] = {};
        if (offset < 8 || !Read(offset, countBytes, format.CountBytes()))
        {
            return std::nullopt;
        }
        const std::uint64_t count = format.Get(countBytes, format.CountBytes());
        if (count == 0 || count > kMostEntries)
        {
            return std::nullopt;
        }
        const std::uint64_t tableAt = offset + format.CountBytes();
        const std::uint64_t tableBytes = count * format.EntryBytes();
        if (tableAt > size || tableBytes > size - tableAt)
        {
            return std::nullopt;
        }
        std::vector<unsigned char> table(static_cast<std::size_t>(tableBytes));
        if (!Read(tableAt, table.data(), table.size()))
        {
            return std::nullopt;
        }
        std::vector<StoredEntry> entries(static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < entries.size(); ++i)
        {
            const unsigned char* p = table.data() + i * format.EntryBytes();
            StoredEntry& entry = entries[i];
            entry.tag = static_cast<std::uint16_t>(format.Get(p, 2));
            entry.type = static_cast<std::uint16_t>(format.Get(p + 2, 2));
            entry.count = format.Get(p + 4, format.big ? 8 : 4);
            std::memcpy(entry.field, p + (format.big ? 12 : 8), format.FieldBytes());
        }
        return entries;
    }

    // The entry with its value, which is read from the file when it does not fit in the field; budget is
    // what may still be read. Nothing for a type unknown here or a value that lies outside the file.
    std::optional<TiffDirectories::Entry> Load(const Format& format, const StoredEntry& stored,
                                               std::uint64_t& budget) const
    {
        const std::uint64_t typeBytes = TiffDirectories::TypeBytes(stored.type, format.big);
        if (typeBytes == 0 || stored.count > size / typeBytes + format.FieldBytes())
        {
            return std::nullopt;
        }
        const std::uint64_t bytes = stored.count * typeBytes;
        TiffDirectories::Entry entry;
        entry.tag = stored.tag;
        entry.type = stored.type;
        entry.count = stored.count;
        if (bytes <= format.FieldBytes())
        {
            entry.value.assign(stored.field, stored.field + bytes);
            return entry;
        }
        entry.offset = format.Get(stored.field, format.FieldBytes());
        if (bytes > budget || entry.offset > size || bytes > size - entry.offset)
        {
            return std::nullopt;
        }
        entry.value.resize(static_cast<std::size_t>(bytes));
        if (!Read(entry.offset, entry.value.data(), entry.value.size()))
        {
            return std::nullopt;
        }
        budget -= bytes;
        return entry;
    }

    std::uint64_t Size() const { return size; }

private:
    int fd;
    std::uint64_t size;
};

std::uint64_t FileSize(int fd)
{
    struct stat status = {};
    if (fstat(fd, &status) != 0 || status.st_size < 0)
    {
        return 0;
    }
    return std::uint64_t(status.st_size);
}

// Where a link entry points: one offset of a type that can hold one; 0 otherwise.
std::uint64_t LinkTarget(const Format& format, const StoredEntry& entry)
{
    if (entry.count != 1)
    {
        return 0;
    }
    if (entry.type == kLong || entry.type == kIfd)
    {
        return format.Get(entry.field, 4);
    }
    if (format.big && (entry.type == kLong8 || entry.type == kIfd8))
    {
        return format.Get(entry.field, 8);
    }
    return 0;
}

// Keeps the first entry of each tag, as readers do, in ascending order of tags.
void SortByTag(std::vector<TiffDirectories::Entry>& entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TiffDirectories::Entry& a, const TiffDirectories::Entry& b)
                     { return a.tag < b.tag; });
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const TiffDirectories::Entry& a, const TiffDirectories::Entry& b)
                              { return a.tag == b.tag; }),
                  entries.end());
}

// What a directory holds to carry: its entries, and its links to the directories wanted from it (the entry
// and where it points). Nothing when it cannot be read.
struct CarriedDirectory
{
    std::vector<TiffDirectories::Entry> entries;
    std::vector<std::pair<StoredEntry, std::uint64_t>> links;
};

// firstDirectory: IFD0, whose layout entries stay behind.
std::optional<CarriedDirectory> ReadCarried(const TiffFile& file, const Format& format, std::uint64_t offset,
                                            bool firstDirectory,
                                            const std::vector<std::uint16_t>& wantedLinks,
                                            std::uint64_t& budget)
{
    const std::optional<std::vector<StoredEntry>> stored = file.ReadDirectory(format, offset);
    if (!stored)
    {
        return std::nullopt;
    }
    CarriedDirectory carried;
    for (const StoredEntry& entry : *stored)
    {
        if (IsLink(entry.tag))
        {
            const std::uint64_t target = LinkTarget(format, entry);
            const bool wanted =
                std::find(wantedLinks.begin(), wantedLinks.end(), entry.tag) != wantedLinks.end();
            const bool seen = std::any_of(carried.links.begin(), carried.links.end(),
                                          [&](const auto& link) { return link.first.tag == entry.tag; });
            if (wanted && !seen && target != 0)
            {
                carried.links.emplace_back(entry, target);
            }
            continue;
        }
        // Links to other directories, and what describes the old pixel data, stay behind.
        if (entry.type == kIfd || entry.type == kIfd8 ||
            (firstDirectory && LeftBehindInFirstDirectory(entry.tag)))
        {
            continue;
        }
        if (std::optional<TiffDirectories::Entry> loaded = file.Load(format, entry, budget))
        {
            carried.entries.push_back(std::move(*loaded));
        }
    }
    return carried;
}

// The entry for a link to a directory, of the type the old one had; its value is set on writing.
TiffDirectories::Entry LinkEntry(const StoredEntry& stored)
{
    TiffDirectories::Entry entry;
    entry.tag = stored.tag;
    entry.type = stored.type;
    entry.count = 1;
    return entry;
}

// The end of the image data of libtiff's directory: the furthest byte its strips or tiles reach.
std::uint64_t DataEnd(const Format& format, const std::vector<TiffDirectories::Entry>& entries)
{
    const auto values = [&](std::uint16_t tag)
    {
        std::vector<std::uint64_t> numbers;
        for (const TiffDirectories::Entry& entry : entries)
        {
            if (entry.tag != tag)
            {
                continue;
            }
            const std::uint64_t bytes = TiffDirectories::TypeBytes(entry.type, format.big);
            for (std::uint64_t i = 0; bytes != 0 && i < entry.count; ++i)
            {
                numbers.push_back(
                    format.Get(entry.value.data() + i * bytes, static_cast<std::size_t>(bytes)));
            }
        }
        return numbers;
    };
    std::uint64_t end = 0;
    for (const auto& [offsetsTag, countsTag] :
         {std::pair{kStripOffsets, kStripByteCounts}, std::pair{kTileOffsets, kTileByteCounts}})
    {
        const std::vector<std::uint64_t> offsets = values(offsetsTag);
        const std::vector<std::uint64_t> counts = values(countsTag);
        for (std::size_t i = 0; i < offsets.size() && i < counts.size(); ++i)
        {
            end = std::max(end, offsets[i] + counts[i]);
        }
    }
    return end;
}

// The directories written after the image data, each followed by its values, at even offsets.
class Tail
{
public:
    Tail(const Format& format, std::uint64_t base) : format(format), base(base) {}

    std::uint64_t Position() const { return base + bytes.size(); }

    // Appends a directory of the entries (ascending tags) and returns its offset. A maker note among them is
    // prepared for where it lands.
    std::uint64_t Append(const std::vector<TiffDirectories::Entry>& entries)
    {
        Align();
        const std::uint64_t start = Position();
        const std::size_t table = bytes.size();
        bytes.resize(table + format.CountBytes() + entries.size() * format.EntryBytes() +
                     format.FieldBytes());
        format.Put(&bytes[table], entries.size(), format.CountBytes());
        for (std::size_t i = 0; i < entries.size(); ++i)
        {
            const TiffDirectories::Entry& entry = entries[i];
            const std::size_t at = table + format.CountBytes() + i * format.EntryBytes();
            const std::size_t countBytes = format.big ? 8 : 4;
            if (!format.big && entry.count > kMostClassicOffset)
            {
                throw ImageIOException(ImageIOException::WriteFailed);
            }
            format.Put(&bytes[at], entry.tag, 2);
            format.Put(&bytes[at + 2], entry.type, 2);
            format.Put(&bytes[at + 4], entry.count, countBytes);
            const std::size_t field = at + 4 + countBytes;
            if (entry.value.size() <= format.FieldBytes())
            {
                std::copy(entry.value.begin(), entry.value.end(), bytes.begin() + std::ptrdiff_t(field));
                continue;
            }
            Align();
            const std::uint64_t valueAt = Position();
            if (entry.tag == kMakerNote && entry.offset != 0)
            {
                std::vector<unsigned char> note(entry.value);
                MakerNote::Relocate(note, entry.offset, valueAt, format.bigEndian);
                bytes.insert(bytes.end(), note.begin(), note.end());
            }
            else
            {
                bytes.insert(bytes.end(), entry.value.begin(), entry.value.end());
            }
            PutOffset(field, valueAt);
        }
        return start;
    }

    const std::vector<unsigned char>& Bytes() const { return bytes; }

private:
    void Align()
    {
        if (Position() % 2 != 0)
        {
            bytes.push_back(0);
        }
    }

    void PutOffset(std::size_t field, std::uint64_t offset)
    {
        if (!format.big && offset > kMostClassicOffset)
        {
            throw ImageIOException(ImageIOException::WriteFailed);
        }
        format.Put(&bytes[field], offset, format.FieldBytes());
    }

    Format format;
    std::uint64_t base;
    std::vector<unsigned char> bytes;
};

// Points the link entry of tag among entries at offset, widening a 32-bit link of a BigTIFF that cannot
// hold it.
void SetLink(const Format& format, std::vector<TiffDirectories::Entry>& entries, std::uint16_t tag,
             std::uint64_t offset)
{
    for (TiffDirectories::Entry& entry : entries)
    {
        if (entry.tag != tag)
        {
            continue;
        }
        if (entry.type == kLong8 || entry.type == kIfd8 || offset > kMostClassicOffset)
        {
            if (!format.big)
            {
                throw ImageIOException(ImageIOException::WriteFailed);
            }
            entry.type = entry.type == kLong || entry.type == kLong8 ? kLong8 : kIfd8;
            entry.value.assign(8, 0);
            format.Put(entry.value.data(), offset, 8);
        }
        else
        {
            entry.value.assign(4, 0);
            format.Put(entry.value.data(), offset, 4);
        }
    }
}

void WriteAt(int fd, const unsigned char* data, std::size_t bytes, std::uint64_t offset)
{
    while (bytes > 0)
    {
        const ssize_t written = pwrite(fd, data, bytes, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR)
        {
            continue;
        }
        if (written <= 0)
        {
            throw ImageIOException(ImageIOException::WriteFailed);
        }
        data += written;
        offset += std::uint64_t(written);
        bytes -= std::size_t(written);
    }
}

} // namespace

std::uint64_t TiffDirectories::TypeBytes(std::uint16_t type, bool bigTiff)
{
    switch (type)
    {
    case 1: // BYTE
    case 2: // ASCII
    case 6: // SBYTE
    case 7: // UNDEFINED
        return 1;
    case 3: // SHORT
    case 8: // SSHORT
        return 2;
    case 4:  // LONG
    case 9:  // SLONG
    case 11: // FLOAT
    case 13: // IFD
        return 4;
    case 5:  // RATIONAL
    case 10: // SRATIONAL
    case 12: // DOUBLE
        return 8;
    case 16: // LONG8
    case 17: // SLONG8
    case 18: // IFD8
        return bigTiff ? 8 : 0;
    default:
        return 0;
    }
}

std::uint64_t TiffDirectories::Number(const unsigned char* p, std::size_t bytes, bool bigEndian)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i)
    {
        value = value << 8 | p[bigEndian ? i : bytes - 1 - i];
    }
    return value;
}

void TiffDirectories::PutNumber(unsigned char* p, std::uint64_t value, std::size_t bytes, bool bigEndian)
{
    for (std::size_t i = 0; i < bytes; ++i)
    {
        p[bigEndian ? bytes - 1 - i : i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

TiffDirectories TiffDirectories::Read(const QString& path)
{
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }
    struct Closer
    {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};

    const TiffFile file(fd, FileSize(fd));
    Format format;
    std::uint64_t first = 0;
    if (!file.ReadHeader(format, first))
    {
        throw ImageIOException(ImageIOException::Corrupt);
    }
    TiffDirectories directories;
    directories.bigEndian = format.bigEndian;
    directories.bigTiff = format.big;
    std::uint64_t budget = file.Size();

    std::optional<CarriedDirectory> image =
        ReadCarried(file, format, first, true, {kExifLink, kGpsLink}, budget);
    if (!image)
    {
        throw ImageIOException(ImageIOException::Corrupt);
    }
    directories.image = std::move(image->entries);
    for (const auto& [link, target] : image->links)
    {
        const bool isExif = link.tag == kExifLink;
        std::optional<CarriedDirectory> sub =
            ReadCarried(file, format, target, false,
                        isExif ? std::vector{kInteroperabilityLink} : std::vector<std::uint16_t>{}, budget);
        if (!sub)
        {
            continue;
        }
        for (const auto& [innerLink, innerTarget] : sub->links)
        {
            std::optional<CarriedDirectory> interoperability =
                ReadCarried(file, format, innerTarget, false, {}, budget);
            if (interoperability && !interoperability->entries.empty())
            {
                directories.interoperability = std::move(interoperability->entries);
                sub->entries.push_back(LinkEntry(innerLink));
            }
        }
        if (!sub->entries.empty())
        {
            (isExif ? directories.exif : directories.gps) = std::move(sub->entries);
            directories.image.push_back(LinkEntry(link));
        }
    }
    for (std::vector<Entry>* entries :
         {&directories.image, &directories.exif, &directories.gps, &directories.interoperability})
    {
        SortByTag(*entries);
    }
    return directories;
}

void TiffDirectories::WriteInto(int fd, const std::vector<unsigned char>& xmpPacket) const
{
    const TiffFile file(fd, FileSize(fd));
    Format format;
    std::uint64_t first = 0;
    if (!file.ReadHeader(format, first) || format.bigEndian != bigEndian || format.big != bigTiff)
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }
    const std::optional<std::vector<StoredEntry>> stored = file.ReadDirectory(format, first);
    if (!stored)
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }
    std::uint64_t budget = file.Size();
    std::vector<Entry> merged;
    for (const StoredEntry& entry : *stored)
    {
        std::optional<Entry> loaded = file.Load(format, entry, budget);
        if (!loaded)
        {
            throw ImageIOException(ImageIOException::WriteFailed);
        }
        merged.push_back(std::move(*loaded));
    }
    // libtiff's directory and its values follow the image data; ours take their place.
    const std::uint64_t dataEnd = DataEnd(format, merged);
    const std::uint64_t base = dataEnd <= first ? first : file.Size();

    std::vector<bool> written(std::size_t(1) << 16);
    for (const Entry& entry : merged)
    {
        written[entry.tag] = true;
    }
    std::uint16_t xmpType = kByte;
    for (const Entry& entry : image)
    {
        if (entry.tag == kXmpPacket && !xmpPacket.empty())
        {
            xmpType = entry.type == kUndefined ? kUndefined : kByte;
        }
        else if (!written[entry.tag])
        {
            merged.push_back(entry);
        }
    }
    if (!xmpPacket.empty())
    {
        Entry packet;
        packet.tag = kXmpPacket;
        packet.type = xmpType;
        packet.count = xmpPacket.size();
        packet.value = xmpPacket;
        merged.push_back(std::move(packet));
    }
    SortByTag(merged);

    Tail tail(format, base);
    std::vector<Entry> exifEntries = exif;
    if (!interoperability.empty())
    {
        SetLink(format, exifEntries, kInteroperabilityLink, tail.Append(interoperability));
    }
    if (!exifEntries.empty())
    {
        SetLink(format, merged, kExifLink, tail.Append(exifEntries));
    }
    if (!gps.empty())
    {
        SetLink(format, merged, kGpsLink, tail.Append(gps));
    }
    const std::uint64_t firstDirectory = tail.Append(merged);
    const std::uint64_t end = tail.Position();
    if (!format.big && end > kMostClassicOffset)
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }

    WriteAt(fd, tail.Bytes().data(), tail.Bytes().size(), base);
    unsigned char link[8] = {};
    format.Put(link, firstDirectory, format.FieldBytes());
    WriteAt(fd, link, format.FieldBytes(), format.big ? 8 : 4);
    if (ftruncate(fd, static_cast<off_t>(end)) != 0)
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }
}

} // namespace halvo
