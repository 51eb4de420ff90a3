#pragma once

#include "platform/IPrompt.h"

#include <QString>
#include <QStringList>

// Removes one installed product of the maker, named as the first command-line argument: its shared
// program data, program files, shared components, Lightroom preset, host plug-in copies and uninstall
// entry. The user's settings and preferences stay. Failures are dropped: every step runs whatever the
// others did, and the run ends with "Uninstall Complete". Single-threaded.

// The whole program for the arguments after the program's name; answers the exit code: -1 without a
// product name, 1244 when the user may not change the machine's installation, 0 otherwise (also when
// the user declines).
int RunUninstaller(const QStringList& arguments, IPrompt& prompt);

// Whether the user may remove a product: root, or able to change every machine-wide place the removal
// works in (the "Vorlund" folders below the shared application-data and program folders and the machine
// registry's folder, or the nearest existing folder above each).
bool IsAdministrator();

// Runs every removal step in order and answers 0. A product name that is not one plain folder name
// removes nothing.
int UninstallProduct(const QString& product);

// <all-users application data>/Vorlund/<product>, when that folder is known.
void DeleteCommonAppDataFolder(const QString& product);

// <program folder>/Vorlund/<product>: the native program folder under WOW64, when it is known.
void DeleteProgramFilesFolder(const QString& product);

// "Software\Vorlund\<product>\installation" in HKEY_CURRENT_USER.
QString InstallationKeyPath(const QString& product);
