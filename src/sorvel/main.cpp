// Sorvel: files a settings document into its product's settings folder, or registers the ".f1s" file
// type. Every run ends with exit code 0.
#include "sorvel/CSorvelApp.h"

#include "platform/widgets/PromptedStart.h"

int main(int argc, char** argv)
{
    PromptedStart start(argc, argv, QStringLiteral("Sorvel"), QStringLiteral(SORVEL_VERSION));
    CSorvelApp sorvel(*start.prompt);
    sorvel.InitInstance(start.arguments);
    return sorvel.ExitInstance();
}
