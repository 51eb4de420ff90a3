// A program that the application tests start in a fresh process, since a process has only one application
// object. "application" builds a BaseGraphicsApplication and prints what its constructor set up as JSON;
// "assert" reports two failed assertions before any application object exists, answered by the scripted
// prompt of the environment, and prints whether boxes are still shown.
#include "image/app/BaseGraphicsApplication.h"
#include "image/app/ReportFailedAssertion.h"
#include "platform/ScriptedPrompt.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstring>

namespace
{

void Print(const QJsonObject& object)
{
    std::fputs(QJsonDocument(object).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "assert") == 0)
    {
        const std::unique_ptr<ScriptedPrompt> prompt = ScriptedPrompt::FromEnvironment();
        SetAssertionPrompt(prompt.get());
        int answer = -1;
        ReportFailedAssertion("probe.cpp", 7, "main", &answer);
        ReportFailedAssertion("probe.cpp", 8, "main", nullptr);
        ReportFailedAssertion("probe.cpp", 9, "main", nullptr);
        Print({{"answer", answer}, {"showDialogs", ShowAssertionDialogs.load()}});
        return 0;
    }

    BaseGraphicsApplication application(argc, argv);
    QJsonObject report;
    report["organization"] = QCoreApplication::organizationName();
    report["domain"] = QCoreApplication::organizationDomain();
    report["application"] = QCoreApplication::applicationName();
    report["appData"] = QJsonArray::fromStringList(QDir::searchPaths("AppData"));
    report["userData"] = QJsonArray::fromStringList(QDir::searchPaths("UserData"));
    report["userAppDataFolder"] = BaseGraphicsApplication::UserAppDataFolder();
    report["styleSheet"] = application.styleSheet();
    report["libraryPaths"] = QJsonArray::fromStringList(QCoreApplication::libraryPaths());
    report["spacePressed"] = application.isSpacePressed;
    // Engine code sees the flag only through the application object's property.
    application.isSpacePressed = true;
    report["spaceSeenAsProperty"] = QCoreApplication::instance()->property("isSpacePressed").toBool();
    report["unknown"] = BaseGraphicsApplication::ProductFamilyName(1);
    Print(report);
    return 0;
}
