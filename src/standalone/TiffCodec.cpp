#include "standalone/TiffCodec.h"

#include "standalone/ImageIOException.h"

#include <QFile>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

#include <tiffio.h>

namespace halvo
{
namespace
{

// libtiff reports through these; nothing is printed. Whether a call failed is judged by its return value,
// since libtiff also reports problems it recovers from as errors.
int IgnoreDiagnostic(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

struct TiffCloser
{
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Opens a TIFF handle on fd, which it then owns (closed with the handle, or here when opening fails).
TiffPtr OpenDescriptor(int fd, const QString& name, const char* mode)
{
    std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(TIFFOpenOptionsAlloc(),
                                                                             &TIFFOpenOptionsFree);
    if (!options)
    {
        close(fd);
        throw std::bad_alloc();
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), IgnoreDiagnostic, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreDiagnostic, nullptr);
    TIFF* tiff = TIFFFdOpenExt(fd, QFile::encodeName(name).constData(), mode, options.get());
    if (tiff == nullptr)
    {
        close(fd);
    }
    return TiffPtr(tiff);
}

// Opens a file for reading; openFailure is raised when the file itself cannot be opened, Corrupt when
// libtiff does not accept what it holds. "m": no memory mapping (a mapped file truncated by another program
// would fault).
TiffPtr OpenForReading(const QString& path, int openFailure)
{
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        throw ImageIOException(openFailure);
    }
    TiffPtr tiff = OpenDescriptor(fd, path, "rm");
    if (!tiff)
    {
        throw ImageIOException(ImageIOException::Corrupt);
    }
    return tiff;
}

void ReadResolution(TIFF* tiff, ImageFrame& frame)
{
    float x = 0.0f;
    float y = 0.0f;
    std::uint16_t unit = RESUNIT_INCH;
    if (!TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) || !TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y) ||
        !std::isfinite(x) || !std::isfinite(y) || x <= 0.0f || y <= 0.0f)
    {
        return;
    }
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0; // no unit: taken as inches
    frame.resolutionX = x * scale;
    frame.resolutionY = y * scale;
}

void ReadIccProfile(TIFF* tiff, ImageFrame& frame)
{
    std::uint32_t size = 0;
    const unsigned char* data = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &size, &data) && data != nullptr)
    {
        frame.iccProfile.assign(data, data + size);
    }
}

// Copies one sample plane (or all three interleaved ones, planes == 1) of a decoded block of rows into the
// raster: block rows are blockRowBytes apart and start at raster column x0; width pixels per row.
void StoreBlock(const unsigned char* block, std::size_t blockRowBytes, int rows, int width,
                unsigned char* raster, std::size_t rowBytes, int x0, int y0, int bytesPerSample, int plane,
                bool interleaved)
{
    const std::size_t pixelBytes = 3 * std::size_t(bytesPerSample);
    for (int r = 0; r < rows; ++r)
    {
        const unsigned char* source = block + r * blockRowBytes;
        unsigned char* target = raster + (y0 + r) * rowBytes + x0 * pixelBytes;
        if (interleaved)
        {
            std::memcpy(target, source, width * pixelBytes);
            continue;
        }
        target += plane * bytesPerSample;
        for (int i = 0; i < width; ++i)
        {
            std::memcpy(target + i * pixelBytes, source + i * bytesPerSample, bytesPerSample);
        }
    }
}

void ReadStrips(TIFF* tiff, const ImageFrame& frame, unsigned char* raster, std::size_t rowBytes,
                bool interleaved)
{
    const int bytesPerSample = frame.bytesPerChannel;
    const std::size_t expected = std::size_t(frame.width) * bytesPerSample * (interleaved ? 3 : 1);
    if (TIFFScanlineSize64(tiff) != expected)
    {
        throw ImageIOException(ImageIOException::Corrupt);
    }
    if (interleaved)
    {
        for (int y = 0; y < frame.height; ++y)
        {
            if (TIFFReadScanline(tiff, raster + y * rowBytes, static_cast<std::uint32_t>(y), 0) < 0)
            {
                throw ImageIOException(ImageIOException::Corrupt);
            }
        }
        return;
    }
    // Planar data is read plane by plane, top to bottom, so that each compressed strip is decoded once.
    std::vector<unsigned char> line(expected);
    for (int plane = 0; plane < 3; ++plane)
    {
        for (int y = 0; y < frame.height; ++y)
        {
            if (TIFFReadScanline(tiff, line.data(), static_cast<std::uint32_t>(y),
                                 static_cast<std::uint16_t>(plane)) < 0)
            {
                throw ImageIOException(ImageIOException::Corrupt);
            }
            StoreBlock(line.data(), expected, 1, frame.width, raster, rowBytes, 0, y, bytesPerSample, plane,
                       false);
        }
    }
}

