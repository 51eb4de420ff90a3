// Not a test: saves a picture of the whole X screen, for the runs under Xvfb that look at the plug-in's windows.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: plugin_screen_grab OUT.png\n");
        return 2;
    }
    QGuiApplication application(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1])))
    {
        std::fprintf(stderr, "cannot grab the screen\n");
        return 1;
    }
    return 0;
}
