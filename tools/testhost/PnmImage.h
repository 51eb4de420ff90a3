#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testhost
{
// A binary PNM picture (P5 grey or P6 colour) with 8 or 16 bits per sample. Samples are held in the host's
// ranges: 0..255 for 8 bits, 0..32768 for 16 bits (file values 0..65535 are mapped on reading and back on
// writing), interleaved by pixel, rows top to bottom.
struct PnmImage
{
    int width = 0;
    int height = 0;
    int channels = 0; // 1 or 3
    int depth = 8;    // 8 or 16
    std::vector<std::uint16_t> samples;

    std::uint16_t& At(int x, int y, int channel)
    {
        return samples[(std::size_t(y) * width + x) * channels + channel];
    }
    std::uint16_t At(int x, int y, int channel) const
    {
        return samples[(std::size_t(y) * width + x) * channels + channel];
    }

    // Reads path; false with error set when the file is missing or not a binary PNM of 8 or 16 bits.
    static bool Read(const std::string& path, PnmImage& image, std::string& error);
    // Parses the bytes of a PNM file.
    static bool Parse(const std::vector<unsigned char>& bytes, PnmImage& image, std::string& error);
    // Writes the picture (a temporary file renamed over path); false with error set on failure.
    bool Write(const std::string& path, std::string& error) const;
    std::vector<unsigned char> Encode() const;
};

// The file's 16-bit value v in the host's range, and back.
std::uint16_t FromFile16(std::uint32_t v);
std::uint32_t ToFile16(std::uint16_t v);
} // namespace testhost
