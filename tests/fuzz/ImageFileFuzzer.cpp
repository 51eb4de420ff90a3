// JPEG or TIFF files (the suffix comes from the build): any file loads or fails with a clean error, whatever
// its XMP packet and a JPEG's extended XMP segments hold; a file that loads saves its own pixels over itself
// and loads again with the same size and format, and for TIFF, which is lossless, the same pixels. A save
// that fails leaves the file as it was. A TIFF's save carries its metadata directories entry by entry: read
// again, they hold what the old file's held.

#include "standalone/ImageIO.h"
#include "standalone/ImageIOException.h"
#include "standalone/TiffDirectories.h"
#include "standalone/XmpException.h"

#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstring>
#include <new>
#include <optional>

namespace
{

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

bool SamePixels(const VlImageBuffer& a, const VlImageBuffer& b)
{
    if (a.rect != b.rect || a.bytesPerChannel != b.bytesPerChannel || a.channels != b.channels)
    {
        return false;
    }
    const std::size_t rowBytes = std::size_t(a.rect.Width()) * a.pixelBytes;
    for (int y = a.rect.top; y < a.rect.bottom; ++y)
    {
        if (std::memcmp(a.RowAddress(y), b.RowAddress(y), rowBytes) != 0)
        {
            return false;
        }
    }
    return true;
}

// Loads path; false for the clean failures a damaged file may give.
bool Load(ImageIO& image, const QString& path)
{
    try
    {
        image.Load(path);
        return true;
    }
    catch (const ImageIOException&)
    {
    }
    catch (const XmpException&)
    {
    }
    catch (const std::bad_alloc&)
    {
    }
    return false;
}

bool IsTiff()
{
    return QStringLiteral(HALVO_FUZZ_SUFFIX) == QLatin1String("tif");
}

std::optional<halvo::TiffDirectories> CarriedDirectories(const QString& path)
{
    try
    {
        return halvo::TiffDirectories::Read(path);
    }
    catch (const ImageIOException&)
    {
        return std::nullopt;
    }
}

// The same entries but for where links point, the offsets inside a maker note, and the packet, which a save
// replaces.
bool SameEntries(std::vector<halvo::TiffDirectories::Entry> before,
                 std::vector<halvo::TiffDirectories::Entry> after)
{
    constexpr std::uint16_t kXmpPacket = 700;
    const auto isPacket = [](const halvo::TiffDirectories::Entry& entry) { return entry.tag == kXmpPacket; };
    std::erase_if(before, isPacket);
    std::erase_if(after, isPacket);
    if (before.size() != after.size())
    {
        return false;
    }
    for (std::size_t i = 0; i < before.size(); ++i)
    {
        const halvo::TiffDirectories::Entry& a = before[i];
        const halvo::TiffDirectories::Entry& b = after[i];
        const bool movable = a.tag == 34665 || a.tag == 34853 || a.tag == 40965 || a.tag == 37500;
        if (a.tag != b.tag || a.type != b.type || a.count != b.count || a.value.size() != b.value.size() ||
            (!movable && a.value != b.value))
        {
            return false;
        }
    }
    return true;
}

bool SameDirectories(const halvo::TiffDirectories& before, const halvo::TiffDirectories& after)
{
    return before.bigEndian == after.bigEndian && before.bigTiff == after.bigTiff &&
           SameEntries(before.image, after.image) && SameEntries(before.exif, after.exif) &&
           SameEntries(before.gps, after.gps) && SameEntries(before.interoperability, after.interoperability);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = fuzz::ScratchFolder().filePath(QStringLiteral("image." HALVO_FUZZ_SUFFIX));
    const QByteArray bytes = fuzz::Bytes(data, size);
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(bytes) == bytes.size());
    }

    ImageIO image;
    if (!Load(image, path))
    {
        return 0;
    }
    FUZZ_CHECK(image.loadedPixels != nullptr);
    const VlImageBuffer& loaded = *image.loadedPixels;
    FUZZ_CHECK(loaded.channels == 3 && (loaded.bytesPerChannel == 1 || loaded.bytesPerChannel == 2));
    FUZZ_CHECK(loaded.rect.Width() > 0 && loaded.rect.Height() > 0);

    auto copy = std::make_shared<VlImageBuffer>(loaded.rect, loaded.bytesPerChannel, loaded.channels);
    for (int y = loaded.rect.top; y < loaded.rect.bottom; ++y)
    {
        std::memcpy(copy->RowAddress(y), loaded.RowAddress(y),
                    std::size_t(loaded.rect.Width()) * loaded.pixelBytes);
    }
    image.pixelsToSave = copy;
    const std::optional<halvo::TiffDirectories> carried = IsTiff() ? CarriedDirectories(path) : std::nullopt;
    try
    {
        image.Save(path);
    }
    catch (const ImageIOException&)
    {
        FUZZ_CHECK(ReadAll(path) == bytes);
        return 0;
    }
    catch (const XmpException&)
    {
        FUZZ_CHECK(ReadAll(path) == bytes);
        return 0;
    }
    FUZZ_CHECK(QDir(fuzz::ScratchFolder().path()).entryList(QDir::Files | QDir::Hidden).size() == 1);

    ImageIO again;
    FUZZ_CHECK(Load(again, path));
    FUZZ_CHECK(again.loadedPixels->rect == loaded.rect);
    FUZZ_CHECK(again.loadedPixels->bytesPerChannel == loaded.bytesPerChannel);
    FUZZ_CHECK(again.pixelFormat == image.pixelFormat);
    if (IsTiff())
    {
        FUZZ_CHECK(SamePixels(*again.loadedPixels, loaded));
        const std::optional<halvo::TiffDirectories> saved = CarriedDirectories(path);
        FUZZ_CHECK(carried && saved && SameDirectories(*carried, *saved));
    }
    return 0;
}
