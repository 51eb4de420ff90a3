#include "standalone/JpegCodec.h"

#include "standalone/ExifResolution.h"
#include "standalone/ImageIOException.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string_view>
#include <unistd.h>

#include <jpeglib.h>
// After jpeglib.h: the message list depends on the configuration it includes.
#include <jerror.h>

namespace halvo
{
namespace
{

// A progressive file can ask for any number of scans, each of which runs over the whole image; real
// files use about ten. Beyond this many the file is treated as damaged instead of decoding for minutes.
constexpr int kMaxScans = 1000;

// libjpeg's own memory (the whole-image coefficient buffers of progressive and multi-scan files) may not
// exceed the machine's memory: a forged header then fails at once instead of paging the system to death.
long PhysicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
    {
        return 0; // unknown: no limit
    }
    return pages > LONG_MAX / pageSize ? LONG_MAX : pages * pageSize;
}

struct ErrorManager
{
    jpeg_error_mgr pub;
    bool decoding;
    bool reachedEnd;
};

// libjpeg calls this for errors and must not get control back: the exception unwinds through its frames
// (built with unwind tables) to the Decode or Encode below, whose guards release the codec state.
[[noreturn]] void Raise(j_common_ptr cinfo)
{
    const auto* manager = reinterpret_cast<const ErrorManager*>(cinfo->err);
    const int code = cinfo->err->msg_code;
    if (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE)
    {
        throw std::bad_alloc();
    }
    if (!manager->decoding)
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }
    if (code == JERR_BAD_PRECISION)
    {
        throw ImageIOException(ImageIOException::UnsupportedBitDepth);
    }
    throw ImageIOException(ImageIOException::Corrupt);
}

void ErrorExit(j_common_ptr cinfo)
{
    Raise(cinfo);
}

// Warnings about damaged coded data mean that part of the picture would be invented (grey or smeared
// blocks); saving that back over the file would pass off a damaged image as processed, so they fail the
// load. Other warnings (stray bytes between segments, odd JFIF versions) leave the picture whole. The end
// of the file is only noted: the decoder reads ahead, so a file that lacks just its end marker reaches it
// while its last rows decode completely; data that is really missing then shows as one of the others.
void EmitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
    {
        return; // trace messages
    }
    switch (cinfo->err->msg_code)
    {
    case JWRN_JPEG_EOF:
        reinterpret_cast<ErrorManager*>(cinfo->err)->reachedEnd = true;
        break;
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
        Raise(cinfo);
    default:
        cinfo->err->num_warnings++;
    }
}

void OutputMessage(j_common_ptr) {}

void InstallErrorManager(ErrorManager& manager, bool decoding)
{
    jpeg_std_error(&manager.pub);
    manager.pub.error_exit = ErrorExit;
    manager.pub.emit_message = EmitMessage;
    manager.pub.output_message = OutputMessage;
    manager.decoding = decoding;
    manager.reachedEnd = false;
}

void MonitorScans(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
    {
        throw ImageIOException(ImageIOException::Corrupt);
    }
}

