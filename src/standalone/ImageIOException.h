#pragma once

#include <QString>
#include <exception>

// A failure of image file input or output, carrying the text shown to the user. Thrown by value and caught
// by reference; callers read `message` (what() is not overridden).
class ImageIOException : public std::exception
{
public:
    // The fixed failures; every other code reads "General ImageIO error.".
    enum Code : int
    {
        UnsupportedFormat = 0,
        FileBusy = 1,
        IOError = 2,
        Corrupt = 3,
        NotThreeChannelRgb = 4,
        UnsupportedBitDepth = 5,
        CompressionUnsupported = 6,
        WriteFailed = 7,
    };

    explicit ImageIOException(int code);
    explicit ImageIOException(const QString& text);

    static QString MessageForCode(int code);

    QString message;
};
