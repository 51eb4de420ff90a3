#pragma once

#include <QString>

#include <functional>

namespace halvo
{

// A new version of a user's file, written beside it and put in its place only when complete: a failure at
// any point leaves the old file untouched, and no copy of it goes anywhere else. The target is resolved
// through symbolic links, so a link keeps pointing at the replaced file. Not copyable.
//
// The temporary file is hidden and named ".halvo-XXXXXX.<suffix>". A process that is killed while it saves
// leaves it behind, so every new replacement first removes such leftovers from its folder. A temporary in
// use is told apart by a lock (flock) that its replacement holds from its creation until it is gone; a lock
// dies with its process, so two programs saving into one folder at once never take each other's file.
class ReplacementFile
{
public:
    // Removes the leftovers in the target's folder, then creates an empty temporary file there, with the
    // target's suffix so that tools that go by the name see the right kind of file. Raises ImageIOException
    // WriteFailed when the target does not exist or the folder takes no new file.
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

    // Lets a writer that works by name, and may put a new file in the place of the one it was given (as the
    // XMP toolkit does), rewrite the temporary file: rewrite gets a path to it. The new file is locked before
    // it takes the temporary's name again, so a save in another process never takes it for a leftover.
    // Afterwards Descriptor() is open on the new file. Raises ImageIOException WriteFailed when the file is
    // gone; lets rewrite's exceptions through.
    void RewriteByName(const std::function<void(const QString& path)>& rewrite);

    // Gives the new file the target's permission bits, flushes it to disk and renames it over the target.
    // Raises ImageIOException WriteFailed; the target is then unchanged.
    void Commit();

    // Removes from folder (not below it) the temporaries left by replacements whose process was killed:
    // regular files named exactly as a temporary of a JPEG or TIFF target, owned by this user, with no other
    // name, and locked by nobody. Anything else is left alone: links and what they point at, other kinds of
    // file, other users' files. Never fails; returns how many it removed.
    static int RemoveLeftovers(const QString& folder);

private:
    QString targetPath;
    QString temporaryPath;
    int descriptor = -1;
    bool committed = false;
};

} // namespace halvo
