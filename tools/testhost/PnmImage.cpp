/*
 * Converts between binary PNM files and PnmImage's samples, with the 16-bit scaling done by
 * FromFile16 and ToFile16. Read loads a file and leaves the decoding to Parse, which checks the
 * header and the data size before it allocates and fills the caller's image only on success. Write
 * goes the other way: Encode builds the complete file in memory, and a rename then puts it in
 * place of the old one.
 */
#include "PnmImage.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace testhost
{
std::uint16_t FromFile16(std::uint32_t v)
{
    // Adding half the divisor rounds to nearest: 65535 gives 32768, and 1 and 2 both give 1, so
    // neighbouring file values can merge. The largest product plus 32768 is exactly 2^31, which
    // fits in 32 bits.
    return static_cast<std::uint16_t>((v * 32768u + 32768u) / 65535u);
}

std::uint32_t ToFile16(std::uint16_t v)
{
    // Samples above 32768 are written as full scale. Shifting by 15 divides by 32768, with 16384
    // added for rounding: 32768 gives 65535 and 1 gives 2.
    const std::uint32_t clamped = v > 32768 ? 32768u : v;
    return (clamped * 65535u + 16384u) >> 15;
}

namespace
{
// Reads the next decimal header field, skipping white space and comments.
bool NextNumber(const std::vector<unsigned char>& bytes, std::size_t& at, long& value)
{
    for (;;)
    {
        while (at < bytes.size() && std::isspace(bytes[at]))
        {
            ++at;
        }
        if (at < bytes.size() && bytes[at] == '#')
        {
            while (at < bytes.size() && bytes[at] != '\n')
            {
                ++at;
            }
            // White space may follow a comment, and another comment may follow that, so both are
            // tried again.
            continue;
        }
        break;
    }
    if (at >= bytes.size() || !std::isdigit(bytes[at]))
    {
        return false;
    }
    value = 0;
    while (at < bytes.size() && std::isdigit(bytes[at]))
    {
        value = value * 10 + (bytes[at] - '0');
        // Tested after every digit, so value stays far from overflowing however many digits
        // follow. 1000000 itself is still accepted.
        if (value > 1000000)
        {
            return false;
        }
        ++at;
    }
    return true;
}
} // namespace

bool PnmImage::Parse(const std::vector<unsigned char>& bytes, PnmImage& image, std::string& error)
{
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6'))
    {
        error = "not a binary PGM or PPM file";
        return false;
    }
    std::size_t at = 2;
    long width = 0;
    long height = 0;
    long maxValue = 0;
    if (!NextNumber(bytes, at, width) || !NextNumber(bytes, at, height) || !NextNumber(bytes, at, maxValue) ||
        at >= bytes.size() || !std::isspace(bytes[at]))
    {
        error = "damaged PNM header";
        return false;
    }
    // Exactly one white-space byte ends the header. Skipping more would eat samples whose values
    // happen to look like white space.
    ++at;
    if (width <= 0 || height <= 0 || (maxValue != 255 && maxValue != 65535))
    {
        error = "only 8-bit (255) and 16-bit (65535) PNM files of at least one pixel are read";
        return false;
    }
    PnmImage result;
    result.width = int(width);
    result.height = int(height);
    result.channels = bytes[1] == '5' ? 1 : 3;
    result.depth = maxValue == 255 ? 8 : 16;
    const std::size_t count = std::size_t(width) * std::size_t(height) * result.channels;
    const std::size_t sampleBytes = result.depth / 8;
    // Checked before resize, so a header claiming a huge picture cannot cause a huge allocation.
    // Bytes after the last sample are ignored.
    if (bytes.size() - at < count * sampleBytes)
    {
        error = "PNM file too short for its size";
        return false;
    }
    result.samples.resize(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        if (sampleBytes == 1)
        {
            result.samples[i] = bytes[at + i];
        }
        else
        {
            // 16-bit samples are stored high byte first: 0x80, 0x00 is 32768 in the file and
            // becomes 16384 in the host's range.
            const std::uint32_t v = (std::uint32_t(bytes[at + 2 * i]) << 8) | bytes[at + 2 * i + 1];
            result.samples[i] = FromFile16(v);
        }
    }
    image = std::move(result);
    return true;
}

bool PnmImage::Read(const std::string& path, PnmImage& image, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        error = "cannot open " + path;
        return false;
    }
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!Parse(bytes, image, error))
    {
        // Parse does not know the path, so it is put in front of its message here.
        error = path + ": " + error;
        return false;
    }
    return true;
}

// Writes samples in their stored order without comparing their number to width, height and
// channels; the caller keeps these consistent.
std::vector<unsigned char> PnmImage::Encode() const
{
    const std::string header = std::string(channels == 1 ? "P5\n" : "P6\n") + std::to_string(width) + " " +
                               std::to_string(height) + "\n" + (depth == 8 ? "255\n" : "65535\n");
    std::vector<unsigned char> bytes(header.begin(), header.end());
    bytes.reserve(bytes.size() + samples.size() * (depth / 8));
    for (std::uint16_t v : samples)
    {
        if (depth == 8)
        {
            // 8-bit samples are held in 16 bits, so larger values are cut to 255 instead of
            // wrapping.
            bytes.push_back(static_cast<unsigned char>(v > 255 ? 255 : v));
        }
        else
        {
            const std::uint32_t f = ToFile16(v);
            bytes.push_back(static_cast<unsigned char>(f >> 8));
            bytes.push_back(static_cast<unsigned char>(f & 0xFF));
        }
    }
    return bytes;
}

bool PnmImage::Write(const std::string& path, std::string& error) const
{
    const std::vector<unsigned char> bytes = Encode();
    // In the same directory as path, so the rename stays within one file system. Until it
    // succeeds, an existing file at path is untouched.
    const std::string temporary = path + ".part";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Closed before the test because buffered data may fail to reach the disk only now. A
        // failed open also shows up here.
        file.close();
        if (!file)
        {
            std::remove(temporary.c_str());
            error = "cannot write " + path;
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
    {
        std::remove(temporary.c_str());
        error = "cannot replace " + path;
        return false;
    }
    return true;
}
} // namespace testhost
