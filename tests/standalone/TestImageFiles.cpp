#include "standalone/TestImageFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>
#include <lcms2.h>
#include <tiffio.h>

namespace testfiles
{
namespace
{

void ThrowJpegError(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, text);
    throw std::runtime_error(text);
}

void FailIf(bool failed, const char* what)
{
    if (failed)
    {
        throw std::runtime_error(what);
    }
}

} // namespace

std::uint32_t DistinctSample(int x, int y, int c, std::uint32_t maximum)
{
    return std::uint32_t(x * 16 + y * 4 + c * 80) % (maximum + 1);
}

void WriteJpeg(const QString& path, const JpegSpec& spec)
{
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    FailIf(file == nullptr, "cannot create JPEG");
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    errors.error_exit = ThrowJpegError;
    jpeg_create_compress(&info);
    try
    {
        jpeg_stdio_dest(&info, file);
        info.image_width = spec.width;
        info.image_height = spec.height;
        info.input_components = spec.components;
        info.in_color_space = spec.components == 1   ? JCS_GRAYSCALE
                              : spec.components == 4 ? JCS_CMYK
                                                     : JCS_RGB;
        jpeg_set_defaults(&info);
        if (spec.storeAsRgb)
        {
            jpeg_set_colorspace(&info, JCS_RGB);
        }
        jpeg_set_quality(&info, spec.quality, TRUE);
        if (spec.progressive)
        {
            jpeg_simple_progression(&info);
        }
        if (spec.fullChroma)
        {
            for (int c = 0; c < info.num_components; ++c)
            {
                info.comp_info[c].h_samp_factor = 1;
                info.comp_info[c].v_samp_factor = 1;
            }
        }
        info.write_JFIF_header = spec.writeJfif && !spec.storeAsRgb; // JFIF would declare YCbCr
        info.density_unit = static_cast<UINT8>(spec.densityUnit);
        info.X_density = static_cast<UINT16>(spec.densityX);
        info.Y_density = static_cast<UINT16>(spec.densityY);
        jpeg_start_compress(&info, TRUE);
        if (!spec.iccProfile.isEmpty())
        {
            jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(spec.iccProfile.constData()),
                                   static_cast<unsigned>(spec.iccProfile.size()));
        }
        for (const JpegSegment& segment : spec.segments)
        {
            jpeg_write_marker(&info, segment.marker,
                              reinterpret_cast<const JOCTET*>(segment.data.constData()),
                              static_cast<unsigned>(segment.data.size()));
        }
        std::vector<JSAMPLE> row(std::size_t(spec.width) * spec.components);
        for (int y = 0; y < spec.height; ++y)
        {
            for (int x = 0; x < spec.width; ++x)
            {
                for (int c = 0; c < spec.components; ++c)
                {
                    row[x * spec.components + c] = static_cast<JSAMPLE>(
                        spec.sample ? spec.sample(x, y, c) : DistinctSample(x, y, c, 255));
                }
            }
            JSAMPROW pointer = row.data();
            jpeg_write_scanlines(&info, &pointer, 1);
        }
        jpeg_finish_compress(&info);
    }
    catch (...)
    {
        jpeg_destroy_compress(&info);
        std::fclose(file);
        throw;
    }
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