void ReadTiles(TIFF* tiff, const ImageFrame& frame, unsigned char* raster, std::size_t rowBytes,
               bool interleaved)
{
    std::uint32_t tileWidth = 0;
    std::uint32_t tileHeight = 0;
    if (!TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth) ||
        !TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight) || tileWidth == 0 || tileHeight == 0)
    {
        throw ImageIOException(ImageIOException::Corrupt);
    }
    const int bytesPerSample = frame.bytesPerChannel;
    const std::uint64_t tileRowBytes = std::uint64_t(tileWidth) * bytesPerSample * (interleaved ? 3 : 1);
    const tmsize_t tileSize = TIFFTileSize(tiff);
    if (tileSize <= 0 || std::uint64_t(tileSize) != tileRowBytes * tileHeight)
    {
        throw ImageIOException(ImageIOException::Corrupt);
    }
    std::vector<unsigned char> tile(static_cast<std::size_t>(tileSize));
    const int planes = interleaved ? 1 : 3;
    for (int plane = 0; plane < planes; ++plane)
    {
        for (std::uint32_t y = 0; y < std::uint32_t(frame.height); y += tileHeight)
        {
            for (std::uint32_t x = 0; x < std::uint32_t(frame.width); x += tileWidth)
            {
                if (TIFFReadTile(tiff, tile.data(), x, y, 0, static_cast<std::uint16_t>(plane)) < 0)
                {
                    throw ImageIOException(ImageIOException::Corrupt);
                }
                const int width = static_cast<int>(std::min<std::uint32_t>(tileWidth, frame.width - x));
                const int rows = static_cast<int>(std::min<std::uint32_t>(tileHeight, frame.height - y));
                StoreBlock(tile.data(), tileRowBytes, rows, width, raster, rowBytes, static_cast<int>(x),
                           static_cast<int>(y), bytesPerSample, plane, interleaved);
            }
        }
    }
}

// Tags never carried into the new file: they describe the layout of the old data (their standard
// siblings are not in libtiff's list of custom tags to begin with), point into the old file, or hold a
// second copy of the image (Photoshop's layers, which would hide the processed pixels on the next open).
bool IsCarried(std::uint32_t tag, const TIFFField* field)
{
    const TIFFDataType type = TIFFFieldDataType(field);
    if (type == TIFF_IFD || type == TIFF_IFD8)
    {
        return false;
    }
    switch (tag)
    {
    case TIFFTAG_EXIFIFD:
    case TIFFTAG_GPSIFD:
    case TIFFTAG_INTEROPERABILITYIFD:
    case TIFFTAG_SUBIFD:
    case TIFFTAG_GROUP3OPTIONS:
    case TIFFTAG_GROUP4OPTIONS:
    case TIFFTAG_JPEGTABLES:
    case TIFFTAG_YCBCRCOEFFICIENTS:
    case TIFFTAG_YCBCRSUBSAMPLING:
    case TIFFTAG_YCBCRPOSITIONING:
    case TIFFTAG_REFERENCEBLACKWHITE:
    case TIFFTAG_IMAGESOURCEDATA:
        return false;
    default:
        return !(tag >= TIFFTAG_JPEGPROC && tag <= TIFFTAG_JPEGACTABLES); // old-style JPEG tables
    }
}

// The output needs a definition of every tag it is given; tags unknown to libtiff get the same generic
// one that libtiff made for them when reading. The name must outlive the handle.
const TIFFField* OutputField(TIFF* out, std::uint32_t tag, const TIFFField* source)
{
    if (const TIFFField* field = TIFFFindField(out, tag, TIFF_ANY))
    {
        return field;
    }
    if (!TIFFFieldIsAnonymous(source))
    {
        return nullptr;
    }
    static char name[] = "Carried private tag";
    const TIFFFieldInfo info = {
        tag, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFFFieldDataType(source), FIELD_CUSTOM, 1, 1, name};
    if (TIFFMergeFieldInfo(out, &info, 1) != 0)
    {
        return nullptr;
    }
    return TIFFFindField(out, tag, TIFF_ANY);
}

