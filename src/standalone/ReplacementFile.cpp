#include "standalone/ReplacementFile.h"

#include "standalone/ImageIOException.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvo
{

namespace
{

constexpr char kPrefix[] = ".halvo-";
// What mkostemps puts in place of its XXXXXX: six letters and digits.
constexpr int kUniqueLetters = 6;
// The suffixes of the files this program saves (ImageIO::KindOfPath), which its temporaries carry.
constexpr const char* kSuffixes[] = {"jpg", "jpeg", "tif", "tiff"};
// A new temporary that a sweep in another process removed before it was locked is made again under
// another name. Each attempt loses only to a sweep that reaches that very file in the instant between its
// creation and its lock.
constexpr int kCreateAttempts = 8;

bool IsUniqueLetter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Compared in ASCII: the user's locale has no say over which files are ours.
bool IsSuffixOfOurs(const char* suffix)
{
    for (const char* ours : kSuffixes)
    {
        std::size_t i = 0;
        while (ours[i] != '\0' && LowerAscii(suffix[i]) == ours[i])
        {
            ++i;
        }
        if (ours[i] == '\0' && suffix[i] == '\0')
        {
            return true;
        }
    }
    return false;
}

// Exactly the name of a temporary of ours: ".halvo-", six letters or digits, "." and one of our suffixes.
bool IsTemporaryName(const char* name)
{
    const std::size_t prefix = sizeof(kPrefix) - 1;
    if (std::strncmp(name, kPrefix, prefix) != 0)
    {
        return false;
    }
    const char* p = name + prefix;
    for (int i = 0; i < kUniqueLetters; ++i, ++p)
    {
        if (!IsUniqueLetter(*p))
        {
            return false;
        }
    }
    return *p == '.' && IsSuffixOfOurs(p + 1);
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What a temporary of ours is: a plain file of this user with no name but its own.
bool CouldBeOurs(const struct stat& status)
{
    return S_ISREG(status.st_mode) && status.st_uid == geteuid() && status.st_nlink == 1;
}

// Removes the file name names in the folder at, when it is a temporary that nobody holds.
bool RemoveIfLeftover(int at, const char* name)
{
    struct stat named;
    if (fstatat(at, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !CouldBeOurs(named))
    {
        return false;
    }
    // Not blocking: whatever took the name since, opening it must not wait (a FIFO) or follow a link.
    const int file = openat(at, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0)
    {
        return false;
    }
    bool removed = false;
    struct stat opened;
    // A save in progress holds its lock; a filesystem without locks answers with another error, and then
    // nothing is taken for a leftover.
    if (fstat(file, &opened) == 0 && SameFile(opened, named) && CouldBeOurs(opened) &&
        flock(file, LOCK_EX | LOCK_NB) == 0)
    {
        // Removed only while the name still stands for the file locked here.
        struct stat now;
        removed = fstatat(at, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, opened) &&
                  unlinkat(at, name, 0) == 0;
    }
    close(file);
    return removed;
}

// Takes the lock that tells a save in progress from a leftover. False when the lock is held elsewhere,
// which only a sweep that found the new file does, and which then removes it. A filesystem without locks
// counts as locked: no sweep there takes any file.
bool Lock(int file)
{
    int locked;
    do
    {
        locked = flock(file, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    return locked == 0 || errno != EWOULDBLOCK;
}

// Whether path still names the open file.
bool StillNamed(int file, const QByteArray& path)
{
    struct stat opened;
    struct stat named;
    return fstat(file, &opened) == 0 && opened.st_nlink > 0 && lstat(path.constData(), &named) == 0 &&
           SameFile(opened, named);
}

// A new locked file beside the target from a mkostemps pattern, its name written into pattern.
int CreateLocked(QByteArray& pattern, int suffixLength)
{
    const QByteArray templateName = pattern;
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt)
    {
        pattern = templateName;
        const int file = mkostemps(pattern.data(), suffixLength, O_CLOEXEC);
        if (file < 0)
        {
            return -1;
        }
        if (Lock(file) && StillNamed(file, pattern))
        {
            return file;
        }
        close(file);
    }
    return -1;
}

} // namespace

ReplacementFile::ReplacementFile(const QString& target)
{
    const QFileInfo info(target);
    targetPath = info.canonicalFilePath();
    if (targetPath.isEmpty() || !QFileInfo(targetPath).isFile())
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }
    const QFileInfo resolved(targetPath);
    RemoveLeftovers(resolved.absolutePath());
    const QString suffix = resolved.suffix().isEmpty() ? QString() : QLatin1Char('.') + resolved.suffix();
    QByteArray pattern = QFile::encodeName(resolved.absolutePath() + QStringLiteral("/.halvo-XXXXXX") + suffix);
    descriptor = CreateLocked(pattern, static_cast<int>(QFile::encodeName(suffix).size()));
    if (descriptor < 0)
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }
    temporaryPath = QFile::decodeName(pattern);
}

ReplacementFile::~ReplacementFile()
{
    // Removed while still locked, so that no sweep ever races this removal.
    if (!committed && !temporaryPath.isEmpty())
    {
        unlink(QFile::encodeName(temporaryPath).constData());
    }
    if (descriptor >= 0)
    {
        close(descriptor);
    }
}

void ReplacementFile::RewriteByName(const std::function<void(const QString& path)>& rewrite)
{
    // The writer's new file comes without the lock, so it is made under a name that no sweep takes: the
    // temporary moves there (its lock goes with it), and comes back once the new file is locked.
    const QFileInfo target(targetPath);
    const QString suffix = target.suffix().isEmpty() ? QString() : QLatin1Char('.') + target.suffix();
    const QByteArray suffixBytes = QFile::encodeName(QStringLiteral("-rewrite") + suffix);
    QByteArray aside = QFile::encodeName(target.absolutePath() + QStringLiteral("/.halvo-XXXXXX")) + suffixBytes;
    const int placeholder = mkostemps(aside.data(), static_cast<int>(suffixBytes.size()), O_CLOEXEC);
    if (placeholder < 0)
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }
    close(placeholder);
    const QByteArray named = QFile::encodeName(temporaryPath);
    if (std::rename(named.constData(), aside.constData()) != 0)
    {
        unlink(aside.constData());
        throw ImageIOException(ImageIOException::WriteFailed);
    }
    // From here on a failure removes the file where it now is.
    temporaryPath = QFile::decodeName(aside);
    rewrite(temporaryPath);

    const int rewritten = open(aside.constData(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (rewritten < 0)
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }
    struct stat held;
    struct stat status;
    if (fstat(descriptor, &held) != 0 || fstat(rewritten, &status) != 0 || !S_ISREG(status.st_mode))
    {
        close(rewritten);
        throw ImageIOException(ImageIOException::WriteFailed);
    }
    // A writer that wrote in place (or not at all) left the file that is locked here already.
    const bool replaced = !SameFile(held, status);
    if ((replaced && !Lock(rewritten)) || std::rename(aside.constData(), named.constData()) != 0)
    {
        close(rewritten);
        throw ImageIOException(ImageIOException::WriteFailed);
    }
    temporaryPath = QFile::decodeName(named);
    if (replaced)
    {
        close(descriptor);
        descriptor = rewritten;
    }
    else
    {
        close(rewritten);
    }
}

void ReplacementFile::Commit()
{
    const QByteArray temporary = QFile::encodeName(temporaryPath);
    const QByteArray target = QFile::encodeName(targetPath);
    struct stat targetStatus;
    if (stat(target.constData(), &targetStatus) != 0)
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }
    // Opened afresh by name: whoever wrote last is on disk.
    const int written = open(temporary.constData(), O_RDONLY | O_CLOEXEC);
    if (written < 0)
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }
    const bool ready = fchmod(written, targetStatus.st_mode & 07777) == 0 && fsync(written) == 0;
    close(written);
    if (!ready || std::rename(temporary.constData(), target.constData()) != 0)
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }
    committed = true;
}

int ReplacementFile::RemoveLeftovers(const QString& folder)
{
    DIR* directory = opendir(QFile::encodeName(folder).constData());
    if (directory == nullptr)
    {
        return 0;
    }
    // Gathered first: entries removed while the folder is read may make the reading skip others.
    std::vector<std::string> names;
    while (const dirent* entry = readdir(directory))
    {
        if (IsTemporaryName(entry->d_name))
        {
            names.emplace_back(entry->d_name);
        }
    }
    int removed = 0;
    for (const std::string& name : names)
    {
        removed += RemoveIfLeftover(dirfd(directory), name.c_str()) ? 1 : 0;
    }
    closedir(directory);
    return removed;
}

} // namespace halvo
