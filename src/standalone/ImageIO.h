#pragma once

#include "image/VlImageBuffer.h"
#include "standalone/XmpMetadata.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// One JPEG or TIFF image file of the standalone application: the pixels it held when loaded, the pixels to
// save over it, and what the saved file keeps of the old one (metadata blocks, XMP packet with this product
// as creator tool, ICC profile, resolution, pixel format, and for TIFF a compression close to the old one).
// Held by a shared pointer; GUI thread only; no codec state is kept between calls.
//
// Load and Save raise ImageIOException (fixed user texts), std::bad_alloc, or XmpException for errors of
// the XMP toolkit. A failed Save leaves the file on disk exactly as it was.
class ImageIO
{
public:
    enum class ContainerKind
    {
        Jpeg,
        Tiff,
    };

    // Three interleaved channels of 8 or 16 bits, as decoded and as written.
    enum class PixelFormat
    {
        Rgb24,
        Rgb48,
    };

    ImageIO() = default;
    ImageIO(const ImageIO&) = delete;
    ImageIO& operator=(const ImageIO&) = delete;

    // Reads the first image of the file: sets the loaded pixels (R, G, B; 16-bit samples mapped from
    // 0..65535 to 0..32768), file name, resolution, pixel format, compression, ICC profile, and the XMP
    // metadata with the creator tool set. The container kind comes from the suffix ("jpg", "jpeg", "tif",
    // "tiff" in any case); others raise "Unsupported image format.".
    void Load(const QString& path);

    // Writes the pixels to save over the file at path (the one loaded; 16-bit samples mapped back to
    // 0..65535), carrying over the metadata of the file as it is on disk, with the XMP metadata as its
    // packet. The new file is completed beside the old one and renamed over it; the pixels to save are
    // released once encoded. Without pixels to save: "Image IO Error.".
    void Save(const QString& path);

    // Reads the XMP packet of the file, as the file stores it, into metadata (emptied first) and sets
    // xmp:CreatorTool to "Vorlund Halvo 2". A JPEG's extended part, when the packet names it and the file
    // holds it whole, joins the packet, which then no longer names it; one that is missing or damaged is left
    // to the file's extension segments, which a save then carries over (a JPEG whose extension segments state
    // more than they hold has its packet read from its XMP segment, not through the toolkit's file handlers;
    // a TIFF's packet is read from its first directory by TiffDirectories).
    // False, with metadata unchanged, when the toolkit cannot start or the file cannot be opened. Raises
    // XmpException for a packet the toolkit rejects.
    static bool ReadXmp(const QString& path, XmpMetadata& metadata);

    // The container a path's suffix names ("jpg", "jpeg", "tif", "tiff", in any case); raises
    // UnsupportedFormat for any other. Load accepts only these names; Save picks its encoder by it.
    static ContainerKind KindOfPath(const QString& path);
    // The container the file's leading bytes show (JPEG's start-of-image marker, TIFF's byte-order mark and
    // 42), or fallback when they show neither or the file cannot be read. The decoder follows the content, so
    // a JPEG named ".tif" loads.
    static ContainerKind KindOfContent(const QString& path, ContainerKind fallback);

    // Loaded pixels: three channels R, G, B, 1 or 2 bytes per channel, rectangle (0, 0, width, height).
    std::shared_ptr<VlImageBuffer> loadedPixels;
    // Placed here by the owner before Save (same layout as the loaded pixels); released by Save.
    std::shared_ptr<VlImageBuffer> pixelsToSave;
    // The loaded file's name without its folder.
    QString fileName;
    XmpMetadata xmpMetadata;
    std::uint32_t profileSize = 0;
    std::shared_ptr<unsigned char[]> profileBytes;
    // TIFF tag 259 of the loaded file; 0 for JPEG.
    int tiffCompression = 1;
    // Dots per inch.
    double resolutionX = 72.0;
    double resolutionY = 72.0;
    PixelFormat pixelFormat = PixelFormat::Rgb24;

private:
    void Decode(const QString& path, ContainerKind kind);
    // Encodes pixels into descriptor (the new version of the file at path) with the metadata of the file at
    // metadataSource and the XMP metadata, when it holds anything, in place of its XMP packet: for a JPEG in
    // one segment, or split into a standard packet and an extended part when it does not fit one.
    void Encode(const VlImageBuffer& pixels, const QString& path, int descriptor,
                const QString& metadataSource);
};
