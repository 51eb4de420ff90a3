/*
 * Moves pictures between disk and QImage for the render tool, choosing by the path's suffix
 * between Qt for PNG and ImageIO for JPEG and TIFF. Reading through ImageIO leaves the loaded
 * object in the Picture, and writing JPEG or TIFF later saves through that same object, so the
 * Picture that was read must be kept until the output is written. The two pixel converters bridge
 * ImageIO's 0..32768 range and Qt's 0..65535. Failures reach the caller as false with a message,
 * with ImageIO's and the XMP code's exceptions turned into that form.
 */
#include "tools/RenderToolFiles.h"

#include "support/filter/RenderToolImages.h"

#include "image/VlImageBuffer.h"
#include "standalone/ImageIO.h"
#include "standalone/ImageIOException.h"
#include "standalone/XmpException.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryFile>

#include <cstdio>
#include <cstring>
#include <optional>

namespace rendertool
{
namespace
{

// The ImageIO container kind of path's suffix; none for any other suffix.
std::optional<ImageIO::ContainerKind> KindOf(const QString& path)
{
    // KindOfPath reports a foreign suffix by throwing. Turning that into an empty optional lets
    // callers go on to try PNG or to refuse the path with their own message.
    try
    {
        return ImageIO::KindOfPath(path);
    }
    catch (const ImageIOException&)
    {
        return std::nullopt;
    }
}

bool IsPng(const QString& path)
{
    // suffix() is the text after the last dot, so "a.b.PNG" counts as PNG and a name without a dot
    // does not.
    return QFileInfo(path).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
}

// Returns false so that a caller can set the message and leave in one statement. A null error is
// allowed, because the public functions default to it.
bool Fail(QString* error, const QString& message)
{
    if (error != nullptr)
    {
        *error = message;
    }
    return false;
}

// ImageIO's samples (8-bit, or 16-bit 0..32768) as a QImage of 8 bits or of 16 bits 0..65535.
QImage ToImage(const VlImageBuffer& pixels)
{
    const int width = pixels.rect.Width();
    const int height = pixels.rect.Height();
    if (pixels.bytesPerChannel == 1)
    {
        QImage image(width, height, QImage::Format_RGB888);
        for (int y = 0; y < height; ++y)
        {
            // Rows are copied one at a time because QImage pads scan lines to a multiple of 4
            // bytes: at width 5 a row has 15 bytes of samples in a 16-byte line. RowAddress takes
            // a coordinate of the buffer's rectangle, hence rect.top + y.
            std::memcpy(image.scanLine(y), pixels.RowAddress(pixels.rect.top + y), std::size_t(width) * 3);
        }
        return image;
    }
    QImage image(width, height, QImage::Format_RGBX64);
    for (int y = 0; y < height; ++y)
    {
        const auto* source = reinterpret_cast<const quint16*>(pixels.RowAddress(pixels.rect.top + y));
        auto* target = reinterpret_cast<quint16*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                // The source has three samples a pixel and RGBX64 has four, so pixel 2 is read
                // from index 6 and written at index 8.
                target[x * 4 + c] = To65535(source[x * 3 + c]);
            }
            // RGBX64 requires its unused fourth sample to be at full value.
            target[x * 4 + 3] = 65535;
        }
    }
    return image;
}

// A picture as ImageIO's pixels to save: three channels of 8 bits, or of 16 bits 0..32768.
std::shared_ptr<VlImageBuffer> ToPixels(const QImage& image)
{
    // RGBX64 has a depth of 64 and passes the first test. Grayscale16 has a depth of only 16, less
    // than 24-bit RGB, so it has to be named or its low bits would be lost in the 8-bit branch.
    const bool deep = image.depth() > 32 || image.format() == QImage::Format_Grayscale16;
    const VlRect rect(0, 0, image.width(), image.height());
    auto pixels = std::make_shared<VlImageBuffer>(rect, deep ? 2 : 1, 3);
    if (!deep)
    {
        // Grey and 32-bit images also become three packed channels here, which the row copy of
        // width * 3 bytes relies on.
        const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < rgb.height(); ++y)
        {
            // The rectangle starts at 0, so y serves directly as the row coordinate.
            std::memcpy(pixels->RowAddress(y), rgb.constScanLine(y), std::size_t(rgb.width()) * 3);
        }
        return pixels;
    }
    const QImage rgb = image.convertToFormat(QImage::Format_RGBX64);
    for (int y = 0; y < rgb.height(); ++y)
    {
        const auto* source = reinterpret_cast<const quint16*>(rgb.constScanLine(y));
        auto* target = reinterpret_cast<quint16*>(pixels->RowAddress(y));
        for (int x = 0; x < rgb.width(); ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                target[x * 3 + c] = To32768(source[x * 4 + c]);
            }
        }
    }
    return pixels;
}

} // namespace

