#pragma once

// Shared by the standalone host tests: an adapter with its window and a scripted prompt, small image files in
// a temporary folder, and a hook that handles the next modal dialog.

#include "platform/ScriptedPrompt.h"
#include "standalone/MainWindow.h"
#include "standalone/StandaloneHostAdapter.h"
#include "standalone/TestImageFiles.h"
#include "support/ServeEvents.h"
#include "support/TemporarySettingsStore.h"
#include "support/WhenShown.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace standalonetest
{

// What the batch's error dialog showed; filled when it was accepted.
struct ErrorDialogSeen
{
    bool shown = false;
    QString title;
    QString text;
};

// Accepts the next error dialog, recording what it showed.
inline std::shared_ptr<ErrorDialogSeen> AcceptErrorDialog()
{
    auto seen = std::make_shared<ErrorDialogSeen>();
    halvo_test::WhenShown<QDialog>(
        [seen](QDialog* dialog)
        {
            seen->shown = true;
            seen->title = dialog->windowTitle();
            if (auto* log = dialog->findChild<QTextEdit*>())
            {
                seen->text = log->toPlainText();
            }
            dialog->accept();
        });
    return seen;
}

// An adapter with its main window, its prompt answering from a script, and a temporary folder for files.
class HostFixture : public ::testing::Test
{
protected:
    HostFixture() : prompt({}, QString()), window(&adapter)
    {
        adapter.mainWindow = &window;
        adapter.SetPrompt(&prompt);
    }
    ~HostFixture() override { adapter.DestroyImagePyramid(); }

    QString Path(const QString& name) const { return folder.filePath(name); }

    // A JPEG of width x height with distinct samples, or with sample(x, y, c).
    QString Jpeg(const QString& name, int width = 24, int height = 16,
                 testfiles::SampleFunction sample = nullptr)
    {
        testfiles::JpegRecipe recipe;
        recipe.width = width;
        recipe.height = height;
        recipe.sample = std::move(sample);
        testfiles::WriteJpeg(Path(name), recipe);
        return Path(name);
    }

    // An uncompressed TIFF of 8 or 16 bits.
    QString Tiff(const QString& name, int bits = 16, int width = 20, int height = 12,
                 testfiles::SampleFunction sample = nullptr)
    {
        testfiles::TiffRecipe recipe;
        recipe.width = width;
        recipe.height = height;
        recipe.bits = bits;
        recipe.rowsPerStrip = height;
        recipe.sample = std::move(sample);
        testfiles::WriteTiff(Path(name), recipe);
        return Path(name);
    }

    QString Garbage(const QString& name)
    {
        testfiles::WriteAll(Path(name), QByteArray("this is no picture at all"));
        return Path(name);
    }

    halvo_test::TemporarySettingsStore store;
    QTemporaryDir folder;
    ScriptedPrompt prompt;
    StandaloneHostAdapter adapter;
    MainWindow window;
};

using halvo_test::ServeUntil;

} // namespace standalonetest
