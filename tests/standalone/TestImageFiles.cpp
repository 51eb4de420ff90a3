/*
 * Writes small JPEG and TIFF files from recipes and reads files back, so that tests can compare
 * pixels, tags and profiles with known input. Pixels come from the recipe's sample function or,
 * when it is empty, from a fixed formula; they are packed into a row or tile and handed to libjpeg
 * or libtiff. Failed library and file calls mostly surface as std::runtime_error, with libjpeg's
 * errors turned into exceptions too. Exif and GPS tags are added by running exiftool on the
 * finished TIFF, so those recipes need that program installed.
 */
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

// Stands in for libjpeg's error_exit, which must not return to the library; the default one ends
// the process. Throwing unwinds to the caller's catch block, which still has to destroy the
// libjpeg object and close the file.
void ThrowJpegError(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, text);
    throw std::runtime_error(text);
}

// The condition is often the library call itself, so the work is done in the argument and only its
// outcome is tested here.
void FailIf(bool failed, const char* what)
{
    if (failed)
    {
        throw std::runtime_error(what);
    }
}

} // namespace

// The value wraps at maximum + 1: x=3, y=2, c=1 gives 48+8+80=136, which stays 136 for a maximum
// of 255 but becomes 8 for 15. Each term is a multiple of 4, so a maximum of 1 or 3 yields 0 for
// every pixel.
std::uint32_t DistinctSample(int x, int y, int c, std::uint32_t maximum)
{
    return std::uint32_t(x * 16 + y * 4 + c * 80) % (maximum + 1);
}

// The order of the libjpeg calls matters: later setters refine what the defaults chose, and
// markers fit only between the start of compression and the first row.
void WriteJpeg(const QString& path, const JpegRecipe& recipe)
{
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    FailIf(file == nullptr, "cannot create JPEG");
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager must be in place before the compressor is created, since creation can
    // already report errors. The handler is replaced afterwards because jpeg_std_error fills in
    // all the callbacks.
    info.err = jpeg_std_error(&errors);
    errors.error_exit = ThrowJpegError;
    jpeg_create_compress(&info);
    try
    {
        jpeg_stdio_dest(&info, file);
        info.image_width = recipe.width;
        info.image_height = recipe.height;
        info.input_components = recipe.components;
        info.in_color_space = recipe.components == 1   ? JCS_GRAYSCALE
                              : recipe.components == 4 ? JCS_CMYK
                                                     : JCS_RGB;
        // Derives the stored colour space from in_color_space, so that must be set first; RGB
        // input becomes YCbCr unless overridden below.
        jpeg_set_defaults(&info);
        if (recipe.storeAsRgb)
        {
            jpeg_set_colorspace(&info, JCS_RGB);
        }
        // TRUE caps the quantizers at 255, which keeps the tables valid for baseline JPEG even at
        // very low quality.
        jpeg_set_quality(&info, recipe.quality, TRUE);
        if (recipe.progressive)
        {
            // The scan script depends on the number of components and the colour space, so this
            // has to follow the colour space choice.
            jpeg_simple_progression(&info);
        }
        if (recipe.fullChroma)
        {
            // By default YCbCr chroma is stored at half the width and height. Factors of 1 for all
            // components keep chroma at full resolution.
            for (int c = 0; c < info.num_components; ++c)
            {
                info.comp_info[c].h_samp_factor = 1;
                info.comp_info[c].v_samp_factor = 1;
            }
        }
        info.write_JFIF_header = recipe.writeJfif && !recipe.storeAsRgb; // JFIF would declare YCbCr
        // The density fields are written as part of the JFIF header, so they have no effect when
        // that header is left out.
        info.density_unit = static_cast<UINT8>(recipe.densityUnit);
        info.X_density = static_cast<UINT16>(recipe.densityX);
        info.Y_density = static_cast<UINT16>(recipe.densityY);
        // Writes the start of the file, including the JFIF header; the profile and segments below
        // can only be written after this and before the first scanline.
        jpeg_start_compress(&info, TRUE);
        if (!recipe.iccProfile.isEmpty())
        {
            jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(recipe.iccProfile.constData()),
                                   static_cast<unsigned>(recipe.iccProfile.size()));
        }
        // Segments land in the file in the recipe's order, after any ICC profile. One marker holds
        // at most 65533 data bytes; libjpeg reports an error for more, which ends in the catch
        // block.
        for (const JpegSegment& segment : recipe.segments)
        {
            jpeg_write_marker(&info, segment.marker,
                              reinterpret_cast<const JOCTET*>(segment.data.constData()),
                              static_cast<unsigned>(segment.data.size()));
        }
        std::vector<JSAMPLE> row(std::size_t(recipe.width) * recipe.components);
        for (int y = 0; y < recipe.height; ++y)
        {
            for (int x = 0; x < recipe.width; ++x)
            {
                for (int c = 0; c < recipe.components; ++c)
                {
                    // Samples are interleaved: with 3 components, x=2 and c=1 go to index 7. A
                    // value above 255 from the recipe's function keeps only its low 8 bits.
                    row[x * recipe.components + c] = static_cast<JSAMPLE>(
                        recipe.sample ? recipe.sample(x, y, c) : DistinctSample(x, y, c, 255));
                }
            }
            JSAMPROW pointer = row.data();
            jpeg_write_scanlines(&info, &pointer, 1);
        }
        jpeg_finish_compress(&info);
    }
    catch (...)
    {
        // Both the compressor and the file are released before the exception goes on to the
        // caller; a partly written file stays on disk.
        jpeg_destroy_compress(&info);
        std::fclose(file);
        throw;
    }
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