namespace
{

void StoreSample(std::vector<unsigned char>& buffer, std::size_t index, int bits, int format,
                 std::uint32_t value)
{
    if (format == SAMPLEFORMAT_IEEEFP)
    {
        const float f = value / 255.0f;
        std::memcpy(buffer.data() + index * 4, &f, 4);
    }
    else if (bits == 16)
    {
        const auto v = static_cast<std::uint16_t>(value);
        std::memcpy(buffer.data() + index * 2, &v, 2);
    }
    else if (bits == 8)
    {
        buffer[index] = static_cast<unsigned char>(value);
    }
    else
    {
        // Sub-byte samples, packed from the high bits down.
        const std::size_t bit = index * bits;
        buffer[bit / 8] |= static_cast<unsigned char>((value & ((1u << bits) - 1)) << (8 - bits - bit % 8));
    }
}

void WritePage(TIFF* tiff, const TiffSpec& spec, int page)
{
    const std::uint32_t maximum = spec.sampleFormat == SAMPLEFORMAT_IEEEFP ? 255 : (1u << spec.bits) - 1;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, spec.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, spec.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, spec.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, spec.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, spec.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, spec.planar);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, spec.sampleFormat);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, spec.compression);
    if (spec.compression == COMPRESSION_JPEG)
    {
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (spec.photometric == PHOTOMETRIC_YCBCR && spec.compression != COMPRESSION_JPEG)
    {
        TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
    }
    if (spec.samples == 4 && spec.photometric == PHOTOMETRIC_RGB)
    {
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (spec.photometric == PHOTOMETRIC_PALETTE)
    {
        std::vector<std::uint16_t> map(std::size_t(1) << spec.bits);
        for (std::size_t i = 0; i < map.size(); ++i)
        {
            map[i] = static_cast<std::uint16_t>(i * 257);
        }
        TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    if (spec.resolutionX > 0)
    {
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, double(spec.resolutionX));
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, double(spec.resolutionY));
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, spec.resolutionUnit);
    }
    if (page == 0)
    {
        if (!spec.iccProfile.isEmpty())
        {
            TIFFSetField(tiff, TIFFTAG_ICCPROFILE, std::uint32_t(spec.iccProfile.size()),
                         spec.iccProfile.constData());
        }
        if (!spec.xmp.isEmpty())
        {
            TIFFSetField(tiff, TIFFTAG_XMLPACKET, std::uint32_t(spec.xmp.size()), spec.xmp.constData());
        }
        if (!spec.artist.isEmpty())
        {
            TIFFSetField(tiff, TIFFTAG_ARTIST, spec.artist.toUtf8().constData());
        }
        if (!spec.description.isEmpty())
        {
            TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, spec.description.toUtf8().constData());
        }
        if (spec.orientation != 0)
        {
            TIFFSetField(tiff, TIFFTAG_ORIENTATION, spec.orientation);
        }
        if (!spec.privateTag.isEmpty())
        {
            static char name[] = "TestPrivate";
            static const TIFFFieldInfo info = {
                65000, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_UNDEFINED, FIELD_CUSTOM, 1, 1, name};
            TIFFMergeFieldInfo(tiff, &info, 1);
            TIFFSetField(tiff, 65000, std::uint32_t(spec.privateTag.size()), spec.privateTag.constData());
        }
    }

    const int planes = spec.planar == PLANARCONFIG_SEPARATE ? spec.samples : 1;
    const int perPixel = spec.planar == PLANARCONFIG_SEPARATE ? 1 : spec.samples;
    auto sample = [&](int x, int y, int c) -> std::uint32_t
    { return spec.sample ? spec.sample(x, y, c) : DistinctSample(x, y, c, maximum); };

    if (spec.tileSize > 0)
    {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, spec.tileSize);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, spec.tileSize);
        std::vector<unsigned char> tile(static_cast<std::size_t>(TIFFTileSize(tiff)));
        for (int plane = 0; plane < planes; ++plane)
        {
            for (int ty = 0; ty < spec.height; ty += spec.tileSize)
            {
                for (int tx = 0; tx < spec.width; tx += spec.tileSize)
                {
                    std::fill(tile.begin(), tile.end(), 0);
                    for (int y = 0; y < spec.tileSize && ty + y < spec.height; ++y)
                    {
                        for (int x = 0; x < spec.tileSize && tx + x < spec.width; ++x)
                        {
                            for (int c = 0; c < perPixel; ++c)
                            {
                                const std::size_t index = (std::size_t(y) * spec.tileSize + x) * perPixel + c;
                                StoreSample(tile, index, spec.bits, spec.sampleFormat,
                                            sample(tx + x, ty + y, planes > 1 ? plane : c));
                            }
                        }
                    }
                    FailIf(TIFFWriteTile(tiff, tile.data(), tx, ty, 0, plane) < 0, "tile");
                }
            }
        }
    }
    else
    {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, spec.rowsPerStrip);
        std::vector<unsigned char> line(static_cast<std::size_t>(TIFFScanlineSize(tiff)) + 8);
        for (int plane = 0; plane < planes; ++plane)
        {
            for (int y = 0; y < spec.height; ++y)
            {
                std::fill(line.begin(), line.end(), 0);
                for (int x = 0; x < spec.width; ++x)
                {
                    for (int c = 0; c < perPixel; ++c)
                    {
                        StoreSample(line, std::size_t(x) * perPixel + c, spec.bits, spec.sampleFormat,
                                    sample(x, y, planes > 1 ? plane : c));
                    }
                }
                FailIf(TIFFWriteScanline(tiff, line.data(), y, plane) < 0, "scanline");
            }
        }
    }
    FailIf(!TIFFWriteDirectory(tiff), "directory");
}

} // namespace