struct FileCloser
{
    void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Owns a decompressor from creation to destruction, also while an exception passes.
class Decompressor
{
public:
    Decompressor()
    {
        InstallErrorManager(errors, true);
        info.err = &errors.pub;
        jpeg_create_decompress(&info);
        progress.progress_monitor = MonitorScans;
        info.progress = &progress;
        info.mem->max_memory_to_use = PhysicalMemory();
    }
    ~Decompressor() { jpeg_destroy_decompress(&info); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    // True once the data ran out before an end marker.
    bool ReachedEnd() const { return errors.reachedEnd; }

    jpeg_decompress_struct info{};

private:
    ErrorManager errors{};
    jpeg_progress_mgr progress{};
};

class Compressor
{
public:
    Compressor()
    {
        InstallErrorManager(errors, false);
        info.err = &errors.pub;
        jpeg_create_compress(&info);
    }
    ~Compressor() { jpeg_destroy_compress(&info); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    jpeg_compress_struct info{};

private:
    ErrorManager errors{};
};

bool StartsWith(const jpeg_saved_marker_ptr marker, const char* prefix, unsigned length)
{
    return marker->data_length >= length && std::memcmp(marker->data, prefix, length) == 0;
}

void ReadResolution(const jpeg_decompress_struct& info, ImageFrame& frame)
{
    if (info.saw_JFIF_marker && (info.density_unit == 1 || info.density_unit == 2) && info.X_density > 0 &&
        info.Y_density > 0)
    {
        const double scale = info.density_unit == 2 ? 2.54 : 1.0;
        frame.resolutionX = info.X_density * scale;
        frame.resolutionY = info.Y_density * scale;
        return;
    }
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next)
    {
        if (marker->marker == JPEG_APP0 + 1 &&
            ReadExifResolution(marker->data, marker->data_length, frame.resolutionX, frame.resolutionY))
        {
            return;
        }
    }
}

void ReadIccProfile(jpeg_decompress_struct& info, ImageFrame& frame)
{
    JOCTET* data = nullptr;
    unsigned int length = 0;
    if (jpeg_read_icc_profile(&info, &data, &length))
    {
        std::unique_ptr<JOCTET, decltype(&std::free)> owner(data, &std::free);
        frame.iccProfile.assign(data, data + length);
    }
}

// True for the segments that describe the picture (Exif, XMP, ICC, IPTC, comments and vendors' data) and
// so belong in the new file; false for those that describe the old coded data.
bool IsCarried(const jpeg_saved_marker_ptr marker)
{
    if (marker->marker == JPEG_COM)
    {
        return true;
    }
    if (marker->marker == JPEG_APP0)
    {
        return !StartsWith(marker, "JFIF\0", 5); // the encoder writes its own, with the resolution
    }
    if (marker->marker == JPEG_APP0 + 2)
    {
        return !StartsWith(marker, "MPF\0", 4); // indexes images behind the old data, not in the new file
    }
    if (marker->marker == JPEG_APP0 + 14)
    {
        return !StartsWith(marker, "Adobe", 5); // names the colour transform of the old data
    }
    return marker->marker > JPEG_APP0 && marker->marker <= JPEG_APP0 + 15;
}

struct Segment
{
    int marker;
    std::vector<unsigned char> data;
};

constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/"; // and a zero byte
constexpr char kXmpExtensionSignature[] = "http://ns.adobe.com/xmp/extension/"; // and a zero byte
// An extension segment: its signature, the GUID of the extended part, then the part's full length and this
// chunk's offset in it (big-endian, 32 bits each), then the chunk.
constexpr std::size_t kGuidLength = 32;
constexpr std::size_t kChunkHeader = kGuidLength + 8;
constexpr std::size_t kExtensionHeader = sizeof(kXmpExtensionSignature) + kChunkHeader;

bool HasSignature(const Segment& segment, const char* signature)
{
    const std::size_t length = std::strlen(signature) + 1;
    return segment.marker == JPEG_APP0 + 1 && segment.data.size() >= length &&
           std::memcmp(segment.data.data(), signature, length) == 0;
}

void AppendBigEndian(std::vector<unsigned char>& data, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        data.push_back(static_cast<unsigned char>(value >> shift));
    }
}

std::uint32_t BigEndianAt(const unsigned char* data)
{
    return std::uint32_t(data[0]) << 24 | std::uint32_t(data[1]) << 16 | std::uint32_t(data[2]) << 8 |
           data[3];
}

// The standard packet's segment, then the extended part's in order of their offsets.
std::vector<Segment> XmpSegments(const ImageFrame& frame)
{
    std::vector<Segment> xmp(1, {JPEG_APP0 + 1, {kXmpSignature, kXmpSignature + sizeof(kXmpSignature)}});
    xmp.front().data.insert(xmp.front().data.end(), frame.xmpPacket.begin(), frame.xmpPacket.end());
    const std::vector<unsigned char>& extension = frame.xmpExtension;
    if (extension.size() > UINT32_MAX)
    {
        throw ImageIOException(ImageIOException::WriteFailed); // beyond what the full length can state
    }
    const std::string guid = extension.empty() ? std::string() : JpegCodec::XmpExtensionGuid(extension);
    for (std::size_t offset = 0; offset < extension.size(); offset += JpegCodec::kMaxXmpExtensionChunk)
    {
        const std::size_t length = std::min(JpegCodec::kMaxXmpExtensionChunk, extension.size() - offset);
        Segment chunk{JPEG_APP0 + 1,
                      {kXmpExtensionSignature, kXmpExtensionSignature + sizeof(kXmpExtensionSignature)}};
        chunk.data.reserve(kExtensionHeader + length);
        chunk.data.insert(chunk.data.end(), guid.begin(), guid.end());
        AppendBigEndian(chunk.data, static_cast<std::uint32_t>(extension.size()));
        AppendBigEndian(chunk.data, static_cast<std::uint32_t>(offset));
        chunk.data.insert(chunk.data.end(), extension.begin() + std::ptrdiff_t(offset),
                          extension.begin() + std::ptrdiff_t(offset + length));
        xmp.push_back(std::move(chunk));
    }
    return xmp;
}

// Puts the frame's XMP segments where the old packet was, or after the Exif segment when there was none.
// The old extension segments stay where they are while the packet names the part they hold and brings no
// extended part of its own.
void ReplaceXmp(std::vector<Segment>& segments, const ImageFrame& frame)
{
    std::vector<Segment> xmp = XmpSegments(frame);
    const bool keepExtension = frame.keepXmpExtension && frame.xmpExtension.empty();
    std::size_t position = 0;
    bool placed = false;
    std::vector<Segment> result;
    for (Segment& segment : segments)
    {
        if (HasSignature(segment, kXmpSignature))
        {
            if (!placed)
            {
                position = result.size();
                placed = true;
            }
            continue;
        }
        if (!keepExtension && HasSignature(segment, kXmpExtensionSignature))
        {
            continue;
        }
        result.push_back(std::move(segment));
        if (!placed && (result.back().marker == JPEG_APP0 || HasSignature(result.back(), "Exif")))
        {
            position = result.size();
        }
    }
    result.insert(result.begin() + static_cast<std::ptrdiff_t>(position),
                  std::make_move_iterator(xmp.begin()), std::make_move_iterator(xmp.end()));
    segments = std::move(result);
}

std::vector<Segment> ReadCarriedSegments(const QString& path)
{
    FilePtr file(std::fopen(QFile::encodeName(path).constData(), "rbe"));
    if (!file)
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }
    Decompressor decompressor;
    jpeg_decompress_struct& info = decompressor.info;
    jpeg_stdio_src(&info, file.get());
    jpeg_save_markers(&info, JPEG_COM, 0xFFFF);
    for (int n = 0; n < 16; ++n)
    {
        jpeg_save_markers(&info, JPEG_APP0 + n, 0xFFFF);
    }
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
    {
        throw ImageIOException(ImageIOException::Corrupt);
    }
    std::vector<Segment> segments;
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next)
    {
        if (IsCarried(marker))
        {
            segments.push_back({marker->marker, {marker->data, marker->data + marker->data_length}});
        }
    }
    return segments;
}

