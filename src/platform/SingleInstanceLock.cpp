/*
 * Holds an exclusive flock for as long as a descriptor stays open. The descriptor is the whole
 * state: TryLock stores it only once the lock is taken, and Unlock, also run by the destructor,
 * closes it. The lock file itself stays on disk.
 */
#include "platform/SingleInstanceLock.h"

#include "platform/SpecialFolders.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

SingleInstanceLock::SingleInstanceLock(const QString& name) : m_name(name) {}

SingleInstanceLock::~SingleInstanceLock()
{
    Unlock();
}

QString SingleInstanceLock::LockFilePath(const QString& name)
{
    const QString folder = SpecialFolders::RuntimeFolder();
    if (folder.isEmpty())
    {
        return QString();
    }
    QString safe = name;
    // "My App" becomes "My_App". Names that differ only in replaced characters, such as "a b" and
    // "a/b", share one lock.
    for (QChar& c : safe)
    {
        const char16_t u = c.unicode();
        const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                           u == '.' || u == '_' || u == '-';
        if (!plain)
        {
            c = QLatin1Char('_');
        }
    }
    // Keeps the file from being hidden or nameless: ".x" gives "_.x.lock".
    if (safe.isEmpty() || safe.startsWith(QLatin1Char('.')))
    {
        safe.prepend(QLatin1Char('_'));
    }
    return folder + QLatin1Char('/') + safe + QStringLiteral(".lock");
}

bool SingleInstanceLock::TryLock()
{
    // A second open would conflict with this object's own flock and report failure.
    if (m_fd >= 0)
    {
        return true;
    }
    const QString path = LockFilePath(m_name);
    if (path.isEmpty())
    {
        return false;
    }
    // Close-on-exec, so that a program the holder starts does not keep the lock after the holder ends.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
    {
        return false;
    }
    int result;
    do
    {
        // Only an interrupted call is repeated; a lock held elsewhere ends the loop at once.
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
    {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void SingleInstanceLock::Unlock()
{
    if (m_fd >= 0)
    {
        ::close(m_fd);
        m_fd = -1;
    }
}
