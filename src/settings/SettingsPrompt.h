#pragma once

class IPrompt;

// The prompt through which the settings browser and its dialogs ask and tell the user: message boxes and the
// folder picker. Real message boxes (WidgetPrompt) unless another prompt was set. GUI thread only.
IPrompt& SettingsPrompt();

// Replaces the prompt (tests, headless runs); null goes back to real message boxes. The caller keeps the
// prompt alive while it is set.
void SetSettingsPrompt(IPrompt* prompt);
