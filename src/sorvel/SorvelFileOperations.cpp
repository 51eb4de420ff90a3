#include "sorvel/SorvelFileOperations.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace
{

const QChar kSeparator = QLatin1Char('/');

// Settings documents are a few kilobytes. The bound keeps a hostile file from exhausting memory; it
// lies far below the 32-bit size the document format allows.
constexpr qint64 kLargestFile = 256ll * 1024 * 1024;

} // namespace

ResultCode ReadWholeFile(const QString& path, QByteArray* bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || QFileInfo(path).isDir())
    {
        return kResultFailure;
    }
    const qint64 size = file.size();
    if (size < 0 || size > kLargestFile)
    {
        return kResultFailure;
    }
    QByteArray data(static_cast<qsizetype>(size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < size)
    {
        const qint64 read = file.read(data.data() + done, size - done);
        if (read <= 0)
        {
            return kResultFailure;
        }
        done += read;
    }
    *bytes = data;
    return kResultSuccess;
}

ResultCode WriteWholeFile(const QString& folder, const QString& name, const QByteArray& bytes, bool replace,
                          QString* path)
{
    JoinPath(folder, name, path);
    const QFileInfo target(*path);
    if (name.isEmpty() || target.isDir() || (!replace && (target.exists() || target.isSymLink())))
    {
        return kResultFailure;
    }
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly))
    {
        return kResultFailure;
    }
    // Flushed before the commit: commit's own closing flush does not report a failed write (a full disk)
    // and would put a truncated document in place.
    if (file.write(bytes) != bytes.size() || !file.flush())
    {
        file.cancelWriting();
        return kResultFailure;
    }
    if (!file.commit())
    {
        return kResultFailure;
    }
    return kResultSuccess;
}

ResultCode JoinPath(const QString& folder, const QString& name, QString* path)
{
    *path = folder + kSeparator + name;
    return kResultSuccess;
}

ResultCode ParentFolder(const QString& path, QString* folder)
{
    const qsizetype last = path.lastIndexOf(kSeparator);
    if (last <= 0)
    {
        return kResultFailure;
    }
    *folder = path.left(last);
    return kResultSuccess;
}

ResultCode FileNamePart(const QString& path, QString* name)
{
    const qsizetype last = path.lastIndexOf(kSeparator);
    if (last < 0)
    {
        return kResultFailure;
    }
    *name = path.mid(last + 1);
    return kResultSuccess;
}

ResultCode NameExistsInFolder(const QString& folder, const QString& name, bool* exists)
{
    // A directory search for "folder/" finds nothing, so an empty name never exists.
    QString path;
    JoinPath(folder, name, &path);
    const QFileInfo entry(path);
    *exists = !name.isEmpty() && (entry.exists() || entry.isSymLink());
    return kResultSuccess;
}

ResultCode CopyIntoFolder(const QString& file, const QString& folder, bool replace, QString* newPath)
{
    const qsizetype last = file.lastIndexOf(kSeparator);
    if (last < 0)
    {
        return kResultFailure;
    }
    const QString name = file.mid(last + 1);
    QByteArray bytes;
    if (ReadWholeFile(file, &bytes) != kResultSuccess)
    {
        return kResultFailure;
    }
    QString path;
    if (WriteWholeFile(folder, name, bytes, replace, &path) != kResultSuccess)
    {
        return kResultFailure;
    }
    // Like a copy by the system, the new file takes the source's permissions, less read-only.
    QFile::setPermissions(path, QFile::permissions(file) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    *newPath = path;
    return kResultSuccess;
}