void WriteTiff(const QString& path, const TiffSpec& spec)
{
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    FailIf(tiff == nullptr, "cannot create TIFF");
    for (int page = 0; page < spec.pages; ++page)
    {
        WritePage(tiff, spec, page);
    }
    TIFFClose(tiff);

    QStringList tags;
    if (spec.exif)
    {
        tags << QStringLiteral("-ExifIFD:ExposureTime=1/125") << QStringLiteral("-ExifIFD:ISO=400")
             << QStringLiteral("-ExifIFD:DateTimeOriginal=2021:06:05 04:03:02");
    }
    if (spec.gps)
    {
        tags << QStringLiteral("-GPS:GPSLatitude=48.858194") << QStringLiteral("-GPS:GPSLatitudeRef=N");
    }
    if (!tags.isEmpty())
    {
        int exitCode = -1;
        RunProgram(QStringLiteral("exiftool"),
                   QStringList{QStringLiteral("-q"), QStringLiteral("-overwrite_original")} << tags << path,
                   &exitCode);
        FailIf(exitCode != 0, "exiftool could not add Exif tags");
    }
}

TiffContent ReadTiff(const QString& path)
{
    TiffContent content;
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    FailIf(tiff == nullptr, "cannot open TIFF");
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bits = 0;
    std::uint16_t compression = 0;
    std::uint16_t planar = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    content.width = static_cast<int>(width);
    content.height = static_cast<int>(height);
    content.bits = bits;
    content.compression = compression;
    std::uint32_t profileSize = 0;
    const char* profile = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileSize, &profile))
    {
        content.iccProfile = QByteArray(profile, profileSize);
    }
    FailIf(planar != PLANARCONFIG_CONTIG || TIFFIsTiled(tiff), "expected interleaved strips");
    std::vector<unsigned char> line(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
    for (std::uint32_t y = 0; y < height; ++y)
    {
        FailIf(TIFFReadScanline(tiff, line.data(), y, 0) < 0, "read");
        for (std::uint32_t i = 0; i < width * 3; ++i)
        {
            std::uint16_t value = line[i];
            if (bits == 16)
            {
                std::memcpy(&value, line.data() + 2 * i, 2);
            }
            content.samples.push_back(value);
        }
    }
    content.directories = TIFFNumberOfDirectories(tiff);
    TIFFClose(tiff);
    return content;
}

int JpegFirstQuantizer(const QString& path)
{
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
    FailIf(file == nullptr, "cannot open JPEG");
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    errors.error_exit = ThrowJpegError;
    jpeg_create_decompress(&info);
    int value = -1;
    try
    {
        jpeg_stdio_src(&info, file);
        jpeg_read_header(&info, TRUE);
        value = info.quant_tbl_ptrs[0] != nullptr ? info.quant_tbl_ptrs[0]->quantval[0] : -1;
    }
    catch (...)
    {
        value = -1;
    }
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return value;
}

QByteArray SrgbProfile()
{
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

QByteArray XmpPacket(const QString& title, const QString& creatorTool)
{
    return QStringLiteral("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                          "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                          "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                          "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
                          " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
                          "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:title>"
                          "<xmp:CreatorTool>%2</xmp:CreatorTool>"
                          "</rdf:Description></rdf:RDF></x:xmpmeta>"
                          "<?xpacket end=\"w\"?>")
        .arg(title, creatorTool)
        .toUtf8();
}

bool HasProgram(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

QByteArray RunProgram(const QString& program, const QStringList& arguments, int* exitCode)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(60000))
    {
        if (exitCode != nullptr)
        {
            *exitCode = -1;
        }
        return {};
    }
    if (exitCode != nullptr)
    {
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    return process.readAllStandardOutput();
}

QJsonObject ExifTool(const QString& path)
{
    const QByteArray output =
        RunProgram(QStringLiteral("exiftool"),
                   {QStringLiteral("-json"), QStringLiteral("-G1"), QStringLiteral("-a"), path});
    return QJsonDocument::fromJson(output).array().first().toObject();
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    FailIf(!file.open(QIODevice::ReadOnly), "cannot read file");
    return file.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    FailIf(!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size(),
           "cannot write file");
}

QString GoexifFolder()
{
    const QString folder = QStringLiteral("/usr/share/gocode/src/github.com/rwcarlsen/goexif/exif");
    return QFileInfo(folder + QStringLiteral("/sample1.jpg")).exists() ? folder : QString();
}

} // namespace testfiles
