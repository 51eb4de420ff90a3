/*
 * Checks where the program looks for its folders under different environments. HALVO_ROOT moves
 * everything below one folder, a variable for a single folder overrides that, and without either
 * the places come from the XDG rules and the installation prefix. Each test clears the
 * redirections first and sets only what it needs. Others cover which calls create folders and what
 * counts as a private folder.
 */
#include "platform/SpecialFolders.h"

#include "platform/PlatformTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using halvo_test::ClearRedirections;
using halvo_test::ScopedEnvironment;

namespace
{

// Pairs a folder with the variable that moves it alone and with its name below HALVO_ROOT.
struct FolderCase
{
    const char* label;
    SpecialFolder folder;
    const char* variable;
    const char* belowRoot;
};

const FolderCase kFolders[] = {
    {"user", SpecialFolder::UserAppData, "HALVO_USER_APPDATA", "UserAppData"},
    {"common", SpecialFolder::CommonAppData, "HALVO_COMMON_APPDATA", "CommonAppData"},
    {"program files", SpecialFolder::ProgramFiles, "HALVO_PROGRAM_FILES", "ProgramFiles"},
    {"program files x86", SpecialFolder::ProgramFilesX86, "HALVO_PROGRAM_FILES_X86", "ProgramFilesX86"},
};

} // namespace

TEST(SpecialFolders, RootHoldsEveryFolderAndSingleVariablesWin)
{
    QTemporaryDir temp;
    ScopedEnvironment environment;
    ClearRedirections(environment);
    const QString root = temp.path();
    environment.Set("HALVO_ROOT", root);
    // The single variables stay set from row to row, so each first check also shows that
    // overriding one folder does not move the next.
    for (const FolderCase& c : kFolders)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(SpecialFolders::Path(c.folder), root + "/" + c.belowRoot);
        // The trailing slash is given on purpose; the returned path must come without it.
        environment.Set(c.variable, root + "/elsewhere/" + c.belowRoot + "/");
        EXPECT_EQ(SpecialFolders::Path(c.folder), root + "/elsewhere/" + c.belowRoot);
    }
    EXPECT_EQ(SpecialFolders::RuntimeFolder(), root + "/Runtime");
    // Unlike Path, which creates only on request, RuntimeFolder has already made the folder by the
    // time it returns.
    EXPECT_TRUE(QFileInfo(root + "/Runtime").isDir());
}

