#pragma once

#include <QString>

#include <vector>

#include <sys/types.h>

namespace halvo
{

// Which file a name stands for, so that two names of one file count as one: its path with every link
// resolved, and the device and inode of the file there. Two identities are the same file when either
// matches: the path still matches once a save has put a new file in that place, the inode matches through
// another mount of the same folder.
struct FileIdentity
{
    QString resolvedPath;
    dev_t device = 0;
    ino_t inode = 0;

    // Of the file at path, links followed; empty when nothing is there.
    static FileIdentity Of(const QString& path);

    bool IsEmpty() const { return resolvedPath.isEmpty(); }
    bool IsSameFile(const FileIdentity& other) const;
    // Whether one of files is the same file.
    bool IsAmong(const std::vector<FileIdentity>& files) const;
};

} // namespace halvo
