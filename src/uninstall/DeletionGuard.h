#pragma once

#include <QString>
#include <QStringList>

// Checks on the names and paths that decide what the uninstaller deletes. The product name comes from
// the command line and paths come from the registry; neither may make it delete anything but the
// product's own files.
namespace DeletionGuard
{

// A product name usable as one folder name: not empty, no "/" or "\", not "." or "..", and no
// wildcard ("*", "?").
bool IsPlainProductName(const QString& product);

// The folders that are never deleted, nor any folder that holds one of them: the file system's root,
// the home folder, the special folders, the prefix, the registry and runtime folders and the "Vorlund"
// folders below the application-data and program folders.
QStringList ProtectedFolders();

// A path read from the registry that may be deleted: absolute, without "." or ".." components, at least
// two levels below the root, and neither one of the protected folders nor a folder holding one (as
// written, and with the links of its parent folder resolved).
bool IsRemovablePath(const QString& path);

// A host plug-in copy of the product: a removable path whose last component contains the product's
// name (letter case aside).
bool IsProductPluginPath(const QString& path, const QString& product);

} // namespace DeletionGuard
