#pragma once

#include "standalone/ImageFrame.h"

#include <QString>

namespace halvo
{

// TIFF files through libtiff. libtiff's errors are collected per file handle and its warnings dropped;
// failures come back as ImageIOException (std::bad_alloc from the raster allocator passes through), so no
// file, however damaged, can end the process. Files are read without memory mapping, so a file truncated
// by another program while it is read fails cleanly instead of faulting.
class TiffCodec
{
public:
    // Decodes the single image of an RGB TIFF with 8 or 16 unsigned bits per sample (strips or tiles,
    // interleaved or planar, any compression libtiff decodes; YCbCr only inside JPEG compression, which
    // libtiff converts to RGB). The frame carries size, resolution (inches or centimetres, 72 when absent),
    // ICC profile and the Compression tag. Raises FileBusy when the file cannot be opened, Corrupt when
    // libtiff rejects it, UnsupportedFormat for a file with more than one image or a compression libtiff
    // cannot decode, NotThreeChannelRgb for any other colour layout (grey, palette, CMYK, Lab, alpha) and
    // UnsupportedBitDepth for other sample sizes or formats.
    static ImageFrame Decode(const QString& path, const RasterAllocator& allocate);

    // Encodes a frame of 1 or 2 bytes per sample into the open file descriptor fd (left open) as one
    // interleaved RGB image with frame.compression (1 none, 5 LZW, 8 Deflate; compressed data with
    // horizontal prediction) and the frame's resolution in inches. The metadata of the TIFF at metadataSource
    // goes with it as that file stores it (TiffDirectories): every entry of its first directory that does not
    // describe the layout of the old pixel data (orientation, page number, ICC profile, XMP, IPTC, Photoshop
    // resources, texts, unknown private tags), and its Exif, GPS and Interoperability directories, each entry
    // with its tag, type, count and value; a packet in frame.xmpPacket replaces its XMP entry. The new file
    // has the source's byte order, and a BigTIFF source gives a BigTIFF. Raises WriteFailed when
    // metadataSource cannot be opened or the output cannot be written, Corrupt when metadataSource is no
    // readable TIFF and UnsupportedBitDepth for other sample sizes.
    static void Encode(const QString& metadataSource, int fd, const ImageFrame& frame, const RowSource& rows);
};

} // namespace halvo
