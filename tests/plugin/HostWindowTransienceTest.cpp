// The windows the plug-in shows above the editor's window: dialogs made under the adapter's stand-in widget and
// the plug-in's own boxes are transient for the host's window; windows over them stay with their parents.
#include "plugin/HostWindowTransience.h"
#include "plugin/PluginWidgetPrompt.h"
#include "support/WhenShown.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
// The plug-in's tests run without an application object of their own; these need one for their duration.
struct Application
{
    int argc = 1;
    char program[16] = "plugin-windows";
    char* argv[2] = {program, nullptr};
    QApplication application{argc, argv};
};

// A window standing for the editor's, and the hidden stand-in widget transient for it, as the adapter makes
// them.
struct HostWindows
{
    HostWindows()
    {
        host.create();
        standIn.winId();
        standIn.windowHandle()->setTransientParent(&host);
    }
    QWindow host;
    QWidget standIn;
};
} // namespace

TEST(HostWindowTransience, ADialogUnderTheStandInIsTransientForTheHostWindow)
{
    Application application;
    HostWindows windows;
    new HostWindowTransience(&windows.standIn, &windows.host);

    QDialog dialog(&windows.standIn);
    dialog.show();
    ASSERT_NE(dialog.windowHandle(), nullptr);
    EXPECT_EQ(dialog.windowHandle()->transientParent(), &windows.host);

    // A box over the dialog stays with the dialog; a second showing of the dialog keeps the host window.
    QMessageBox box(QMessageBox::Information, "t", "m", QMessageBox::Ok, &dialog);
    box.show();
    ASSERT_NE(box.windowHandle(), nullptr);
    EXPECT_EQ(box.windowHandle()->transientParent(), dialog.windowHandle());
    box.hide();
    dialog.hide();
    dialog.show();
    EXPECT_EQ(dialog.windowHandle()->transientParent(), &windows.host);
}

TEST(HostWindowTransience, WithoutItADialogStaysWithTheStandIn)
{
    // The fault it mends: Qt ties the dialog to the stand-in's window, which is never shown.
    Application application;
    HostWindows windows;
    QDialog dialog(&windows.standIn);
    dialog.show();
    ASSERT_NE(dialog.windowHandle(), nullptr);
    EXPECT_EQ(dialog.windowHandle()->transientParent(), windows.standIn.windowHandle());
}

TEST(PluginWidgetPrompt, ABoxOwnedByTheStandInIsTransientForTheHostWindowAndShowsPlainText)
{
    Application application;
    HostWindows windows;
    QWindow* boxParent = nullptr;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    QString text;
    halvo_test::WhenShown<QMessageBox>(
        [&](QMessageBox* box)
        {
            boxParent = box->windowHandle() != nullptr ? box->windowHandle()->transientParent() : nullptr;
            icon = box->icon();
            format = box->textFormat();
            text = box->text();
            QTest::keyClick(box, Qt::Key_Return);
        });
    PluginWidgetPrompt prompt;
    EXPECT_EQ(prompt.ShowMessageFor(&windows.standIn, "Halvo 2", "<b>Untitled</b>", PromptIcon::Critical,
                                    PromptButtons::Ok, PromptAnswer::Ok),
              PromptAnswer::Ok);
    EXPECT_EQ(boxParent, &windows.host);
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(text, "<b>Untitled</b>");
}
