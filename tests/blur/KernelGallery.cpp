// Writes the kernel of each of the eleven aperture shapes as a PNG, so that the shapes can be looked at:
//   blur_kernel_gallery <folder> [radius=40] [HVbc=<curvature>] [HVcr=<creamy>] [HVro=<degrees>]
//   [HVsf=<zoom>]
//                       [HVqb=1] [angle=<zoom direction in degrees>]
// Each kernel is rasterised as the blur uses it (wrap-around, normalised), then moved to the picture's
// centre and scaled so that its brightest sample is white.
#include "blur/ApertureShapeIds.h"
#include "blur/BlurKernel.h"
#include "blur/KernelShapeFactory.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2)
    {
        std::fprintf(stderr,
                     "usage: %s <folder> [radius=40] [HVbc=..] [HVcr=..] [HVro=..] [HVsf=..] [HVqb=1] "
                     "[angle=..]\n",
                     argv[0]);
        return 2;
    }
    const QDir folder(arguments[1]);
    if (!folder.exists() && !QDir().mkpath(folder.path()))
    {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder.path()));
        return 1;
    }

    float radius = 40.0f;
    float angleDegrees = 0.0f;
    ParameterMap parameters;
    for (int i = 2; i < arguments.size(); ++i)
    {
        const QStringList pair = arguments[i].split('=');
        bool ok = false;
        const int value = pair.size() == 2 ? pair[1].toInt(&ok) : 0;
        if (!ok)
        {
            std::fprintf(stderr, "not understood: %s\n", qPrintable(arguments[i]));
            return 2;
        }
        if (pair[0] == "radius")
        {
            radius = float(std::clamp(value, 1, 500));
        }
        else if (pair[0] == "angle")
        {
            angleDegrees = float(value);
        }
        else if (pair[0].size() == 4 && pair[0].startsWith("HV"))
        {
            const QByteArray key = pair[0].toLatin1();
            const char code[5] = {key[0], key[1], key[2], key[3], 0};
            parameters.insert(FourCharCode(code), value);
        }
        else
        {
            std::fprintf(stderr, "unknown setting: %s\n", qPrintable(pair[0]));
            return 2;
        }
    }

    const float angle = angleDegrees * 0.017453292f;
    for (size_t k = 0; k < ApertureShapeIds.size(); ++k)
    {
        const QString id = ApertureShapeIds[k].toString();
        BlurKernel kernel;
        CreateKernelShape(id, parameters, radius, kernel);
        // Room for the stretched shape with its soft edge, turned to any angle.
        const float reach = radius * (1.0f + std::max(kernel.edgeSoftness, 0.0f)) *
                            std::max(kernel.aspect, 1.0f / std::max(kernel.aspect, 0.01f));
        const int half = int(std::ceil(reach * 1.5f)) + 2;
        const int side = 2 * half + 1;
        SingleChannelImage<float> plane(ImageFormat::Plane(), VlRect(0, 0, side, side));
        RasterizeKernel(kernel, 0.0f, 1.0f, angle, plane);

        float largest = 0.0f;
        for (int y = 0; y < side; ++y)
        {
            for (int x = 0; x < side; ++x)
            {
                largest = std::max(largest, *plane.SampleAddress(x, y));
            }
        }
        QImage picture(side, side, QImage::Format_Grayscale8);
        for (int row = 0; row < side; ++row)
        {
            uchar* out = picture.scanLine(row);
            for (int col = 0; col < side; ++col)
            {
                // Picture (col, row) shows the kernel offset (col - half, row - half).
                const int x = (col - half + side) % side;
                const int y = (row - half + side) % side;
                const float v = largest > 0.0f ? *plane.SampleAddress(x, y) / largest : 0.0f;
                out[col] = uchar(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
            }
        }

        const QString name = QString("%1-%2.png").arg(k + 1, 2, 10, QChar('0')).arg(id.section('&', 1));
        QSaveFile file(folder.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG") || !file.commit())
        {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
        std::printf("%s\n", qPrintable(file.fileName()));
    }
    return 0;
}
