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
    // No parent widget: a widget parent would make the box transient for the hidden stand-in instead.
    QMessageBox box(BoxIcon(icon), title, text, QMessageBox::Ok);
    // Plain text, as in every other box: the texts may carry document names.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.winId();
    box.windowHandle()->setTransientParent(hostWindow);
    return box.exec() == QMessageBox::Ok ? PromptAnswer::Ok : PromptAnswer::Closed;
}
