#pragma once

#include "sorvel/ResultCode.h"
#include "sorvel/SorvelStrings.h"

#include "platform/IPrompt.h"
#include "platform/SingleInstanceLock.h"

#include <QString>
#include <QStringList>

#include <memory>

// The Sorvel program: each run does one job and ends. Started with the path of a settings document it
// files that document into the settings folder of the product that owns it; started any other way it
// registers itself as the handler of ".f1s" documents. At most one instance runs at a time; a second
// start ends at once without a word. It talks to the user only through the prompt. Single-threaded.
class CSorvelApp
{
public:
    // The prompt must outlive the application object.
    explicit CSorvelApp(IPrompt& prompt);

    // Runs the whole program for the arguments after the program's name. Always false: no event loop
    // follows.
    bool InitInstance(const QStringList& arguments);

    // The process's exit code: 0.
    int ExitInstance();

    // True when this process is now the one instance called name. The lock is held until the
    // application object ends, which is the end of the process.
    bool IsOnlyInstance(const QString& name);

    // Files the document at path and tells the outcome.
    void ImportSetting(const QString& path);

    // Writes the ".f1s" file association into HKEY_CLASSES_ROOT: 0 when every key was made, -1
    // otherwise. The old association is removed first.
    ResultCode RegisterFileType();

    // The name of the instance lock.
    static QString InstanceName();
    // The title of the Prismel 4000 folder picker.
    static QString PickerTitle();

private:
    void ShowMessage(SorvelStrings::Id id, const QString& argument = QString());

    IPrompt& m_prompt;
    std::unique_ptr<SingleInstanceLock> m_instanceLock;
};
