// Runs the filter dialog over a picture on the fake host, as a host would run it, so that the dialog can be
// tried and looked at before the standalone program exists:
//
//   halvo_dialog_tool PICTURE [KEY=VALUE ...]
//   halvo_dialog_tool PICTURE --screenshots FOLDER [KEY=VALUE ...]
//   halvo_dialog_tool --sample OUTPUT.png
//
// PICTURE is a JPEG or TIFF file, read as the standalone program reads it, or a PNG; the dialog starts from
// the factory defaults with each KEY=VALUE applied (see halvo_render_tool), as from a host's recorded
// parameters, or without any from the last used setting. The tool says whether the dialog was accepted or
// cancelled; it writes no picture. With --screenshots the dialog is not left to the user: the "Halvo" and
// "Vignette" tabs are pictured with their region editors over the preview, written to FOLDER as
// halvo-dialog-halvo.png and halvo-dialog-vignette.png, and the dialog is cancelled; that run keeps its
// settings and folders in a temporary place. --sample writes a synthetic photo to try it on.

#include "controls/InPreviewRegionsControl.h"
#include "controls/RadioGroupControl.h"
#include "dialog/CustomButton.h"
#include "dialog/HalvoDialog.h"
#include "dialog/Preview.h"
#include "dialog/PreviewTestPhoto.h"
#include "dialog/RegisterFilterDialog.h"
#include "filter/GeneralFilter.h"
#include "filter/HalvoParameterTable.h"
#include "image/app/BaseGraphicsApplication.h"
#include "support/TemporaryAppDataFolders.h"
#include "support/TemporarySettingsStore.h"
#include "support/filter/RenderToolImages.h"
#include "support/image/FakeHostAdapter.h"
#include "tools/RenderToolFiles.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QRadioButton>
#include <QSettings>
#include <QStringList>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

