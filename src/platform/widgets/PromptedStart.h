#pragma once

#include "platform/IPrompt.h"

#include <QCoreApplication>
#include <QStringList>

#include <memory>

// The start of a small program that talks to its user only through prompts: its arguments, taken before the
// application object exists (which would swallow arguments it reads as its own), the application object
// and the prompt. With scripted answers in the environment no display is needed and no window is shown;
// otherwise the prompts are message boxes.
struct PromptedStart
{
    PromptedStart(int& argc, char** argv, const QString& applicationName, const QString& version);

    QStringList arguments;
    std::unique_ptr<IPrompt> prompt;
    std::unique_ptr<QCoreApplication> application;
};
