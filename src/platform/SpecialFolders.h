#pragma once

#include <QString>

// The folders the programs keep their data in, mapped onto the Linux file system.
enum class SpecialFolder
{
    UserAppData,     // per-user application data: $XDG_DATA_HOME, default ~/.local/share
    CommonAppData,   // all-users application data: <prefix>/share
    ProgramFiles,    // installed programs: <prefix>/lib
    ProgramFilesX86, // the 32-bit program folder; the same as ProgramFiles unless redirected
};

// The folder map shared by the filter hosts, Sorvel and the uninstaller, so that all of them agree on
// where the product's data lives.
//
// The prefix is the folder above the running program's own folder (bin/..), so a build tree and an
// installed tree both work. Every root can be redirected by the environment, which is how tests and
// headless runs work in a temporary folder:
//   HALVO_ROOT              one folder holding every root: UserAppData, CommonAppData, ProgramFiles,
//                           ProgramFilesX86, Registry, Runtime and Config (the settings store) below it
//   HALVO_USER_APPDATA      per-user application data
//   HALVO_COMMON_APPDATA    all-users application data
//   HALVO_PROGRAM_FILES     installed programs
//   HALVO_PROGRAM_FILES_X86 32-bit installed programs
//   HALVO_REGISTRY_DIR      folder of the registry hive files (see Registry)
//   HALVO_RUNTIME_DIR       folder of the single-instance locks
//   HALVO_PREFIX            the installation prefix
// A single variable wins over HALVO_ROOT, which wins over the defaults.
//
// Every path is absolute, uses "/" and has no trailing separator. Thread-safe: the environment is read
// on each call.
class SpecialFolders
{
public:
    // The folder's path, or an empty text when it cannot be determined (no home folder, say). With
    // create set the folder is made when missing, and an empty text is returned when that fails.
    static QString Path(SpecialFolder folder, bool create = false);

    // The installation prefix (bin/.. of the running program, or of the module set below).
    static QString Prefix();

    // A library loaded into another program (the filter plug-in) names its own folder here, so that the
    // prefix is found from the library rather than from the program that loaded it. Empty: the program's
    // folder again. Set on the thread that starts the library's work, before any path is asked for.
    static void SetModuleFolder(const QString& folder);

    // Folder of the per-user runtime files (locks, the standalone program's hand-over socket):
    // HALVO_RUNTIME_DIR, HALVO_ROOT/Runtime, $XDG_RUNTIME_DIR, else a private folder in the temporary
    // folder. Created when missing, open to its owner only (0700); empty when it cannot be made.
    static QString RuntimeFolder();

    // Whether only this user can add, remove or replace entries in a folder: a real folder (not a link)
    // owned by this user that neither group nor others may write to. What another user could create there
    // (a lock file, a socket) must not be trusted otherwise.
    static bool IsPrivateFolder(const QString& path);

    // Folder of the settings store (QSettings' native format, user scope): HALVO_ROOT/Config, or empty
    // when HALVO_ROOT is not set and the store stays where Qt puts it ($XDG_CONFIG_HOME, ~/.config).
    static QString SettingsStoreFolder();

    // Points QSettings' user-scope store at SettingsStoreFolder() when there is one. Called by the
    // application objects before anything reads a setting; nothing happens without HALVO_ROOT.
    static void RedirectSettingsStore();

    // Folder of the per-user configuration: $XDG_CONFIG_HOME, default ~/.config; empty without a home.
    static QString UserConfigFolder();

    // The value of an environment variable that names a folder, made absolute and cleaned; empty when
    // the variable is unset or empty.
    static QString FolderFromEnvironment(const char* variable);
};
