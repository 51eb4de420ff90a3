#pragma once

#include "standalone/ImageFrame.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace halvo
{

// JPEG files through libjpeg-turbo. Every libjpeg error becomes an ImageIOException (std::bad_alloc when
// libjpeg runs out of memory), so no file, however damaged, can end the process. Not thread-affine, but one
// call at a time per file.
class JpegCodec
{
public:
    // The largest XMP packet one application segment holds.
    static constexpr std::size_t kMaxXmpPacket = 65504;
    // The most of an extended XMP serialization that one extension segment holds, after the segment's
    // signature, the GUID, the full length and the chunk's offset.
    static constexpr std::size_t kMaxXmpExtensionChunk = 65458;

    // The GUID by which a standard packet names its extended part (xmpNote:HasExtendedXMP): the MD5 digest of
    // the extended serialization, as 32 upper-case hexadecimal digits.
    static std::string XmpExtensionGuid(const std::vector<unsigned char>& extension);

    // What the XMP segments of a JPEG hold.
    struct XmpSegments
    {
        // The packet of the first XMP segment; empty when there is none.
        std::vector<unsigned char> packet;
        // The extension segments in file order, each after its signature: the GUID, the full length and the
        // chunk's offset (big-endian, 32 bits each), then the chunk. Segments too short for that are left
        // out.
        std::vector<std::vector<unsigned char>> extensions;

        // Whether an extension segment states a full length beyond what the extension segments of its GUID
        // hold together.
        bool Overstated() const;
        // The extended XMP serialization named guid, when the extension segments hold it whole: every chunk
        // of that GUID states the same full length, and the chunks cover it exactly once, without gap or
        // overlap. Each chunk is read only within its own segment, and nothing is allocated before the chunks
        // are known to fit together, so a stated full length never makes it allocate more than the segments
        // hold.
        std::optional<std::vector<unsigned char>> Extension(const std::string& guid) const;
    };
    // The XMP segments of the JPEG at path; nothing when the file cannot be read as a JPEG.
    static std::optional<XmpSegments> ReadXmpSegments(const QString& path);

    // Decodes the image of an 8-bit JPEG with three components into R, G, B rows. The frame carries size,
    // resolution (JFIF density in dpi or dpcm, else the Exif resolution, else 72), ICC profile and
    // compression 0. Raises FileBusy when the file cannot be opened, NotThreeChannelRgb for grey and CMYK
    // files, UnsupportedBitDepth for 12-bit data and Corrupt for anything libjpeg rejects, including
    // truncated or damaged entropy-coded data.
    static ImageFrame Decode(const QString& path, const RasterAllocator& allocate);

    // Encodes an 8-bit frame into the open file descriptor fd (left open) at the given quality (1..100),
    // with a JFIF header giving the frame's resolution, followed by the comment and application segments of
    // the JPEG at metadataSource in their order, apart from those that described the old coded data rather
    // than the picture (JFIF, Adobe colour transform, multi-picture index). The ICC profile travels in those
    // segments. A packet in frame.xmpPacket replaces the old XMP segments; it must fit one segment
    // (kMaxXmpPacket). Its extended part, frame.xmpExtension, follows it in extension segments of at most
    // kMaxXmpExtensionChunk bytes each (see ImageFrame for the old file's). Raises WriteFailed when
    // metadataSource cannot be opened, the packet is too large or the output cannot be written, Corrupt when
    // metadataSource is no readable JPEG and UnsupportedBitDepth for 16-bit frames.
    static void Encode(const QString& metadataSource, int fd, const ImageFrame& frame, int quality,
                       const RowSource& rows);
};

} // namespace halvo
