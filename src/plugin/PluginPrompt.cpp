#include "plugin/PluginPrompt.h"

#include "platform/ScriptedPrompt.h"
#include "platform/widgets/WidgetPrompt.h"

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
    static std::unique_ptr<ScriptedPrompt> scripted = ScriptedPrompt::FromEnvironment();
    if (scripted)
    {
        return *scripted;
    }
    static WidgetPrompt widgets;
    return widgets;
}

void SetPluginPrompt(IPrompt* prompt)
{
    chosen = prompt;
}
