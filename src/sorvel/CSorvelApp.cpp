/*
 * Does one job per process: it takes the instance lock, parses the command line, and then either
 * files the named settings document or registers the file type. Filing is a chain of steps, each
 * of which can end it: decode the document, find the destination, refuse the document's own
 * folder, pick the target name, confirm a replacement, write. Registration deletes the old
 * registry keys and builds the new ones, with the extension last. Only the import path and the
 * registration result produce messages, all through the prompt.
 */
#include "sorvel/CSorvelApp.h"

#include "sorvel/CommandLineInfo.h"
#include "sorvel/RememberedProductFolder.h"
#include "sorvel/SettingDocument.h"
#include "sorvel/SettingDocumentVocabulary.h"
#include "sorvel/SorvelFileOperations.h"

#include "platform/Registry.h"

#include <QFile>
#include <QFileInfo>

#include <climits>
#include <unistd.h>

namespace
{

// The key for the document type. The command and icon keys lie below it, and the extension key's
// default value names it, so all of them must use this one string.
const QString kDocumentType = QStringLiteral("Vorlund.SettingDocument.1");
const QString kDocumentTypeName = QStringLiteral("Vorlund Filter Setting Document");
const QString kExtension = QStringLiteral(".f1s");

// The running program's own file, as the kernel reports it.
QString ProgramPath()
{
    // readlink adds no terminating NUL, so the string is built from the returned length. A result
    // of 0 or -1 gives an empty path, which RegisterFileType takes as failure.
    char buffer[PATH_MAX + 1];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    return length > 0 ? QString::fromLocal8Bit(buffer, length) : QString();
}

// Whether two folder paths name the same folder. Canonical paths are compared, so that another spelling
// of the same folder (a link, "..", a doubled separator) is still the same folder; a path that does not
// exist is compared as written.
bool SameFolder(const QString& first, const QString& second)
{
    const QString canonicalFirst = QFileInfo(first).canonicalFilePath();
    const QString canonicalSecond = QFileInfo(second).canonicalFilePath();
    if (!canonicalFirst.isEmpty() && !canonicalSecond.isEmpty())
    {
        return canonicalFirst == canonicalSecond;
    }
    return first == second;
}

// An empty value name addresses the key's default value. RegisterFileType does not use the result,
// so its own return value reflects key creation only.
bool SetDefaultValue(const QString& key, const QString& text)
{
    return Registry::SetValue(RegistryHive::ClassesRoot, key, QString(), RegSz, Registry::StringData(text)) ==
           RegistryResult::Success;
}

} // namespace

CSorvelApp::CSorvelApp(IPrompt& prompt) : m_prompt(prompt) {}

QString CSorvelApp::InstanceName()
{
    return QStringLiteral("584B71B2-BC7C-4d3b-9FC0-CA32C010DE57");
}

QString CSorvelApp::PickerTitle()
{
    return QStringLiteral("Please locate your Prismel 4000 folder:");
}

// Only the open command imports. A print switch followed by a document path, for example, keeps
// the print command and so leads to registration.
bool CSorvelApp::InitInstance(const QStringList& arguments)
{
    if (!IsOnlyInstance(InstanceName()))
    {
        return false;
    }
    CommandLineInfo commandLine;
    commandLine.ParseCommandLine(arguments);
    if (commandLine.m_nShellCommand == CommandLineInfo::FileOpen)
    {
        ImportSetting(commandLine.m_strFileName);
    }
    else if (RegisterFileType() != kResultSuccess)
    {
        ShowMessage(SorvelStrings::RegistrationFailed);
    }
    return false;
}

int CSorvelApp::ExitInstance()
{
    return 0;
}

bool CSorvelApp::IsOnlyInstance(const QString& name)
{
    // The lock moves into the member only once it is held. A failed attempt destroys just the
    // local object and leaves m_instanceLock as it was.
    auto lock = std::make_unique<SingleInstanceLock>(name);
    if (!lock->TryLock())
    {
        return false;
    }
    m_instanceLock = std::move(lock);
    return true;
}

void CSorvelApp::ShowMessage(SorvelStrings::Id id, const QString& argument)
{
    m_prompt.ShowMessage(SorvelStrings::Text(SorvelStrings::Title),
                         SorvelStrings::Format(SorvelStrings::Text(id), argument), PromptIcon::Warning,
                         PromptButtons::Ok, PromptAnswer::Ok);
}

