/*
 * Builds an identity from a path's canonical form and the stat result there, and compares
 * identities by either one. The fields are filled together after both lookups succeed, so a
 * failure leaves the identity empty.
 */
#include "standalone/FileIdentity.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>

namespace halvo
{

FileIdentity FileIdentity::Of(const QString& path)
{
    FileIdentity identity;
    const QString resolved = QFileInfo(path).canonicalFilePath();
    struct stat status;
    if (resolved.isEmpty() || stat(QFile::encodeName(resolved).constData(), &status) != 0)
    {
        return identity;
    }
    identity.resolvedPath = resolved;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    return identity;
}

bool FileIdentity::IsSameFile(const FileIdentity& other) const
{
    // Without this test, two missing files would match through their equal empty paths.
    if (IsEmpty() || other.IsEmpty())
    {
        return false;
    }
    return resolvedPath == other.resolvedPath || (device == other.device && inode == other.inode);
}

bool FileIdentity::IsAmong(const std::vector<FileIdentity>& files) const
{
    return std::any_of(files.begin(), files.end(), [this](const FileIdentity& file) { return IsSameFile(file); });
}

} // namespace halvo
