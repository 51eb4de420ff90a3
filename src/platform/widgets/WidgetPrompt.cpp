/*
 * Shows the prompts as Qt's modal dialogs and turns their results into the prompt interface's own
 * types. The calls without an owner pass a null owner to the ones that take one, so each dialog is
 * built in one place. The choosers return false when the user cancels and write their output only
 * on success.
 */
#include "platform/widgets/WidgetPrompt.h"

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>

PromptAnswer WidgetPrompt::ShowMessage(const QString& title, const QString& text, PromptIcon icon,
                                       PromptButtons buttons, PromptAnswer defaultAnswer)
{
    return ShowMessageFor(nullptr, title, text, icon, buttons, defaultAnswer);
}

// None and any value outside the enumeration end at NoIcon.
QMessageBox::Icon WidgetPrompt::BoxIcon(PromptIcon icon)
{
    switch (icon)
    {
    case PromptIcon::Information:
        return QMessageBox::Information;
    case PromptIcon::Warning:
        return QMessageBox::Warning;
    case PromptIcon::Critical:
        return QMessageBox::Critical;
    case PromptIcon::Question:
        return QMessageBox::Question;
    case PromptIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

PromptAnswer WidgetPrompt::ShowMessageFor(QWidget* owner, const QString& title, const QString& text,
                                          PromptIcon icon, PromptButtons buttons, PromptAnswer defaultAnswer)
{
    // Anything but Ok gets Yes and No. An Ok box needs no escape button set: Qt takes a single
    // button as the escape button, so closing the box counts as Ok.
    const QMessageBox::StandardButtons standard = buttons == PromptButtons::Ok
                                                      ? QMessageBox::StandardButtons(QMessageBox::Ok)
                                                      : QMessageBox::Yes | QMessageBox::No;
    QMessageBox box(BoxIcon(icon), title, text, standard, owner);
    // Plain text: the texts carry file names, which must not be read as markup.
    box.setTextFormat(Qt::PlainText);
    if (buttons == PromptButtons::YesNo)
    {
        // Any default other than Yes, Ok and Closed included, makes No the preset button.
        box.setDefaultButton(defaultAnswer == PromptAnswer::Yes ? QMessageBox::Yes : QMessageBox::No);
        // Closing a Yes/No box is a No, as with the system's boxes.
        box.setEscapeButton(QMessageBox::No);
    }
    switch (box.exec())
    {
    case QMessageBox::Ok:
        return PromptAnswer::Ok;
    case QMessageBox::Yes:
        return PromptAnswer::Yes;
    case QMessageBox::No:
        return PromptAnswer::No;
    default:
        return PromptAnswer::Closed;
    }
}

bool WidgetPrompt::ChooseFolder(const QString& title, const std::function<QString()>& initialSelection,
                                QString* folder)
{
    return ChooseFolderFor(nullptr, title, initialSelection, folder);
}

bool WidgetPrompt::ChooseFolderFor(QWidget* owner, const QString& title,
                                   const std::function<QString()>& initialSelection, QString* folder)
{
    // The callback runs only now, just before the dialog opens. A missing callback and an empty
    // answer both lead to the home folder.
    const QString preselected = initialSelection ? initialSelection() : QString();
    const QString chosen = QFileDialog::getExistingDirectory(
        owner, title, preselected.isEmpty() ? QDir::homePath() : preselected, QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
    {
        return false;
    }
    *folder = QDir::cleanPath(chosen);
    return true;
}

bool WidgetPrompt::ChooseColor(const PromptColor& initial, PromptColor* chosen)
{
    // This call takes no owner, so the dialog is placed over whichever window of the program is
    // active, if there is one.
    const QColor color = QColorDialog::getColor(QColor(initial.red, initial.green, initial.blue, 255),
                                                QApplication::activeWindow());
    // Cancelling yields an invalid colour; the caller's colour then stays as it was.
    if (!color.isValid())
    {
        return false;
    }
    *chosen = PromptColor{color.red(), color.green(), color.blue()};
    return true;
}

bool WidgetPrompt::ChooseFiles(QWidget* owner, const QString& caption, const QString& folder, const QString& filter,
                               QStringList* files)
{
    const QStringList chosen = QFileDialog::getOpenFileNames(owner, caption, folder, filter);
    // An empty list means cancelled. Otherwise the chosen files replace the caller's list rather
    // than being added to it.
    if (chosen.isEmpty())
    {
        return false;
    }
    *files = chosen;
    return true;
}
