#include "standalone/ImageIO.h"

#include "standalone/ImageIOException.h"
#include "standalone/JpegCodec.h"
#include "standalone/ReplacementFile.h"
#include "standalone/TiffCodec.h"
#include "standalone/TiffDirectories.h"
#include "standalone/XmpException.h"

#include <QFile>
#include <QFileInfo>

#include <exempi/xmpconsts.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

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

struct XmpObjectFreer
{
    void operator()(_Xmp* object) const { xmp_free(object); }
};
using XmpObject = std::unique_ptr<_Xmp, XmpObjectFreer>;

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

// The packet as the file stores it, read through the toolkit's file handlers: false when they cannot open
// the file. (The toolkit's metadata object would also hold copies of the Exif and IPTC data, which do not
// belong in the saved packet.)
bool ReadStoredPacket(const QByteArray& path, std::vector<unsigned char>& stored)
{
    XmpFile file =
        OpenXmpFile(path, XMP_OPEN_READ, XmpOpenFileOptions(XMP_OPEN_FORUPDATE | XMP_OPEN_USEPACKETSCANNING));
    if (!file)
    {
        return false;
    }
    const XmpString packet(xmp_string_new());
    XmpPacketInfo where{};
    if (xmp_files_get_xmp_xmpstring(file.get(), packet.get(), &where))
    {
        const char* text = xmp_string_cstr(packet.get());
        stored.assign(text, text + xmp_string_len(packet.get()));
    }
    else if (xmp_get_error() != 0)
    {
        RaiseXmpError();
    }
    if (!xmp_files_close(file.get(), XMP_CLOSE_NOOPTION))
    {
        RaiseXmpError();
    }
    return true;
}

// Where a JPEG's standard packet names its extended part (xmpNote:HasExtendedXMP).
constexpr char kXmpNote[] = "http://ns.adobe.com/xmp/note/";
constexpr char kHasExtendedXmp[] = "HasExtendedXMP";
// Room left in a packet so that later editors can update it in place.
constexpr std::uint32_t kPadding = 2048;
// The toolkit's least padding: 0 asks for its default of 2 KB.
constexpr std::uint32_t kNoPadding = 1;

std::vector<unsigned char> Serialize(XmpPtr metadata, std::uint32_t options, std::uint32_t padding)
{
    const XmpString packet(xmp_string_new());
    if (!xmp_serialize(metadata, packet.get(), options | XMP_SERIAL_USECOMPACTFORMAT, padding))
    {
        RaiseXmpError();
    }
    const char* text = xmp_string_cstr(packet.get());
    return {text, text + xmp_string_len(packet.get())};
}

XmpObject Parse(const std::vector<unsigned char>& text)
{
    XmpObject metadata(xmp_new(reinterpret_cast<const char*>(text.data()), text.size()));
    if (!metadata)
    {
        RaiseXmpError();
    }
    return metadata;
}

// A copy of its own: the toolkit's xmp_copy hands back another reference to the same properties.
XmpObject Copy(XmpPtr metadata)
{
    return Parse(Serialize(metadata, XMP_SERIAL_OMITPACKETWRAPPER, 0));
}

struct TopLevelProperty
{
    std::string schema;
    std::string name; // with the schema's prefix
    std::size_t size = 0;
};

// The properties right below the schemas, in the toolkit's order.
std::vector<TopLevelProperty> TopLevelProperties(XmpPtr metadata)
{
    std::vector<std::string> schemas;
    const XmpString schema(xmp_string_new());
    const XmpString name(xmp_string_new());
    const XmpString value(xmp_string_new());
    std::uint32_t options = 0;
    const XmpIterator schemaNodes(xmp_iterator_new(metadata, nullptr, nullptr, XMP_ITER_JUSTCHILDREN));
    while (schemaNodes &&
           xmp_iterator_next(schemaNodes.get(), schema.get(), name.get(), value.get(), &options))
    {
        schemas.emplace_back(xmp_string_cstr(schema.get()));
    }
    std::vector<TopLevelProperty> properties;
    for (const std::string& uri : schemas)
    {
        const XmpIterator children(xmp_iterator_new(metadata, uri.c_str(), nullptr, XMP_ITER_JUSTCHILDREN));
        while (children && xmp_iterator_next(children.get(), schema.get(), name.get(), value.get(), &options))
        {
            properties.push_back({uri, xmp_string_cstr(name.get())});
        }
    }
    return properties;
}

