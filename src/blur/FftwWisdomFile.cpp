#include "blur/FftwWisdomFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{
constexpr const char* kTemporaryPrefix = ".fftw3f-wisdom-";
// A temporary file this old was left by a process that ended while writing it; a write takes milliseconds.
constexpr std::time_t kLeftoverSeconds = 600;

// A descriptor that closes itself.
class Descriptor
{
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return fd; }
    // Closes now, with the result of close.
    bool Close()
    {
        const int closed = fd;
        fd = -1;
        return ::close(closed) == 0;
    }

private:
    int fd;
};

// Whether the open folder is private: a real folder owned by this user that neither group nor others may
// write to.
bool IsPrivateFolder(int fd)
{
    struct stat info;
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Makes every missing folder of the absolute path, each open to its owner alone; existing ones stay as
// they are.
void MakeFolders(const std::string& folder)
{
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1))
    {
        const std::string path = folder.substr(0, slash);
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return;
        if (slash == std::string::npos)
            return;
    }
}

// The file's folder, opened from the root down one folder at a time, none through a link and each private;
// with make set, the missing ones are made on the way (and the root's, as the user named it). -1 when one
// is missing, a link, or not private. The root itself is the user's choice and may be a link.
int OpenFileFolder(const std::string& root, bool make)
{
    if (root.empty() || root.front() != '/')
        return -1;
    if (make)
        MakeFolders(root);
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string below = FftwWisdomFile::kFolder;
    for (std::size_t start = 0; fd >= 0 && start < below.size();)
    {
        std::size_t end = below.find('/', start);
        if (end == std::string::npos)
            end = below.size();
        const std::string name = below.substr(start, end - start);
        start = end + 1;
        if (make)
            ::mkdirat(fd, name.c_str(), 0700);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
        if (fd >= 0 && !IsPrivateFolder(fd))
        {
            ::close(fd);
            fd = -1;
        }
    }
    return fd;
}

// Removes temporary files of earlier writes in the folder that are too old to be another process's write
// under way. Links and other entries are left alone.
void RemoveLeftovers(int folderFd)
{
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    DIR* list = ::fdopendir(listFd);
    if (list == nullptr)
    {
        ::close(listFd);
        return;
    }
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(list))
    {
        if (std::strncmp(entry->d_name, kTemporaryPrefix, std::strlen(kTemporaryPrefix)) != 0)
            continue;
        struct stat info;
        if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == ::getuid() && now - info.st_mtime > kLeftoverSeconds)
            ::unlinkat(folderFd, entry->d_name, 0);
    }
    ::closedir(list);
}

// A new file in the folder with a name of kTemporaryPrefix and random letters, open for writing; -1 when
// none could be made.
int CreateTemporary(int folderFd, char (&name)[32])
{
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        unsigned long long random = 0;
        if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random))
            random = (unsigned long long)(::getpid()) << 32 ^ (unsigned long long)(std::time(nullptr)) ^
                     (unsigned long long)(attempt) << 20;
        std::snprintf(name, sizeof name, "%s%012llx", kTemporaryPrefix, random & 0xffffffffffffULL);
        const int fd =
            ::openat(folderFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool WriteAll(int fd, const std::string& text)
{
    std::size_t written = 0;
    while (written < text.size())
    {
        const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += std::size_t(count);
    }
    return true;
}
} // namespace

std::string FftwWisdomFile::Read(const std::string& root)
{
    const Descriptor folderFd(OpenFileFolder(root, false));
    if (folderFd.Get() < 0)
        return std::string();
    // Non-blocking, so that a FIFO at the name cannot hold the open; whatever is not a regular file is
    // left before a byte is read.
    const Descriptor fd(::openat(folderFd.Get(), kName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0)
        return std::string();
    struct stat info;
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid() ||
        info.st_size > off_t(kLimit))
        return std::string();
    // The size may grow meanwhile: read one byte more than the limit to see it.
    std::string text(kLimit + 1, '\0');
    std::size_t length = 0;
    while (length < text.size())
    {
        const ssize_t count = ::read(fd.Get(), text.data() + length, text.size() - length);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::string();
        if (count == 0)
            break;
        length += std::size_t(count);
    }
    if (length > kLimit)
        return std::string();
    text.resize(length);
    return text;
}

bool FftwWisdomFile::Write(const std::string& root, const std::string& text)
{
    const Descriptor folderFd(OpenFileFolder(root, true));
    if (folderFd.Get() < 0)
        return false;
    RemoveLeftovers(folderFd.Get());
    char temporary[32];
    Descriptor fd(CreateTemporary(folderFd.Get(), temporary));
    if (fd.Get() < 0)
        return false;
    // On disk before it takes the name, so that a crash leaves the old file or the whole new one.
    if (!WriteAll(fd.Get(), text) || ::fsync(fd.Get()) != 0 || !fd.Close() ||
        ::renameat(folderFd.Get(), temporary, folderFd.Get(), kName) != 0)
    {
        ::unlinkat(folderFd.Get(), temporary, 0);
        return false;
    }
    return true;
}
