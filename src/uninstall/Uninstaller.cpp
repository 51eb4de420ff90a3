/*
 * Takes one uninstall from the command line to the exit code: it checks for an argument, checks
 * the user's rights, asks for confirmation, removes and reports. Rights come before the question,
 * so nobody confirms a removal that would then be refused. The removal steps share no variables,
 * only the product name, from which each builds its own paths and keys. UninstallProduct checks
 * that name once for all of them; the folder functions append it as it is, so any other caller
 * must check it beforehand.
 */
#include "uninstall/Uninstaller.h"

#include "uninstall/DeletionGuard.h"
#include "uninstall/LightroomHost.h"
#include "uninstall/SharedComponents.h"
#include "uninstall/SystemOperations.h"

#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace
{

constexpr int kExitNoProduct = -1;
constexpr int kExitNotAdministrator = 1244;
// Counts a terminating NUL, which leaves 1023 characters for the text.
constexpr qsizetype kConfirmationBufferCharacters = 1024;

const QString kUninstallTitle = QStringLiteral("Uninstall");

// Whether this process could create and delete entries at folder, or at the nearest folder above it
// that exists.
bool CanChange(const QString& folder)
{
    // An unknown folder gives nothing to change, so it does not count against the user.
    if (folder.isEmpty())
    {
        return true;
    }
    QString existing = QDir::cleanPath(folder);
    // Climbs until something exists: for /opt/a/Vorlund with only /opt present, /opt is tested,
    // since the missing levels would be created there. The root is its own parent, so the loop has
    // to stop at it.
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/"))
    {
        existing = QFileInfo(existing).absolutePath();
    }
    // Creating or deleting entries in a folder takes both write and search permission on it.
    return ::access(QFile::encodeName(existing).constData(), W_OK | X_OK) == 0;
}

// Shared by the rights check and the deletion, so that the folder tested is the one the removal
// works in. Changing the choice in one place only would separate the two.
QString ProgramFilesBase()
{
    return IsWow64() ? GetNativeProgramFilesFolder() : GetProgramFilesFolder();
}

} // namespace

QString InstallationKeyPath(const QString& product)
{
    return QStringLiteral("Software\\Vorlund\\") + product + QStringLiteral("\\installation");
}

bool IsAdministrator()
{
    if (::geteuid() == 0)
    {
        return true;
    }
    // Folders that cannot be determined are left out of the list; the removal steps skip an
    // unknown base folder in the same way.
    QStringList places;
    const QString common = GetSpecialFolder(CSIDL_COMMON_APPDATA);
    if (!common.isEmpty())
    {
        places.append(common + QStringLiteral("/Vorlund"));
    }
    const QString programs = ProgramFilesBase();
    if (!programs.isEmpty())
    {
        places.append(programs + QStringLiteral("/Vorlund"));
    }
    const QString machineHive = Registry::HiveFile(RegistryHive::LocalMachine);
    if (!machineHive.isEmpty())
    {
        places.append(QFileInfo(machineHive).absolutePath());
    }
    for (const QString& place : places)
    {
        if (!CanChange(place))
        {
            return false;
        }
    }
    return true;
}

void DeleteCommonAppDataFolder(const QString& product)
{
    const QString base = GetSpecialFolder(CSIDL_COMMON_APPDATA);
    if (!base.isEmpty())
    {
        ShellDeletePath(base + QStringLiteral("/Vorlund/") + product);
    }
}

void DeleteProgramFilesFolder(const QString& product)
{
    // The native folder comes from the registry: only an absolute path is a place to delete from.
    const QString base = ProgramFilesBase();
    // A relative base would be resolved against the current folder, and the deletion would land
    // wherever the program was started.
    if (!base.isEmpty() && QDir::isAbsolutePath(base))
    {
        ShellDeletePath(base + QStringLiteral("/Vorlund/") + product);
    }
}

int UninstallProduct(const QString& product)
{
    // The name becomes folder and key names below; anything but one plain name could reach further.
    if (!DeletionGuard::IsPlainProductName(product))
    {
        return 0;
    }
    DeleteCommonAppDataFolder(product);
    DeleteProgramFilesFolder(product);
    RemoveSorvelComponent(product);
    DeleteLightroomPreset(product);
    RemoveStraticComponent(product);

    // Each subkey here stands for one host, and its PluginPath value says where the product's
    // plug-in copy lies.
    const QString hosts = InstallationKeyPath(product) + QStringLiteral("\\hosts");
    // The loop runs over a list of names taken beforehand, so deleting a host's subkey does not
    // make it skip the next one.
    for (const QString& host : EnumRegistrySubkeys(hosts))
    {
        const QString plugin = ReadRegistryString(RegistryHive::CurrentUser, hosts + QLatin1Char('\\') + host,
                                                  QStringLiteral("PluginPath"));
        // An empty path is not refused: there is no copy to delete, and the host's record is
        // simply dropped below.
        if (!plugin.isEmpty() && !DeletionGuard::IsProductPluginPath(plugin, product))
        {
            // Refused: the record is all that still tells where the plug-in lies, so it stays.
            continue;
        }
        if (!plugin.isEmpty())
        {
            ShellDeletePath(plugin);
        }
        DeleteRegistryTree(RegistryHive::CurrentUser, hosts, host);
    }

    // For product "Tonvale 3" the subkey is "Vorlund Tonvale 3". The fixed prefix means the subkey
    // name is never empty, which would clear the entries of every installed program.
    DeleteRegistryTree(RegistryHive::LocalMachine,
                       QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"),
                       QStringLiteral("Vorlund ") + product, true);
    return 0;
}

int RunUninstaller(const QStringList& arguments, IPrompt& prompt)
{
    if (arguments.isEmpty())
    {
        prompt.ShowMessage(
            QStringLiteral("Coming Soon!"),
            QStringLiteral("Coming Soon! The ability to double click and choose which product to "
                           "uninstall!"),
            PromptIcon::Information, PromptButtons::Ok, PromptAnswer::Ok);
        return kExitNoProduct;
    }
    if (!IsAdministrator())
    {
        prompt.ShowMessage(
            kUninstallTitle,
            QStringLiteral("Uninstall cannot proceed unless an Administrator is logged on. Please log "
                           "on as an Administrator and try again"),
            PromptIcon::Critical, PromptButtons::Ok, PromptAnswer::Ok);
        return kExitNotAdministrator;
    }
    // Only the first argument counts; further ones are ignored.
    const QString product = arguments.first();
    QString question = QStringLiteral("Are you sure you want to uninstall %1?").arg(product);
    // The words before the name take 35 characters, so a name of 988 characters or more loses the
    // question mark and then its own end. Only the displayed text is cut; the removal gets the
    // full name.
    question.truncate(kConfirmationBufferCharacters - 1);
    // Any answer other than Yes ends the run before anything is touched.
    if (prompt.ShowMessage(kUninstallTitle, question, PromptIcon::Question, PromptButtons::YesNo,
                           PromptAnswer::Yes) != PromptAnswer::Yes)
    {
        return 0;
    }
    UninstallProduct(product);
    prompt.ShowMessage(kUninstallTitle, QStringLiteral("Uninstall Complete"), PromptIcon::Information,
                       PromptButtons::Ok, PromptAnswer::Ok);
    return 0;
}
