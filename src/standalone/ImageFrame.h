#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace halvo
{

// What the codecs know of one frame of an image file. Pixels travel separately as rows of interleaved
// R, G, B samples at the file's own scale: 1 byte per sample, or 2 bytes in native byte order, 0..65535.
struct ImageFrame
{
    int width = 0;
    int height = 0;
    int bytesPerChannel = 1;

    // Dots per inch; 72 when the file says nothing.
    double resolutionX = 72.0;
    double resolutionY = 72.0;

    // TIFF tag 259 (Compression) as read, or the compression to write; always 0 for JPEG.
    int compression = 0;

    // The embedded ICC profile, empty when there is none.
    std::vector<unsigned char> iccProfile;

    // Encoding only: a serialised XMP packet that takes the place of the one the old file carried; when
    // empty, the old file's packet (if any) is carried like its other metadata.
    std::vector<unsigned char> xmpPacket;
    // Encoding a JPEG with a packet: the extended part that the packet names by its digest
    // (xmpNote:HasExtendedXMP), written in extension segments in place of the old file's. Without one, the
    // old file's extension segments stay when keepXmpExtension is set (the packet still names the part they
    // hold) and go otherwise.
    std::vector<unsigned char> xmpExtension;
    bool keepXmpExtension = true;
};

// Called once by a decoder after the header is validated and before any pixel is decoded: returns the first
// byte of a raster of frame.height rows, each rowBytes long (at least width x 3 x bytesPerChannel).
// It may throw (std::bad_alloc); the decoder then releases what it holds and lets the exception pass.
using RasterAllocator = std::function<unsigned char*(const ImageFrame& frame, std::size_t& rowBytes)>;

// Called by an encoder once per row, top to bottom: fills row y of the frame, packed R, G, B samples.
using RowSource = std::function<void(int y, unsigned char* row)>;

} // namespace halvo
