#pragma once

#include "platform/widgets/WidgetPrompt.h"

// The plug-in's message boxes: those of WidgetPrompt, except that a box owned by a widget that stands for the
// host's window (the adapter's parent widget) is made transient for the host's window itself, so that the
// window manager keeps it above the editor.
class PluginWidgetPrompt : public WidgetPrompt
{
public:
    PromptAnswer ShowMessageFor(QWidget* owner, const QString& title, const QString& text, PromptIcon icon,
                                PromptButtons buttons, PromptAnswer defaultAnswer) override;
};