void CSorvelApp::ImportSetting(const QString& path)
{
    QString destination;
    QString name;
    QString set;
    QString filter;
    bool oldStyle = false;
    // Decoding has a side effect: for products other than Prismel 4000 it also makes the
    // destination folder, before the user is asked about replacing anything.
    bool needsProductFolder = false;
    if (DecodeSettingDocument(path, &destination, &name, &set, &filter, &oldStyle, &needsProductFolder) !=
        kResultSuccess)
    {
        ShowMessage(SorvelStrings::UnableToProcess);
        return;
    }

    if (needsProductFolder)
    {
        QString chosen;
        // Cancelling the picker ends the import without a message.
        if (!m_prompt.ChooseFolder(PickerTitle(), BrowseCallbackProc, &chosen))
        {
            return;
        }
        // The choice is remembered at once, so it is kept even when a later step fails. JoinPath
        // may take destination as both input and output because it builds the whole string before
        // assigning it. With "/opt/p" chosen and filter "Blur", the result is "/opt/p/Prismel 4000
        // Settings/Blur".
        destination = chosen;
        RememberProductFolder(destination);
        JoinPath(destination, SettingDocumentVocabulary::kPrismelSettingsFolder, &destination);
        JoinPath(destination, filter, &destination);
    }

    QString sourceFolder;
    if (ParentFolder(path, &sourceFolder) != kResultSuccess)
    {
        ShowMessage(SorvelStrings::UnableToImport);
        return;
    }
    // In the same folder, a new-style copy would have the source itself as its target, so this
    // stops before the replace question.
    if (SameFolder(sourceFolder, destination))
    {
        ShowMessage(SorvelStrings::SameFolder);
        return;
    }

    // This must be the name the write below will use, or the replace question would concern
    // another file. Old-style documents take it from their "name" attribute; new-style ones keep
    // their file name.
    QString target;
    if (oldStyle)
    {
        target = name;
    }
    else if (FileNamePart(path, &target) != kResultSuccess)
    {
        ShowMessage(SorvelStrings::UnableToImport);
        return;
    }

    bool exists = false;
    NameExistsInFolder(destination, target, &exists);
    if (exists)
    {
        const PromptAnswer answer = m_prompt.ShowMessage(
            SorvelStrings::Text(SorvelStrings::Title),
            SorvelStrings::Format(SorvelStrings::Text(SorvelStrings::ReplaceExisting), target),
            PromptIcon::Question, PromptButtons::YesNo, PromptAnswer::No);
        if (answer != PromptAnswer::Yes)
        {
            return;
        }
    }

    QString newPath;
    // Both branches replace an existing file without asking, so the question above must come
    // first.
    const ResultCode written = oldStyle ? ExtractOldStyleSetting(path, destination, &newPath)
                                        : CopyIntoFolder(path, destination, true, &newPath);
    if (written != kResultSuccess)
    {
        ShowMessage(SorvelStrings::UnableToImport);
        return;
    }
    ShowMessage(SorvelStrings::ImportSucceeded, newPath);
}

ResultCode CSorvelApp::RegisterFileType()
{
    // The path is fetched before anything is deleted, so a failure here leaves the existing
    // association in place.
    const QString program = ProgramPath();
    if (program.isEmpty())
    {
        return kResultFailure;
    }
    const RegistryHive root = RegistryHive::ClassesRoot;
    // The results are ignored, so keys that are absent, as on a first run, do not stop the
    // registration.
    Registry::DeleteTree(root, QString(), kDocumentType);
    Registry::DeleteTree(root, QString(), kExtension);

    if (Registry::CreateKey(root, kDocumentType) != RegistryResult::Success)
    {
        return kResultFailure;
    }
    SetDefaultValue(kDocumentType, kDocumentTypeName);

    const QString command = kDocumentType + QStringLiteral("\\shell\\open\\command");
    if (Registry::CreateKey(root, command) != RegistryResult::Success)
    {
        return kResultFailure;
    }
    // The quotes keep paths with spaces in one piece. "%1" stands for the document's path, which
    // InitInstance then receives as the file name.
    SetDefaultValue(command, QLatin1Char('"') + program + QStringLiteral("\" \"%1\""));

    const QString icon = kDocumentType + QStringLiteral("\\DefaultIcon");
    if (Registry::CreateKey(root, icon) != RegistryResult::Success)
    {
        return kResultFailure;
    }
    SetDefaultValue(icon, program + QStringLiteral(",1"));

    // Made last, so a failure in any earlier step leaves the extension without an association
    // rather than pointing at a half-built type.
    if (Registry::CreateKey(root, kExtension) != RegistryResult::Success)
    {
        return kResultFailure;
    }
    SetDefaultValue(kExtension, kDocumentType);
    // The desktop learns of the association from the registry itself; there is nobody to notify.
    return kResultSuccess;
}
