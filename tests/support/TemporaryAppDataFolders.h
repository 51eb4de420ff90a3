#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace halvo_test
{

// Points HALVO_USER_APPDATA and HALVO_COMMON_APPDATA at the folders "user" and "common" below a temporary
// folder for the lifetime of the object, so tests never read or write the machine's own application data.
// Afterwards both variables are put back exactly as they were: set to their old values (empty included), or
// unset. Neither folder is made; the code under test makes what it needs.
class TemporaryAppDataFolders
{
public:
    // Below a temporary folder of its own, removed with the object.
    TemporaryAppDataFolders() : m_own(std::in_place), m_root(m_own->path()) { Redirect(); }

    // Below root, a folder the caller keeps (a test that also writes elsewhere in it).
    explicit TemporaryAppDataFolders(const QString& root) : m_root(root) { Redirect(); }

    ~TemporaryAppDataFolders()
    {
        Restore("HALVO_USER_APPDATA", m_oldUser);
        Restore("HALVO_COMMON_APPDATA", m_oldCommon);
    }

    TemporaryAppDataFolders(const TemporaryAppDataFolders&) = delete;
    TemporaryAppDataFolders& operator=(const TemporaryAppDataFolders&) = delete;

    // False when the folder of its own could not be made.
    bool IsValid() const { return !m_root.isEmpty(); }

    // Where HALVO_USER_APPDATA and HALVO_COMMON_APPDATA point.
    QString UserAppData() const { return QDir(m_root).filePath(QStringLiteral("user")); }
    QString CommonAppData() const { return QDir(m_root).filePath(QStringLiteral("common")); }

private:
    void Redirect()
    {
        m_oldUser = Read("HALVO_USER_APPDATA");
        m_oldCommon = Read("HALVO_COMMON_APPDATA");
        qputenv("HALVO_USER_APPDATA", QFile::encodeName(UserAppData()));
        qputenv("HALVO_COMMON_APPDATA", QFile::encodeName(CommonAppData()));
    }

    static std::optional<QByteArray> Read(const char* name)
    {
        return qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    }

    static void Restore(const char* name, const std::optional<QByteArray>& value)
    {
        if (value)
        {
            qputenv(name, *value);
        }
        else
        {
            qunsetenv(name);
        }
    }

    std::optional<QTemporaryDir> m_own;
    QString m_root;
    std::optional<QByteArray> m_oldUser;
    std::optional<QByteArray> m_oldCommon;
};

} // namespace halvo_test