// What a property takes in a packet, near enough to rank properties by size: the names and values of its
// nodes, each name twice with the brackets around it. One pass over the property, where serializing the
// packet without it would take one over the whole packet.
std::size_t EstimatedSize(XmpPtr metadata, const TopLevelProperty& property)
{
    const XmpString schema(xmp_string_new());
    const XmpString name(xmp_string_new());
    const XmpString value(xmp_string_new());
    std::uint32_t options = 0;
    const XmpIterator nodes(xmp_iterator_new(metadata, property.schema.c_str(), property.name.c_str(),
                                             XMP_ITER_JUSTLEAFNAME));
    std::size_t size = 0;
    while (nodes && xmp_iterator_next(nodes.get(), schema.get(), name.get(), value.get(), &options))
    {
        size += 2 * xmp_string_len(name.get()) + xmp_string_len(value.get()) + 5;
    }
    return size;
}

bool HasProperty(const std::vector<TopLevelProperty>& properties, const TopLevelProperty& property)
{
    return std::any_of(properties.begin(), properties.end(),
                       [&](const TopLevelProperty& other)
                       { return other.schema == property.schema && other.name == property.name; });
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
    // Compact, with the usual padding so that later editors can update the packet in place.
    return Serialize(metadata.Get(), 0, kPadding);
}

// The standard packet of a split JPEG packet, which fits one segment unpadded: padded by up to 2 KB as room
// allows.
std::vector<unsigned char> StandardPacket(XmpPtr metadata)
{
    std::vector<unsigned char> packet = Serialize(metadata, 0, kPadding);
    if (packet.size() > halvo::JpegCodec::kMaxXmpPacket)
    {
        packet = Serialize(metadata, XMP_SERIAL_EXACTPACKETLENGTH, halvo::JpegCodec::kMaxXmpPacket);
    }
    return packet;
}

// Splits a packet too large for one segment even without padding (unpadded, as serialized): its largest
// top-level properties move, one by one, into an extended part until the rest fits; the standard packet
// names the extended part by its digest.
void SplitForJpeg(const std::vector<unsigned char>& unpadded, halvo::ImageFrame& frame)
{
    constexpr std::size_t limit = halvo::JpegCodec::kMaxXmpPacket;
    const XmpObject standard = Parse(unpadded);
    // A stand-in for the digest, of its length, while the properties to move are chosen.
    if (!xmp_set_property(standard.get(), kXmpNote, kHasExtendedXmp, std::string(32, '0').c_str(), 0))
    {
        RaiseXmpError();
    }
    std::vector<TopLevelProperty> properties = TopLevelProperties(standard.get());
    std::erase_if(properties, [](const TopLevelProperty& property)
                  { return property.schema == kXmpNote && property.name == "xmpNote:HasExtendedXMP"; });
    for (TopLevelProperty& property : properties)
    {
        property.size = EstimatedSize(standard.get(), property);
    }
    std::stable_sort(properties.begin(), properties.end(),
                     [](const TopLevelProperty& a, const TopLevelProperty& b) { return a.size > b.size; });
    std::vector<TopLevelProperty> moved;
    for (const TopLevelProperty& property : properties)
    {
        xmp_delete_property(standard.get(), property.schema.c_str(), property.name.c_str());
        moved.push_back(property);
        if (Serialize(standard.get(), 0, kNoPadding).size() <= limit)
        {
            break;
        }
    }
    const XmpObject extended = Parse(unpadded);
    for (const TopLevelProperty& property : TopLevelProperties(extended.get()))
    {
        if (!HasProperty(moved, property))
        {
            xmp_delete_property(extended.get(), property.schema.c_str(), property.name.c_str());
        }
    }
    frame.xmpExtension = Serialize(extended.get(), XMP_SERIAL_OMITPACKETWRAPPER, 0);
    const std::string guid = halvo::JpegCodec::XmpExtensionGuid(frame.xmpExtension);
    if (!xmp_set_property(standard.get(), kXmpNote, kHasExtendedXmp, guid.c_str(), 0))
    {
        RaiseXmpError();
    }
    frame.xmpPacket = StandardPacket(standard.get());
}

