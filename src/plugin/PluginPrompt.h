#pragma once

class IPrompt;

// The prompt the plug-in shows its messages through: the one set here (tests), else scripted answers when
// the environment asks for them, else real message boxes. Host thread only.
IPrompt& PluginPrompt();
// Replaces the prompt; null restores the default. The caller keeps the prompt alive while it is set.
void SetPluginPrompt(IPrompt* prompt);