// The type a tag has in the current directory as the file stores it (libtiff reports only its own
// definition of the tag); 0 when the directory cannot be read or lacks the tag. Reads with pread, so the
// handle's file position stays where libtiff left it.
int StoredTagType(TIFF* tiff, std::uint32_t tag)
{
    const int fd = TIFFFileno(tiff);
    const bool big = TIFFIsBigTIFF(tiff);
    const bool bigEndian = TIFFIsBigEndian(tiff);
    const std::uint64_t directory = TIFFCurrentDirOffset(tiff);
    const std::size_t countSize = big ? 8 : 2;
    const std::size_t entrySize = big ? 20 : 12;
    unsigned char countBytes[8] = {};
    if (directory == 0 || directory > std::uint64_t(INT64_MAX) - countSize ||
        pread(fd, countBytes, countSize, off_t(directory)) != ssize_t(countSize))
    {
        return 0;
    }
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < countSize; ++i)
    {
        count = (count << 8) | countBytes[bigEndian ? i : countSize - 1 - i];
    }
    constexpr std::uint64_t kMostEntries = 65535;
    if (count == 0 || count > kMostEntries)
    {
        return 0;
    }
    std::vector<unsigned char> entries(static_cast<std::size_t>(count) * entrySize);
    const std::uint64_t start = directory + countSize;
    if (start > std::uint64_t(INT64_MAX) - entries.size() ||
        pread(fd, entries.data(), entries.size(), off_t(start)) != ssize_t(entries.size()))
    {
        return 0;
    }
    auto read16 = [&](const unsigned char* p)
    { return bigEndian ? std::uint32_t(p[0] << 8 | p[1]) : std::uint32_t(p[1] << 8 | p[0]); };
    for (std::size_t i = 0; i < count; ++i)
    {
        const unsigned char* entry = entries.data() + i * entrySize;
        if (read16(entry) == tag)
        {
            return static_cast<int>(read16(entry + 2));
        }
    }
    return 0;
}

// libtiff hands a few fixed pairs of 16-bit values over as two separate arguments instead of one pointer:
// among its custom tags that is DotRange, recognised, as libtiff does, by its number and its name.
bool IsValuePair(const TIFFField* field)
{
    return TIFFFieldTag(field) == TIFFTAG_DOTRANGE && std::strcmp(TIFFFieldName(field), "DotRange") == 0 &&
           TIFFFieldDataType(field) == TIFF_SHORT && !TIFFFieldPassCount(field) &&
           TIFFFieldReadCount(field) == 2;
}

// Whether out defines the tag exactly as in does: the same type and the same way of passing its values. Only
// then may what in's getter hands over go to out's setter unchanged.
bool SameDefinition(const TIFFField* source, const TIFFField* target)
{
    return target != nullptr && TIFFFieldDataType(target) == TIFFFieldDataType(source) &&
           TIFFFieldPassCount(target) == TIFFFieldPassCount(source) &&
           TIFFFieldReadCount(target) == TIFFFieldReadCount(source) &&
           TIFFFieldWriteCount(target) == TIFFFieldWriteCount(source) &&
           TIFFFieldSetGetSize(target) == TIFFFieldSetGetSize(source);
}

// Many programs type the IPTC block as 32-bit words; libtiff then reads it as words and turns each into the
// machine's order. Turned back, the block is the bytes of the file again.
std::vector<unsigned char> UnswappedWords(const void* data, std::uint32_t count)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::vector<unsigned char> unswapped(bytes, bytes + count);
    for (std::size_t i = 0; i < unswapped.size(); i += 4)
    {
        std::swap(unswapped[i], unswapped[i + 3]);
        std::swap(unswapped[i + 1], unswapped[i + 2]);
    }
    return unswapped;
}

