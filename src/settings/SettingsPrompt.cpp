/*
 * Hands out one shared prompt for the settings code: a replacement when set, otherwise
 * WidgetPrompt.
 */
#include "settings/SettingsPrompt.h"

#include "platform/widgets/WidgetPrompt.h"

namespace
{

IPrompt* replacement = nullptr;

} // namespace

IPrompt& SettingsPrompt()
{
    static WidgetPrompt boxes;
    return replacement != nullptr ? *replacement : boxes;
}

void SetSettingsPrompt(IPrompt* prompt)
{
    replacement = prompt;
}
