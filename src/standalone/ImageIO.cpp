#include "standalone/ImageIO.h"

#include "standalone/ImageIOException.h"
#include "standalone/JpegCodec.h"
#include "standalone/ReplacementFile.h"
#include "standalone/TiffCodec.h"
#include "standalone/XmpException.h"

#include <QFile>
#include <QFileInfo>

#include <exempi/xmpconsts.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace
{

constexpr int kJpegQuality = 90;
constexpr char kCreatorTool[] = "Vorlund Halvo 2";

// File samples 0..65535 onto the system's 0..32768: floor((v x 32768 + 32768) / 65535), 65535 -> 32768.
// A table, since a division per sample costs more than the decoding around it.
const std::array<std::uint16_t, 65536>& FileToSystemTable()
{
    static const std::array<std::uint16_t, 65536> table = []
    {
        std::array<std::uint16_t, 65536> values{};
        for (std::uint32_t v = 0; v < values.size(); ++v)
        {
            values[v] = static_cast<std::uint16_t>((v * 32768u + 32768u) / 65535u);
        }
        return values;
    }();
    return table;
}

// System samples 0..32768 back onto 0..65535: (v x 65535 + 16384) >> 15, 32768 -> 65535. Values above
// 32768 are out of the system's range and written as white rather than wrapping around.
inline std::uint16_t SystemToFile(std::uint16_t v)
{
    return static_cast<std::uint16_t>((std::min<std::uint32_t>(v, 32768u) * 65535u + 16384u) >> 15);
}

void MapLoadedSamples(VlImageBuffer& pixels)
{
    const auto& table = FileToSystemTable();
    const int samples = pixels.rect.Width() * pixels.channels;
    for (int y = pixels.rect.top; y < pixels.rect.bottom; ++y)
    {
        auto* row = reinterpret_cast<std::uint16_t*>(pixels.RowAddress(y));
        for (int i = 0; i < samples; ++i)
        {
            row[i] = table[row[i]];
        }
    }
}

// TIFF compression of the saved file from that of the loaded one: none stays none, Deflate is written as
// Deflate ("ZIP"), and everything else (LZW, PackBits, JPEG, a missing tag) as LZW.
int CompressionToWrite(int loaded)
{
    switch (loaded)
    {
    case 1:
        return 1;
    case 8:
        return 8;
    default:
        return 5;
    }
}

struct XmpFileCloser
{
    void operator()(_XmpFile* file) const { xmp_files_free(file); }
};
using XmpFile = std::unique_ptr<_XmpFile, XmpFileCloser>;

struct XmpStringCloser
{
    void operator()(_XmpString* text) const { xmp_string_free(text); }
};
using XmpString = std::unique_ptr<_XmpString, XmpStringCloser>;

struct XmpIteratorCloser
{
    void operator()(_XmpIterator* iterator) const { xmp_iterator_free(iterator); }
};
using XmpIterator = std::unique_ptr<_XmpIterator, XmpIteratorCloser>;

// Null when neither way of opening works. (xmp_files_open_new would hand back an object even when the
// file could not be opened.)
XmpFile OpenXmpFile(const QByteArray& path, XmpOpenFileOptions first, XmpOpenFileOptions second)
{
    for (const XmpOpenFileOptions options : {first, second})
    {
        XmpFile file(xmp_files_new());
        if (file && xmp_files_open(file.get(), path.constData(), options))
        {
            return file;
        }
    }
    return nullptr;
}

[[noreturn]] void RaiseXmpError()
{
    throw XmpException(xmp_get_error());
}

// The packet for the saved file; empty when the metadata holds nothing (the toolkit could not read the
// loaded file), and the file then keeps whatever packet it had.
std::vector<unsigned char> SerializedPacket(const XmpMetadata& metadata)
{
    if (metadata.Get() == nullptr)
    {
        return {};
    }
    const XmpIterator properties(xmp_iterator_new(metadata.Get(), nullptr, nullptr, XMP_ITER_JUSTLEAFNODES));
    const XmpString schema(xmp_string_new());
    const XmpString name(xmp_string_new());
    const XmpString value(xmp_string_new());
    std::uint32_t options = 0;
    if (!properties || !xmp_iterator_next(properties.get(), schema.get(), name.get(), value.get(), &options))
    {
        return {};
    }
    const XmpString packet(xmp_string_new());
    // Compact, with the usual padding so that later editors can update the packet in place.
    if (!xmp_serialize(metadata.Get(), packet.get(), XMP_SERIAL_USECOMPACTFORMAT, 2048))
    {
        RaiseXmpError();
    }
    const char* text = xmp_string_cstr(packet.get());
    return {text, text + xmp_string_len(packet.get())};
}

} // namespace

