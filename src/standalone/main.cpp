// The standalone program: every argument is an image file to render and save in place.

#include "dialog/RegisterFilterDialog.h"
#include "platform/ScriptedPrompt.h"
#include "platform/widgets/WidgetPrompt.h"
#include "standalone/Halvo2MainWindow.h"
#include "standalone/StandaloneHostApplication.h"

#include <QApplication>
#include <QStringList>

#include <memory>
#include <optional>

namespace
{

int ShowStartFailure(int& argc, char** argv)
{
    try
    {
        // The box needs an application object; the program's own may be the thing that failed.
        std::optional<QApplication> fallback;
        if (QApplication::instance() == nullptr)
        {
            fallback.emplace(argc, argv);
        }
        std::unique_ptr<IPrompt> prompt = ScriptedPrompt::FromEnvironment();
        if (!prompt)
        {
            prompt = std::make_unique<WidgetPrompt>();
        }
        prompt->ShowMessage(QStringLiteral("Vorlund"),
                            QStringLiteral("A general error occurred while starting the application.  "
                                           "Reinstalling may fix the problem."),
                            PromptIcon::Critical, PromptButtons::Ok, PromptAnswer::Ok);
    }
    catch (...)
    {
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    try
    {
        StandaloneHostApplication application(argc, argv);
        if (qEnvironmentVariableIsSet("HALVO_FAIL_START"))
        {
            throw std::runtime_error("start-up failure asked for by the environment");
        }
        RegisterFilterDialog();
        const std::unique_ptr<ScriptedPrompt> scripted = ScriptedPrompt::FromEnvironment();
        if (scripted)
        {
            application.hostAdapter.SetPrompt(scripted.get());
        }

        auto window = std::make_unique<Halvo2MainWindow>(&application.hostAdapter);
        application.mainWindow = window.get();
        application.hostAdapter.mainWindow = window.get();

        // The command line is UTF-8 here; Qt decodes it.
        const QStringList arguments = QCoreApplication::arguments();
        if (arguments.size() > 1)
        {
            for (int i = 1; i < arguments.size(); ++i)
            {
                window->fileAdded(arguments[i]);
            }
            window->AddedFilesFromCommandLine();
        }

        // A first instance already collecting files takes these over.
        if (window->AcquireSingleInstance())
        {
            application.hostAdapter.mainWindow = nullptr;
            application.mainWindow = nullptr;
            window.reset();
            return 0;
        }

        window->show();
        const int code = application.exec();
        application.hostAdapter.DestroyImagePyramid();
        application.hostAdapter.mainWindow = nullptr;
        application.mainWindow = nullptr;
        window.reset();
        return code;
    }
    catch (...)
    {
        return ShowStartFailure(argc, argv);
    }
}