namespace
{
int Usage(const char* message)
{
    std::fprintf(stderr,
                 "%s\nusage: halvo_dialog_tool PICTURE [--screenshots FOLDER] [KEY=VALUE ...]\n"
                 "       halvo_dialog_tool --sample OUTPUT.png\n",
                 message);
    return 2;
}

void Serve(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// Serves events until the preview has rendered what was last asked of it, for at most a generous while.
void SettlePreview(HalvoDialog& dialog)
{
    Serve(700); // past the dialog's second preview step
    const QDeadlineTimer deadline(20000);
    while (dialog.preview->renderer.IsBusy() && !deadline.hasExpired())
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    Serve(900); // past the scene's progress bar, which lingers after the last pass
}

bool Grab(HalvoDialog& dialog, const QString& path)
{
    QString error;
    if (!rendertool::SavePng(dialog.grab().toImage(), path, &error))
    {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Pictures both tabs with their live region editors, then cancels the dialog.
void TakeScreenshots(HalvoDialog& dialog, const QString& folder, bool& saved)
{
    dialog.resize(1180, 800);
    dialog.settingsTabs->setCurrentIndex(1);
    dialog.inPreviewButton->click();
    if (dialog.blurRegionsControl->Regions().Count() == 0)
    {
        dialog.blurRegionsControl->PerformRegionAction(0);
    }
    SettlePreview(dialog);
    saved = Grab(dialog, folder + QStringLiteral("/halvo-dialog-halvo.png"));

    dialog.settingsTabs->setCurrentIndex(2);
    auto* shape = qobject_cast<RadioGroupControl*>(dialog.controlTable.value(FourCharCode("HVvm")));
    if (shape != nullptr && shape->Button(FourCharCode("HVvu")) != nullptr)
    {
        shape->Button(FourCharCode("HVvu"))->click();
    }
    if (dialog.vignetteRegionsControl->Regions().Count() == 0)
    {
        dialog.vignetteRegionsControl->PerformRegionAction(0);
    }
    SettlePreview(dialog);
    saved = Grab(dialog, folder + QStringLiteral("/halvo-dialog-vignette.png")) && saved;
    dialog.reject();
}

int WriteSample(const QString& path)
{
    constexpr int width = 900;
    constexpr int height = 600;
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
    {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                line[3 * x + c] = uchar(preview_test::PhotoSample(x, y, c, width, height));
            }
        }
    }
    QString error;
    if (!rendertool::SavePng(image, path, &error))
    {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    BaseGraphicsApplication application(argc, argv);
    QStringList arguments = application.arguments();
    arguments.removeFirst();

    QString input;
    QString screenshots;
    ParameterMap parameters;
    halvo::InsertHalvoParameterDefaults(parameters);
    bool assigned = false;
    for (qsizetype i = 0; i < arguments.size(); ++i)
    {
        const QString& argument = arguments[i];
        auto next = [&]() -> QString { return i + 1 < arguments.size() ? arguments[++i] : QString(); };
        if (argument == QLatin1String("--sample"))
        {
            const QString output = next();
            return output.isEmpty() ? Usage("--sample needs a file name") : WriteSample(output);
        }
        if (argument == QLatin1String("--screenshots"))
        {
            screenshots = next();
            if (screenshots.isEmpty())
            {
                return Usage("--screenshots needs a folder");
            }
        }
        else if (argument.contains(QLatin1Char('=')))
        {
            QString error;
            if (!rendertool::ApplyAssignment(argument, parameters, &error))
            {
                return Usage(qPrintable(error));
            }
            assigned = true;
        }
        else if (input.isEmpty())
        {
            input = argument;
        }
        else
        {
            return Usage("one picture only");
        }
    }
    if (input.isEmpty())
    {
        return Usage("a picture is needed");
    }

    rendertool::Picture source;
    QString error;
    if (!rendertool::ReadPicture(input, source, &error))
    {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // The dialog works on the 8-bit pipeline, as hosts with 8-bit documents run it.
    source.image = source.image.convertToFormat(QImage::Format_RGB888);

    // A screenshot run leaves the user's settings and folders alone and asks the network nothing.
    std::optional<halvo_test::TemporarySettingsStore> store;
    std::optional<halvo_test::TemporaryAppDataFolders> appData;
    if (!screenshots.isEmpty())
    {
        if (!QDir().mkpath(screenshots))
        {
            std::fprintf(stderr, "cannot make the folder %s\n", qPrintable(screenshots));
            return 1;
        }
        store.emplace();
        appData.emplace();
        QSettings().setValue(QStringLiteral("Tovarel/Message Check Frequency"), 4);
    }

    auto host = rendertool::MakeHost(source.image, 1, false);
    RegisterFilterDialog();
    IGeneralFilter* entry = CreateFilter(host.get(), 0);
    if (entry == nullptr)
    {
        std::fprintf(stderr, "the filter could not be made\n");
        return 1;
    }
    CurrentGeneralFilter->currentParameters = parameters;
    // Values given on the command line come to the dialog as a host's recorded parameters would, so that
    // the dialog starts from them rather than from the last used setting.
    host->SetHasScriptParameters(assigned);

    bool saved = false;
    if (!screenshots.isEmpty())
    {
        auto* watch = new QTimer(&application);
        watch->setInterval(20);
        QObject::connect(watch, &QTimer::timeout,
                         [&]
                         {
                             if (auto* dialog = qobject_cast<HalvoDialog*>(QApplication::activeModalWidget()))
                             {
                                 watch->stop();
                                 TakeScreenshots(*dialog, screenshots, saved);
                             }
                         });
        watch->start();
    }

    VlResult result = VlResult::Failure;
    entry->RunDialog(result);
    DeleteGeneralFilter(entry);
    if (!screenshots.isEmpty())
    {
        return saved ? 0 : 1;
    }
    switch (result)
    {
    case VlResult::Success:
        std::printf("accepted\n");
        return 0;
    case VlResult::Cancelled:
        std::printf("cancelled\n");
        return 0;
    default:
        std::fprintf(stderr, "the dialog failed with %d\n", int(result));
        return 1;
    }
}