// A tag passed as a count and a pointer; the count is 32 or 16 bits wide depending on the definition.
void CopyCountedTag(TIFF* in, TIFF* out, std::uint32_t tag, const TIFFField* source)
{
    const TIFFDataType type = TIFFFieldDataType(source);
    void* data = nullptr;
    std::uint32_t count = 0;
    if (TIFFFieldReadCount(source) == TIFF_VARIABLE2)
    {
        if (!TIFFGetField(in, tag, &count, &data))
        {
            return;
        }
    }
    else
    {
        std::uint16_t shortCount = 0;
        if (!TIFFGetField(in, tag, &shortCount, &data))
        {
            return;
        }
        count = shortCount;
    }
    std::vector<unsigned char> unswapped;
    if (tag == TIFFTAG_RICHTIFFIPTC && type == TIFF_UNDEFINED && data != nullptr && count % 4 == 0 &&
        TIFFIsByteSwapped(in) && StoredTagType(in, tag) == TIFF_LONG)
    {
        unswapped = UnswappedWords(data, count);
        data = unswapped.data();
    }
    if (type == TIFF_ASCII || TIFFFieldWriteCount(source) == TIFF_VARIABLE2)
    {
        TIFFSetField(out, tag, count, data);
    }
    else
    {
        TIFFSetField(out, tag, static_cast<int>(count), data);
    }
}

// One value as libtiff's getter hands it over (Stored), passed on to the setter as the setter takes it
// (Passed: values narrower than int are promoted through the variable arguments).
template <typename Stored, typename Passed>
void CopyValue(TIFF* in, TIFF* out, std::uint32_t tag)
{
    Stored value{};
    if (TIFFGetField(in, tag, &value))
    {
        TIFFSetField(out, tag, Passed(value));
    }
}

// A tag of a single value of its type.
void CopySingleValueTag(TIFF* in, TIFF* out, std::uint32_t tag, const TIFFField* source)
{
    switch (TIFFFieldDataType(source))
    {
    case TIFF_BYTE:
    case TIFF_UNDEFINED:
        CopyValue<std::uint8_t, int>(in, out, tag);
        break;
    case TIFF_SBYTE:
        CopyValue<std::int8_t, int>(in, out, tag);
        break;
    case TIFF_SHORT:
        CopyValue<std::uint16_t, int>(in, out, tag);
        break;
    case TIFF_SSHORT:
        CopyValue<std::int16_t, int>(in, out, tag);
        break;
    case TIFF_LONG:
        CopyValue<std::uint32_t, std::uint32_t>(in, out, tag);
        break;
    case TIFF_SLONG:
        CopyValue<std::int32_t, std::int32_t>(in, out, tag);
        break;
    case TIFF_LONG8:
        CopyValue<std::uint64_t, std::uint64_t>(in, out, tag);
        break;
    case TIFF_SLONG8:
        CopyValue<std::int64_t, std::int64_t>(in, out, tag);
        break;
    case TIFF_RATIONAL:
    case TIFF_SRATIONAL:
    case TIFF_FLOAT:
        // Rationals are kept as float or double depending on the tag's definition.
        if (TIFFFieldSetGetSize(source) == 8)
        {
            CopyValue<double, double>(in, out, tag);
        }
        else
        {
            CopyValue<float, double>(in, out, tag);
        }
        break;
    case TIFF_DOUBLE:
        CopyValue<double, double>(in, out, tag);
        break;
    default:
        break;
    }
}

// Copies one custom tag through libtiff's calling conventions, which depend on how the tag is defined:
// a count and a pointer, a string, a pointer to a fixed number of values, a pair of values, or one value. A
// tag that cannot be carried as it is stays behind; losing it is better than failing the save or guessing.
void CopyTag(TIFF* in, TIFF* out, std::uint32_t tag)
{
    const TIFFField* source = TIFFFieldWithTag(in, tag);
    if (source == nullptr || !IsCarried(tag, source) || !SameDefinition(source, OutputField(out, tag, source)))
    {
        return;
    }

    const int readCount = TIFFFieldReadCount(source);
    const int writeCount = TIFFFieldWriteCount(source);
    void* data = nullptr;
    if (TIFFFieldPassCount(source))
    {
        CopyCountedTag(in, out, tag, source);
        return;
    }
    if (IsValuePair(source))
    {
        std::uint16_t first = 0;
        std::uint16_t second = 0;
        if (TIFFGetField(in, tag, &first, &second))
        {
            TIFFSetField(out, tag, int(first), int(second));
        }
        return;
    }
    if (TIFFFieldDataType(source) == TIFF_ASCII)
    {
        if (TIFFGetField(in, tag, &data) && data != nullptr)
        {
            TIFFSetField(out, tag, data);
        }
        return;
    }
    if (readCount > 1)
    {
        // A fixed number of values behind one pointer; the setter reads writeCount of them.
        if (writeCount < 1 || writeCount > readCount)
        {
            return;
        }
        if (TIFFGetField(in, tag, &data) && data != nullptr)
        {
            TIFFSetField(out, tag, data);
        }
        return;
    }
    if (readCount != 1)
    {
        return; // a variable count without a count argument: no safe way to copy it
    }
    CopySingleValueTag(in, out, tag, source);
}