namespace
{

// The index counts samples, not bytes, and each branch scales it to its own width. The sub-byte
// branch ORs into the buffer, so callers must zero it before filling it.
void StoreSample(std::vector<unsigned char>& buffer, std::size_t index, int bits, int format,
                 std::uint32_t value)
{
    if (format == SAMPLEFORMAT_IEEEFP)
    {
        // Floating-point samples take four bytes whatever bits says, and 0 to 255 maps to 0.0 to
        // 1.0.
        const float f = value / 255.0f;
        std::memcpy(buffer.data() + index * 4, &f, 4);
    }
    else if (bits == 16)
    {
        // Stored in the machine's own byte order, which is what libtiff expects in the buffers it
        // is given.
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
        // With 4 bits, index 2 starts at bit 8 and is shifted by 4 into the high half of byte 1;
        // index 3 starts at bit 12 and is shifted by 0 into the low half.
        buffer[bit / 8] |= static_cast<unsigned char>((value & ((1u << bits) - 1)) << (8 - bits - bit % 8));
    }
}

// Tags come first because libtiff sizes its tiles and scanlines from them; then the pixels, then
// the directory that completes the page.
void WritePage(TIFF* tiff, const TiffRecipe& recipe, int page)
{
    // 8 bits give 255 and 16 bits give 65535. Floating point uses 255 because StoreSample divides
    // by that.
    const std::uint32_t maximum = recipe.sampleFormat == SAMPLEFORMAT_IEEEFP ? 255 : (1u << recipe.bits) - 1;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, recipe.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, recipe.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, recipe.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, recipe.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, recipe.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, recipe.planar);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, recipe.sampleFormat);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, recipe.compression);
    if (recipe.compression == COMPRESSION_JPEG)
    {
        // This setting belongs to the JPEG codec, so it exists only once the compression is set.
        // It lets the loops below supply RGB while libtiff converts to YCbCr if needed.
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (recipe.photometric == PHOTOMETRIC_YCBCR && recipe.compression != COMPRESSION_JPEG)
    {
        // The TIFF default is 2 by 2 subsampling, which packs pixels in blocks; 1 by 1 matches the
        // plain per-pixel layout stored below.
        TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
    }
    if (recipe.samples == 4 && recipe.photometric == PHOTOMETRIC_RGB)
    {
        // RGB photometric accounts for three samples, so the fourth must be declared; here it is
        // alpha that is not premultiplied.
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (recipe.photometric == PHOTOMETRIC_PALETTE)
    {
        // The colour map needs one entry per possible index. Using the same ramp for red, green
        // and blue gives greys, and 257 stretches 8 bits to 16: 255 * 257 = 65535.
        std::vector<std::uint16_t> map(std::size_t(1) << recipe.bits);
        for (std::size_t i = 0; i < map.size(); ++i)
        {
            map[i] = static_cast<std::uint16_t>(i * 257);
        }
        TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    // A horizontal resolution of 0 or less leaves out all three resolution tags, including the
    // vertical one.
    if (recipe.resolutionX > 0)
    {
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, double(recipe.resolutionX));
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, double(recipe.resolutionY));
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, recipe.resolutionUnit);
    }
    // Metadata goes on the first page only; later pages carry just the layout, resolution and
    // pixels.
    if (page == 0)
    {
        if (!recipe.iccProfile.isEmpty())
        {
            TIFFSetField(tiff, TIFFTAG_ICCPROFILE, std::uint32_t(recipe.iccProfile.size()),
                         recipe.iccProfile.constData());
        }
        if (!recipe.xmp.isEmpty())
        {
            TIFFSetField(tiff, TIFFTAG_XMLPACKET, std::uint32_t(recipe.xmp.size()), recipe.xmp.constData());
        }
        if (!recipe.artist.isEmpty())
        {
            TIFFSetField(tiff, TIFFTAG_ARTIST, recipe.artist.toUtf8().constData());
        }
        if (!recipe.description.isEmpty())
        {
            TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, recipe.description.toUtf8().constData());
        }
        if (recipe.orientation != 0)
        {
            TIFFSetField(tiff, TIFFTAG_ORIENTATION, recipe.orientation);
        }
        if (!recipe.privateTag.isEmpty())
        {
            static char name[] = "TestPrivate";
            static const TIFFFieldInfo info = {
                65000, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_UNDEFINED, FIELD_CUSTOM, 1, 1, name};
            // libtiff refuses to set a tag it does not know, so the field is registered on this
            // handle first. Its definition makes TIFFSetField take a 32-bit count before the data.
            TIFFMergeFieldInfo(tiff, &info, 1);
            TIFFSetField(tiff, 65000, std::uint32_t(recipe.privateTag.size()), recipe.privateTag.constData());
        }
        if (!recipe.layerData.isEmpty())
        {
            TIFFSetField(tiff, TIFFTAG_IMAGESOURCEDATA, std::uint32_t(recipe.layerData.size()),
                         recipe.layerData.constData());
        }
    }

    // Three separate planes mean three passes with one sample per pixel; three interleaved samples
    // mean one pass with three per pixel.
    const int planes = recipe.planar == PLANARCONFIG_SEPARATE ? recipe.samples : 1;
    const int perPixel = recipe.planar == PLANARCONFIG_SEPARATE ? 1 : recipe.samples;
    auto sample = [&](int x, int y, int c) -> std::uint32_t
    { return recipe.sample ? recipe.sample(x, y, c) : DistinctSample(x, y, c, maximum); };

    if (recipe.tileSize > 0)
    {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, recipe.tileSize);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, recipe.tileSize);
        std::vector<unsigned char> tile(static_cast<std::size_t>(TIFFTileSize(tiff)));
        for (int plane = 0; plane < planes; ++plane)
        {
            for (int ty = 0; ty < recipe.height; ty += recipe.tileSize)
            {
                for (int tx = 0; tx < recipe.width; tx += recipe.tileSize)
                {
                    // Clearing serves the ORing in StoreSample and pads edge tiles: with width 20
                    // and tile size 16, the second tile fills only columns 0 to 3.
                    std::fill(tile.begin(), tile.end(), 0);
                    for (int y = 0; y < recipe.tileSize && ty + y < recipe.height; ++y)
                    {
                        for (int x = 0; x < recipe.tileSize && tx + x < recipe.width; ++x)
                        {
                            for (int c = 0; c < perPixel; ++c)
                            {
                                // Rows are a full tile wide even at the image's edge, so the
                                // stride is tileSize rather than the remaining width.
                                const std::size_t index = (std::size_t(y) * recipe.tileSize + x) * perPixel + c;
                                StoreSample(tile, index, recipe.bits, recipe.sampleFormat,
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
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, recipe.rowsPerStrip);
        std::vector<unsigned char> line(static_cast<std::size_t>(TIFFScanlineSize(tiff)) + 8);
        for (int plane = 0; plane < planes; ++plane)
        {
            for (int y = 0; y < recipe.height; ++y)
            {
                // Needed for every row, or sub-byte samples would be ORed onto those of the row
                // before.
                std::fill(line.begin(), line.end(), 0);
                for (int x = 0; x < recipe.width; ++x)
                {
                    for (int c = 0; c < perPixel; ++c)
                    {
                        StoreSample(line, std::size_t(x) * perPixel + c, recipe.bits, recipe.sampleFormat,
                                    sample(x, y, planes > 1 ? plane : c));
                    }
                }
                FailIf(TIFFWriteScanline(tiff, line.data(), y, plane) < 0, "scanline");
            }
        }
    }
    // Completes this page and starts an empty directory, which is why the next page has to set all
    // its tags again.
    FailIf(!TIFFWriteDirectory(tiff), "directory");
}

} // namespace

void WriteTiff(const QString& path, const TiffRecipe& recipe)
{
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    FailIf(tiff == nullptr, "cannot create TIFF");
    for (int page = 0; page < recipe.pages; ++page)
    {
        WritePage(tiff, recipe, page);
    }
    // The file must be complete and closed before exiftool rewrites it.
    TIFFClose(tiff);

    QStringList tags;
    if (recipe.exif)
    {
        tags << QStringLiteral("-ExifIFD:ExposureTime=1/125") << QStringLiteral("-ExifIFD:ISO=400")
             << QStringLiteral("-ExifIFD:DateTimeOriginal=2021:06:05 04:03:02");
    }
    if (recipe.gps)
    {
        tags << QStringLiteral("-GPS:GPSLatitude=48.858194") << QStringLiteral("-GPS:GPSLatitudeRef=N");
    }
    if (!tags.isEmpty())
    {
        int exitCode = -1;
        // The option -overwrite_original keeps exiftool from leaving a backup copy beside the
        // file. A missing program also reports -1, so it fails the check below.
        RunProgram(QStringLiteral("exiftool"),
                   QStringList{QStringLiteral("-q"), QStringLiteral("-overwrite_original")} << tags << path,
                   &exitCode);
        FailIf(exitCode != 0, "exiftool could not add Exif tags");
    }
}

// Reads the first page's pixels as interleaved triples, so the file must have three samples per
// pixel of 8 or 16 bits, in strips.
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
    // These tags may be absent from a valid file; the defaulted getter then supplies the
    // standard's value instead of leaving the variable at 0.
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
        // The profile memory belongs to the TIFF handle, so it is copied before the handle is
        // closed.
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
                // In 16-bit files sample i occupies bytes 2i and 2i+1, so this replaces the single
                // byte read above. libtiff has already put it in the machine's byte order.
                std::memcpy(&value, line.data() + 2 * i, 2);
            }
            content.samples.push_back(value);
        }
    }
    content.directories = TIFFNumberOfDirectories(tiff);
    TIFFClose(tiff);
    return content;
}