ImageIO::ContainerKind ImageIO::KindOfPath(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
    {
        return ContainerKind::Jpeg;
    }
    if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
    {
        return ContainerKind::Tiff;
    }
    throw ImageIOException(ImageIOException::UnsupportedFormat);
}

ImageIO::ContainerKind ImageIO::KindOfContent(const QString& path, ContainerKind fallback)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        return fallback;
    }
    const QByteArray head = file.read(4);
    if (head.startsWith(QByteArrayLiteral("\xFF\xD8\xFF")))
    {
        return ContainerKind::Jpeg;
    }
    if (head == QByteArrayLiteral("II*\0") || head == QByteArrayLiteral("MM\0*"))
    {
        return ContainerKind::Tiff;
    }
    // Unknown content goes to the decoder the name suggests, which reports what is wrong with it.
    return fallback;
}

void ImageIO::Load(const QString& path)
{
    const ContainerKind kind = KindOfContent(path, KindOfPath(path));
    fileName = QFileInfo(path).fileName();
    Decode(path, kind);
    ReadXmp(path, xmpMetadata);
}

void ImageIO::Decode(const QString& path, ContainerKind kind)
{
    std::shared_ptr<VlImageBuffer> pixels;
    const halvo::RasterAllocator allocate = [&pixels](const halvo::ImageFrame& frame, std::size_t& rowBytes)
    {
        pixels = std::make_shared<VlImageBuffer>(VlRect(0, 0, frame.width, frame.height),
                                                 frame.bytesPerChannel, 3);
        rowBytes = static_cast<std::size_t>(pixels->rowBytes);
        return pixels->data;
    };
    halvo::ImageFrame frame = kind == ContainerKind::Jpeg ? halvo::JpegCodec::Decode(path, allocate)
                                                          : halvo::TiffCodec::Decode(path, allocate);
    if (frame.bytesPerChannel == 2)
    {
        MapLoadedSamples(*pixels);
    }

    loadedPixels = std::move(pixels);
    resolutionX = frame.resolutionX;
    resolutionY = frame.resolutionY;
    pixelFormat = frame.bytesPerChannel == 2 ? PixelFormat::Rgb48 : PixelFormat::Rgb24;
    tiffCompression = frame.compression;
    if (!frame.iccProfile.empty())
    {
        profileSize = static_cast<std::uint32_t>(frame.iccProfile.size());
        profileBytes = std::make_shared_for_overwrite<unsigned char[]>(frame.iccProfile.size());
        std::memcpy(profileBytes.get(), frame.iccProfile.data(), frame.iccProfile.size());
    }
}

void ImageIO::Save(const QString& path)
{
    if (!pixelsToSave)
    {
        throw ImageIOException(ImageIOException::IOError);
    }
    const ContainerKind kind = KindOfPath(path); // an unknown suffix is refused before the folder is touched
    halvo::ReplacementFile file(path);
    // The packet goes in with the encoded data. Writing it through the toolkit's file handlers would also
    // rewrite the file's Exif and IPTC blocks from the packet, dropping entries the packet lacks; only a JPEG
    // packet too large for one segment is left to them, as they know how to split it.
    std::vector<unsigned char> packet = SerializedPacket(xmpMetadata);
    const bool embedded = kind == ContainerKind::Tiff || packet.size() <= halvo::JpegCodec::kMaxXmpPacket;
    if (!embedded)
    {
        packet.clear();
    }
    Encode(*pixelsToSave, path, file.Descriptor(), file.TargetPath(), std::move(packet));
    pixelsToSave.reset();
    if (!embedded)
    {
        file.RewriteByName([this](const QString& temporary) { WriteXmp(temporary, xmpMetadata); });
    }
    file.Commit();
}

