/*
 * Seeds a registry and a folder tree under a temporary root, runs the uninstaller's system
 * operations on them and checks what is left. The fixture points HALVO_ROOT at a fresh folder per
 * test; most tests seed through Registry or WriteFile, call one operation and look at the result
 * by another route, so that an operation is not checked against itself. The table of delete
 * targets uses no fixture, because it asks for the decision and deletes nothing. The remaining
 * delete tests act on real files below the temporary root.
 */
#include "uninstall/SystemOperations.h"

#include "platform/PlatformTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using halvo_test::ClearRedirections;
using halvo_test::ScopedEnvironment;
using halvo_test::WriteFile;

namespace
{

class SystemOperationsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The root is set after the clearing, so that the clearing cannot take it away again.
        ClearRedirections(m_environment);
        m_environment.Set("HALVO_ROOT", m_temp.path());
    }

    // Declared before m_environment and therefore destroyed after it: the environment object is
    // gone before the folder that HALVO_ROOT names is removed.
    QTemporaryDir m_temp;
    ScopedEnvironment m_environment;
};

const RegistryHive HKCU = RegistryHive::CurrentUser;
const RegistryHive HKLM = RegistryHive::LocalMachine;

} // namespace

TEST_F(SystemOperationsTest, ReadRegistryStringByType)
{
    struct Case
    {
        const char* name;
        quint32 type;
        QByteArray data;
        QString expected;
    };
    // The bytes are UTF-16 units, low byte first, and the text ends at the last NUL unit if there
    // is one. So a,0,b gives "a", and a,0,b,0,c gives a,0,b, while a,b without any NUL stays
    // whole. A stray third byte is dropped. The explicit lengths are needed because QByteArray
    // would otherwise stop at the first zero byte of the literal. A DWORD reads as unsigned
    // decimal, and the other types tried here read as empty.
    const Case cases[] = {
        {"terminated", RegSz, Registry::StringData("C:/x"), "C:/x"},
        {"no terminator", RegSz, QByteArray("a\0b\0", 4), "ab"},
        {"text after an inner NUL", RegSz, QByteArray("a\0\0\0b\0", 6), "a"},
        {"two inner NULs keep up to the last", RegSz, QByteArray("a\0\0\0b\0\0\0c\0", 10),
         QString("a") + QChar(0) + "b"},
        {"odd size", RegSz, QByteArray("a\0b", 3), "a"},
        {"dword", RegDword, Registry::DwordData(42), "42"},
        {"dword all ones", RegDword, Registry::DwordData(0xFFFFFFFFu), "4294967295"},
        {"expand sz", RegExpandSz, Registry::StringData("x"), ""},
        {"binary", RegBinary, QByteArray("abc"), ""},
        {"multi sz", RegMultiSz, QByteArray("a\0\0\0\0\0", 6), ""},
        {"empty sz", RegSz, QByteArray(), ""},
    };
    ASSERT_EQ(Registry::CreateKey(HKCU, "T"), 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The case's name doubles as the value's name, so all cases live side by side in the one
        // key.
        ASSERT_EQ(Registry::SetValue(HKCU, "T", c.name, c.type, c.data), 0);
        EXPECT_EQ(ReadRegistryString(HKCU, "T", c.name), c.expected);
    }
    // A missing value and a missing key both read as empty, just like a stored empty string; the
    // result alone does not tell them apart.
    EXPECT_EQ(ReadRegistryString(HKCU, "T", "missing"), "");
    EXPECT_EQ(ReadRegistryString(HKCU, "Missing", "x"), "");
}

