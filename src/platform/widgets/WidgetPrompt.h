#pragma once

#include "platform/IPrompt.h"

// The prompt that people see: QMessageBox and QFileDialog, modal and without an owner window. Needs a
// QApplication.
class WidgetPrompt : public IPrompt
{
public:
    PromptAnswer ShowMessage(const QString& title, const QString& text, PromptIcon icon,
                             PromptButtons buttons, PromptAnswer defaultAnswer) override;
    bool ChooseFolder(const QString& title, const std::function<QString()>& initialSelection,
                      QString* folder) override;
};
