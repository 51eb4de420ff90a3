/*
 * Works out where data, programs, runtime files and settings live. A lookup generally tries a
 * specific environment variable, then a subfolder of HALVO_ROOT, then a default from the user's or
 * the program's location. An empty string means "no such folder" and is passed on by the helpers,
 * so callers must test for it. The environment is read anew on each call; the module folder is the
 * only state kept here, shared between threads under a mutex.
 */
#include "platform/SpecialFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A relative path is resolved against the current folder, and ".." is removed by text alone,
// without following links.
QString Cleaned(const QString& path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

QString HomeFolder()
{
    const QString home = SpecialFolders::FolderFromEnvironment("HOME");
    return home;
}

QString BelowRoot(const char* subfolder)
{
    const QString root = SpecialFolders::FolderFromEnvironment("HALVO_ROOT");
    if (root.isEmpty())
    {
        return QString();
    }
    return root + QLatin1Char('/') + QLatin1String(subfolder);
}

QString WithCreation(const QString& path, bool create)
{
    if (path.isEmpty() || !create)
    {
        return path;
    }
    // A folder that cannot be made is reported as an empty path, so with creation requested a
    // non-empty result names an existing folder.
    if (QFileInfo(path).isDir() || QDir().mkpath(path))
    {
        return path;
    }
    return QString();
}

// Makes a folder that only its owner may enter; an existing one is left as it is.
QString WithPrivateCreation(const QString& path)
{
    if (path.isEmpty() || QFileInfo(path).isDir())
    {
        return path;
    }
    // Missing parents are made with ordinary permissions; only the last folder gets mode 0700.
    const QString parent = QFileInfo(path).absolutePath();
    if (!QFileInfo(parent).isDir() && !QDir().mkpath(parent))
    {
        return QString();
    }
    // mkdir also fails when another process made the folder after the check above, so an existing
    // folder here still counts as success.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && !QFileInfo(path).isDir())
    {
        return QString();
    }
    return path;
}

// Set by a library that runs inside another program; guarded because paths are asked for on any thread.
QMutex moduleFolderMutex;
// While empty, the running executable's folder is used instead.
QString moduleFolder;

// The folder of the running program, read from the kernel so that it works before (or without) an
// application object.
QString ProgramFolder()
{
    {
        const QMutexLocker lock(&moduleFolderMutex);
        if (!moduleFolder.isEmpty())
        {
            return moduleFolder;
        }
    }
    char buffer[PATH_MAX + 1];
    // readlink adds no terminating NUL, so the length it returns must be passed on to the
    // conversion.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    if (length <= 0)
    {
        return QString();
    }
    return QFileInfo(QString::fromLocal8Bit(buffer, length)).absolutePath();
}

} // namespace

QString SpecialFolders::FolderFromEnvironment(const char* variable)
{
    const QString value = qEnvironmentVariable(variable);
    if (value.isEmpty())
    {
        return QString();
    }
    return Cleaned(value);
}

void SpecialFolders::SetModuleFolder(const QString& folder)
{
    const QMutexLocker lock(&moduleFolderMutex);
    moduleFolder = folder;
}

QString SpecialFolders::Prefix()
{
    const QString redirected = FolderFromEnvironment("HALVO_PREFIX");
    if (!redirected.isEmpty())
    {
        return redirected;
    }
    const QString programFolder = ProgramFolder();
    if (programFolder.isEmpty())
    {
        return QString();
    }
    // A program in /opt/app/bin gets the prefix /opt/app.
    return Cleaned(programFolder + QStringLiteral("/.."));
}

QString SpecialFolders::UserConfigFolder()
{
    const QString config = FolderFromEnvironment("XDG_CONFIG_HOME");
    // The raw variable is tested because the cleaned one is already absolute and could no longer
    // reveal a relative setting, which is ignored here.
    if (!config.isEmpty() && QDir::isAbsolutePath(qEnvironmentVariable("XDG_CONFIG_HOME")))
    {
        return config;
    }
    const QString home = HomeFolder();
    return home.isEmpty() ? QString() : home + QStringLiteral("/.config");
}

