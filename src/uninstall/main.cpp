// Vorlund Uninstall: removes the installed product named as its argument.
#include "uninstall/Uninstaller.h"

#include "platform/ScriptedPrompt.h"
#include "platform/widgets/WidgetPrompt.h"

#include <QApplication>
#include <QCoreApplication>

#include <memory>

int main(int argc, char** argv)
{
    // Taken before the application object exists, which would swallow arguments it reads as its own.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
    {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }

    // Scripted answers need no display; only a person needs windows.
    std::unique_ptr<IPrompt> prompt = ScriptedPrompt::FromEnvironment();
    std::unique_ptr<QCoreApplication> application;
    if (prompt)
    {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    else
    {
        application = std::make_unique<QApplication>(argc, argv);
        prompt = std::make_unique<WidgetPrompt>();
    }
    QCoreApplication::setApplicationName(QStringLiteral("Vorlund Uninstall"));
    QCoreApplication::setApplicationVersion(QStringLiteral(UNINSTALL_VERSION));

    // The system keeps the low 8 bits of an exit code: -1 arrives as 255 and 1244 as 220.
    return RunUninstaller(arguments, *prompt);
}
