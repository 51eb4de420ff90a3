#pragma once

#include <QString>

namespace halvo
{

// A new version of a user's file, written beside it and put in its place only when complete: a failure at
// any point leaves the old file untouched, and no copy of it goes anywhere else. The target is resolved
// through symbolic links, so a link keeps pointing at the replaced file. Not copyable.
class ReplacementFile
{
public:
    // Creates an empty hidden temporary file in the target's folder, with the target's suffix so that tools
    // that go by the name see the right kind of file. Raises ImageIOException WriteFailed when the target
    // does not exist or the folder takes no new file.
    explicit ReplacementFile(const QString& target);
    // Removes the temporary file unless Commit succeeded.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Open for writing, owned by this object.
    int Descriptor() const { return descriptor; }
    QString TemporaryPath() const { return temporaryPath; }
    // The file to be replaced, links resolved.
    QString TargetPath() const { return targetPath; }

    // Gives the new file the target's permission bits, flushes it to disk and renames it over the target.
    // Raises ImageIOException WriteFailed; the target is then unchanged.
    void Commit();

private:
    QString targetPath;
    QString temporaryPath;
    int descriptor = -1;
    bool committed = false;
};

} // namespace halvo
