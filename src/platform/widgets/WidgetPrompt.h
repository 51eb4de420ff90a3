#pragma once

#include "platform/IPrompt.h"

#include <QMessageBox>

// The prompt that people see: QMessageBox and QFileDialog, modal; without an owner window unless the caller
// names one. Needs a QApplication.
class WidgetPrompt : public IPrompt
{
public:
    PromptAnswer ShowMessage(const QString& title, const QString& text, PromptIcon icon,
                             PromptButtons buttons, PromptAnswer defaultAnswer) override;
    bool ChooseFolder(const QString& title, const std::function<QString()>& initialSelection,
                      QString* folder) override;
    PromptAnswer ShowMessageFor(QWidget* owner, const QString& title, const QString& text, PromptIcon icon,
                                PromptButtons buttons, PromptAnswer defaultAnswer) override;
    bool ChooseFolderFor(QWidget* owner, const QString& title, const std::function<QString()>& initialSelection,
                         QString* folder) override;
    bool ChooseColor(const PromptColor& initial, PromptColor* chosen) override;
    bool ChooseFiles(QWidget* owner, const QString& caption, const QString& folder, const QString& filter,
                     QStringList* files) override;

    // The message box icon that shows icon.
    static QMessageBox::Icon BoxIcon(PromptIcon icon);
};
