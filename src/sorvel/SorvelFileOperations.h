#pragma once

#include "sorvel/ResultCode.h"

#include <QByteArray>
#include <QString>

// The file and path operations of the import. Paths use "/" as their separator; out-parameters are
// only meaningful after a success unless said otherwise.

// Reads a whole file. An empty file gives an empty array and success; a file that cannot be opened, is
// too large for a 32-bit size, or cannot be read to its end fails.
ResultCode ReadWholeFile(const QString& path, QByteArray* bytes);

// Writes bytes as the file folder/name, replacing an existing file only when replace is set. The file
// is written beside the target and renamed over it, so a failure leaves any old file whole. The path is
// returned on success and on failure.
ResultCode WriteWholeFile(const QString& folder, const QString& name, const QByteArray& bytes, bool replace,
                          QString* path);

// folder + "/" + name; empty parts are joined the same way. Always succeeds.
ResultCode JoinPath(const QString& folder, const QString& name, QString* path);

// The text before the last "/"; fails when there is none or it is the first character.
ResultCode ParentFolder(const QString& path, QString* folder);

// The text after the last "/"; fails when there is none.
ResultCode FileNamePart(const QString& path, QString* name);

// Whether an entry (file, folder or link) called name is in folder. Always succeeds.
ResultCode NameExistsInFolder(const QString& folder, const QString& name, bool* exists);

// Copies a file into a folder under its own name (the file path's text from its last "/" on); an
// existing target makes the copy fail unless replace is set. The copy keeps the source's permissions
// except that it is always writable by its owner (a read-only source gives a writable copy).
ResultCode CopyIntoFolder(const QString& file, const QString& folder, bool replace, QString* newPath);
