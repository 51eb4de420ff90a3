// JPEG or TIFF files (the suffix comes from the build): any file loads or fails with a clean error, whatever
// its XMP packet and a JPEG's extended XMP segments hold; a file that loads saves its own pixels over itself
// and loads again with the same size and format, and for TIFF, which is lossless, the same pixels. A save
// that fails leaves the file as it was.

#include "standalone/ImageIO.h"
#include "standalone/ImageIOException.h"
#include "standalone/XmpException.h"

#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstring>
#include <new>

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
    if (QStringLiteral(HALVO_FUZZ_SUFFIX) == QLatin1String("tif"))
    {
        FUZZ_CHECK(SamePixels(*again.loadedPixels, loaded));
    }
    return 0;
}