static_assert(JpegCodec::kMaxXmpPacket == 65533 - sizeof(kXmpSignature));
static_assert(JpegCodec::kMaxXmpExtensionChunk == 65533 - kExtensionHeader);

UINT16 Density(double dotsPerInch)
{
    if (!std::isfinite(dotsPerInch))
    {
        return 72;
    }
    return static_cast<UINT16>(std::clamp(std::lround(dotsPerInch), 1L, 65535L));
}

} // namespace

std::string JpegCodec::XmpExtensionGuid(const std::vector<unsigned char>& extension)
{
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(extension.data(), qsizetype(extension.size())), QCryptographicHash::Md5);
    return digest.toHex().toUpper().toStdString();
}

std::optional<JpegCodec::XmpSegments> JpegCodec::ReadXmpSegments(const QString& path)
{
    std::vector<Segment> segments;
    try
    {
        segments = ReadCarriedSegments(path);
    }
    catch (const ImageIOException&)
    {
        return std::nullopt;
    }
    XmpSegments xmp;
    bool packetFound = false;
    for (const Segment& segment : segments)
    {
        if (!packetFound && HasSignature(segment, kXmpSignature))
        {
            xmp.packet.assign(segment.data.begin() + sizeof(kXmpSignature), segment.data.end());
            packetFound = true;
        }
        else if (HasSignature(segment, kXmpExtensionSignature) && segment.data.size() >= kExtensionHeader)
        {
            xmp.extensions.emplace_back(segment.data.begin() + sizeof(kXmpExtensionSignature),
                                        segment.data.end());
        }
    }
    return xmp;
}

