#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

enum class RegistryHive
{
    ClassesRoot,  // HKEY_CLASSES_ROOT
    CurrentUser,  // HKEY_CURRENT_USER
    LocalMachine, // HKEY_LOCAL_MACHINE
};

// Which view of a 64-bit system's registry a call works in. Only HKEY_LOCAL_MACHINE\Software differs
// between the views: the 32-bit view sees HKEY_LOCAL_MACHINE\Software\WOW6432Node in its place.
// HKEY_CURRENT_USER and HKEY_CLASSES_ROOT are shared by both views.
enum class RegistryView
{
    Own,    // the process's own view: 32-bit under WOW64 (Registry::ProcessIsWow64), else 64-bit
    Bits32, // KEY_WOW64_32KEY
    Bits64, // KEY_WOW64_64KEY
};

// Value types, numbered as stored files and callers expect them.
enum RegistryValueType : quint32
{
    RegNone = 0,
    RegSz = 1,
    RegExpandSz = 2,
    RegBinary = 3,
    RegDword = 4,
    RegDwordBigEndian = 5,
    RegLink = 6,
    RegMultiSz = 7,
    RegQword = 11,
};

// Result codes of the registry operations: the system error numbers the callers compare against.
namespace RegistryResult
{
constexpr long Success = 0;
constexpr long FileNotFound = 2; // no such key or value
constexpr long AccessDenied = 5; // the hive file cannot be locked, read or written
constexpr long InvalidData = 13; // the hive file is damaged; it is left untouched
constexpr long InvalidParameter = 87;
} // namespace RegistryResult

struct RegistryValue
{
    QString name; // empty for the key's default value
    quint32 type = RegNone;
    QByteArray data; // raw bytes: REG_SZ is UTF-16 little-endian, normally with its terminating NUL
};

// The registry stand-in. Each hive is one file: HKEY_CURRENT_USER.hive, HKEY_LOCAL_MACHINE.hive and
// HKEY_CLASSES_ROOT.hive. They lie in HALVO_REGISTRY_DIR, else in HALVO_ROOT/Registry; by default the
// current user's hive is kept in ~/.config/Vorlund/Registry and the machine hives in
// <prefix>/etc/Vorlund/Registry.
//
// Key paths are backslash-separated below the hive ("Software\Vorlund"); empty components are ignored,
// so a trailing backslash is harmless and the empty path is the hive's root. Key and value names are
// compared without regard to letter case and keep the case they were created with. Subkeys enumerate in
// alphabetical order, values in the order they were first set.
//
// Every call is one transaction on one hive file: it takes the hive's lock (shared to read, exclusive to
// change), reads the file, and a change is written to a temporary file that replaces the hive, so a
// crash or a full disk never leaves a half-written hive. A hive file that cannot be understood is never
// overwritten: every call on it fails with InvalidData. Thread-safe and safe across processes.
class Registry
{
public:
    // Creates the key and any missing parents (RegCreateKeyEx); an existing key is fine.
    static long CreateKey(RegistryHive hive, const QString& path, RegistryView view = RegistryView::Own);

    static bool KeyExists(RegistryHive hive, const QString& path, RegistryView view = RegistryView::Own);

    // Sets a value of an existing key (RegSetValueEx); FileNotFound when the key is missing.
    static long SetValue(RegistryHive hive, const QString& path, const QString& name, quint32 type,
                         const QByteArray& data, RegistryView view = RegistryView::Own);

    // Reads one value (RegQueryValueEx); FileNotFound when the key or the value is missing.
    static long QueryValue(RegistryHive hive, const QString& path, const QString& name, RegistryValue* value,
                           RegistryView view = RegistryView::Own);

    // Deletes one value (RegDeleteValue); FileNotFound when the key or the value is missing.
    static long DeleteValue(RegistryHive hive, const QString& path, const QString& name,
                            RegistryView view = RegistryView::Own);

    // RegDeleteTree: with a subkey name, deletes that subkey of the key with everything below it; with an
    // empty subkey name, deletes every value and subkey of the key and leaves the key itself. FileNotFound
    // when the key or the named subkey is missing.
    static long DeleteTree(RegistryHive hive, const QString& path, const QString& subkey,
                           RegistryView view = RegistryView::Own);

    // Every value of a key, in enumeration order (RegEnumValue); FileNotFound when the key is missing.
    static long EnumValues(RegistryHive hive, const QString& path, QList<RegistryValue>* values,
                           RegistryView view = RegistryView::Own);

    // The names of a key's subkeys, in enumeration order (RegEnumKeyEx); FileNotFound when it is missing.
    static long EnumSubkeys(RegistryHive hive, const QString& path, QStringList* names,
                            RegistryView view = RegistryView::Own);

    // The IsWow64Process stand-in: whether this process runs as a 32-bit program on a 64-bit system and
    // so sees the 32-bit registry view as its own. Our programs are native, so the answer is no unless
    // HALVO_WOW64 is set to 1 (tests use it to play the 32-bit programs of an older installation).
    static bool ProcessIsWow64();

    // The hive's file and the folder holding it.
    static QString HiveFile(RegistryHive hive);

    // REG_SZ data of a text: UTF-16 little-endian with its terminating NUL.
    static QByteArray StringData(const QString& text);
    // REG_DWORD data: four bytes, little-endian.
    static QByteArray DwordData(quint32 value);

    // The key path a call in the given view really addresses (WOW6432Node inserted where the 32-bit
    // view redirects), as its list of components.
    static QStringList ResolvePath(RegistryHive hive, const QString& path, RegistryView view);
};
