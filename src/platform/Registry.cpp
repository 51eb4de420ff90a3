/*
 * Keeps a tree of keys and typed values, modelled on the Windows registry, in one JSON file per
 * hive. Each public operation on keys or values first turns its path into a list of key names with
 * ResolvePath, then hands a lambda to ReadHive or ChangeHive. Those two take the hive's lock, load
 * the whole file into a fresh KeyNode tree and run the lambda on it; ChangeHive also writes the
 * tree back when the lambda sets its changed flag. No tree outlives a call, so processes sharing a
 * hive see each other's changes on their next call, and lambdas must copy out whatever they want
 * to keep.
 */
#include "platform/Registry.h"

#include "platform/SpecialFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace
{

// Written by SaveHive and demanded by LoadHive together with the version. Changing either makes
// existing hives load as InvalidData, and ChangeHive then refuses to touch them.
const QString kFormatName = QStringLiteral("Halvo registry hive");
constexpr int kFormatVersion = 1;

// One key of a loaded hive, owning its values and its whole subtree. Names compare without regard
// to case but keep the spelling they were stored with. Children are held by pointer, so a KeyNode*
// stays valid when its parent's vector grows.
struct KeyNode
{
    QString name;
    QList<RegistryValue> values;
    std::vector<std::unique_ptr<KeyNode>> keys;

    // Looks among direct children only. The result still belongs to this node, and null means
    // there is no such child.
    KeyNode* Child(const QString& childName) const
    {
        for (const auto& key : keys)
        {
            if (key->name.compare(childName, Qt::CaseInsensitive) == 0)
            {
                return key.get();
            }
        }
        return nullptr;
    }

    // Does not look for an existing child of that name, so callers must try Child first. A
    // duplicate would stay hidden behind the earlier one, because Child returns the first match.
    KeyNode* AddChild(const QString& childName)
    {
        keys.push_back(std::make_unique<KeyNode>());
        keys.back()->name = childName;
        return keys.back().get();
    }

    // Erasing the owning pointer destroys the child with everything below it, so pointers into
    // that subtree dangle afterwards.
    bool RemoveChild(const QString& childName)
    {
        const auto found = std::find_if(keys.begin(), keys.end(),
                                        [&](const auto& key)
                                        { return key->name.compare(childName, Qt::CaseInsensitive) == 0; });
        if (found == keys.end())
        {
            return false;
        }
        keys.erase(found);
        return true;
    }

    // An empty name is compared like any other, so a key can hold one unnamed value. Returns -1
    // when nothing matches.
    qsizetype ValueIndex(const QString& valueName) const
    {
        for (qsizetype i = 0; i < values.size(); ++i)
        {
            if (values[i].name.compare(valueName, Qt::CaseInsensitive) == 0)
            {
                return i;
            }
        }
        return -1;
    }
};

// The result becomes the stem of the hive's file name in HiveFile, so a changed string would make
// existing hives appear empty.
QString HiveName(RegistryHive hive)
{
    switch (hive)
    {
    case RegistryHive::ClassesRoot:
        return QStringLiteral("HKEY_CLASSES_ROOT");
    case RegistryHive::CurrentUser:
        return QStringLiteral("HKEY_CURRENT_USER");
    case RegistryHive::LocalMachine:
        break;
    }
    return QStringLiteral("HKEY_LOCAL_MACHINE");
}

// Recurses through the subtree and keeps the order of values and keys. The member names and types
// written here must match what FromJson checks.
QJsonObject ToJson(const KeyNode& node)
{
    QJsonObject object;
    object.insert(QStringLiteral("name"), node.name);
    QJsonArray values;
    for (const RegistryValue& value : node.values)
    {
        QJsonObject entry;
        entry.insert(QStringLiteral("name"), value.name);
        // Widened to a signed 64-bit number so that types above the int range keep their value:
        // 0xFFFFFFFF is stored as 4294967295, not as -1.
        entry.insert(QStringLiteral("type"), static_cast<qint64>(value.type));
        // Base64 carries arbitrary bytes, zeros and odd lengths included, through JSON text
        // unchanged.
        entry.insert(QStringLiteral("data"), QString::fromLatin1(value.data.toBase64()));
        // A readable copy of text values for people looking at the file; only "data" is read back.
        if ((value.type == RegSz || value.type == RegExpandSz || value.type == RegMultiSz) &&
            value.data.size() % 2 == 0)
        {
            QString text;
            for (qsizetype i = 0; i + 1 < value.data.size(); i += 2)
            {
                // Joins two bytes, low byte first, into one UTF-16 unit: 41 00 gives U+0041. The
                // casts to unsigned char stop bytes from 0x80 up from being sign-extended into the
                // other half. Terminating zeros are copied into the text too.
                text.append(
                    QChar(static_cast<char16_t>(static_cast<unsigned char>(value.data[i]) |
                                                (static_cast<unsigned char>(value.data[i + 1]) << 8))));
            }
            entry.insert(QStringLiteral("text"), text);
        }
        values.append(entry);
    }
    object.insert(QStringLiteral("values"), values);
    QJsonArray keys;
    for (const auto& key : node.keys)
    {
        keys.append(ToJson(*key));
    }
    object.insert(QStringLiteral("keys"), keys);
    return object;
}

// Rebuilds a key from its stored form; false when anything in it is not what this format writes. The
// depth bound keeps a crafted file from exhausting the stack.
bool FromJson(const QJsonObject& object, KeyNode* node, int depth)
{
    // The root has depth 0, so keys down to depth 512 are accepted and depth 513 is refused. A
    // missing member reads as undefined and fails the same type checks as one of the wrong type.
    if (depth > 512 || !object.value(QStringLiteral("name")).isString() ||
        !object.value(QStringLiteral("values")).isArray() || !object.value(QStringLiteral("keys")).isArray())
    {
        return false;
    }
    node->name = object.value(QStringLiteral("name")).toString();
    for (const QJsonValue& entry : object.value(QStringLiteral("values")).toArray())
    {
        // An entry that is not an object becomes an empty object here and is then refused by the
        // name check below.
        const QJsonObject value = entry.toObject();
        const QJsonValue type = value.value(QStringLiteral("type"));
        // JSON numbers arrive as doubles. The range is checked before the cast to quint32, because
        // converting an out-of-range double is undefined behaviour.
        if (!value.value(QStringLiteral("name")).isString() || !type.isDouble() ||
            !value.value(QStringLiteral("data")).isString() || type.toDouble() < 0 ||
            type.toDouble() > 0xFFFFFFFFu)
        {
            return false;
        }
        RegistryValue parsed;
        parsed.name = value.value(QStringLiteral("name")).toString();
        parsed.type = static_cast<quint32>(type.toDouble());
        // Strict decoding makes a damaged string fail. The default mode would skip invalid
        // characters and deliver altered data as if it were good.
        const auto decoded =
            QByteArray::fromBase64Encoding(value.value(QStringLiteral("data")).toString().toLatin1(),
                                           QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
        {
            return false;
        }
        parsed.data = *decoded;
        node->values.append(parsed);
    }
    for (const QJsonValue& entry : object.value(QStringLiteral("keys")).toArray())
    {
        if (!entry.isObject())
        {
            return false;
        }
        // The child joins the tree only once it has been read completely. On failure the node may
        // already hold earlier values and keys, so the caller has to discard the tree.
        auto child = std::make_unique<KeyNode>();
        if (!FromJson(entry.toObject(), child.get(), depth + 1))
        {
            return false;
        }
        node->keys.push_back(std::move(child));
    }
    return true;
}

// Holds a hive's lock file locked for the lifetime of the object. The lock is advisory and taken with
// flock, so it is dropped by the kernel if the process dies while holding it.
class HiveLock
{
public:
    // Locks a companion file instead of the hive itself, because SaveHive replaces the hive by
    // renaming. A lock on the old file would not exclude a process that opens the new one. The
    // constructor blocks until the lock is granted.
    HiveLock(const QString& hiveFile, bool exclusive)
    {
        const QByteArray path = QFile::encodeName(hiveFile + QStringLiteral(".lock"));
        // A flock lock belongs to the open file description, which child processes share through
        // inherited descriptors. Close-on-exec keeps a program started meanwhile from holding the
        // lock on.
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0 && !exclusive)
        {
            // A reader without write access to the folder can still read a hive nobody writes.
            m_fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        }
        if (m_fd >= 0)
        {
            int result;
            do
            {
                // A signal can interrupt the wait, which is no failure, so the call is repeated.
                // Any other error leaves m_locked false.
                result = ::flock(m_fd, exclusive ? LOCK_EX : LOCK_SH);
            } while (result != 0 && errno == EINTR);
            m_locked = result == 0;
        }
    }
    // Closing the descriptor also releases the lock. The lock file itself stays on disk for the
    // next user.
    ~HiveLock()
    {
        if (m_fd >= 0)
        {
            ::close(m_fd);
        }
    }
    // A copy would close the same descriptor a second time and drop the lock early.
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;

    // A reader proceeds without the lock when the lock file cannot be made (read-only folder, missing
    // folder): nobody can be writing the hive then.
    bool Locked() const { return m_locked; }

private:
    int m_fd = -1;
    bool m_locked = false;
};

// Expects an empty root, since FromJson appends to it. A missing or zero-length file counts as an
// empty hive and gives Success with root untouched, which is how the first change to a hive gets
// started. Damaged content gives InvalidData instead, so that ChangeHive stops before overwriting
// it.
long LoadHive(const QString& file, KeyNode* root)
{
    QFile input(file);
    if (!input.exists())
    {
        return RegistryResult::Success;
    }
    if (!input.open(QIODevice::ReadOnly))
    {
        return RegistryResult::AccessDenied;
    }
    const QByteArray bytes = input.readAll();
    if (bytes.isEmpty())
    {
        return RegistryResult::Success;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
    {
        return RegistryResult::InvalidData;
    }
    const QJsonObject object = document.object();
    // A missing or non-numeric version reads as 0, which never equals kFormatVersion, so it is
    // refused without a check of its own.
    if (object.value(QStringLiteral("format")).toString() != kFormatName ||
        object.value(QStringLiteral("version")).toInt() != kFormatVersion ||
        !object.value(QStringLiteral("root")).isObject())
    {
        return RegistryResult::InvalidData;
    }
    if (!FromJson(object.value(QStringLiteral("root")).toObject(), root, 0))
    {
        return RegistryResult::InvalidData;
    }
    return RegistryResult::Success;
}

// QSaveFile writes to a temporary file and renames it over the hive on commit, so a reader without
// the lock finds either the old hive or the new one, never half of one. The caller must hold the
// exclusive lock from before loading. Every write failure is reported as AccessDenied, whatever
// its cause.
long SaveHive(const QString& file, const KeyNode& root)
{
    QJsonObject object;
    object.insert(QStringLiteral("format"), kFormatName);
    object.insert(QStringLiteral("version"), kFormatVersion);
    object.insert(QStringLiteral("root"), ToJson(root));
    QSaveFile output(file);
    if (!output.open(QIODevice::WriteOnly))
    {
        return RegistryResult::AccessDenied;
    }
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    // The explicit flush reports a failed write of a small hive, which would otherwise sit in the buffer
    // until commit, whose closing flush ignores the failure and renames a truncated hive into place.
    if (output.write(bytes) != bytes.size() || !output.flush())
    {
        // Discards the temporary file, so the previous hive stays in place.
        output.cancelWriting();
        return RegistryResult::AccessDenied;
    }
    if (!output.commit())
    {
        return RegistryResult::AccessDenied;
    }
    return RegistryResult::Success;
}

// Follows the path one name at a time and returns null at the first missing key. An empty path
// gives root itself, which lets callers address the top of a hive.
KeyNode* FindKey(KeyNode* root, const QStringList& path)
{
    KeyNode* node = root;
    for (const QString& part : path)
    {
        node = node->Child(part);
        if (!node)
        {
            return nullptr;
        }
    }
    return node;
}

// Runs one read-only look at a hive under its shared lock.
long ReadHive(RegistryHive hive, const std::function<long(KeyNode&)>& read)
{
    const QString file = Registry::HiveFile(hive);
    if (file.isEmpty())
    {
        return RegistryResult::AccessDenied;
    }
    // Held until the callback has returned. Locked() is deliberately not tested here, unlike in
    // ChangeHive, because readers may go on without the lock.
    HiveLock lock(file, false);
    KeyNode root;
    const long loaded = LoadHive(file, &root);
    if (loaded != RegistryResult::Success)
    {
        return loaded;
    }
    // The tree dies when this function returns, so the callback must not let pointers into it
    // escape.
    return read(root);
}

// Runs one change of a hive under its exclusive lock; the hive is written back only when the change
// reports that it changed something.
long ChangeHive(RegistryHive hive, const std::function<long(KeyNode&, bool*)>& change)
{
    // The folder is created first because both the lock file and the hive live in it. A reader
    // never creates it.
    const QString file = Registry::HiveFile(hive);
    if (file.isEmpty() || !QDir().mkpath(QFileInfo(file).absolutePath()))
    {
        return RegistryResult::AccessDenied;
    }
    // One lock spans loading, changing and saving. If it were released in between, two processes
    // could load the same state and the later save would wipe out the earlier change.
    HiveLock lock(file, true);
    if (!lock.Locked())
    {
        return RegistryResult::AccessDenied;
    }
    KeyNode root;
    const long loaded = LoadHive(file, &root);
    if (loaded != RegistryResult::Success)
    {
        return loaded;
    }
    bool changed = false;
    const long result = change(root, &changed);
    // A failed save takes precedence over the callback's own result, so Success means that a
    // change has reached the file. When nothing changed, the file is left alone and the callback's
    // result is returned as it is.
    if (changed)
    {
        const long saved = SaveHive(file, root);
        if (saved != RegistryResult::Success)
        {
            return saved;
        }
    }
    return result;
}

} // namespace

// Decided by the environment alone and read afresh on each call. Any value other than exactly "1"
// counts as not set.
bool Registry::ProcessIsWow64()
{
    return qEnvironmentVariable("HALVO_WOW64") == QLatin1String("1");
}

// HALVO_REGISTRY_DIR wins over HALVO_ROOT, and either one holds all hives together. Without them,
// the current user's hive goes under the user's configuration folder and the others under the
// installation prefix. For example, a folder /x from HALVO_ROOT puts the user hive at
// /x/Registry/HKEY_CURRENT_USER.hive. An empty result means no folder is known, which ReadHive and
// ChangeHive turn into AccessDenied.
QString Registry::HiveFile(RegistryHive hive)
{
    QString folder = SpecialFolders::FolderFromEnvironment("HALVO_REGISTRY_DIR");
    if (folder.isEmpty())
    {
        const QString root = SpecialFolders::FolderFromEnvironment("HALVO_ROOT");
        if (!root.isEmpty())
        {
            folder = root + QStringLiteral("/Registry");
        }
    }
    if (folder.isEmpty())
    {
        if (hive == RegistryHive::CurrentUser)
        {
            const QString config = SpecialFolders::UserConfigFolder();
            folder = config.isEmpty() ? QString() : config + QStringLiteral("/Vorlund/Registry");
        }
        else
        {
            const QString prefix = SpecialFolders::Prefix();
            folder = prefix.isEmpty() ? QString() : prefix + QStringLiteral("/etc/Vorlund/Registry");
        }
    }
    if (folder.isEmpty())
    {
        return QString();
    }
    return folder + QLatin1Char('/') + HiveName(hive) + QStringLiteral(".hive");
}

// Encodes text as UTF-16, low byte first, with a two-byte terminator: "A" becomes 41 00 00 00 and
// empty text becomes 00 00. The reserved size counts that terminator as one more unit.
QByteArray Registry::StringData(const QString& text)
{
    QByteArray data;
    data.reserve((text.size() + 1) * 2);
    for (const QChar unit : text)
    {
        data.append(static_cast<char>(unit.unicode() & 0xFF));
        data.append(static_cast<char>(unit.unicode() >> 8));
    }
    data.append(2, '\0');
    return data;
}

// Shifting fixes the order at low byte first on any machine: 0x12345678 becomes 78 56 34 12.
QByteArray Registry::DwordData(quint32 value)
{
    QByteArray data(4, '\0');
    for (int i = 0; i < 4; ++i)
    {
        data[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return data;
}

// Splits a path into key names and applies the 32-bit redirection, which affects only LocalMachine
// paths starting with Software. In the 32-bit view, Software\Foo becomes Software\WOW6432Node\Foo,
// and Software alone becomes Software\WOW6432Node. The Own view counts as 32-bit only when
// ProcessIsWow64 says so.
QStringList Registry::ResolvePath(RegistryHive hive, const QString& path, RegistryView view)
{
    // Leading, trailing and doubled backslashes vanish, and an empty path gives an empty list,
    // meaning the root of the hive.
    QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    const bool view32 = view == RegistryView::Bits32 || (view == RegistryView::Own && ProcessIsWow64());
    const QString redirect = QStringLiteral("WOW6432Node");
    // A path that already names the redirect key is left alone, so it is not inserted twice. The
    // size test must come before parts[1] is read.
    if (view32 && hive == RegistryHive::LocalMachine && !parts.isEmpty() &&
        parts[0].compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0 &&
        (parts.size() < 2 || parts[1].compare(redirect, Qt::CaseInsensitive) != 0))
    {
        parts.insert(1, redirect);
    }
    return parts;
}

// Creates each missing key along the path, like mkdir -p. Existing keys keep their spelling, and
// if all of them exist the result is still Success but the hive is not rewritten.
long Registry::CreateKey(RegistryHive hive, const QString& path, RegistryView view)
{
    const QStringList parts = ResolvePath(hive, path, view);
    return ChangeHive(hive,
                      [&](KeyNode& root, bool* changed)
                      {
                          KeyNode* node = &root;
                          for (const QString& part : parts)
                          {
                              KeyNode* child = node->Child(part);
                              if (!child)
                              {
                                  child = node->AddChild(part);
                                  *changed = true;
                              }
                              node = child;
                          }
                          return RegistryResult::Success;
                      });
}

// False also when the hive cannot be read or is damaged, so a false answer does not prove that the
// key is absent.
bool Registry::KeyExists(RegistryHive hive, const QString& path, RegistryView view)
{
    const QStringList parts = ResolvePath(hive, path, view);
    return ReadHive(hive,
                    [&](KeyNode& root) {
                        return FindKey(&root, parts) ? RegistryResult::Success : RegistryResult::FileNotFound;
                    }) == RegistryResult::Success;
}

// The key must already exist; call CreateKey first, otherwise the result is FileNotFound. Type and
// data are stored as given, without checking that they fit each other, and the hive is rewritten
// even when the new value equals the old one.
long Registry::SetValue(RegistryHive hive, const QString& path, const QString& name, quint32 type,
                        const QByteArray& data, RegistryView view)
{
    const QStringList parts = ResolvePath(hive, path, view);
    return ChangeHive(hive,
                      [&](KeyNode& root, bool* changed)
                      {
                          KeyNode* node = FindKey(&root, parts);
                          if (!node)
                          {
                              return RegistryResult::FileNotFound;
                          }
                          const qsizetype index = node->ValueIndex(name);
                          if (index >= 0)
                          {
                              // An existing value keeps its place and the spelling of its name.
                              node->values[index].type = type;
                              node->values[index].data = data;
                          }
                          else
                          {
                              node->values.append(RegistryValue{name, type, data});
                          }
                          *changed = true;
                          return RegistryResult::Success;
                      });
}

// Writes to value only on Success. A missing key and a missing value both give FileNotFound.
long Registry::QueryValue(RegistryHive hive, const QString& path, const QString& name, RegistryValue* value,
                          RegistryView view)
{
    const QStringList parts = ResolvePath(hive, path, view);
    return ReadHive(hive,
                    [&](KeyNode& root)
                    {
                        const KeyNode* node = FindKey(&root, parts);
                        if (!node)
                        {
                            return RegistryResult::FileNotFound;
                        }
                        const qsizetype index = node->ValueIndex(name);
                        if (index < 0)
                        {
                            return RegistryResult::FileNotFound;
                        }
                        *value = node->values[index];
                        return RegistryResult::Success;
                    });
}

// Removes the one value and leaves its key in place, even if the key is then empty.
long Registry::DeleteValue(RegistryHive hive, const QString& path, const QString& name, RegistryView view)
{
    const QStringList parts = ResolvePath(hive, path, view);
    return ChangeHive(hive,
                      [&](KeyNode& root, bool* changed)
                      {
                          KeyNode* node = FindKey(&root, parts);
                          if (!node)
                          {
                              return RegistryResult::FileNotFound;
                          }
                          const qsizetype index = node->ValueIndex(name);
                          if (index < 0)
                          {
                              return RegistryResult::FileNotFound;
                          }
                          node->values.removeAt(index);
                          *changed = true;
                          return RegistryResult::Success;
                      });
}

// With a subkey, removes that key and all below it; with an empty one, empties the key at path but
// keeps the key itself. Only path goes through ResolvePath, so subkey is taken literally, without
// redirection.
long Registry::DeleteTree(RegistryHive hive, const QString& path, const QString& subkey, RegistryView view)
{
    const QStringList parts = ResolvePath(hive, path, view);
    const QStringList subParts = subkey.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    return ChangeHive(hive,
                      [&](KeyNode& root, bool* changed)
                      {
                          KeyNode* node = FindKey(&root, parts);
                          if (!node)
                          {
                              return RegistryResult::FileNotFound;
                          }
                          // Emptying a key that is already empty succeeds without rewriting the
                          // file.
                          if (subParts.isEmpty())
                          {
                              *changed = !node->values.isEmpty() || !node->keys.empty();
                              node->values.clear();
                              node->keys.clear();
                              return RegistryResult::Success;
                          }
                          // Removal needs the parent, so all names but the last are followed
                          // first. For A\B that finds A and removes B; for A alone the list is
                          // empty and the parent is node itself.
                          KeyNode* parent = FindKey(node, subParts.mid(0, subParts.size() - 1));
                          if (!parent || !parent->RemoveChild(subParts.last()))
                          {
                              return RegistryResult::FileNotFound;
                          }
                          *changed = true;
                          return RegistryResult::Success;
                      });
}

// The list is cleared before reading, so a failure leaves it empty instead of holding old entries.
// Values come in the order they were first set.
long Registry::EnumValues(RegistryHive hive, const QString& path, QList<RegistryValue>* values,
                          RegistryView view)
{
    const QStringList parts = ResolvePath(hive, path, view);
    values->clear();
    return ReadHive(hive,
                    [&](KeyNode& root)
                    {
                        const KeyNode* node = FindKey(&root, parts);
                        if (!node)
                        {
                            return RegistryResult::FileNotFound;
                        }
                        *values = node->values;
                        return RegistryResult::Success;
                    });
}

// Returns the names of direct children only, and an empty list on failure.
long Registry::EnumSubkeys(RegistryHive hive, const QString& path, QStringList* names, RegistryView view)
{
    const QStringList parts = ResolvePath(hive, path, view);
    names->clear();
    return ReadHive(hive,
                    [&](KeyNode& root)
                    {
                        const KeyNode* node = FindKey(&root, parts);
                        if (!node)
                        {
                            return RegistryResult::FileNotFound;
                        }
                        for (const auto& key : node->keys)
                        {
                            names->append(key->name);
                        }
                        // Keys are stored in order of creation, so they are sorted here, ignoring
                        // case as the lookups do.
                        std::sort(names->begin(), names->end(),
                                  [](const QString& a, const QString& b)
                                  { return a.compare(b, Qt::CaseInsensitive) < 0; });
                        return RegistryResult::Success;
                    });
}
