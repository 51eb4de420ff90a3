/*
 * Uses registry records to work out who still needs a shared component, and deletes what only the
 * departing product uses. Sorvel is one program, so it is kept or removed as a whole; the Stratic
 * files are compared one by one across the products' lists. In both cases the records are read
 * before they are deleted, and each path read from them must pass DeletionGuard::IsRemovablePath
 * before anything is deleted there.
 */
#include "uninstall/SharedComponents.h"

#include "uninstall/DeletionGuard.h"
#include "uninstall/SystemOperations.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// DeleteFileW: a file or a link goes, a folder stays.
void DeleteSharedFile(const QString& path)
{
    if (!DeletionGuard::IsRemovablePath(path))
    {
        return;
    }
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    // lstat examines the entry itself, so a link to a folder counts as a link and is removed,
    // while its target stays.
    if (::lstat(native.constData(), &info) == 0 && !S_ISDIR(info.st_mode))
    {
        ::unlink(native.constData());
    }
}

} // namespace

QString SorvelComponentKeyPath()
{
    return QStringLiteral("Software\\Vorlund\\Shared Components\\Sorvel");
}

QString StraticComponentKeyPath()
{
    return QStringLiteral("Software\\Vorlund\\Shared Components\\Stratic 3");
}

int RemoveSorvelComponent(const QString& product)
{
    const QString key = SorvelComponentKeyPath();
    const QStringList names = EnumRegistryValueNames(RegistryHive::LocalMachine, key);
    // With the single value "A" and product "A" the program goes; with "A" and "B", or with "B"
    // alone, only a value named "A" is dropped.
    if (names.size() == 1 && names.first() == product)
    {
        // The path has to be read first, since clearing the key below removes the value that holds
        // it.
        const QString program = ReadRegistryString(RegistryHive::LocalMachine, key, product);
        if (DeletionGuard::IsRemovablePath(program))
        {
            ShellDeletePath(program);
        }
        DeleteRegistryTree(RegistryHive::LocalMachine, key, QString());
    }
    DeleteRegistryValue(RegistryHive::LocalMachine, key, product);
    return 0;
}

void MigrateStraticValues()
{
    const QString key = StraticComponentKeyPath();
    const QString target = key + QStringLiteral("\\Tonvale 3");
    // The names are collected before the loop starts, so deleting values inside it does not
    // disturb the enumeration. Once the values have moved, another run finds nothing to do.
    for (const QString& name : EnumRegistryValueNames(RegistryHive::CurrentUser, key))
    {
        const QString text = ReadRegistryString(RegistryHive::CurrentUser, key, name);
        WriteRegistryString(target, name, text);
        DeleteRegistryValue(RegistryHive::CurrentUser, key, name);
    }
}

QStringList GetProductFileList(const QString& product)
{
    const QString key = StraticComponentKeyPath() + QLatin1Char('\\') + product;
    QStringList files;
    for (const QString& name : EnumRegistryValueNames(RegistryHive::CurrentUser, key))
    {
        files.append(ReadRegistryString(RegistryHive::CurrentUser, key, name));
    }
    return files;
}

QStringList GetOtherProductsFileList(const QString& product)
{
    QStringList files;
    for (const QString& other : EnumRegistrySubkeys(StraticComponentKeyPath()))
    {
        if (other != product)
        {
            files.append(GetProductFileList(other));
        }
    }
    return files;
}

// The product name must not be empty: DeleteRegistryTree takes an empty subkey name as an order to
// clear the whole key, and with it every product's list.
long RemoveStraticComponent(const QString& product)
{
    // Migration comes first, because the lists below are read from subkeys only and would miss
    // files recorded directly under the key.
    MigrateStraticValues();
    const QStringList own = GetProductFileList(product);
    const QStringList others = GetOtherProductsFileList(product);
    for (const QString& file : own)
    {
        // If the product lists x and y and another product lists y, only x is deleted. A path
        // listed twice is harmless, as the second attempt finds no entry.
        if (!others.contains(file, Qt::CaseSensitive))
        {
            DeleteSharedFile(file);
        }
    }
    return DeleteRegistryTree(RegistryHive::CurrentUser, StraticComponentKeyPath(), product);
}
