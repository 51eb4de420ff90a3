/*
 * Turns a failure code into its fixed user text while the exception is being built; the code
 * itself is not kept.
 */
#include "standalone/ImageIOException.h"

// MessageForCode is static, so it can run before message exists.
ImageIOException::ImageIOException(int code) : message(MessageForCode(code)) {}

ImageIOException::ImageIOException(const QString& text) : message(text) {}

QString ImageIOException::MessageForCode(int code)
{
    switch (code)
    {
    case UnsupportedFormat:
        return QStringLiteral("Unsupported image format.");
    // JpegCodec::Decode raises this whenever fopen fails, so a missing file gets this text too.
    case FileBusy:
        return QStringLiteral("Error reading image. Another process may be working on the image.");
    case IOError:
        return QStringLiteral("Image IO Error.");
    case Corrupt:
        return QStringLiteral("The image may be corrupt.");
    case NotThreeChannelRgb:
        return QStringLiteral("Only 3 channel RGB images are supported.");
    case UnsupportedBitDepth:
        return QStringLiteral("Unsupported bit depth.");
    case CompressionUnsupported:
        return QStringLiteral(
            "Image Compression not supported on this version of Windows. Please update WIC library");
    // JpegCodec::Encode also raises this for an XMP packet above 65504 bytes.
    case WriteFailed:
        return QStringLiteral(
            "Unable to write image. Please make sure it is not open in another application.");
    // The parameter is a plain int, so a value such as 8 compiles and ends here.
    default:
        return QStringLiteral("General ImageIO error.");
    }
}