// Gives a measure of the quality a JPEG was saved with: libjpeg scales its first luminance step of
// 16 to 3 at quality 90. Returns -1 for a file without table 0 or with an unreadable header, but
// throws if the file cannot be opened.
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
        // Reading the header is enough, as it takes in the tables that precede the first scan; no
        // pixels are decoded.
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
    // The first call has no buffer and only reports the size needed; the second fills the bytes.
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Title and tool are inserted without escaping, so they must already be valid XML text. Both go in
// with one arg call, so a %2 inside the title is left alone.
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

// Blocks until the program ends, for up to 60 seconds once started. Failing to start or finish in
// time gives -1 and no output; a crash also gives -1 but returns what was printed. Standard error
// is not returned, and exitCode may be null.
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

// exiftool prints an array with one object per file, hence the first element. With -G1 the keys
// carry their group, as in ExifIFD:ISO, and -a keeps duplicate tags. If the program fails without
// output, the result is an empty object.
QJsonObject ExifTool(const QString& path)
{
    const QByteArray output =
        RunProgram(QStringLiteral("exiftool"),
                   {QStringLiteral("-json"), QStringLiteral("-G1"), QStringLiteral("-a"), path});
    return QJsonDocument::fromJson(output).array().first().toObject();
}

// Throws when the file cannot be opened, so a missing file is not mistaken for an empty one.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    FailIf(!file.open(QIODevice::ReadOnly), "cannot read file");
    return file.readAll();
}

// Replaces any existing content. The write is attempted only if opening succeeded, and accepting
// fewer bytes than given counts as a failure.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    FailIf(!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size(),
           "cannot write file");
}

// One known sample stands for the whole folder; an empty string tells the caller that the samples
// are not installed.
QString GoexifFolder()
{
    const QString folder = QStringLiteral("/usr/share/gocode/src/github.com/rwcarlsen/goexif/exif");
    return QFileInfo(folder + QStringLiteral("/sample1.jpg")).exists() ? folder : QString();
}

} // namespace testfiles