bool ReadPicture(const QString& path, Picture& picture, QString* error)
{
    // Clears what an earlier read left, so that after a failure the caller does not find the old
    // image or ImageIO object under the new path.
    picture = Picture();
    picture.path = path;
    if (KindOf(path))
    {
        auto file = std::make_shared<ImageIO>();
        try
        {
            file->Load(path);
        }
        catch (const ImageIOException& exception)
        {
            return Fail(error, QStringLiteral("cannot read %1: %2").arg(path, exception.message));
        }
        catch (const XmpException& exception)
        {
            return Fail(error,
                        QStringLiteral("cannot read %1: %2").arg(path, QString::fromUtf8(exception.what())));
        }
        catch (const std::bad_alloc&)
        {
            return Fail(error, QStringLiteral("cannot read %1: out of memory").arg(path));
        }
        picture.image = ToImage(*file->loadedPixels);
        // The ImageIO object is handed over only after a successful load, so a set file pointer
        // also tells the writing functions that the input was a JPEG or TIFF.
        picture.file = std::move(file);
        return true;
    }
    if (!IsPng(path))
    {
        return Fail(error,
                    QStringLiteral("cannot read %1: only JPEG, TIFF and PNG files are read").arg(path));
    }
    QImageReader reader(path, "png");
    picture.image = reader.read();
    if (picture.image.isNull())
    {
        return Fail(error, QStringLiteral("cannot read %1: %2").arg(path, reader.errorString()));
    }
    return true;
}

bool CanWritePicture(const QString& path, const Picture& input, QString* error)
{
    // PNG output takes nothing from the input file, so it is allowed for any input.
    if (IsPng(path))
    {
        return true;
    }
    const std::optional<ImageIO::ContainerKind> kind = KindOf(path);
    if (!kind)
    {
        return Fail(error,
                    QStringLiteral("cannot write %1: the output must end in .png, .jpg, .jpeg, .tif or "
                                   ".tiff")
                        .arg(path));
    }
    // The pointer is tested first: a PNG input has no ImageIO object, and KindOfPath would throw
    // for its suffix. With in.tif, out.tiff passes because both are TIFF, while out.jpg is
    // refused.
    if (!input.file || ImageIO::KindOfPath(input.path) != *kind)
    {
        return Fail(error,
                    QStringLiteral("cannot write %1: JPEG and TIFF output keeps the input's metadata and "
                                   "needs an input of the same kind")
                        .arg(path));
    }
    return true;
}

bool WritePicture(const QImage& image, const QString& path, const Picture& input, QString* error)
{
    // Repeated here for callers that did not ask beforehand; the code below dereferences
    // input.file and relies on this check.
    if (!CanWritePicture(path, input, error))
    {
        return false;
    }
    if (IsPng(path))
    {
        return SavePng(image, path, error);
    }
    // ImageIO saves over a file and keeps what that file holds besides its pixels: a copy of the input
    // beside the output becomes the output once saved.
    QTemporaryFile copy(QFileInfo(path).absolutePath() + QStringLiteral("/.halvo-render-XXXXXX.") +
                        QFileInfo(path).suffix());
    QFile source(input.path);
    // The operands run in order, so nothing is read unless both files are open. The byte count
    // catches a short write, and the flush brings out errors still held in the buffer before the
    // file is used by name.
    if (!copy.open() || !source.open(QIODevice::ReadOnly) || copy.write(source.readAll()) != source.size() ||
        !copy.flush())
    {
        return Fail(error, QStringLiteral("cannot write %1: %2").arg(path, copy.errorString()));
    }
    // Closing keeps the file and its name on disk until the object is destroyed, so ImageIO can
    // open it by name.
    copy.close();
    // Saving keeps the permissions of the file it saves over; the output gets the usual ones, not a
    // temporary file's.
    copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    try
    {
        input.file->pixelsToSave = ToPixels(image);
        input.file->Save(copy.fileName());
    }
    catch (const ImageIOException& exception)
    {
        // The ImageIO object is shared with the caller's Picture and outlives this call, so the
        // pixels of the failed save are let go.
        input.file->pixelsToSave.reset();
        return Fail(error, QStringLiteral("cannot write %1: %2").arg(path, exception.message));
    }
    catch (const XmpException& exception)
    {
        return Fail(error,
                    QStringLiteral("cannot write %1: %2").arg(path, QString::fromUtf8(exception.what())));
    }
    // The copy lies in the output's own folder, so the rename stays within one file system and
    // puts the finished file in place in one step. The POSIX rename also replaces an existing
    // output, which QFile::rename refuses to do.
    if (std::rename(QFile::encodeName(copy.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
    {
        return Fail(error, QStringLiteral("cannot write %1: cannot rename the finished file").arg(path));
    }
    // The temporary name has become the output, so the destructor has nothing left to remove. The
    // early returns above leave auto-removal on, which deletes the unfinished copy.
    copy.setAutoRemove(false);
    return true;
}

} // namespace rendertool
