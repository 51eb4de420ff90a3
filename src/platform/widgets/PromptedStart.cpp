/*
 * Collects the arguments, chooses between scripted and widget prompts, and makes the application
 * object that fits the choice.
 */
#include "platform/widgets/PromptedStart.h"

#include "platform/ScriptedPrompt.h"
#include "platform/widgets/WidgetPrompt.h"

#include <QApplication>

PromptedStart::PromptedStart(int& argc, char** argv, const QString& applicationName, const QString& version)
{
    for (int i = 1; i < argc; ++i)
    {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    prompt = ScriptedPrompt::FromEnvironment();
    if (prompt)
    {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    else
    {
        // Made before the prompt, since widgets need a QApplication; the scripted branch gets by
        // with a QCoreApplication, which opens no display.
        application = std::make_unique<QApplication>(argc, argv);
        prompt = std::make_unique<WidgetPrompt>();
    }
    QCoreApplication::setApplicationName(applicationName);
    QCoreApplication::setApplicationVersion(version);
}
