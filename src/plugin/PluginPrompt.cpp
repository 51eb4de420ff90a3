/*
 * Looks up the replaceable pointer on every call, while the fallbacks behind it are built on first
 * need and then kept.
 */
#include "plugin/PluginPrompt.h"

#include "platform/ScriptedPrompt.h"
#include "plugin/PluginWidgetPrompt.h"

#include <memory>

namespace
{
IPrompt* chosen = nullptr;
}

IPrompt& PluginPrompt()
{
    if (chosen != nullptr)
    {
        return *chosen;
    }
    // Runs once, so a null result sticks too.
    static std::unique_ptr<ScriptedPrompt> scripted = ScriptedPrompt::FromEnvironment();
    if (scripted)
    {
        return *scripted;
    }
    static PluginWidgetPrompt widgets;
    return widgets;
}

void SetPluginPrompt(IPrompt* prompt)
{
    chosen = prompt;
}
