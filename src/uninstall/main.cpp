// Vorlund Uninstall: removes the installed product named as its argument.
#include "uninstall/Uninstaller.h"

#include "platform/widgets/PromptedStart.h"

int main(int argc, char** argv)
{
    PromptedStart start(argc, argv, QStringLiteral("Vorlund Uninstall"), QStringLiteral(UNINSTALL_VERSION));
    // The system keeps the low 8 bits of an exit code: -1 arrives as 255 and 1244 as 220.
    return RunUninstaller(start.arguments, *start.prompt);
}
