// Pictures of the standalone host's batch as a real X server draws them, for a person to look at: the main
// window's progress widgets half-way through the second of three files, and the error dialog after the
// batch, and the window with its files before a run. Writes main-window-files.png, main-window-batch.png and
// error-dialog.png into the folder named by the first argument.

#include "platform/ScriptedPrompt.h"
#include "standalone/Halvo2MainWindow.h"
#include "standalone/MainWindow.h"
#include "standalone/StandaloneHostAdapter.h"
#include "standalone/TestImageFiles.h"
#include "support/FakeGeneralFilter.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace
{

bool Save(QWidget* widget, const QString& path)
{
    const bool saved = widget->grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QString target = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(target);
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QTemporaryDir folder;

    QStringList files;
    for (const char* name : {"harbour at dusk.jpg", "portrait <studio>.jpg", "market street.jpg"})
    {
        testfiles::JpegRecipe recipe;
        recipe.width = 64;
        recipe.height = 48;
        files << folder.filePath(QString::fromLatin1(name));
        testfiles::WriteJpeg(files.back(), recipe);
    }
    testfiles::WriteAll(files[1], QByteArray("no picture"));

    bool ok = true;
    {
        // The window as it opens with files added by hand: the list, "Add Files..." and "Run Halvo".
        StandaloneHostAdapter idleAdapter;
        Halvo2MainWindow idle(&idleAdapter);
        for (const QString& file : files)
        {
            idle.fileAdded(file);
        }
        idle.show();
        QApplication::processEvents();
        ok = Save(&idle, QDir(target).filePath("main-window-files.png")) && ok;
    }

    StandaloneHostAdapter adapter;
    ScriptedPrompt prompt({}, QString());
    adapter.SetPrompt(&prompt);
    MainWindow window(&adapter);
    adapter.mainWindow = &window;
    window.resize(460, 520);
    window.show();
    for (const QString& file : files)
    {
        window.fileAdded(file);
    }
    adapter.SetFileNames(files);
    // The run's states up to the batch, as Run moves through them once the machine is idle.
    QApplication::processEvents();
    emit window.filterDialogInvoked();
    QApplication::processEvents();
    emit window.filterDialogAccepted();
    QApplication::processEvents();

    FakeGeneralFilter filter(&adapter);
    filter.renderResults = {0, -1};
    filter.onRender = [&](int render)
    {
        if (render == 1)
        {
            adapter.UpdateProgress(0.4);
            QApplication::processEvents();
            ok = Save(&window, QDir(target).filePath("main-window-batch.png")) && ok;
        }
    };
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout,
                     [&]
                     {
                         if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                         {
                             watch.stop();
                             QApplication::processEvents();
                             ok = Save(dialog, QDir(target).filePath("error-dialog.png")) && ok;
                             dialog->accept();
                         }
                     });
    watch.start();
    VlResult result;
    adapter.ProcessAllFiles(result, &filter);
    adapter.DestroyImagePyramid();
    return ok ? 0 : 1;
}