TEST_F(SystemOperationsTest, EnumerationsAndWrites)
{
    ASSERT_EQ(Registry::CreateKey(HKLM, "K\\Sub B"), 0);
    ASSERT_EQ(Registry::CreateKey(HKLM, "K\\Sub A"), 0);
    Registry::SetValue(HKLM, "K", "one", RegSz, Registry::StringData("1"));
    // The RegNone value is in the key, yet the listing below has to leave it out, while the DWORD
    // is listed like the string.
    Registry::SetValue(HKLM, "K", "none", RegNone, QByteArray());
    Registry::SetValue(HKLM, "K", "two", RegDword, Registry::DwordData(2));
    EXPECT_EQ(EnumRegistryValueNames(HKLM, "K"), (QStringList{"one", "two"}));
    EXPECT_EQ(EnumRegistryValueNames(HKLM, "Missing"), QStringList());
    EXPECT_EQ(EnumRegistrySubkeys("K"), QStringList()); // HKEY_CURRENT_USER only

    // No hive is passed: the text lands in the current user's hive, as the query below shows, and
    // both missing levels of the key are created on the way.
    EXPECT_EQ(WriteRegistryString("New\\Key", "v", "text"), 0);
    EXPECT_EQ(EnumRegistrySubkeys("New"), QStringList{"Key"});
    RegistryValue value;
    ASSERT_EQ(Registry::QueryValue(HKCU, "New\\Key", "v", &value), 0);
    EXPECT_EQ(value.type, RegSz);
    EXPECT_EQ(value.data, Registry::StringData("text"));

    DeleteRegistryValue(HKCU, "New\\Key", "v");
    // Deleting from a key that does not exist has to pass quietly; there is no result to check.
    DeleteRegistryValue(HKCU, "Missing", "v");
    EXPECT_EQ(EnumRegistryValueNames(HKCU, "New\\Key"), QStringList());

    // With an empty subkey name the key is emptied but stays itself. Its subkeys go too, which is
    // why asking for "Sub A" afterwards fails.
    EXPECT_EQ(DeleteRegistryTree(HKLM, "K", ""), 0);
    EXPECT_TRUE(Registry::KeyExists(HKLM, "K"));
    EXPECT_EQ(EnumRegistryValueNames(HKLM, "K"), QStringList());
    EXPECT_NE(DeleteRegistryTree(HKLM, "K", "Sub A"), 0);
    EXPECT_NE(DeleteRegistryTree(HKLM, "Missing", "x"), 0);
}

