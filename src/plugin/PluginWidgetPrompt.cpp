#include "plugin/PluginWidgetPrompt.h"

#include <QMessageBox>
#include <QWidget>
#include <QWindow>

PromptAnswer PluginWidgetPrompt::ShowMessageFor(QWidget* owner, const QString& title, const QString& text,
                                                PromptIcon icon, PromptButtons buttons, PromptAnswer defaultAnswer)
{
    QWindow* hostWindow = owner != nullptr && owner->windowHandle() != nullptr
                              ? owner->windowHandle()->transientParent()
                              : nullptr;
    if (hostWindow == nullptr || buttons != PromptButtons::Ok)
    {
        return WidgetPrompt::ShowMessageFor(owner, title, text, icon, buttons, defaultAnswer);
    }
    QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
    switch (icon)
    {
    case PromptIcon::Information:
        boxIcon = QMessageBox::Information;
        break;
    case PromptIcon::Warning:
        boxIcon = QMessageBox::Warning;
        break;
    case PromptIcon::Critical:
        boxIcon = QMessageBox::Critical;
        break;
    case PromptIcon::Question:
        boxIcon = QMessageBox::Question;
        break;
    case PromptIcon::None:
        break;
    }
    // No parent widget: a widget parent would make the box transient for the hidden stand-in instead.
    QMessageBox box(boxIcon, title, text, QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.winId();
    box.windowHandle()->setTransientParent(hostWindow);
    return box.exec() == QMessageBox::Ok ? PromptAnswer::Ok : PromptAnswer::Closed;
}
