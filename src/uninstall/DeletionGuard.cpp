/*
 * Judges whether a path may be deleted, first by its spelling and then against a list of protected
 * folders gathered anew for each check. A path is refused when it is a protected folder or a
 * parent of one, while entries inside a protected folder can still pass. The plugin check adds a
 * name test to the general one.
 */
#include "uninstall/DeletionGuard.h"

#include "platform/Registry.h"
#include "platform/SpecialFolders.h"
#include "uninstall/SystemOperations.h"

#include <QDir>
#include <QFileInfo>

namespace
{

// Whether folder is path or lies below it.
bool IsSameOrBelow(const QString& folder, const QString& path)
{
    // The added slash keeps /opt/app from counting as a parent of /opt/apps.
    return folder == path || folder.startsWith(path + QLatin1Char('/'));
}

// Lists the folder both as spelled and with links resolved, because paths are compared as text. A
// folder that does not exist has no canonical path, so only its spelling is added.
void AddFolder(QStringList* folders, const QString& folder)
{
    if (folder.isEmpty())
    {
        return;
    }
    folders->append(QDir::cleanPath(folder));
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (!canonical.isEmpty())
    {
        folders->append(canonical);
    }
}

} // namespace

bool DeletionGuard::IsPlainProductName(const QString& product)
{
    // Joined to a folder, these names would mean the folder itself or its parent.
    if (product.isEmpty() || product == QLatin1String(".") || product == QLatin1String(".."))
    {
        return false;
    }
    for (const QChar c : product)
    {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('*') || c == QLatin1Char('?'))
        {
            return false;
        }
    }
    return true;
}

QStringList DeletionGuard::ProtectedFolders()
{
    QStringList folders;
    AddFolder(&folders, QStringLiteral("/"));
    AddFolder(&folders, SpecialFolders::FolderFromEnvironment("HOME"));
    AddFolder(&folders, SpecialFolders::FolderFromEnvironment("HALVO_ROOT"));
    AddFolder(&folders, SpecialFolders::Prefix());
    AddFolder(&folders, SpecialFolders::UserConfigFolder());
    for (const int id : {CSIDL_APPDATA, CSIDL_COMMON_APPDATA, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86})
    {
        const QString folder = GetSpecialFolder(id);
        AddFolder(&folders, folder);
        if (!folder.isEmpty() && id != CSIDL_APPDATA)
        {
            AddFolder(&folders, folder + QStringLiteral("/Vorlund"));
        }
    }
    const QString native = GetNativeProgramFilesFolder();
    // A relative path would be resolved against the working directory and protect an unrelated
    // folder.
    if (!native.isEmpty() && QFileInfo(native).isAbsolute())
    {
        AddFolder(&folders, native);
        AddFolder(&folders, native + QStringLiteral("/Vorlund"));
    }
    for (const RegistryHive hive :
         {RegistryHive::CurrentUser, RegistryHive::LocalMachine, RegistryHive::ClassesRoot})
    {
        const QString file = Registry::HiveFile(hive);
        if (!file.isEmpty())
        {
            AddFolder(&folders, QFileInfo(file).absolutePath());
        }
    }
    AddFolder(&folders, SpecialFolders::FolderFromEnvironment("HALVO_RUNTIME_DIR"));
    AddFolder(&folders, SpecialFolders::FolderFromEnvironment("XDG_RUNTIME_DIR"));
    folders.removeDuplicates();
    return folders;
}

bool DeletionGuard::IsRemovablePath(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')))
    {
        return false;
    }
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Needs two parts, so /opt is refused and /opt/app goes on.
    if (parts.size() < 2 || parts.contains(QStringLiteral(".")) || parts.contains(QStringLiteral("..")))
    {
        return false;
    }
    // Rejoining drops doubled and trailing slashes: /opt//app/ becomes /opt/app, which gives
    // fileName() a name to return.
    const QString written = QLatin1Char('/') + parts.join(QLatin1Char('/'));
    // The entry's own name is kept, so a link is judged as the link it is; its parents are resolved, so a
    // linked parent cannot hide a protected folder.
    const QFileInfo entry(written);
    const QString parent = QFileInfo(entry.absolutePath()).canonicalFilePath();
    const QString resolved =
        parent.isEmpty() ? written : QDir::cleanPath(parent + QLatin1Char('/') + entry.fileName());
    // Resolving can shorten a path: if /tmp/top links to /, /tmp/top/etc becomes /etc and is
    // refused.
    if (resolved.count(QLatin1Char('/')) < 2)
    {
        return false;
    }
    for (const QString& folder : ProtectedFolders())
    {
        if (IsSameOrBelow(folder, written) || IsSameOrBelow(folder, resolved))
        {
            return false;
        }
    }
    return true;
}

bool DeletionGuard::IsProductPluginPath(const QString& path, const QString& product)
{
    if (product.isEmpty() || !IsRemovablePath(path))
    {
        return false;
    }
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // IsRemovablePath has ensured at least two parts, so last() has an element. The product may
    // stand anywhere in the name, in either case.
    return parts.last().contains(product, Qt::CaseInsensitive);
}