TEST_F(SystemOperationsTest, SixtyFourBitViewOnlyWhenAskedUnderWow64)
{
    const QString key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    for (const RegistryView view : {RegistryView::Bits32, RegistryView::Bits64})
    {
        ASSERT_EQ(Registry::CreateKey(HKLM, key + "\\Vorlund X", view), 0);
    }
    // Not under WOW64: the request changes nothing; the own view is the 64-bit one.
    EXPECT_FALSE(IsWow64());
    // Empty here on two counts: the process is not under WOW64, and ProgramFilesDir is not written
    // until further down.
    EXPECT_EQ(GetNativeProgramFilesFolder(), "");
    EXPECT_EQ(DeleteRegistryTree(HKLM, key, "Vorlund X", true), 0);
    EXPECT_FALSE(Registry::KeyExists(HKLM, key + "\\Vorlund X", RegistryView::Bits64));
    EXPECT_TRUE(Registry::KeyExists(HKLM, key + "\\Vorlund X", RegistryView::Bits32));

    // Puts back the 64-bit key deleted above, so that both views hold one again and the next
    // deletion shows which view it reached.
    ASSERT_EQ(Registry::CreateKey(HKLM, key + "\\Vorlund X", RegistryView::Bits64), 0);
    // The switch takes effect in the running process: IsWow64 answered false a moment ago and has
    // to answer true now, so its answer must not be cached.
    m_environment.Set("HALVO_WOW64", "1");
    EXPECT_TRUE(IsWow64());
    EXPECT_EQ(DeleteRegistryTree(HKLM, key, "Vorlund X", false), 0);
    EXPECT_TRUE(Registry::KeyExists(HKLM, key + "\\Vorlund X", RegistryView::Bits64));
    EXPECT_FALSE(Registry::KeyExists(HKLM, key + "\\Vorlund X", RegistryView::Bits32));
    ASSERT_EQ(Registry::CreateKey(HKLM, key + "\\Vorlund X", RegistryView::Bits32), 0);
    EXPECT_EQ(DeleteRegistryTree(HKLM, key, "Vorlund X", true), 0);
    EXPECT_FALSE(Registry::KeyExists(HKLM, key + "\\Vorlund X", RegistryView::Bits64));
    EXPECT_TRUE(Registry::KeyExists(HKLM, key + "\\Vorlund X", RegistryView::Bits32));

    // The native program folder comes from the 64-bit view.
    ASSERT_EQ(Registry::CreateKey(HKLM, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", RegistryView::Bits64),
              0);
    ASSERT_EQ(Registry::SetValue(HKLM, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                                 RegSz, Registry::StringData("/native"), RegistryView::Bits64),
              0);
    EXPECT_EQ(GetNativeProgramFilesFolder(), "/native");
    // The ordinary program folder stays the x86 one under WOW64, even though the registry now
    // names a native folder.
    EXPECT_EQ(GetProgramFilesFolder(), m_temp.path() + "/ProgramFilesX86");
    m_environment.Unset("HALVO_WOW64");
    EXPECT_EQ(GetProgramFilesFolder(), m_temp.path() + "/ProgramFiles");
}

TEST_F(SystemOperationsTest, SpecialFolders)
{
    EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA), m_temp.path() + "/UserAppData");
    EXPECT_EQ(GetSpecialFolder(CSIDL_COMMON_APPDATA), m_temp.path() + "/CommonAppData");
    EXPECT_EQ(GetSpecialFolder(CSIDL_PROGRAM_FILES), m_temp.path() + "/ProgramFiles");
    EXPECT_EQ(GetSpecialFolder(CSIDL_PROGRAM_FILESX86), m_temp.path() + "/ProgramFilesX86");
    // An identifier other than the four above gives an empty path.
    EXPECT_EQ(GetSpecialFolder(0x05), "");
    // Asking for a folder's path must not create the folder.
    EXPECT_FALSE(QFileInfo::exists(m_temp.path() + "/UserAppData"));
}

TEST_F(SystemOperationsTest, ShellDeletePathRemovesFilesFoldersAndLinksOnly)
{
    const QString base = m_temp.path() + "/d";
    ASSERT_TRUE(WriteFile(base + "/file.txt", "x"));
    ASSERT_TRUE(WriteFile(base + "/tree/a/b.txt", "x"));
    ASSERT_TRUE(WriteFile(base + "/tree/locked/c.txt", "x"));
    // A read-only file in a folder without write permission: an unprivileged user cannot simply
    // unlink it, since unlinking needs write permission on the folder. The tree still has to go as
    // a whole.
    ASSERT_TRUE(QFile::setPermissions(base + "/tree/locked/c.txt", QFile::ReadOwner));
    ASSERT_TRUE(QFile::setPermissions(base + "/tree/locked", QFile::ReadOwner | QFile::ExeOwner));
    ASSERT_TRUE(WriteFile(base + "/target/keep.txt", "x"));
    ASSERT_TRUE(QFile::link(base + "/target", base + "/tree/link"));
    ASSERT_TRUE(QFile::link(base + "/target", base + "/toplink"));

    EXPECT_EQ(ShellDeletePath(base + "/file.txt"), 0);
    EXPECT_FALSE(QFileInfo::exists(base + "/file.txt"));
    EXPECT_EQ(ShellDeletePath(base + "/tree"), 0);
    EXPECT_FALSE(QFileInfo::exists(base + "/tree"));
    // The trailing slash would make the system look through the link at its target, so it has to
    // be dropped for the link itself to be removed.
    EXPECT_EQ(ShellDeletePath(base + "/toplink/"), 0);
    // isSymLink looks at the link itself, whereas exists() follows it and would also say no to a
    // link left dangling.
    EXPECT_FALSE(QFileInfo(base + "/toplink").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(base + "/target/keep.txt")); // links are never followed
    EXPECT_EQ(ShellDeletePath(base + "/missing"), 2);
    EXPECT_EQ(ShellDeletePath(""), 2);
    // A spelling of the folder's parent inside the path deletes what the path names, nothing above it.
    ASSERT_TRUE(WriteFile(base + "/kept/x.txt", "x"));
    ASSERT_TRUE(WriteFile(base + "/gone/y.txt", "x"));
    EXPECT_EQ(ShellDeletePath(base + "/kept/../gone/."), 0);
    EXPECT_FALSE(QFileInfo::exists(base + "/gone"));
    EXPECT_TRUE(QFileInfo::exists(base + "/kept/x.txt"));
}