bool JpegCodec::XmpSegments::Overstated() const
{
    const auto guidOf = [](const std::vector<unsigned char>& extension)
    { return std::string_view(reinterpret_cast<const char*>(extension.data()), kGuidLength); };
    std::map<std::string_view, std::uint64_t> held;
    for (const std::vector<unsigned char>& extension : extensions)
    {
        held[guidOf(extension)] += extension.size() - kChunkHeader;
    }
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const std::vector<unsigned char>& extension)
                       { return BigEndianAt(extension.data() + kGuidLength) > held[guidOf(extension)]; });
}

std::optional<std::vector<unsigned char>> JpegCodec::XmpSegments::Extension(const std::string& guid) const
{
    if (guid.size() != kGuidLength)
    {
        return std::nullopt;
    }
    struct Chunk
    {
        std::uint32_t offset;
        const std::vector<unsigned char>* extension;
    };
    std::vector<Chunk> chunks;
    std::uint32_t fullLength = 0;
    for (const std::vector<unsigned char>& extension : extensions)
    {
        if (std::memcmp(extension.data(), guid.data(), kGuidLength) != 0)
        {
            continue;
        }
        const std::uint32_t length = BigEndianAt(extension.data() + kGuidLength);
        if (!chunks.empty() && length != fullLength)
        {
            return std::nullopt;
        }
        fullLength = length;
        chunks.push_back({BigEndianAt(extension.data() + kGuidLength + 4), &extension});
    }
    std::sort(chunks.begin(), chunks.end(),
              [](const Chunk& a, const Chunk& b) { return a.offset < b.offset; });
    std::uint64_t covered = 0;
    for (const Chunk& chunk : chunks)
    {
        if (chunk.offset != covered)
        {
            return std::nullopt; // a gap, or chunks that overlap
        }
        covered += chunk.extension->size() - kChunkHeader;
    }
    if (chunks.empty() || covered != fullLength)
    {
        return std::nullopt;
    }
    std::vector<unsigned char> serialization;
    serialization.reserve(fullLength);
    for (const Chunk& chunk : chunks)
    {
        serialization.insert(serialization.end(), chunk.extension->begin() + kChunkHeader,
                             chunk.extension->end());
    }
    return serialization;
}

