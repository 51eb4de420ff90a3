// The standalone host's windows as a real X server draws them: the window with its files before a run, the
// filter dialog as the run opens it, the main window's progress widgets half-way through the second of three
// files, and the error dialog after the batch. Each must show its controls whole (none outside it or cut off)
// and its title. Writes their pictures, for a person to look at, as main-window-files.png, filter-dialog.png,
// main-window-batch.png and error-dialog.png into the folder named by the first argument; exits 1 when a
// check fails or a picture is missing.
//
// With --render-24mp as the second argument it writes instead main-window-24mp-third.png and
// main-window-24mp-two-thirds.png: the window as it repaints itself about a third and two thirds through the
// real render of a 24-megapixel JPEG (Amount 30), taken by a timer that the render's wait serves.

#include "dialog/FilterDialog.h"
#include "dialog/Preview.h"
#include "dialog/RegisterFilterDialog.h"
#include "filter/GeneralFilter.h"
#include "platform/ScriptedPrompt.h"
#include "standalone/Halvo2MainWindow.h"
#include "standalone/MainWindow.h"
#include "standalone/StandaloneHostAdapter.h"
#include "standalone/TestImageFiles.h"
#include "support/WindowChecks.h"
#include "support/filter/FakeGeneralFilter.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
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

// The main window of a batch over its own adapter, shown, its boxes answered by an empty script.
struct BatchWindow
{
    BatchWindow() : prompt({}, QString()), window(&adapter)
    {
        adapter.SetPrompt(&prompt);
        adapter.mainWindow = &window;
        window.resize(460, 520);
        window.show();
    }

    StandaloneHostAdapter adapter;
    ScriptedPrompt prompt;
    MainWindow window;
};

// The run's states up to the batch, as Run moves through them once the machine is idle.
void EnterBatchStates(MainWindow& window)
{
    QApplication::processEvents();
    emit window.filterDialogInvoked();
    QApplication::processEvents();
    emit window.filterDialogAccepted();
    QApplication::processEvents();
}

// The main window through the real render of one 24-megapixel photo, pictured once its per-file bar has
// passed a third and again past two thirds.
bool PictureA24MegapixelRender(const QString& target, const QTemporaryDir& folder)
{
    testfiles::JpegRecipe photo;
    photo.width = 6000;
    photo.height = 4000;
    photo.quality = 90;
    photo.sample = [](int x, int y, int c)
    {
        if (x % 97 == 0 && y % 89 == 0)
        {
            return std::uint32_t(255);
        }
        return std::uint32_t((x * 3 + y * 2 + c * 1000) % 6000 * 255 / 6000 / 2 + 64);
    };
    const QString path = folder.filePath("big24.jpg");
    testfiles::WriteJpeg(path, photo);

    BatchWindow batch;
    StandaloneHostAdapter& adapter = batch.adapter;
    MainWindow& window = batch.window;
    window.fileAdded(path);
    adapter.SetFileNames({path});
    EnterBatchStates(window);
    adapter.LoadImage(0, false);
    ParameterMap parameters;
    parameters.insert(FourCharCode("HVmb"), 30);
    adapter.SetImageParameters(parameters);

    bool ok = true;
    int taken = 0;
    QElapsedTimer clock;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout,
                     [&]
                     {
                         const int value = window.PerFileBar()->value();
                         const char* name = taken == 0 && value >= 33   ? "main-window-24mp-third.png"
                                            : taken == 1 && value >= 67 ? "main-window-24mp-two-thirds.png"
                                                                        : nullptr;
                         if (name == nullptr)
                         {
                             return;
                         }
                         ++taken;
                         std::printf("%.1f s: %s\n", double(clock.elapsed()) / 1000.0,
                                     qPrintable(window.PerFileLabel()->text()));
                         ok = Save(&window, QDir(target).filePath(QString::fromLatin1(name))) && ok;
                     });
    IGeneralFilter* filter = CreateFilter(&adapter, 0);
    clock.start();
    watch.start();
    VlResult result;
    window.SetBusy(true);
    adapter.ProcessAllFiles(result, filter);
    window.SetBusy(false);
    DeleteGeneralFilter(filter);
    adapter.DestroyImagePyramid();
    std::printf("render and save: %.1f s, result %d\n", double(clock.elapsed()) / 1000.0, int(result));
    return ok && taken == 2 && result == VlResult::Success;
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
    if (argc > 2 && QByteArray(argv[2]) == "--render-24mp")
    {
        return PictureA24MegapixelRender(target, folder) ? 0 : 1;
    }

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
        QObject::connect(
            &dialogWatch, &QTimer::timeout,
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
                         !renderer.fullResTile.resultInvalid && !preview.progressTimer.isActive()) &&
                       clock.elapsed() < 60000)
                {
                    QApplication::processEvents(QEventLoop::AllEvents, 20);
                }
                ok = Check(*dialog, "filter dialog", QStringLiteral("Vorlund Halvo 2 | Halvo")) && ok;
                ok = Save(dialog, QDir(target).filePath("filter-dialog.png")) && ok;
                dialog->reject();
            });
        dialogWatch.start();
        runWindow.Run(0);
        dialogAdapter.DestroyImagePyramid();
    }

    BatchWindow batch;
    StandaloneHostAdapter& adapter = batch.adapter;
    MainWindow& window = batch.window;
    for (const QString& file : files)
    {
        window.fileAdded(file);
    }
    adapter.SetFileNames(files);
    EnterBatchStates(window);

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