// Lays the packet out for a JPEG: whole in one segment while it fits there, its padding dropped first, and
// split into a standard packet and an extended part in extension segments beyond that. Nothing is dropped on
// the way, not even a thumbnail. Without an extended part of its own, the old file's extension segments stay
// only while the packet still names the part they hold (it was missing or damaged when the file was loaded).
void LayOutForJpeg(const XmpMetadata& metadata, halvo::ImageFrame& frame)
{
    frame.xmpPacket = SerializedPacket(metadata);
    if (frame.xmpPacket.empty())
    {
        return;
    }
    frame.keepXmpExtension = xmp_has_property(metadata.Get(), kXmpNote, kHasExtendedXmp);
    if (frame.xmpPacket.size() <= halvo::JpegCodec::kMaxXmpPacket)
    {
        return;
    }
    const std::vector<unsigned char> unpadded = Serialize(metadata.Get(), 0, kNoPadding);
    if (unpadded.size() <= halvo::JpegCodec::kMaxXmpPacket)
    {
        // As much padding as the segment has room for, less than the usual.
        frame.xmpPacket =
            Serialize(metadata.Get(), XMP_SERIAL_EXACTPACKETLENGTH, halvo::JpegCodec::kMaxXmpPacket);
        return;
    }
    SplitForJpeg(unpadded, frame);
}

// Takes into packet the extended part it names, when a JPEG's extension segments hold that part whole and it
// reads as XMP; its properties take the place of any of the same name, and the packet no longer names it. A
// part that is missing or damaged leaves the packet as it was, still naming it, and a save carries the file's
// extension segments over as they are.
void MergeXmpExtension(const halvo::JpegCodec::XmpSegments& segments, XmpMetadata& packet)
{
    const XmpString guid(xmp_string_new());
    if (!xmp_get_property(packet.Get(), kXmpNote, kHasExtendedXmp, guid.get(), nullptr))
    {
        return;
    }
    const std::optional<std::vector<unsigned char>> extension =
        segments.Extension(xmp_string_cstr(guid.get()));
    const XmpObject extended(xmp_new_empty());
    if (!extension || !extended ||
        !xmp_parse(extended.get(), reinterpret_cast<const char*>(extension->data()), extension->size()))
    {
        return;
    }
    const XmpObject standard = Copy(packet.Get());
    xmp_delete_property(standard.get(), kXmpNote, kHasExtendedXmp);
    xmp_delete_property(extended.get(), kXmpNote, kHasExtendedXmp);
    for (const TopLevelProperty& property : TopLevelProperties(extended.get()))
    {
        xmp_delete_property(standard.get(), property.schema.c_str(), property.name.c_str());
    }
    // The toolkit reads the descriptions of one resource as one: the extended part's, as the toolkit writes
    // them, go in beside the standard packet's. Its serializer escapes every "<" in a value.
    std::vector<unsigned char> text = Serialize(standard.get(), XMP_SERIAL_OMITPACKETWRAPPER, 0);
    const std::vector<unsigned char> more = Serialize(extended.get(), XMP_SERIAL_OMITPACKETWRAPPER, 0);
    const std::string_view textView(reinterpret_cast<const char*>(text.data()), text.size());
    const std::string_view moreView(reinterpret_cast<const char*>(more.data()), more.size());
    const std::size_t at = textView.rfind("</rdf:RDF>");
    const std::size_t first = moreView.find("<rdf:Description");
    const std::size_t last = moreView.rfind("</rdf:RDF>");
    if (at == std::string_view::npos || first == std::string_view::npos || last == std::string_view::npos ||
        last < first)
    {
        return;
    }
    text.insert(text.begin() + std::ptrdiff_t(at), more.begin() + std::ptrdiff_t(first),
                more.begin() + std::ptrdiff_t(last));
    XmpMetadata merged;
    if (merged.Get() != nullptr &&
        xmp_parse(merged.Get(), reinterpret_cast<const char*>(text.data()), text.size()))
    {
        packet = std::move(merged);
    }
}

