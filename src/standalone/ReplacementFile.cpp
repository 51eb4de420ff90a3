#include "standalone/ReplacementFile.h"

#include "standalone/FileIdentity.h"
#include "standalone/ImageIOException.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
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

// The mark of a file that a save of this program made: no photo's name carries it.
constexpr char kPrefix[] = ".~halvo-save-";
// What mkostemps puts in place of its XXXXXX: six letters and digits.
constexpr int kUniqueLetters = 6;
// Between the letters and the suffix of the private folder in which an earlier build had a writer working by
// name rewrite a copy of the temporary.
constexpr char kRewriteMark[] = "-rewrite";
// The suffixes of the files this program saves (ImageIO::KindOfPath), which its temporaries carry.
constexpr const char* kSuffixes[] = {"jpg", "jpeg", "tif", "tiff"};
// A new temporary that a sweep in another process removed before it was locked is made again under
// another name. Each attempt loses only to a sweep that reaches that very file in the instant between its
// creation and its lock.
constexpr int kCreateAttempts = 8;

// The files of the run, which no sweep removes.
struct KeptFiles
{
    std::mutex mutex;
    std::vector<FileIdentity> files;
};

// Never destroyed: a save on a worker may still sweep while the program ends.
KeptFiles& Kept()
{
    static auto* const kept = new KeptFiles;
    return *kept;
}

bool IsKept(const FileIdentity& file)
{
    KeptFiles& kept = Kept();
    const std::lock_guard<std::mutex> lock(kept.mutex);
    return file.IsAmong(kept.files);
}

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

enum class TemporaryKind
{
    None,
    Temporary,
    RewriteFolder,
};

// Exactly the name of a temporary of ours, ".~halvo-save-", six letters or digits, "." and one of our
// suffixes, or of the rewrite folder that an earlier build made beside one, with "-rewrite" before the ".".
// (A build before that rewrote a plain file of that name, which a sweep removes too.)
TemporaryKind KindOfName(const char* name)
{
    const std::size_t prefix = sizeof(kPrefix) - 1;
    if (std::strncmp(name, kPrefix, prefix) != 0)
    {
        return TemporaryKind::None;
    }
    const char* p = name + prefix;
    for (int i = 0; i < kUniqueLetters; ++i, ++p)
    {
        if (!IsUniqueLetter(*p))
        {
            return TemporaryKind::None;
        }
    }
    TemporaryKind kind = TemporaryKind::Temporary;
    const std::size_t rewriteMark = sizeof(kRewriteMark) - 1;
    if (std::strncmp(p, kRewriteMark, rewriteMark) == 0)
    {
        kind = TemporaryKind::RewriteFolder;
        p += rewriteMark;
    }
    return *p == '.' && IsSuffixOfOurs(p + 1) ? kind : TemporaryKind::None;
}

