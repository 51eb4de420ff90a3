#pragma once

#include <QString>

namespace halvo
{

// A new version of a user's file, written beside it and put in its place only when complete: a failure at
// any point leaves the old file untouched, and no copy of it goes anywhere else. The target is resolved
// through symbolic links, so a link keeps pointing at the replaced file. Not copyable.
//
// The temporary file is hidden and named ".~halvo-save-XXXXXX.<suffix>", open to this user alone from its
// creation. A process that is killed while it saves leaves it behind, so every new replacement first removes
// such leftovers from its folder, and the rewrite folders ".~halvo-save-XXXXXX-rewrite.<suffix>" (or plain
// files of that name) that earlier builds made beside a temporary for a writer working by name. A temporary
// in use is told apart by a lock (flock) that its replacement holds from its creation until it is gone, and
// a rewrite folder by its temporary, which stays beside it until the folder is gone; a lock dies with its
// process, so two programs saving into one folder at once never take each other's files. A user's file is
// never taken for a leftover: the mark "~halvo-save-" is in no name a camera or an editor gives, and neither
// the file being replaced nor any file kept with KeepFile is removed, whatever its name.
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

    // Gives the new file the target's permission bits, flushes it to disk and renames it over the target.
    // Raises ImageIOException WriteFailed; the target is then unchanged.
    void Commit();

    // Removes from folder the temporaries left by replacements whose process was killed: regular files named
    // exactly as a temporary of a JPEG or TIFF target, owned by this user, with no other name, and locked by
    // nobody; and, once their temporary is gone, its rewrite folder with all it holds (a folder of this user
    // that no one else may enter, holding only regular files of this user with no other name) or a plain
    // file of that name, as an earlier build left. Anything else is left alone, and a rewrite folder that
    // holds anything else is left whole: links and what they point at, other kinds of file, other users'
    // files, the file at keep and the files kept with KeepFile. Never fails; returns how many it removed.
    static int RemoveLeftovers(const QString& folder, const QString& keep = QString());

    // From now on no replacement in this process removes the file at path (by its resolved path, or its
    // device and inode), whatever its name: the standalone program keeps every file of its run, which the
    // user may have named as anything. Thread-safe.
    static void KeepFile(const QString& path);

private:
    QString targetPath;
    QString temporaryPath;
    int descriptor = -1;
    bool committed = false;
};

} // namespace halvo
