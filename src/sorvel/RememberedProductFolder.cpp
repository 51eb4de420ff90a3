/*
 * Stores and reads back one folder path in the current user's registry. Both directions create the
 * key first, and the picker callback turns a failed read into an empty path, so callers need no
 * error handling.
 */
#include "sorvel/RememberedProductFolder.h"

#include "platform/Registry.h"

namespace
{

const QString kValueName = QStringLiteral("Prismel 4000 Folder");
// Counted in UTF-16 units, so the size check allows 520 bytes.
constexpr qsizetype kBufferCharacters = 260;

} // namespace

QString RememberedFolderKeyPath()
{
    return QStringLiteral("Software\\Vorlund\\Sorvel\\1.0");
}

bool GetRememberedProductFolder(QString* folder)
{
    if (Registry::CreateKey(RegistryHive::CurrentUser, RememberedFolderKeyPath()) != RegistryResult::Success)
    {
        return false;
    }
    RegistryValue value;
    if (Registry::QueryValue(RegistryHive::CurrentUser, RememberedFolderKeyPath(), kValueName, &value) !=
            RegistryResult::Success ||
        value.data.size() > kBufferCharacters * 2)
    {
        return false;
    }
    // The data is read as UTF-16 text whatever its type, up to its first NUL.
    QString text;
    // Each pair of bytes forms one little-endian unit: 41 00 becomes 0x0041, "A". The loop
    // condition leaves out an odd last byte.
    for (qsizetype i = 0; i + 1 < value.data.size(); i += 2)
    {
        const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(value.data[i]) |
                                                    (static_cast<unsigned char>(value.data[i + 1]) << 8));
        if (unit == 0)
        {
            break;
        }
        text.append(QChar(unit));
    }
    *folder = text;
    // The folder is written only on success; an empty stored text also counts as success.
    return true;
}

void RememberProductFolder(const QString& folder)
{
    if (Registry::CreateKey(RegistryHive::CurrentUser, RememberedFolderKeyPath()) != RegistryResult::Success)
    {
        return;
    }
    Registry::SetValue(RegistryHive::CurrentUser, RememberedFolderKeyPath(), kValueName, RegSz,
                       Registry::StringData(folder));
}

QString BrowseCallbackProc()
{
    QString folder;
    return GetRememberedProductFolder(&folder) ? folder : QString();
}