TEST(SpecialFolders, DefaultsFollowXdgAndThePrefix)
{
    QTemporaryDir temp;
    ScopedEnvironment environment;
    ClearRedirections(environment);
    // HOME and XDG_DATA_HOME are not among the cleared redirections, so the test sets them itself;
    // the scope restores them as well.
    environment.Set("HOME", temp.path() + "/home");
    environment.Unset("XDG_DATA_HOME");
    environment.Set("HALVO_PREFIX", temp.path() + "/usr/local/");

    EXPECT_EQ(SpecialFolders::Path(SpecialFolder::UserAppData), temp.path() + "/home/.local/share");
    EXPECT_EQ(SpecialFolders::Path(SpecialFolder::CommonAppData), temp.path() + "/usr/local/share");
    EXPECT_EQ(SpecialFolders::Path(SpecialFolder::ProgramFiles), temp.path() + "/usr/local/lib");
    // Both program folders share lib under the prefix; they differ only when redirected.
    EXPECT_EQ(SpecialFolders::Path(SpecialFolder::ProgramFilesX86), temp.path() + "/usr/local/lib");

    environment.Set("XDG_DATA_HOME", temp.path() + "/data");
    EXPECT_EQ(SpecialFolders::Path(SpecialFolder::UserAppData), temp.path() + "/data");
    // The XDG rules ignore a relative XDG_DATA_HOME.
    environment.Set("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(SpecialFolders::Path(SpecialFolder::UserAppData), temp.path() + "/home/.local/share");

    // Without a home there is no per-user folder, rather than one at the file system's root.
    environment.Unset("XDG_DATA_HOME");
    environment.Unset("HOME");
    EXPECT_EQ(SpecialFolders::Path(SpecialFolder::UserAppData), QString());
    // Asking for creation does not change the answer: an empty path means there is no such folder.
    EXPECT_EQ(SpecialFolders::Path(SpecialFolder::UserAppData, true), QString());
}

TEST(SpecialFolders, PrefixIsTheFolderAboveTheProgram)
{
    ScopedEnvironment environment;
    ClearRedirections(environment);
    // The link /proc/self/exe leads to the running program on Linux. A program at /b/bin/test has
    // the prefix /b, since cleanPath removes the "..".
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    EXPECT_EQ(SpecialFolders::Prefix(), QDir::cleanPath(QFileInfo(program).absolutePath() + "/.."));
}

TEST(SpecialFolders, ALoadedLibraryNamesTheFolderThePrefixIsFoundFrom)
{
    ScopedEnvironment environment;
    ClearRedirections(environment);
    // With a module folder set, the prefix is its parent and no longer depends on the running
    // program. The folder need not exist for this.
    SpecialFolders::SetModuleFolder(QStringLiteral("/opt/editor/plugins/halvo"));
    EXPECT_EQ(SpecialFolders::Prefix(), QStringLiteral("/opt/editor/plugins"));
    EXPECT_EQ(SpecialFolders::Path(SpecialFolder::CommonAppData), QStringLiteral("/opt/editor/plugins/share"));
    // This setting belongs to the process, not to the environment, so the scope does not undo it.
    // Left in place, it would change the prefix for later tests.
    SpecialFolders::SetModuleFolder(QString());
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    EXPECT_EQ(SpecialFolders::Prefix(), QDir::cleanPath(QFileInfo(program).absolutePath() + "/.."));
}

TEST(SpecialFolders, CreateMakesTheFolderOnlyWhenAsked)
{
    QTemporaryDir temp;
    ScopedEnvironment environment;
    ClearRedirections(environment);
    environment.Set("HALVO_ROOT", temp.path());
    const QString expected = temp.path() + "/UserAppData";
    EXPECT_EQ(SpecialFolders::Path(SpecialFolder::UserAppData), expected);
    // Without the create flag the path is only worked out and nothing appears on disk.
    EXPECT_FALSE(QFileInfo::exists(expected));
    EXPECT_EQ(SpecialFolders::Path(SpecialFolder::UserAppData, true), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());

    // A file in the folder's place cannot become the folder.
    ASSERT_TRUE(halvo_test::WriteFile(temp.path() + "/CommonAppData", "x"));
    // An empty path reports that the folder could not be made.
    EXPECT_EQ(SpecialFolders::Path(SpecialFolder::CommonAppData, true), QString());
}

TEST(SpecialFolders, RelativeRedirectionsBecomeAbsolute)
{
    QTemporaryDir temp;
    ScopedEnvironment environment;
    ClearRedirections(environment);
    const QString saved = QDir::currentPath();
    // The current folder is shared by the whole process, so it is put back right after the call.
    // The path has to be fetched before that, because the relative root is resolved against it.
    QDir::setCurrent(temp.path());
    environment.Set("HALVO_ROOT", "sandbox/./x/..");
    const QString common = SpecialFolders::Path(SpecialFolder::CommonAppData);
    QDir::setCurrent(saved);
    // The "./x/.." part cancels out and leaves sandbox. The temporary path is made canonical
    // because the current folder is reported with symbolic links resolved.
    EXPECT_EQ(common, QFileInfo(temp.path()).canonicalFilePath() + "/sandbox/CommonAppData");
}

TEST(SpecialFolders, TheRuntimeFolderIsMadeForItsOwnerAlone)
{
    QTemporaryDir temp;
    ScopedEnvironment environment;
    ClearRedirections(environment);
    environment.Set("HALVO_ROOT", temp.path());
    ASSERT_EQ(SpecialFolders::RuntimeFolder(), temp.path() + "/Runtime");
    // In Qt's permission flags 0x0070 covers the group and 0x0007 the others, so the mask must
    // leave nothing.
    EXPECT_EQ(QFileInfo(temp.path() + "/Runtime").permissions() & QFile::Permissions(0x0077),
              QFile::Permissions())
        << "neither group nor others may enter";
    EXPECT_TRUE(SpecialFolders::IsPrivateFolder(temp.path() + "/Runtime"));
}

TEST(SpecialFolders, APrivateFolderIsOurOwnAndClosedToWritesOfOthers)
{
    QTemporaryDir temp;
    const QString folder = temp.path() + "/folder";
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_TRUE(QFile::link(folder, temp.path() + "/link"));
    ASSERT_TRUE(halvo_test::WriteFile(temp.path() + "/file", "x"));
    struct Case
    {
        const char* label;
        QString path;
        QFile::Permissions permissions;
        bool isPrivate;
    };
    // Reading by others is allowed, writing by the group or others is not. A link is refused even
    // though its target qualifies, so the path itself is judged and not what it points to.
    const Case cases[] = {
        {"owner only", folder, QFile::Permissions(0x7700), true},
        {"others may read and enter", folder, QFile::Permissions(0x7755), true},
        {"the group may write", folder, QFile::Permissions(0x7770), false},
        {"others may write", folder, QFile::Permissions(0x7707), false},
        {"a link to it", temp.path() + "/link", QFile::Permissions(0x7700), false},
        {"a file", temp.path() + "/file", QFile::Permissions(0x7700), false},
        {"nothing", temp.path() + "/missing", QFile::Permissions(0x7700), false},
        {"no path", QString(), QFile::Permissions(0x7700), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The permissions go to the folder in every row, also where another path is tested. The
        // link row thus has a target that would pass on its own.
        QFile::setPermissions(folder, c.permissions);
        EXPECT_EQ(SpecialFolders::IsPrivateFolder(c.path), c.isPrivate);
    }
}

TEST(SpecialFolders, TheSettingsStoreMovesBelowTheRootOnly)
{
    QTemporaryDir temp;
    ScopedEnvironment environment;
    ClearRedirections(environment);
    // Empty means that the settings store is not redirected.
    EXPECT_EQ(SpecialFolders::SettingsStoreFolder(), QString());
    environment.Set("HALVO_ROOT", temp.path());
    EXPECT_EQ(SpecialFolders::SettingsStoreFolder(), temp.path() + "/Config");
}
