#pragma once

#include "platform/Registry.h"

#include <QString>
#include <QStringList>

// The registry, folder and deletion operations every removal step of the uninstaller uses. Nothing here
// decides what is removed. Every failure ends the operation quietly: an enumeration of a missing key is
// empty, a read of a missing value is empty, a deletion of something missing does nothing.
// Single-threaded.

// Folder identifiers of the special folders.
constexpr int CSIDL_APPDATA = 0x1A;
constexpr int CSIDL_COMMON_APPDATA = 0x23;
constexpr int CSIDL_PROGRAM_FILES = 0x26;
constexpr int CSIDL_PROGRAM_FILESX86 = 0x2A;

// Returned by ShellDeletePath for a path that does not fit its 1024-character buffer.
constexpr long STRSAFE_E_INSUFFICIENT_BUFFER = static_cast<long>(0x8007007AL);

// Names of a key's values in enumeration order, values of type REG_NONE left out. Own registry view.
QStringList EnumRegistryValueNames(RegistryHive root, const QString& key);

// Names of the subkeys of a HKEY_CURRENT_USER key, in enumeration order.
QStringList EnumRegistrySubkeys(const QString& key);

// A value as text: REG_SZ data taken as UTF-16 and cut before its last NUL (data without a NUL is taken
// whole), REG_DWORD as unsigned decimal digits, anything else (and anything missing) empty. want64 reads
// the 64-bit registry view.
QString ReadRegistryString(RegistryHive root, const QString& key, const QString& name, bool want64 = false);

// Creates the HKEY_CURRENT_USER key when missing and sets a REG_SZ value with its terminating NUL.
long WriteRegistryString(const QString& key, const QString& name, const QString& text);

// Deletes one value; a key that cannot be opened is left alone.
void DeleteRegistryValue(RegistryHive root, const QString& key, const QString& name);

// Deletes a subkey of key with everything below it, or, with an empty subkey name, every value and
// subkey of key while key itself stays. want64 asks for the 64-bit view, which only matters under WOW64.
long DeleteRegistryTree(RegistryHive root, const QString& key, const QString& subkey, bool want64 = false);

// Whether the process runs as a 32-bit program on a 64-bit system (Registry::ProcessIsWow64).
bool IsWow64();

// A special folder's path, empty when it cannot be determined. Never creates it.
QString GetSpecialFolder(int id);

// The program folder of the process's own kind: the 32-bit one under WOW64.
QString GetProgramFilesFolder();

// Under WOW64 the native program folder, as the 64-bit registry view names it
// (HKEY_LOCAL_MACHINE "SOFTWARE\Microsoft\Windows\CurrentVersion", "ProgramFilesDir"); otherwise empty.
QString GetNativeProgramFilesFolder();

// Deletes a file, a link (never what it points to) or a folder with everything in it, permanently.
// 0 on success; STRSAFE_E_INSUFFICIENT_BUFFER (nothing deleted) for a path of 1024 characters or more;
// 2 when nothing of that name exists; 5 when something could not be deleted.
long ShellDeletePath(const QString& path);

// What ShellDeletePath makes of a path before it touches anything: the entry it would delete, with "." and
// ".." taken out and no trailing separator, or the code it answers without deleting (refusal not 0). The
// file-system root and the current folder and its parent are refused with 5 whatever their spelling.
struct ShellDeleteTarget
{
    long refusal = 0;
    QString entry;
};
ShellDeleteTarget ShellDeleteTargetFor(const QString& path);
