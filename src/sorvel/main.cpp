// Sorvel: files a settings document into its product's settings folder, or registers the ".f1s" file
// type. Every run ends with exit code 0.
#include "sorvel/CSorvelApp.h"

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
    QCoreApplication::setApplicationName(QStringLiteral("Sorvel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SORVEL_VERSION));

    CSorvelApp sorvel(*prompt);
    sorvel.InitInstance(arguments);
    return sorvel.ExitInstance();
}
