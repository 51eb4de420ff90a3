#pragma once

#include <QString>

// The folder last chosen for the sibling product "Prismel 4000", kept for the current user in
// HKEY_CURRENT_USER "Software\Vorlund\Sorvel\1.0", value "Prismel 4000 Folder", so that the picker
// starts there the next time.

// The key that holds the remembered folder.
QString RememberedFolderKeyPath();

// True and the folder when one is remembered. Opening the key creates it when missing. A value that
// does not fit the 260-character buffer it is read into (259 characters and the terminating NUL) is
// not read.
bool GetRememberedProductFolder(QString* folder);

// Stores the folder; a failure is silent.
void RememberProductFolder(const QString& folder);

// Called as the folder picker opens: answers the folder to preselect, the remembered one or none.
QString BrowseCallbackProc();
