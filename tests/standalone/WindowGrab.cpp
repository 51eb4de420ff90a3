// Not a test: the helper of the script that drives the real program under Xvfb. Writes a generated photo
// (straight through libjpeg, not through the program's own code) or saves one X window as a PNG picture.
//   standalone_window_grab photo OUT.jpg WIDTH HEIGHT
//   standalone_window_grab grab WINDOW_ID OUT.png
#include "standalone/TestImageFiles.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{

int WritePhoto(const QString& path, int width, int height)
{
    if (width < 8 || height < 8 || width > 4000 || height > 4000)
    {
        std::fprintf(stderr, "photo sizes from 8 to 4000\n");
        return 2;
    }
    testfiles::JpegRecipe photo;
    photo.width = width;
    photo.height = height;
    photo.sample = [width, height](int x, int y, int c)
    {
        const int dx = x - width / 2 - c * width / 24;
        const int dy = y - height / 2;
        const int radius = height / 5;
        const bool disc = dx * dx + dy * dy < radius * radius;
        const int cell = std::max(4, width / 15);
        const bool light = (x / cell + y / cell) % 7 == 0;
        return std::uint32_t(disc ? 230 - c * 60 : light ? 250 : (x * 180 / width + c * 30) % 256);
    };
    testfiles::WriteJpeg(path, photo);
    return 0;
}

int GrabWindow(int argc, char** argv)
{
    bool valid = false;
    const WId window = QString::fromLatin1(argv[2]).toULongLong(&valid, 0);
    if (!valid)
    {
        std::fprintf(stderr, "not a window id: %s\n", argv[2]);
        return 2;
    }
    QGuiApplication application(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
    {
        std::fprintf(stderr, "no screen\n");
        return 1;
    }
    const QPixmap picture = screen->grabWindow(window);
    if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[3])))
    {
        std::fprintf(stderr, "cannot grab window %s\n", argv[2]);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    if (mode == QLatin1String("photo") && argc == 5)
    {
        return WritePhoto(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    }
    if (mode == QLatin1String("grab") && argc == 4)
    {
        return GrabWindow(argc, argv);
    }
    std::fprintf(stderr,
                 "usage: standalone_window_grab photo OUT.jpg WIDTH HEIGHT | grab WINDOW_ID OUT.png\n");
    return 2;
}
