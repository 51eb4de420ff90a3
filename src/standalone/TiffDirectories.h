#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace halvo
{

// The descriptive tag directories of a TIFF's first image as its file stores them, to be carried into a new
// file of the same byte order and format: the entries of IFD0 that neither describe the layout of the pixel
// data nor point into the old file, and the Exif, GPS and Interoperability directories whole. Every entry
// keeps its tag, type, count and value bytes as stored, so nothing is reinterpreted on the way: rationals
// stay exact, and blocks of bytes typed as words keep their type and their bytes. Only the links to the
// directories change, and the offsets inside a maker note that counts them from the file's start.
class TiffDirectories
{
public:
    struct Entry
    {
        std::uint16_t tag = 0;
        std::uint16_t type = 0;
        std::uint64_t count = 0;
        // count values of the type, in the file's byte order.
        std::vector<unsigned char> value;
        // Where the value stood in its file; 0 when it stood within the entry.
        std::uint64_t offset = 0;
    };

    // Reads the directories of the TIFF at path. Raises WriteFailed when the file cannot be opened and
    // Corrupt when its header or IFD0 cannot be read. An Exif, GPS or Interoperability directory that cannot
    // be read stays behind, and so does an entry of a type unknown here or whose value lies outside the file.
    // Values are read up to the file's size in all, so overlapping values cannot make it allocate more.
    static TiffDirectories Read(const QString& path);

    // Gives the single-image TIFF that libtiff has just written to fd, in this byte order and format, a first
    // directory of libtiff's entries, which describe the new pixel data, and the carried ones, with xmpPacket
    // in place of the carried XMP packet when it is not empty; the Exif, GPS and Interoperability directories
    // follow it. They take the place of libtiff's directory at the end of the file. Raises WriteFailed.
    void WriteInto(int fd, const std::vector<unsigned char>& xmpPacket) const;

    // Bytes of one value of a TIFF type; 0 for a type unknown here, or one of BigTIFF's outside a BigTIFF.
    static std::uint64_t TypeBytes(std::uint16_t type, bool bigTiff);
    // An unsigned number of 1 to 8 bytes at p in the byte order given, and the same written.
    static std::uint64_t Number(const unsigned char* p, std::size_t bytes, bool bigEndian);
    static void PutNumber(unsigned char* p, std::uint64_t value, std::size_t bytes, bool bigEndian);

    bool bigEndian = false;
    bool bigTiff = false;
    // Each in ascending order of tags, with the links to the directories among them (their values are set
    // when the file is written), each only where its directory has entries to carry.
    std::vector<Entry> image;
    std::vector<Entry> exif;
    std::vector<Entry> gps;
    std::vector<Entry> interoperability;
};

} // namespace halvo
