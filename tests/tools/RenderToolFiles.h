#pragma once

#include <QImage>
#include <QString>

#include <memory>

class ImageIO;

// The render tool's input and output files. JPEG and TIFF go through the standalone program's image-file
// layer (ImageIO), so the tool reads and refuses exactly what the program does; PNG goes through Qt.
namespace rendertool
{
// A picture read from a file, with the loaded ImageIO object when the file is a JPEG or TIFF.
struct Picture
{
    QImage image; // 8-bit RGB, or 16-bit RGBX (0..65535) for 16-bit files
    std::shared_ptr<ImageIO> file;
    QString path;
};

// Reads path by its suffix: "jpg", "jpeg", "tif", "tiff" (any case) through ImageIO, "png" through Qt. False
// with a message for other suffixes and for files that cannot be read.
bool ReadPicture(const QString& path, Picture& picture, QString* error = nullptr);

// Whether WritePicture can write path for this input, so that a render need not start for nothing.
bool CanWritePicture(const QString& path, const Picture& input, QString* error = nullptr);

// Writes image by the suffix of path: "png" through Qt; "jpg", "jpeg", "tif", "tiff" through ImageIO, which
// keeps the metadata of the input file and so needs an input of the same kind (JPEG holds 8-bit pixels
// only). Any other suffix is an error. The file appears whole or not at all. False with a message.
bool WritePicture(const QImage& image, const QString& path, const Picture& input, QString* error = nullptr);
} // namespace rendertool
