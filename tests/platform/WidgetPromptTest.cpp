/*
 * Answers the prompt's dialogs without a user and checks what the caller gets back. A prompt call
 * returns only when its dialog has closed, so each test first leaves a handler with WhenShown and
 * makes the call afterwards. The handler gets the open dialog, copies what is to be compared into
 * locals captured by reference, and closes it with a key, accept or reject. The other order would
 * leave the dialog waiting for an answer.
 */
#include "platform/widgets/WidgetPrompt.h"
#include "support/WhenShown.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using halvo_test::WhenShown;

TEST(WidgetPrompt, EnterPressesTheDefaultButton)
{
    struct Case
    {
        const char* label;
        PromptButtons buttons;
        PromptAnswer defaultAnswer;
        PromptAnswer expected;
    };
    // Yes/No is tried with both defaults, so an answer fixed to one of the buttons would fail one
    // of the two cases.
    const Case cases[] = {
        {"yes/no, default no", PromptButtons::YesNo, PromptAnswer::No, PromptAnswer::No},
        {"yes/no, default yes", PromptButtons::YesNo, PromptAnswer::Yes, PromptAnswer::Yes},
        {"ok", PromptButtons::Ok, PromptAnswer::Ok, PromptAnswer::Ok},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        QString shownText;
        QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
        WhenShown<QMessageBox>(
            [&](QMessageBox* box)
            {
                // Text and icon are copied while the box is open, as the key press below ends it
                // and the pointer must not be used after that.
                shownText = box->text();
                shownIcon = box->icon();
                QTest::keyClick(box, Qt::Key_Return);
            });
        WidgetPrompt prompt;
        EXPECT_EQ(
            prompt.ShowMessage("Sorvel", "<b>file</b>.f1s", PromptIcon::Question, c.buttons, c.defaultAnswer),
            c.expected);
        // text() gives the string as it was set, so tags in a file name must arrive neither
        // escaped nor stripped.
        EXPECT_EQ(shownText, "<b>file</b>.f1s");
        EXPECT_EQ(shownIcon, QMessageBox::Question);
    }
}

TEST(WidgetPrompt, EscapeOnYesNoIsNo)
{
    WhenShown<QMessageBox>([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    WidgetPrompt prompt;
    // The default is Yes here, so the answer No can come only from Escape and not from the default
    // button.
    EXPECT_EQ(prompt.ShowMessage("t", "m", PromptIcon::Question, PromptButtons::YesNo, PromptAnswer::Yes),
              PromptAnswer::No);
}

TEST(WidgetPrompt, FolderPickerStartsAtThePreselectionAndCanBeCancelled)
{
    QTemporaryDir temp;
    QString startedIn;
    WhenShown<QFileDialog>(
        [&](QFileDialog* dialog)
        {
            startedIn = dialog->directory().absolutePath();
            dialog->reject();
        });
    WidgetPrompt prompt;
    QString folder = "unchanged";
    // The starting folder is given as a function that returns it. A cancelled picker returns false
    // and leaves the caller's string as it was.
    EXPECT_FALSE(prompt.ChooseFolder(
        "Please locate your Prismel 4000 folder:", [&] { return temp.path(); }, &folder));
    EXPECT_EQ(folder, "unchanged");
    EXPECT_EQ(startedIn, temp.path());
}

TEST(WidgetPrompt, BoxesAndPickersBelongToTheirOwner)
{
    QWidget owner;
    // Starts as null, so the comparison with the owner fails if the handler never ran.
    QWidget* boxParent = nullptr;
    WhenShown<QMessageBox>(
        [&](QMessageBox* box)
        {
            boxParent = box->parentWidget();
            QTest::keyClick(box, Qt::Key_Return);
        });
    WidgetPrompt prompt;
    EXPECT_EQ(prompt.ShowMessageFor(&owner, "t", "m", PromptIcon::Critical, PromptButtons::Ok, PromptAnswer::Ok),
              PromptAnswer::Ok);
    EXPECT_EQ(boxParent, &owner);

    QWidget* pickerParent = nullptr;
    WhenShown<QFileDialog>(
        [&](QFileDialog* dialog)
        {
            pickerParent = dialog->parentWidget();
            dialog->reject();
        });
    QString folder;
    // Here the title is empty and there is no function for the starting folder; the picker must
    // still open under its owner.
    EXPECT_FALSE(prompt.ChooseFolderFor(&owner, QString(), nullptr, &folder));
    EXPECT_EQ(pickerParent, &owner);
}

TEST(WidgetPrompt, ColorPickerStartsAtTheInitialColourAndCanBeCancelled)
{
    struct Case
    {
        const char* label;
        bool accept;
        bool expected;
        PromptColor expectedColor;
    };
    const Case cases[] = {
        {"chosen", true, true, {255, 0, 0}},
        {"cancelled", false, false, {1, 2, 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        QColor startedWith;
        WhenShown<QColorDialog>(
            [&](QColorDialog* dialog)
            {
                startedWith = dialog->currentColor();
                if (c.accept)
                {
                    dialog->setCurrentColor(Qt::red);
                    dialog->accept();
                }
                else
                {
                    dialog->reject();
                }
            });
        WidgetPrompt prompt;
        // Differs from both the initial colour and the picked red, so a cancel that wrote either
        // of them to the output would be noticed.
        PromptColor chosen{1, 2, 3};
        EXPECT_EQ(prompt.ChooseColor(PromptColor{10, 20, 30}, &chosen), c.expected);
        EXPECT_EQ(startedWith, QColor(10, 20, 30));
        EXPECT_EQ(chosen.red, c.expectedColor.red);
        EXPECT_EQ(chosen.green, c.expectedColor.green);
        EXPECT_EQ(chosen.blue, c.expectedColor.blue);
    }
}

TEST(WidgetPrompt, FilePickerOpensInTheFolderWithTheFilterAndCanBeCancelled)
{
    QTemporaryDir temp;
    QWidget owner;
    QString startedIn;
    QStringList filters;
    QWidget* parent = nullptr;
    WhenShown<QFileDialog>(
        [&](QFileDialog* dialog)
        {
            startedIn = dialog->directory().absolutePath();
            filters = dialog->nameFilters();
            parent = dialog->parentWidget();
            dialog->reject();
        });
    WidgetPrompt prompt;
    QStringList files = {"unchanged"};
    EXPECT_FALSE(prompt.ChooseFiles(&owner, "Open File", temp.path(), "TIFF Images(*.tif *.tiff *jpg *jpeg)", &files));
    EXPECT_EQ(files, QStringList{"unchanged"});
    EXPECT_EQ(startedIn, temp.path());
    // The filter holds no ";;", at which Qt would split it, so it comes back as a single entry,
    // unchanged.
    EXPECT_EQ(filters, QStringList{"TIFF Images(*.tif *.tiff *jpg *jpeg)"});
    EXPECT_EQ(parent, &owner);
}
