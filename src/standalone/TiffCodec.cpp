/*
 * Reads an RGB TIFF into a raster the caller allocates, and writes rows the caller supplies into a
 * new TIFF that keeps another file's metadata. Decoding checks the tags, fills an ImageFrame, asks
 * the allocator for memory and only then lets ReadStrips or ReadTiles decode pixels, with
 * StoreBlock placing tiles and planar lines. Encoding reads the carried directories, lets libtiff
 * write the image through a duplicate descriptor, and closes that handle before the directories
 * are written through the original one. A libtiff call the image cannot do without raises
 * ImageIOException when it fails.
 */
#include "standalone/TiffCodec.h"

#include "standalone/ImageIOException.h"
#include "standalone/TiffDirectories.h"

#include <QFile>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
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
    // Nonzero tells libtiff that the message is dealt with, so its process-wide handlers are not
    // called as well.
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
    // libtiff leaves the descriptor open when it refuses the file, so it is closed here. The null
    // handle lets each caller choose its own error: Corrupt for reading, WriteFailed for writing.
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

// Sets both resolutions in dots per inch or neither: a missing, zero, negative or non-finite value
// in either direction leaves the frame's defaults. 100 dots per centimetre become 254 per inch.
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
        // The data belongs to the TIFF handle and goes with it, so the frame takes a copy.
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
        // Planar samples lie side by side in the block but three samples apart in the raster. With
        // 2 bytes per sample, plane 2 starts 4 bytes into the pixel, and each step moves 2 bytes
        // in the source and 6 in the target.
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
    // TIFFReadScanline writes as many bytes as libtiff's own line size says, so that size must
    // match the frame before a buffer is handed over. For 100 pixels of 16 bits it must be 600
    // bytes interleaved and 200 planar.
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
    // The buffer is sized by libtiff but walked by StoreBlock in steps of tileRowBytes, so the two
    // must agree: a 256 by 256 tile of interleaved 8-bit RGB has 768 bytes per row and 196608 in
    // all.
    if (tileSize <= 0 || std::uint64_t(tileSize) != tileRowBytes * tileHeight)
    {
        throw ImageIOException(ImageIOException::Corrupt);
    }
    std::vector<unsigned char> tile(static_cast<std::size_t>(tileSize));
    const int planes = interleaved ? 1 : 3;
    for (int plane = 0; plane < planes; ++plane)
    {
        // Decode caps width and height at INT_MAX, so these unsigned steps cannot wrap back into
        // the image, even for a very large tile size.
        for (std::uint32_t y = 0; y < std::uint32_t(frame.height); y += tileHeight)
        {
            for (std::uint32_t x = 0; x < std::uint32_t(frame.width); x += tileWidth)
            {
                if (TIFFReadTile(tiff, tile.data(), x, y, 0, static_cast<std::uint16_t>(plane)) < 0)
                {
                    throw ImageIOException(ImageIOException::Corrupt);
                }
                // Tiles at the right and bottom edges are stored whole, with padding that must not
                // reach the raster. An image 300 pixels wide with 256 pixel tiles takes 44 columns
                // from the second one.
                const int width = static_cast<int>(std::min<std::uint32_t>(tileWidth, frame.width - x));
                const int rows = static_cast<int>(std::min<std::uint32_t>(tileHeight, frame.height - y));
                StoreBlock(tile.data(), tileRowBytes, rows, width, raster, rowBytes, static_cast<int>(x),
                           static_cast<int>(y), bytesPerSample, plane, interleaved);
            }
        }
    }
}

double Resolution(double dotsPerInch)
{
    return std::isfinite(dotsPerInch) && dotsPerInch > 0.0 ? dotsPerInch : 72.0;
}

} // namespace

// The tag checks come before allocate, so a file they refuse costs no raster. Damage found later,
// in the pixel data, raises Corrupt when the raster may already be partly filled.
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
    // Tags absent from the file get the TIFF defaults, which may then fail the checks: without
    // SamplesPerPixel the count is 1, so the file is refused as not three-channel.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);

    const bool jpegYCbCr = photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG;
    // Tested before the general colour check, which would otherwise report this YCbCr data as
    // NotThreeChannelRgb.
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
    // Makes libtiff upsample and convert to RGB, so that lines and tiles have three full samples
    // per pixel, as the size checks in the readers expect.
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
    // Read before anything is written to fd, because the source's byte order and BigTIFF flag
    // decide how the output is opened.
    const TiffDirectories carried = TiffDirectories::Read(metadataSource);

    // Closing the TIFF handle closes its descriptor, so libtiff gets a duplicate and fd stays open
    // for WriteInto and the caller.
    const int copy = dup(fd);
    if (copy < 0)
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }
    // libtiff writes the pixels and the entries that describe them in the source's byte order and format, so
    // that the carried entries keep their bytes; the carried directories then take the place of its own.
    std::string mode = "w";
    // In libtiff's mode string b means big-endian, not binary; a big-endian BigTIFF source gives
    // wb8.
    mode += carried.bigEndian ? 'b' : 'l';
    if (carried.bigTiff)
    {
        mode += '8';
    }
    TiffPtr out = OpenDescriptor(copy, metadataSource, mode.c_str());
    if (!out)
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }
    TIFF* tiff = out.get();

    const bool compressed = frame.compression != COMPRESSION_NONE;
    // The chain stops at the first tag libtiff refuses. Compression precedes the predictor,
    // because libtiff knows that tag only once a codec that uses it is chosen. The strip size
    // comes last, because its default is worked out from the line size that earlier tags fix.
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
        // Rows are asked for once each, from top to bottom, since libtiff writes the lines of a
        // compressed strip in sequence.
        rows(y, row.data());
        if (TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0) < 0)
        {
            throw ImageIOException(ImageIOException::WriteFailed);
        }
    }
    // TIFFClose returns nothing, so the directory is written here, where a failure can still be
    // raised.
    if (!TIFFWriteDirectory(tiff))
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }
    // The handle must be closed first: WriteInto works on the same file through fd and needs
    // libtiff's output complete.
    out.reset();
    carried.WriteInto(fd, frame.xmpPacket);
}

} // namespace halvo