void CopyCustomTags(TIFF* in, TIFF* out)
{
    const int count = TIFFGetTagListCount(in);
    for (int i = 0; i < count; ++i)
    {
        CopyTag(in, out, TIFFGetTagListEntry(in, i));
    }
}

// Writes a copy of a custom directory (Exif or GPS) of the source into out and returns its offset, 0 when
// the source has none or it cannot be read (the picture is saved without it).
std::uint64_t CarryDirectory(TIFF* source, TIFF* out, std::uint64_t sourceOffset, bool gps)
{
    if (sourceOffset == 0)
    {
        return 0;
    }
    const int read =
        gps ? TIFFReadGPSDirectory(source, sourceOffset) : TIFFReadEXIFDirectory(source, sourceOffset);
    if (!read)
    {
        return 0;
    }
    // libtiff 4.5.0 does not free the previous directory's tags when it starts a new one.
    TIFFFreeDirectory(out);
    if (gps)
    {
        TIFFCreateGPSDirectory(out);
    }
    else
    {
        TIFFCreateEXIFDirectory(out);
    }
    CopyCustomTags(source, out);
    std::uint64_t offset = 0;
    if (!TIFFWriteCustomDirectory(out, &offset))
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }
    return offset;
}

double Resolution(double dotsPerInch)
{
    return std::isfinite(dotsPerInch) && dotsPerInch > 0.0 ? dotsPerInch : 72.0;
}

} // namespace

ImageFrame TiffCodec::Decode(const QString& path, const RasterAllocator& allocate)
{
    TiffPtr owner = OpenForReading(path, ImageIOException::FileBusy);
    TIFF* tiff = owner.get();
    // Only the first image would be saved back; refusing the others keeps them from being lost.
    if (!TIFFLastDirectory(tiff))
    {
        throw ImageIOException(ImageIOException::UnsupportedFormat);
    }

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t photometric = 0;
    std::uint16_t samples = 1;
    std::uint16_t bits = 1;
    std::uint16_t format = SAMPLEFORMAT_UINT;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t compression = COMPRESSION_NONE;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) ||
        !TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
    {
        throw ImageIOException(ImageIOException::Corrupt);
    }
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);

    const bool jpegYCbCr = photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG;
    if (photometric == PHOTOMETRIC_YCBCR && !jpegYCbCr)
    {
        throw ImageIOException(ImageIOException::UnsupportedFormat);
    }
    if ((photometric != PHOTOMETRIC_RGB && !jpegYCbCr) || samples != 3)
    {
        throw ImageIOException(ImageIOException::NotThreeChannelRgb);
    }
    if ((bits != 8 && bits != 16) || format != SAMPLEFORMAT_UINT || (jpegYCbCr && bits != 8))
    {
        throw ImageIOException(ImageIOException::UnsupportedBitDepth);
    }
    if (!TIFFIsCODECConfigured(compression))
    {
        throw ImageIOException(ImageIOException::UnsupportedFormat);
    }
    if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX)
    {
        throw ImageIOException(ImageIOException::Corrupt);
    }
    if (jpegYCbCr && !TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
    {
        throw ImageIOException(ImageIOException::Corrupt);
    }

    ImageFrame frame;
    frame.width = static_cast<int>(width);
    frame.height = static_cast<int>(height);
    frame.bytesPerChannel = bits / 8;
    frame.compression = compression;
    ReadResolution(tiff, frame);
    ReadIccProfile(tiff, frame);

    std::size_t rowBytes = 0;
    unsigned char* raster = allocate(frame, rowBytes);
    const bool interleaved = planar == PLANARCONFIG_CONTIG;
    if (TIFFIsTiled(tiff))
    {
        ReadTiles(tiff, frame, raster, rowBytes, interleaved);
    }
    else
    {
        ReadStrips(tiff, frame, raster, rowBytes, interleaved);
    }
    return frame;
}

