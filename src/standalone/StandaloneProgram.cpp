/*
 * Sets up the program in an order its teardown depends on: the scripted prompt, the application
 * with its adapter, then the window, which gets the command line's files before the event loop
 * starts. A window filled this way may hand its files to another instance, which ends the run at
 * once. An exception on the way leads to a message box and exit code -1.
 */
#include "standalone/StandaloneProgram.h"

#include "dialog/RegisterFilterDialog.h"
#include "platform/ScriptedPrompt.h"
#include "platform/widgets/WidgetPrompt.h"
#include "standalone/Halvo2MainWindow.h"
#include "standalone/StandaloneHostApplication.h"

#include <QApplication>
#include <QStringList>

#include <optional>

namespace
{

// Called from Run's catch block, after unwinding has destroyed Run's application object, so a
// fallback is made for the box. An exception in here is swallowed, and the caller still gets -1.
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

int StandaloneProgram::Run(int& argc, char** argv, const WindowFactory& makeWindow)
{
    try
    {
        // Made before the application object, so that it outlives the adapter that points at it.
        const std::unique_ptr<ScriptedPrompt> scripted = ScriptedPrompt::FromEnvironment();
        StandaloneHostApplication application(argc, argv);
        RegisterFilterDialog();
        if (scripted)
        {
            application.hostAdapter.SetPrompt(scripted.get());
        }

        std::unique_ptr<MainWindow> window =
            makeWindow ? makeWindow(&application.hostAdapter)
                       : std::make_unique<Halvo2MainWindow>(&application.hostAdapter);
        application.mainWindow = window.get();
        application.hostAdapter.mainWindow = window.get();
        // Both raw pointers are cleared before the window is destroyed, so nothing can reach it
        // through them during its destructor.
        const auto forgetWindow = [&]
        {
            application.hostAdapter.mainWindow = nullptr;
            application.mainWindow = nullptr;
            window.reset();
        };

        // The command line is UTF-8 here; Qt decodes it.
        const QStringList arguments = QCoreApplication::arguments();
        if (arguments.size() > 1)
        {
            // Starts at 1 because argument 0 is the program's own name.
            for (int i = 1; i < arguments.size(); ++i)
            {
                window->fileAdded(arguments[i]);
            }
            window->AddedFilesFromCommandLine();
        }

        // An instance still collecting files takes these over, and says so.
        if (window->AcquireSingleInstance())
        {
            forgetWindow();
            return 0;
        }

        window->show();
        const int code = application.exec();
        // Runs while the window still exists. The application's destructor calls it again, which
        // also covers the hand-over and a start that throws.
        application.hostAdapter.DestroyImagePyramid();
        forgetWindow();
        return code;
    }
    catch (...)
    {
        return ShowStartFailure(argc, argv);
    }
}
