#pragma once

// Writers of small JPEG and TIFF files with chosen layouts and metadata, written straight through libjpeg
// and libtiff so that the files under test do not come from the code under test, plus readers of what
// other programs (exiftool, tiffinfo) and libtiff see in a file.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace testfiles
{

// Sample c of pixel (x, y) at the file's own scale.
using SampleFunction = std::function<std::uint32_t(int x, int y, int c)>;

// Distinct values that tell pixels and channels apart: (x * 16 + y * 4 + c * 80) within the range.
std::uint32_t DistinctSample(int x, int y, int c, std::uint32_t maximum);

struct JpegSegment
{
    int marker; // JPEG_APP0 + n or JPEG_COM
    QByteArray data;
};

struct JpegRecipe
{
    int width = 8;
    int height = 8;
    int components = 3;      // 1 grey, 3 colour, 4 CMYK
    bool storeAsRgb = false; // code the colour data as RGB (libjpeg then adds an Adobe segment)
    bool progressive = false;
    int quality = 95;
    bool fullChroma = true; // 4:4:4, so small colour blocks survive
    bool writeJfif = true;
    int densityUnit = 1; // JFIF units: 0 aspect only, 1 dpi, 2 dpcm
    int densityX = 72;
    int densityY = 72;
    QByteArray iccProfile;
    std::vector<JpegSegment> segments; // written after the JFIF header, in this order
    SampleFunction sample;             // 8-bit samples; null: DistinctSample
};

void WriteJpeg(const QString& path, const JpegRecipe& recipe);

struct TiffRecipe
{
    int width = 5;
    int height = 4;
    int samples = 3;
    int bits = 8;
    int photometric = 2;  // PHOTOMETRIC_RGB
    int planar = 1;       // PLANARCONFIG_CONTIG
    int sampleFormat = 1; // SAMPLEFORMAT_UINT
    int compression = 1;  // COMPRESSION_NONE
    int tileSize = 0;     // 0: strips
    int rowsPerStrip = 1;
    int pages = 1;
    float resolutionX = 0; // 0: no resolution tags
    float resolutionY = 0;
    int resolutionUnit = 2;
    QByteArray iccProfile;
    QByteArray xmp;
    QString artist;
    QString description;
    int orientation = 0;   // 0: no tag
    QByteArray privateTag; // written as tag 65000 (unknown to libtiff) when not empty
    QByteArray layerData;  // written as tag 37724 (Photoshop's layers, ImageSourceData) when not empty
    bool exif = false;     // Exif directory with exposure time 1/125, ISO 400, date taken
    bool gps = false;      // GPS directory with latitude 48 deg 51' 29.5" N
    SampleFunction sample; // null: DistinctSample
};

void WriteTiff(const QString& path, const TiffRecipe& recipe);

// The first image of a TIFF as libtiff reads it: interleaved samples (8 or 16 bits) and a few tags.
struct TiffContent
{
    int width = 0;
    int height = 0;
    int bits = 0;
    int compression = 0;
    int directories = 0;
    std::vector<std::uint16_t> samples;
    QByteArray iccProfile;
};

TiffContent ReadTiff(const QString& path);

// The quantisation table entry 0 of the first table of a JPEG (3 at quality 90 with libjpeg's tables).
int JpegFirstQuantizer(const QString& path);

// An sRGB ICC profile made by LittleCMS.
QByteArray SrgbProfile();

// A packet with dc:title and xmp:CreatorTool.
QByteArray XmpPacket(const QString& title, const QString& creatorTool);

// Output of a program run with arguments (standard output only); empty when it cannot be started.
QByteArray RunProgram(const QString& program, const QStringList& arguments, int* exitCode = nullptr);

bool HasProgram(const QString& program);

// exiftool -json -G1 -a on the file: "Group:Tag" -> value as exiftool prints it.
QJsonObject ExifTool(const QString& path);

QByteArray ReadAll(const QString& path);
void WriteAll(const QString& path, const QByteArray& bytes);

// The folder of the real camera files of the goexif package, empty when it is not installed.
QString GoexifFolder();

} // namespace testfiles