// The name of the temporary whose rewrite folder is folderName.
std::string TemporaryOfRewrite(const std::string& folderName)
{
    std::string name = folderName;
    name.erase(sizeof(kPrefix) - 1 + kUniqueLetters, sizeof(kRewriteMark) - 1);
    return name;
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

// What a rewrite folder of an earlier build is: a folder of this user that no one else may enter.
bool IsPrivateFolder(const struct stat& status)
{
    return S_ISDIR(status.st_mode) && status.st_uid == geteuid() && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// Whether the entry name of the folder at, whose resolved path is path, may be a file that a save of ours
// made: a plain file of this user with no other name, neither keep nor a file of the run. named: what it is.
bool MayBeOurs(int at, const char* name, const QString& path, const FileIdentity& keep, struct stat& named)
{
    if (fstatat(at, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !CouldBeOurs(named))
    {
        return false;
    }
    const FileIdentity candidate{path, named.st_dev, named.st_ino};
    return !keep.IsSameFile(candidate) && !IsKept(candidate);
}

// Removes the entry name of the folder at, whose resolved path is path, when it is a temporary that nobody
// holds, and neither keep nor a file of the run.
bool RemoveIfLeftover(int at, const char* name, const QString& path, const FileIdentity& keep)
{
    struct stat named;
    if (!MayBeOurs(at, name, path, keep, named))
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

// Removes the rewrite folder name in the folder at, whose resolved path is path, with all it holds: when it
// is a private folder of this user that holds only plain files of this user with no other name, none of
// them keep or a file of the run. A folder that holds anything else is left whole.
bool RemoveRewriteFolder(int at, const char* name, const QString& path, const FileIdentity& keep)
{
    const int opened = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (opened < 0)
    {
        return false;
    }
    struct stat status;
    DIR* const folder = fstat(opened, &status) == 0 && IsPrivateFolder(status) ? fdopendir(opened) : nullptr;
    if (folder == nullptr)
    {
        close(opened);
        return false;
    }
    const int inner = dirfd(folder);
    std::vector<std::string> files;
    bool onlyOurs = true;
    while (const dirent* entry = readdir(folder))
    {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
        {
            continue;
        }
        struct stat file;
        if (!MayBeOurs(inner, entry->d_name, path + QLatin1Char('/') + QFile::decodeName(entry->d_name), keep, file))
        {
            onlyOurs = false;
            break;
        }
        files.emplace_back(entry->d_name);
    }
    if (onlyOurs)
    {
        for (const std::string& file : files)
        {
            unlinkat(inner, file.c_str(), 0);
        }
    }
    closedir(folder);
    // Removed only while the name still stands for the folder emptied here.
    struct stat now;
    return onlyOurs && fstatat(at, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, status) &&
           unlinkat(at, name, AT_REMOVEDIR) == 0;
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
    RemoveLeftovers(resolved.absolutePath(), targetPath);
    const QString suffix = resolved.suffix().isEmpty() ? QString() : QLatin1Char('.') + resolved.suffix();
    QByteArray pattern = QFile::encodeName(resolved.absolutePath() + QLatin1Char('/') + QLatin1String(kPrefix) +
                                           QStringLiteral("XXXXXX") + suffix);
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

void ReplacementFile::Commit()
{
    const QByteArray temporary = QFile::encodeName(temporaryPath);
    const QByteArray target = QFile::encodeName(targetPath);
    struct stat targetStatus;
    if (stat(target.constData(), &targetStatus) != 0)
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }
    const bool ready = fchmod(descriptor, targetStatus.st_mode & 07777) == 0 && fsync(descriptor) == 0;
    if (!ready || std::rename(temporary.constData(), target.constData()) != 0)
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }
    committed = true;
}

int ReplacementFile::RemoveLeftovers(const QString& folder, const QString& keep)
{
    DIR* directory = opendir(QFile::encodeName(folder).constData());
    if (directory == nullptr)
    {
        return 0;
    }
    const QString folderPath = QFileInfo(folder).canonicalFilePath();
    const FileIdentity kept = keep.isEmpty() ? FileIdentity() : FileIdentity::Of(keep);
    // Gathered first: entries removed while the folder is read may make the reading skip others.
    std::vector<std::string> temporaries;
    std::vector<std::string> rewrites;
    while (const dirent* entry = readdir(directory))
    {
        switch (KindOfName(entry->d_name))
        {
        case TemporaryKind::Temporary:
            temporaries.emplace_back(entry->d_name);
            break;
        case TemporaryKind::RewriteFolder:
            rewrites.emplace_back(entry->d_name);
            break;
        case TemporaryKind::None:
            break;
        }
    }
    const int at = dirfd(directory);
    int removed = 0;
    const auto pathOf = [&folderPath](const std::string& name)
    { return folderPath + QLatin1Char('/') + QFile::decodeName(name.c_str()); };
    for (const std::string& name : temporaries)
    {
        removed += RemoveIfLeftover(at, name.c_str(), pathOf(name), kept) ? 1 : 0;
    }
    // An earlier build's rewrite is over once its temporary is gone, which its save removes only after the
    // rewrite folder (or the plain copy of that name).
    for (const std::string& name : rewrites)
    {
        struct stat status;
        if (fstatat(at, TemporaryOfRewrite(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        {
            const QString path = pathOf(name);
            const bool gone =
                RemoveIfLeftover(at, name.c_str(), path, kept) || RemoveRewriteFolder(at, name.c_str(), path, kept);
            removed += gone ? 1 : 0;
        }
    }
    closedir(directory);
    return removed;
}

void ReplacementFile::KeepFile(const QString& path)
{
    FileIdentity file = FileIdentity::Of(path);
    if (file.IsEmpty())
    {
        return;
    }
    KeptFiles& kept = Kept();
    const std::lock_guard<std::mutex> lock(kept.mutex);
    kept.files.push_back(std::move(file));
}

} // namespace halvo