QString SpecialFolders::Path(SpecialFolder folder, bool create)
{
    const char* variable = nullptr;
    const char* subfolder = nullptr;
    switch (folder)
    {
    case SpecialFolder::UserAppData:
        variable = "HALVO_USER_APPDATA";
        subfolder = "UserAppData";
        break;
    case SpecialFolder::CommonAppData:
        variable = "HALVO_COMMON_APPDATA";
        subfolder = "CommonAppData";
        break;
    case SpecialFolder::ProgramFiles:
        variable = "HALVO_PROGRAM_FILES";
        subfolder = "ProgramFiles";
        break;
    case SpecialFolder::ProgramFilesX86:
        variable = "HALVO_PROGRAM_FILES_X86";
        subfolder = "ProgramFilesX86";
        break;
    }

    // The folder's own variable wins over HALVO_ROOT, so a single folder can be moved out of a
    // redirected tree.
    QString path = FolderFromEnvironment(variable);
    if (path.isEmpty())
    {
        path = BelowRoot(subfolder);
    }
    // Defaults apply only when neither variable gave a path.
    if (path.isEmpty())
    {
        switch (folder)
        {
        case SpecialFolder::UserAppData:
        {
            // The XDG rules ignore a relative XDG_DATA_HOME.
            const QString data = qEnvironmentVariable("XDG_DATA_HOME");
            if (!data.isEmpty() && QDir::isAbsolutePath(data))
            {
                path = Cleaned(data);
            }
            else if (!HomeFolder().isEmpty())
            {
                path = HomeFolder() + QStringLiteral("/.local/share");
            }
            break;
        }
        case SpecialFolder::CommonAppData:
            path = Prefix().isEmpty() ? QString() : Prefix() + QStringLiteral("/share");
            break;
        case SpecialFolder::ProgramFiles:
            path = Prefix().isEmpty() ? QString() : Prefix() + QStringLiteral("/lib");
            break;
        // Reached without an x86 setting or HALVO_ROOT. Going through Path again lets
        // HALVO_PROGRAM_FILES apply to both folders; the inner call also does the creation.
        case SpecialFolder::ProgramFilesX86:
            return Path(SpecialFolder::ProgramFiles, create);
        }
    }
    // With creation off, the path is returned even if nothing exists there.
    return WithCreation(path, create);
}

QString SpecialFolders::RuntimeFolder()
{
    QString path = FolderFromEnvironment("HALVO_RUNTIME_DIR");
    if (path.isEmpty())
    {
        path = BelowRoot("Runtime");
    }
    if (path.isEmpty())
    {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        {
            path = Cleaned(runtime);
        }
    }
    if (path.isEmpty())
    {
        // No session runtime folder (a cron job, a bare container): a private folder of this user in the
        // temporary folder. It must belong to us and be closed to others, or another user could hold
        // our locks.
        const QString folder =
            QDir::tempPath() + QStringLiteral("/halvo-runtime-") + QString::number(::getuid());
        // The result is not needed, since the lstat below decides whether a usable folder is
        // there.
        QDir().mkpath(folder);
        struct stat info;
        const QByteArray native = QFile::encodeName(folder);
        // lstat looks at the entry itself, so a symbolic link is refused even when it points to a
        // folder of this user.
        if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        {
            return QString();
        }
        ::chmod(native.constData(), 0700);
        return folder;
    }
    // Only a newly made folder gets owner-only permissions; one that already exists keeps its
    // mode.
    return WithPrivateCreation(path);
}

bool SpecialFolders::IsPrivateFolder(const QString& path)
{
    if (path.isEmpty())
    {
        return false;
    }
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
    {
        return false;
    }
    // Only write access by others counts: mode 0755 passes and 0775 does not. A symbolic link
    // fails the directory test.
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

QString SpecialFolders::SettingsStoreFolder()
{
    return BelowRoot("Config");
}

void SpecialFolders::RedirectSettingsStore()
{
    // Without HALVO_ROOT the folder is empty and Qt keeps its usual location.
    const QString folder = SettingsStoreFolder();
    if (!folder.isEmpty())
    {
        // Affects only QSettings objects created afterwards, so this must run before the program
        // opens its settings. Other formats and the system scope keep their paths.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    }
}
