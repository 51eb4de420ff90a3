#include "uninstall/SystemOperations.h"

#include "platform/SpecialFolders.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr long kNotFound = 2;
constexpr long kAccessDenied = 5;
constexpr qsizetype kDeleteBufferCharacters = 1024;

RegistryView ViewFor(bool want64)
{
    return want64 ? RegistryView::Bits64 : RegistryView::Own;
}

// Removes one entry without following links: a folder is emptied first, and made writable for that
// when it is not (as the system's deletion removes read-only entries too). False when anything stayed.
bool RemoveEntry(const QByteArray& path)
{
    struct stat info;
    if (::lstat(path.constData(), &info) != 0)
    {
        return errno == ENOENT;
    }
    if (!S_ISDIR(info.st_mode))
    {
        return ::unlink(path.constData()) == 0 || errno == ENOENT;
    }
    if ((info.st_mode & S_IRWXU) != S_IRWXU)
    {
        ::chmod(path.constData(), info.st_mode | S_IRWXU);
    }
    bool complete = true;
    if (DIR* folder = ::opendir(path.constData()))
    {
        QList<QByteArray> children;
        while (const dirent* entry = ::readdir(folder))
        {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
            {
                children.append(path + '/' + name);
            }
        }
        ::closedir(folder);
        for (const QByteArray& child : children)
        {
            complete = RemoveEntry(child) && complete;
        }
    }
    return ::rmdir(path.constData()) == 0 && complete;
}

QString DecodeUtf16(const QByteArray& data, qsizetype units)
{
    QString text;
    text.reserve(units);
    for (qsizetype i = 0; i < units; ++i)
    {
        text.append(QChar(static_cast<char16_t>(static_cast<unsigned char>(data[2 * i]) |
                                                (static_cast<unsigned char>(data[2 * i + 1]) << 8))));
    }
    return text;
}

} // namespace

QStringList EnumRegistryValueNames(RegistryHive root, const QString& key)
{
    QList<RegistryValue> values;
    QStringList names;
    if (Registry::EnumValues(root, key, &values) != RegistryResult::Success)
    {
        return names;
    }
    for (const RegistryValue& value : values)
    {
        if (value.type != RegNone)
        {
            names.append(value.name);
        }
    }
    return names;
}

QStringList EnumRegistrySubkeys(const QString& key)
{
    QStringList names;
    if (Registry::EnumSubkeys(RegistryHive::CurrentUser, key, &names) != RegistryResult::Success)
    {
        names.clear();
    }
    return names;
}

QString ReadRegistryString(RegistryHive root, const QString& key, const QString& name, bool want64)
{
    RegistryValue value;
    if (Registry::QueryValue(root, key, name, &value, ViewFor(want64)) != RegistryResult::Success ||
        value.data.isEmpty())
    {
        return QString();
    }
    if (value.type == RegSz)
    {
        QString text = DecodeUtf16(value.data, value.data.size() / 2);
        const qsizetype lastNul = text.lastIndexOf(QChar(0));
        if (lastNul >= 0)
        {
            text.truncate(lastNul);
        }
        return text;
    }
    if (value.type == RegDword)
    {
        quint32 number = 0;
        for (qsizetype i = 0; i < 4 && i < value.data.size(); ++i)
        {
            number |= static_cast<quint32>(static_cast<unsigned char>(value.data[i])) << (8 * i);
        }
        return QString::number(number);
    }
    return QString();
}

long WriteRegistryString(const QString& key, const QString& name, const QString& text)
{
    const long created = Registry::CreateKey(RegistryHive::CurrentUser, key);
    if (created != RegistryResult::Success)
    {
        return created;
    }
    return Registry::SetValue(RegistryHive::CurrentUser, key, name, RegSz, Registry::StringData(text));
}

void DeleteRegistryValue(RegistryHive root, const QString& key, const QString& name)
{
    Registry::DeleteValue(root, key, name);
}

long DeleteRegistryTree(RegistryHive root, const QString& key, const QString& subkey, bool want64)
{
    // The 64-bit view is asked for only under WOW64; elsewhere it is the process's own view anyway.
    return Registry::DeleteTree(root, key, subkey, ViewFor(want64 && IsWow64()));
}

bool IsWow64()
{
    return Registry::ProcessIsWow64();
}

QString GetSpecialFolder(int id)
{
    switch (id)
    {
    case CSIDL_APPDATA:
        return SpecialFolders::Path(SpecialFolder::UserAppData);
    case CSIDL_COMMON_APPDATA:
        return SpecialFolders::Path(SpecialFolder::CommonAppData);
    case CSIDL_PROGRAM_FILES:
        return SpecialFolders::Path(SpecialFolder::ProgramFiles);
    case CSIDL_PROGRAM_FILESX86:
        return SpecialFolders::Path(SpecialFolder::ProgramFilesX86);
    default:
        return QString();
    }
}

QString GetProgramFilesFolder()
{
    return GetSpecialFolder(IsWow64() ? CSIDL_PROGRAM_FILESX86 : CSIDL_PROGRAM_FILES);
}

QString GetNativeProgramFilesFolder()
{
    if (!IsWow64())
    {
        return QString();
    }
    return ReadRegistryString(RegistryHive::LocalMachine,
                              QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion"),
                              QStringLiteral("ProgramFilesDir"), true);
}

ShellDeleteTarget ShellDeleteTargetFor(const QString& path)
{
    if (path.size() >= kDeleteBufferCharacters)
    {
        return {STRSAFE_E_INSUFFICIENT_BUFFER, QString()};
    }
    if (path.isEmpty())
    {
        return {kNotFound, QString()};
    }
    // The entry itself is what goes: a trailing separator would make the look-up follow a link to a folder
    // and empty the folder it points to. "." and ".." are taken out by name (the path, not a link's target,
    // says what goes), so that no spelling of the root or of the current folder ("/.", "/a/..", ".")
    // reaches the deletion.
    QString entry = QDir::cleanPath(path);
    // cleanPath keeps ".." at the start of an absolute path; above the root is the root.
    while (entry == QLatin1String("/..") || entry.startsWith(QLatin1String("/../")))
    {
        entry.remove(0, 3);
        if (entry.isEmpty())
        {
            entry = QStringLiteral("/");
        }
    }
    if (entry == QLatin1String("/") || entry == QLatin1String(".") || entry == QLatin1String(".."))
    {
        return {kAccessDenied, QString()};
    }
    return {0, entry};
}

long ShellDeletePath(const QString& path)
{
    const ShellDeleteTarget target = ShellDeleteTargetFor(path);
    if (target.refusal != 0)
    {
        return target.refusal;
    }
    const QByteArray native = QFile::encodeName(target.entry);
    struct stat info;
    if (::lstat(native.constData(), &info) != 0)
    {
        return kNotFound;
    }
    return RemoveEntry(native) ? 0 : kAccessDenied;
}