ImageFrame JpegCodec::Decode(const QString& path, const RasterAllocator& allocate)
{
    FilePtr file(std::fopen(QFile::encodeName(path).constData(), "rbe"));
    if (!file)
    {
        throw ImageIOException(ImageIOException::FileBusy);
    }
    Decompressor decompressor;
    jpeg_decompress_struct& info = decompressor.info;
    jpeg_stdio_src(&info, file.get());
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF); // Exif, for the resolution
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF); // ICC profile
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
    {
        throw ImageIOException(ImageIOException::Corrupt);
    }
    if (info.num_components != 3)
    {
        throw ImageIOException(ImageIOException::NotThreeChannelRgb);
    }

    ImageFrame frame;
    frame.width = static_cast<int>(info.image_width);
    frame.height = static_cast<int>(info.image_height);
    frame.bytesPerChannel = 1;
    frame.compression = 0;
    ReadResolution(info, frame);
    ReadIccProfile(info, frame);

    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (info.output_components != 3 || info.output_width != info.image_width ||
        info.output_height != info.image_height)
    {
        throw ImageIOException(ImageIOException::Corrupt);
    }

    std::size_t rowBytes = 0;
    unsigned char* raster = allocate(frame, rowBytes);
    constexpr int kBatch = 16;
    JSAMPROW rows[kBatch];
    while (info.output_scanline < info.output_height)
    {
        const JDIMENSION first = info.output_scanline;
        const int count = static_cast<int>(std::min<JDIMENSION>(kBatch, info.output_height - first));
        for (int i = 0; i < count; ++i)
        {
            rows[i] = raster + (first + i) * rowBytes;
        }
        if (jpeg_read_scanlines(&info, rows, count) == 0)
        {
            throw ImageIOException(ImageIOException::Corrupt);
        }
    }
    // A file of several scans is read whole before the first row comes out; if it ended early, later
    // scans may be missing, leaving the picture coarse without any other sign.
    if (decompressor.ReachedEnd() && jpeg_has_multiple_scans(&info))
    {
        throw ImageIOException(ImageIOException::Corrupt);
    }
    // No jpeg_finish_decompress: every pixel is in, and a file that lacks only its end marker is whole.
    return frame;
}

void JpegCodec::Encode(const QString& metadataSource, int fd, const ImageFrame& frame, int quality,
                       const RowSource& rows)
{
    if (frame.bytesPerChannel != 1)
    {
        throw ImageIOException(ImageIOException::UnsupportedBitDepth);
    }
    std::vector<Segment> segments = ReadCarriedSegments(metadataSource);
    if (!frame.xmpPacket.empty())
    {
        if (frame.xmpPacket.size() > JpegCodec::kMaxXmpPacket)
        {
            throw ImageIOException(ImageIOException::WriteFailed);
        }
        ReplaceXmp(segments, frame);
    }

    const int copy = dup(fd);
    FilePtr file(copy < 0 ? nullptr : fdopen(copy, "wb"));
    if (!file)
    {
        if (copy >= 0)
        {
            close(copy);
        }
        throw ImageIOException(ImageIOException::WriteFailed);
    }
    {
        Compressor compressor;
        jpeg_compress_struct& info = compressor.info;
        jpeg_stdio_dest(&info, file.get());
        info.image_width = static_cast<JDIMENSION>(frame.width);
        info.image_height = static_cast<JDIMENSION>(frame.height);
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, quality, TRUE);
        info.write_JFIF_header = TRUE;
        info.density_unit = 1;
        info.X_density = Density(frame.resolutionX);
        info.Y_density = Density(frame.resolutionY);
        jpeg_start_compress(&info, TRUE);
        for (const Segment& segment : segments)
        {
            jpeg_write_marker(&info, segment.marker, segment.data.data(),
                              static_cast<unsigned int>(segment.data.size()));
        }
        std::vector<unsigned char> row(static_cast<std::size_t>(frame.width) * 3);
        JSAMPROW pointer = row.data();
        for (int y = 0; y < frame.height; ++y)
        {
            rows(y, row.data());
            jpeg_write_scanlines(&info, &pointer, 1);
        }
        jpeg_finish_compress(&info);
    }
    if (std::fclose(file.release()) != 0)
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }
}

} // namespace halvo
