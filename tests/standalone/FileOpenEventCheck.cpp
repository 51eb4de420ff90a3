// The application object's file-open events, checked in a program of its own since the application object
// must be the process's only one: a file named before the window exists is dropped; afterwards it is added
// to the window, which then counts as started with files. Exits 0 when every check holds.

#include "standalone/Halvo2MainWindow.h"
#include "standalone/StandaloneHostApplication.h"

#include <QFileOpenEvent>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root;
    qputenv("HALVO_ROOT", root.path().toUtf8());
    StandaloneHostApplication application(argc, argv);
    int failures = 0;

    QFileOpenEvent early(QStringLiteral("/pictures/early.jpg"));
    if (!QCoreApplication::sendEvent(&application, &early))
    {
        std::printf("an event before the window was not taken\n");
        ++failures;
    }

    Halvo2MainWindow window(&application.hostAdapter);
    application.mainWindow = &window;
    application.hostAdapter.mainWindow = &window;
    QFileOpenEvent opened(QStringLiteral("/pictures/opened.jpg"));
    if (!QCoreApplication::sendEvent(&application, &opened))
    {
        std::printf("the event was not taken\n");
        ++failures;
    }
    if (window.FileNames() != QStringList{QStringLiteral("/pictures/opened.jpg")})
    {
        std::printf("the window lists %s\n", qPrintable(window.FileNames().join(QLatin1Char(','))));
        ++failures;
    }
    if (!window.IsAutomated())
    {
        std::printf("the window does not count as started with files\n");
        ++failures;
    }
    application.mainWindow = nullptr;
    application.hostAdapter.mainWindow = nullptr;
    std::printf("%s\n", failures == 0 ? "file-open events handled" : "file-open checks failed");
    return failures == 0 ? 0 : 1;
}
