/*
 * Walks the first directory of the TIFF data inside an Exif segment and derives dots per inch from
 * two rationals and a unit. The byte order mark decides how Read16 and Read32 assemble all later
 * numbers. Results gather in locals, and x and y are set only after the last check.
 */
#include "standalone/ExifResolution.h"

#include <cstdint>
#include <cstring>

namespace halvo
{
namespace
{

std::uint32_t Read16(const unsigned char* p, bool bigEndian)
{
    return bigEndian ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0];
}

std::uint32_t Read32(const unsigned char* p, bool bigEndian)
{
    // The top byte is cast before its shift, since 24 places could overflow a signed int.
    return bigEndian ? (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]
                     : (std::uint32_t(p[3]) << 24) | (p[2] << 16) | (p[1] << 8) | p[0];
}

} // namespace

bool ReadExifResolution(const unsigned char* segment, std::size_t length, double& x, double& y)
{
    constexpr std::size_t kHeader = 6; // "Exif\0\0"
    // At least 14 bytes are needed, so size below is 8 or more and size - 2 cannot wrap.
    if (length < kHeader + 8 || std::memcmp(segment, "Exif\0\0", kHeader) != 0)
    {
        return false;
    }
    const unsigned char* tiff = segment + kHeader;
    const std::size_t size = length - kHeader;
    bool bigEndian;
    if (tiff[0] == 'M' && tiff[1] == 'M')
    {
        bigEndian = true;
    }
    else if (tiff[0] == 'I' && tiff[1] == 'I')
    {
        bigEndian = false;
    }
    else
    {
        return false;
    }
    // Offsets count from the TIFF header, not from the start of the segment.
    const std::size_t ifd = Read32(tiff + 4, bigEndian);
    if (ifd > size - 2)
    {
        return false;
    }
    const std::size_t entries = Read16(tiff + ifd, bigEndian);
    double values[2] = {0.0, 0.0};
    std::uint32_t unit = 2; // inches unless the file says otherwise
    for (std::size_t i = 0; i < entries; ++i)
    {
        // Two count bytes precede the 12-byte entries: a directory at 8 has entries at 10, 22 and
        // so on.
        const std::size_t entry = ifd + 2 + i * 12;
        if (size < 12 || entry > size - 12)
        {
            return false;
        }
        const unsigned char* e = tiff + entry;
        const std::uint32_t tag = Read16(e, bigEndian);
        const std::uint32_t type = Read16(e + 2, bigEndian);
        const std::uint32_t count = Read32(e + 4, bigEndian);
        // A rational takes 8 bytes, so the entry holds its offset; the short unit below sits in
        // the entry itself.
        if ((tag == 282 || tag == 283) && type == 5 && count == 1)
        {
            const std::size_t offset = Read32(e + 8, bigEndian);
            if (size < 8 || offset > size - 8)
            {
                return false;
            }
            const std::uint32_t numerator = Read32(tiff + offset, bigEndian);
            const std::uint32_t denominator = Read32(tiff + offset + 4, bigEndian);
            // With a zero denominator the value is not set; if it stays 0.0, the check after the
            // loop fails.
            if (denominator != 0)
            {
                values[tag - 282] = double(numerator) / denominator;
            }
        }
        else if (tag == 296 && type == 3 && count == 1)
        {
            unit = Read16(e + 8, bigEndian);
        }
    }
    if (values[0] <= 0.0 || values[1] <= 0.0 || (unit != 2 && unit != 3))
    {
        return false;
    }
    // Unit 3 is per centimetre: 118 becomes 299.72 dots per inch.
    const double scale = unit == 3 ? 2.54 : 1.0;
    x = values[0] * scale;
    y = values[1] * scale;
    return true;
}

} // namespace halvo
