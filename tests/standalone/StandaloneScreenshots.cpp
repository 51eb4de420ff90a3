// The standalone host's windows as a real X server draws them: the window with its files before a run, the
// filter dialog as the run opens it, the main window's progress widgets half-way through the second of three
// files, and the error dialog after the batch. Each must show its controls whole (none outside it or cut off)
// and its title. Writes their pictures, for a person to look at, as main-window-files.png, filter-dialog.png,
// main-window-batch.png and error-dialog.png into the folder named by the first argument; exits 1 when a
// check fails or a picture is missing.

#include "dialog/FilterDialog.h"
#include "dialog/Preview.h"
#include "dialog/RegisterFilterDialog.h"
#include "platform/ScriptedPrompt.h"
#include "standalone/Halvo2MainWindow.h"
#include "standalone/MainWindow.h"
#include "standalone/StandaloneHostAdapter.h"
#include "standalone/TestImageFiles.h"
#include "support/WindowChecks.h"
#include "support/filter/FakeGeneralFilter.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdint>
#include <cstdio>

namespace
{

bool Save(QWidget* widget, const QString& path)
{
    const bool saved = widget->grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

// Reports what the shown window presents wrongly: a control outside it or cut off, or another title.
bool Check(const QWidget& window, const char* name, const QString& title)
{
    QStringList faults = halvo_test::LayoutFaults(window);
    if (window.windowTitle() != title)
    {
        faults << QStringLiteral("the title is \"%1\", not \"%2\"").arg(window.windowTitle(), title);
    }
    for (const QString& fault : faults)
    {
        std::printf("FAILED %s: %s\n", name, qPrintable(fault));
    }
    return faults.isEmpty();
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
        ok = Check(idle, "main window with files", QStringLiteral("Halvo 2")) && ok;
        ok = Save(&idle, QDir(target).filePath("main-window-files.png")) && ok;
    }

    {
        // The filter dialog as the run opens it on a generated photo, once its preview had time to render.
        RegisterFilterDialog();
        testfiles::JpegRecipe photo;
        photo.width = 900;
        photo.height = 600;
        photo.sample = [](int x, int y, int c)
        {
            const int dx = x - 450 - c * 40;
            const int dy = y - 300;
            const bool disc = dx * dx + dy * dy < 120 * 120;
            const bool light = (x / 60 + y / 60) % 7 == 0;
            return std::uint32_t(disc ? 230 - c * 60 : light ? 250 : (x * 180 / 900 + c * 30) % 256);
        };
        const QString photoPath = folder.filePath("garden.jpg");
        testfiles::WriteJpeg(photoPath, photo);
        StandaloneHostAdapter dialogAdapter;
        ScriptedPrompt quiet(QStringList{"ok"}, QString());
        dialogAdapter.SetPrompt(&quiet);
        Halvo2MainWindow runWindow(&dialogAdapter);
        dialogAdapter.mainWindow = &runWindow;
        runWindow.fileAdded(photoPath);
        runWindow.show();
        QApplication::processEvents();
        QTimer dialogWatch;
        dialogWatch.setInterval(50);
        QObject::connect(&dialogWatch, &QTimer::timeout,
                         [&]
                         {
                             auto* dialog = qobject_cast<FilterDialog*>(QApplication::activeModalWidget());
                             if (dialog == nullptr)
                             {
                                 return;
                             }
                             dialogWatch.stop();
                             // Until its preview has rendered and the progress bar has gone; the bound only
                             // ends a broken run.
                             const Preview& preview = *dialog->preview;
                             const TileRenderer& renderer = preview.renderer;
                             QElapsedTimer clock;
                             clock.start();
                             while (!(dialog->step1Emitted && dialog->step2Emitted && !renderer.IsBusy() &&
                                      !renderer.pollTimer.isActive() && !renderer.lowResPending &&
                                      !renderer.fullResTile.resultInvalid &&
                                      !preview.progressTimer.isActive()) &&
                                    clock.elapsed() < 60000)
                             {
                                 QApplication::processEvents(QEventLoop::AllEvents, 20);
                             }
                             ok =
                                 Check(*dialog, "filter dialog", QStringLiteral("Vorlund Halvo 2 | Halvo")) &&
                                 ok;
                             ok = Save(dialog, QDir(target).filePath("filter-dialog.png")) && ok;
                             dialog->reject();
                         });
        dialogWatch.start();
        runWindow.Run(0);
        dialogAdapter.DestroyImagePyramid();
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
            ok = Check(window, "main window during the batch", QStringLiteral("Halvo 2")) && ok;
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
                             ok = Check(*dialog, "error dialog", QStringLiteral("Halvo 2")) && ok;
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