// A TIFF's packet as its first directory stores it, read by the codec's own reader; nothing when the file
// is no TIFF. (The toolkit's TIFF handler also reads the file's text entries, each as if it ended in a zero
// byte, and reads past the end of one that does not.)
std::optional<std::vector<unsigned char>> TiffPacket(const QString& path)
{
    constexpr std::uint16_t kXmpPacket = 700;
    try
    {
        for (const halvo::TiffDirectories::Entry& entry : halvo::TiffDirectories::Read(path).image)
        {
            if (entry.tag == kXmpPacket)
            {
                return entry.value;
            }
        }
        return std::vector<unsigned char>();
    }
    catch (const ImageIOException&)
    {
        return std::nullopt;
    }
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
    KindOfPath(path); // an unknown suffix is refused before the folder is touched
    halvo::ReplacementFile file(path);
    Encode(*pixelsToSave, path, file.Descriptor(), file.TargetPath());
    pixelsToSave.reset();
    file.Commit();
}

void ImageIO::Encode(const VlImageBuffer& pixels, const QString& path, int descriptor,
                     const QString& metadataSource)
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
    // The packet goes in with the encoded data. Writing it through the toolkit's file handlers would also
    // rewrite the file's Exif and IPTC blocks from the packet, dropping entries the packet lacks.
    if (kind == ContainerKind::Jpeg)
    {
        LayOutForJpeg(xmpMetadata, frame);
    }
    else
    {
        frame.xmpPacket = SerializedPacket(xmpMetadata);
    }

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
    if (!xmp_init())
    {
        return false;
    }
    XmpMetadata packet;
    if (packet.Get() == nullptr)
    {
        return false;
    }
    // The toolkit's JPEG handler sets aside as much memory as a JPEG's extension segments state they add up
    // to, whatever they hold: a file whose segments state more is read from its XMP segment without it.
    // (Read from every file: the toolkit takes a file for a JPEG on fewer signs than its leading bytes.)
    const std::optional<halvo::JpegCodec::XmpSegments> jpeg = halvo::JpegCodec::ReadXmpSegments(path);
    std::vector<unsigned char> stored;
    if (jpeg && jpeg->Overstated())
    {
        stored = jpeg->packet;
    }
    else if (std::optional<std::vector<unsigned char>> tiff = jpeg ? std::nullopt : TiffPacket(path))
    {
        stored = std::move(*tiff);
    }
    else if (!ReadStoredPacket(QFile::encodeName(path), stored))
    {
        return false;
    }
    if (!stored.empty() &&
        !xmp_parse(packet.Get(), reinterpret_cast<const char*>(stored.data()), stored.size()))
    {
        RaiseXmpError();
    }
    if (jpeg)
    {
        MergeXmpExtension(*jpeg, packet);
    }
    if (!xmp_set_property(packet.Get(), NS_XAP, "CreatorTool", kCreatorTool, 0))
    {
        RaiseXmpError();
    }
    metadata = std::move(packet);
    return true;
}