void TiffCodec::Encode(const QString& metadataSource, int fd, const ImageFrame& frame, const RowSource& rows)
{
    if (frame.bytesPerChannel != 1 && frame.bytesPerChannel != 2)
    {
        throw ImageIOException(ImageIOException::UnsupportedBitDepth);
    }
    TiffPtr source = OpenForReading(metadataSource, ImageIOException::WriteFailed);
    std::uint64_t exifOffset = 0;
    std::uint64_t gpsOffset = 0;
    TIFFGetField(source.get(), TIFFTAG_EXIFIFD, &exifOffset);
    TIFFGetField(source.get(), TIFFTAG_GPSIFD, &gpsOffset);

    const int copy = dup(fd);
    if (copy < 0)
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }
    // The source's byte order too: libtiff hands tags typed as 16- or 32-bit words (IPTC among them) over
    // in the machine's order and writes them back in the file's, so a byte block kept in such a tag only
    // stays whole in the order it was written in.
    std::string mode = "w";
    mode += TIFFIsBigEndian(source.get()) ? 'b' : 'l';
    if (TIFFIsBigTIFF(source.get()))
    {
        mode += '8';
    }
    TiffPtr out = OpenDescriptor(copy, metadataSource, mode.c_str());
    if (!out)
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }

    // The Exif and GPS directories are written first, wherever the file then ends; the image directory
    // written last points to them. A second handle reads them, so the first stays on the image directory.
    if (exifOffset != 0 || gpsOffset != 0)
    {
        TiffPtr directories = OpenForReading(metadataSource, ImageIOException::WriteFailed);
        exifOffset = CarryDirectory(directories.get(), out.get(), exifOffset, false);
        gpsOffset = CarryDirectory(directories.get(), out.get(), gpsOffset, true);
        TIFFFreeDirectory(out.get());
        TIFFCreateDirectory(out.get());
    }

    TIFF* tiff = out.get();
    CopyCustomTags(source.get(), tiff);
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    if (TIFFGetField(source.get(), TIFFTAG_ORIENTATION, &orientation))
    {
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
    }
    // Which page of a document the picture is describes the picture; the fill order (the bit order of the
    // old data) does not, and stays behind like the other layout tags.
    std::uint16_t page = 0;
    std::uint16_t pages = 0;
    if (TIFFGetField(source.get(), TIFFTAG_PAGENUMBER, &page, &pages))
    {
        TIFFSetField(tiff, TIFFTAG_PAGENUMBER, int(page), int(pages));
    }
    if (!frame.xmpPacket.empty())
    {
        TIFFSetField(tiff, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(frame.xmpPacket.size()),
                     frame.xmpPacket.data());
    }
    if (exifOffset != 0)
    {
        TIFFSetField(tiff, TIFFTAG_EXIFIFD, exifOffset);
    }
    if (gpsOffset != 0)
    {
        TIFFSetField(tiff, TIFFTAG_GPSIFD, gpsOffset);
    }

    const bool compressed = frame.compression != COMPRESSION_NONE;
    const bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(frame.width)) &&
                    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(frame.height)) &&
                    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8 * frame.bytesPerChannel) &&
                    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3) &&
                    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
                    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) &&
                    TIFFSetField(tiff, TIFFTAG_COMPRESSION, frame.compression) &&
                    (!compressed || TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL)) &&
                    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, Resolution(frame.resolutionX)) &&
                    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, Resolution(frame.resolutionY)) &&
                    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
                    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    if (!ok)
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }

    // libtiff's predictor works in place on the row it is given, so each row is filled afresh.
    std::vector<unsigned char> row(std::size_t(frame.width) * 3 * frame.bytesPerChannel);
    for (int y = 0; y < frame.height; ++y)
    {
        rows(y, row.data());
        if (TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0) < 0)
        {
            throw ImageIOException(ImageIOException::WriteFailed);
        }
    }
    if (!TIFFWriteDirectory(tiff))
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }
}

} // namespace halvo