// The decision alone, so that the refusals are tested without ever deleting anything outside a temporary
// folder.
TEST(ShellDeleteTarget, RefusesEverySpellingOfTheRootAndOfTheCurrentFolder)
{
    // A refusal goes with an empty entry, and acceptance is 0 with the cleaned path.
    // "/tmp/x/../.." climbs back to the root and is refused, while "/../tmp" is accepted as
    // "/tmp", since the root's parent is the root. Relative names stay relative.
    const struct
    {
        QString path;
        long refusal;
        QString entry;
    } cases[] = {
        {"/", 5, ""},
        {"//", 5, ""},
        {"///", 5, ""},
        {"/.", 5, ""},
        {"/./", 5, ""},
        {"/..", 5, ""},
        {"/tmp/..", 5, ""},
        {"/tmp/x/../..", 5, ""},
        {"/tmp//../", 5, ""},
        {".", 5, ""},
        {"./", 5, ""},
        {"..", 5, ""},
        {"./..", 5, ""},
        {"", 2, ""},
        {QString(1024, 'a'), STRSAFE_E_INSUFFICIENT_BUFFER, ""},
        {"/tmp/x", 0, "/tmp/x"},
        {"/tmp/x/", 0, "/tmp/x"},
        {"/tmp/x//", 0, "/tmp/x"},
        {"/tmp/./x", 0, "/tmp/x"},
        {"/tmp/y/../x", 0, "/tmp/x"},
        {"/../tmp", 0, "/tmp"},
        {"/../../", 5, ""},
        {"/tmp", 0, "/tmp"},
        {"x", 0, "x"},
        {QString(1023, 'a'), 0, QString(1023, 'a')},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path.left(40).toStdString());
        const ShellDeleteTarget target = ShellDeleteTargetFor(c.path);
        EXPECT_EQ(target.refusal, c.refusal);
        EXPECT_EQ(target.entry, c.entry);
    }
}

TEST_F(SystemOperationsTest, ShellDeletePathBufferLimit)
{
    // Paths of 1023 characters fit the buffer with its two terminators; 1024 do not.
    for (const qsizetype length : {1023, 1024})
    {
        SCOPED_TRACE(length);
        QString folder = m_temp.path() + "/L" + QString::number(length);
        // One name of 1000 characters would exceed the usual limit for a file name, so the length
        // is built from folders. Each round adds 201 characters and leaves between 1 and 201 for
        // the file name. Starting from 30 characters with a length of 1023, the folder grows to
        // 231, 432, 633 and 834, and the name gets 1023 - 834 - 1 = 188.
        while (folder.size() + 2 + 200 < length)
        {
            folder += "/" + QString(200, 'd');
        }
        const QString file = folder + "/" + QString(length - folder.size() - 1, 'f');
        ASSERT_EQ(file.size(), length);
        ASSERT_TRUE(WriteFile(file, "x"));
        const long result = ShellDeletePath(file);
        if (length == 1023)
        {
            EXPECT_EQ(result, 0);
            EXPECT_FALSE(QFileInfo::exists(file));
        }
        else
        {
            // A path that is too long is refused as a whole; it is not cut to fit, which could
            // name something else.
            EXPECT_EQ(result, STRSAFE_E_INSUFFICIENT_BUFFER);
            EXPECT_TRUE(QFileInfo::exists(file));
        }
    }
}
