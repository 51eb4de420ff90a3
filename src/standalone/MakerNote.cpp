#include "standalone/MakerNote.h"

#include "standalone/TiffDirectories.h"

#include <cstring>
#include <optional>

namespace halvo
{
namespace
{

// The most entries a maker's directory is taken to hold; the largest known ones hold a few hundred.
constexpr std::uint32_t kMostEntries = 1000;
constexpr std::size_t kEntryBytes = 12;
// Where the directory may start: at once, or after a maker's signature. The known signatures are at most
// 22 bytes long and end on an even byte.
constexpr std::size_t kLatestStart = 24;

std::uint32_t Get16(const unsigned char* p, bool bigEndian)
{
    return static_cast<std::uint32_t>(TiffDirectories::Number(p, 2, bigEndian));
}

std::uint32_t Get32(const unsigned char* p, bool bigEndian)
{
    return static_cast<std::uint32_t>(TiffDirectories::Number(p, 4, bigEndian));
}

void Put32(unsigned char* p, std::uint32_t value, bool bigEndian)
{
    TiffDirectories::PutNumber(p, value, 4, bigEndian);
}

// A directory found in the note: where its entries end, and the values kept outside them (where the offset
// stands in the note, the offset, the value's length).
struct Directory
{
    struct Value
    {
        std::size_t field;
        std::uint32_t offset;
        std::uint64_t bytes;
    };
    std::size_t end = 0;
    bool bigEndian = false;
    std::vector<Value> values;
};

std::optional<Directory> ReadDirectory(const std::vector<unsigned char>& note, std::size_t start,
                                       bool bigEndian)
{
    if (start + 2 > note.size())
    {
        return std::nullopt;
    }
    const std::uint32_t count = Get16(note.data() + start, bigEndian);
    if (count == 0 || count > kMostEntries || count * kEntryBytes > note.size() - start - 2)
    {
        return std::nullopt;
    }
    Directory directory;
    directory.end = start + 2 + count * kEntryBytes;
    directory.bigEndian = bigEndian;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const unsigned char* entry = note.data() + start + 2 + i * kEntryBytes;
        const std::uint64_t size =
            TiffDirectories::TypeBytes(static_cast<std::uint16_t>(Get16(entry + 2, bigEndian)), false);
        if (size == 0)
        {
            return std::nullopt; // not a directory after all
        }
        const std::uint64_t bytes = size * Get32(entry + 4, bigEndian);
        if (bytes > 4)
        {
            directory.values.push_back({start + 2 + i * kEntryBytes + 8, Get32(entry + 8, bigEndian), bytes});
        }
    }
    return directory;
}

// Whether every value lies inside the note behind the directory's entries when offsets count from the
// note's byte base (base 0: the note's own first byte; the note's file offset: the file's first byte).
bool ValuesInside(const Directory& directory, std::uint64_t base, std::size_t size)
{
    for (const Directory::Value& value : directory.values)
    {
        if (value.offset < base)
        {
            return false;
        }
        const std::uint64_t at = value.offset - base;
        if (at < directory.end || at > size || value.bytes > size - at)
        {
            return false;
        }
    }
    return true;
}

bool HasTiffHeader(const unsigned char* p)
{
    return std::memcmp(p, "II*\0", 4) == 0 || std::memcmp(p, "MM\0*", 4) == 0;
}

} // namespace

bool MakerNote::Relocate(std::vector<unsigned char>& note, std::uint64_t from, std::uint64_t to,
                         bool bigEndian)
{
    if (from == to)
    {
        return false;
    }
    std::optional<Directory> found;
    for (std::size_t start = 0; start <= kLatestStart && start + 4 <= note.size() && !found; start += 2)
    {
        if (HasTiffHeader(note.data() + start))
        {
            return false; // a TIFF of its own inside: it counts from there
        }
        found = ReadDirectory(note, start, bigEndian);
        if (!found)
        {
            found = ReadDirectory(note, start, !bigEndian);
        }
    }
    if (!found || found->values.empty() || !ValuesInside(*found, from, note.size()) ||
        ValuesInside(*found, 0, note.size()))
    {
        return false;
    }

    const bool order = found->bigEndian;
    constexpr std::uint64_t kMostOffset = 0xFFFFFFFFu;
    for (const Directory::Value& value : found->values)
    {
        if (value.offset - from + to > kMostOffset)
        {
            return false;
        }
    }
    for (const Directory::Value& value : found->values)
    {
        Put32(note.data() + value.field, static_cast<std::uint32_t>(value.offset - from + to), order);
    }
    // The link to a next directory, where it points inside the note.
    if (found->end + 4 <= note.size())
    {
        const std::uint32_t next = Get32(note.data() + found->end, order);
        if (next >= from && next - from < note.size() && next - from + to <= kMostOffset)
        {
            Put32(note.data() + found->end, static_cast<std::uint32_t>(next - from + to), order);
        }
    }
    // Canon ends its note with a TIFF byte-order mark and the note's own offset, by which readers check where
    // its values are.
    if (note.size() >= found->end + 8 && to <= kMostOffset)
    {
        unsigned char* trailer = note.data() + note.size() - 8;
        const bool trailerBig = std::memcmp(trailer, "MM\0*", 4) == 0;
        if ((trailerBig || std::memcmp(trailer, "II*\0", 4) == 0) && Get32(trailer + 4, trailerBig) == from)
        {
            Put32(trailer + 4, static_cast<std::uint32_t>(to), trailerBig);
        }
    }
    return true;
}

} // namespace halvo