void ImageIO::Encode(const VlImageBuffer& pixels, const QString& path, int descriptor,
                     const QString& metadataSource, std::vector<unsigned char> xmpPacket)
{
    const ContainerKind kind = KindOfPath(path);
    if (pixels.bytesPerChannel != 1 && pixels.bytesPerChannel != 2)
    {
        throw ImageIOException(QStringLiteral("Unsupported Bit Depth."));
    }
    if (pixels.channels < 3)
    {
        throw ImageIOException(ImageIOException::NotThreeChannelRgb);
    }

    halvo::ImageFrame frame;
    frame.width = pixels.rect.Width();
    frame.height = pixels.rect.Height();
    frame.bytesPerChannel = pixels.bytesPerChannel;
    frame.resolutionX = resolutionX;
    frame.resolutionY = resolutionY;
    frame.compression = kind == ContainerKind::Tiff ? CompressionToWrite(tiffCompression) : 0;
    frame.xmpPacket = std::move(xmpPacket);

    const halvo::RowSource rows = [&pixels](int y, unsigned char* row)
    {
        const unsigned char* source = pixels.RowAddress(pixels.rect.top + y);
        const int width = pixels.rect.Width();
        if (pixels.bytesPerChannel == 1 && pixels.pixelBytes == 3)
        {
            std::memcpy(row, source, std::size_t(width) * 3);
            return;
        }
        if (pixels.bytesPerChannel == 1)
        {
            for (int x = 0; x < width; ++x, source += pixels.pixelBytes, row += 3)
            {
                row[0] = source[0];
                row[1] = source[1];
                row[2] = source[2];
            }
            return;
        }
        const auto* samples = reinterpret_cast<const std::uint16_t*>(source);
        auto* target = reinterpret_cast<std::uint16_t*>(row);
        for (int x = 0; x < width; ++x, samples += pixels.channels, target += 3)
        {
            target[0] = SystemToFile(samples[0]);
            target[1] = SystemToFile(samples[1]);
            target[2] = SystemToFile(samples[2]);
        }
    };

    if (kind == ContainerKind::Jpeg)
    {
        halvo::JpegCodec::Encode(metadataSource, descriptor, frame, kJpegQuality, rows);
    }
    else
    {
        halvo::TiffCodec::Encode(metadataSource, descriptor, frame, rows);
    }
    pixelFormat = frame.bytesPerChannel == 2 ? PixelFormat::Rgb48 : PixelFormat::Rgb24;
}

bool ImageIO::ReadXmp(const QString& path, XmpMetadata& metadata)
{
    const QByteArray name = QFile::encodeName(path);
    if (!xmp_init())
    {
        return false;
    }
    XmpFile file =
        OpenXmpFile(name, XMP_OPEN_READ, XmpOpenFileOptions(XMP_OPEN_FORUPDATE | XMP_OPEN_USEPACKETSCANNING));
    if (!file)
    {
        return false;
    }
    XmpMetadata packet;
    if (packet.Get() == nullptr)
    {
        return false;
    }
    // The packet as the file stores it: the toolkit's metadata object would also hold copies of the Exif
    // and IPTC data, which do not belong in the saved packet.
    const XmpString stored(xmp_string_new());
    XmpPacketInfo where{};
    if (xmp_files_get_xmp_xmpstring(file.get(), stored.get(), &where))
    {
        if (xmp_string_len(stored.get()) > 0 &&
            !xmp_parse(packet.Get(), xmp_string_cstr(stored.get()), xmp_string_len(stored.get())))
        {
            RaiseXmpError();
        }
    }
    else if (xmp_get_error() != 0)
    {
        RaiseXmpError();
    }
    if (!xmp_set_property(packet.Get(), NS_XAP, "CreatorTool", kCreatorTool, 0))
    {
        RaiseXmpError();
    }
    if (!xmp_files_close(file.get(), XMP_CLOSE_NOOPTION))
    {
        RaiseXmpError();
    }
    metadata = std::move(packet);
    return true;
}

bool ImageIO::WriteXmp(const QString& path, const XmpMetadata& metadata)
{
    const QByteArray name = QFile::encodeName(path);
    if (!xmp_init() || metadata.Get() == nullptr)
    {
        return false;
    }
    XmpFile file = OpenXmpFile(name, XmpOpenFileOptions(XMP_OPEN_FORUPDATE | XMP_OPEN_USESMARTHANDLER),
                               XmpOpenFileOptions(XMP_OPEN_FORUPDATE | XMP_OPEN_USEPACKETSCANNING));
    if (!file)
    {
        return true;
    }
    if (xmp_files_can_put_xmp(file.get(), metadata.Get()) && !xmp_files_put_xmp(file.get(), metadata.Get()))
    {
        RaiseXmpError();
    }
    if (!xmp_files_close(file.get(), XMP_CLOSE_NOOPTION))
    {
        RaiseXmpError();
    }
    return true;
}
