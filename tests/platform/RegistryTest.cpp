/*
 * Exercises a registry kept in files, one per hive, through the static calls of Registry. The
 * fixture points HALVO_REGISTRY_DIR at a fresh temporary folder before each test, so the hives
 * start out absent and nothing carries over. The tests write through the public calls and read
 * back through them, and some also look at the hive files directly or put damaged bytes there.
 * Because the calls find their files through environment variables, a test that changes one of
 * these redirects the calls that follow it.
 */
#include "platform/Registry.h"

#include "platform/PlatformTestSupport.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using halvo_test::ClearRedirections;
using halvo_test::ScopedEnvironment;

namespace
{

class RegistryTest : public testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against hives
    // outside the temporary folder.
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        // Clearing has to come before setting, because HALVO_REGISTRY_DIR is itself among the
        // cleared variables. The value saved for the restore is the one from before the clearing,
        // since only the first save of a name counts.
        ClearRedirections(m_environment);
        m_environment.Set("HALVO_REGISTRY_DIR", m_temp.path());
    }

    // Reads a value as little-endian UTF-16 and keeps the terminator, so callers compare with the
    // text plus QChar(0). A failed query gives a marker text instead of an empty string, which
    // keeps a missing value apart from an empty one.
    static QString Text(RegistryHive hive, const QString& key, const QString& name,
                        RegistryView view = RegistryView::Own)
    {
        RegistryValue value;
        if (Registry::QueryValue(hive, key, name, &value, view) != RegistryResult::Success)
        {
            return QStringLiteral("<missing>");
        }
        QString text;
        // Stopping at i + 1 leaves out an odd last byte instead of reading past the end.
        for (qsizetype i = 0; i + 1 < value.data.size(); i += 2)
        {
            // Without the unsigned casts a byte such as 0xE9 would be sign-extended where char is
            // signed, and E9 00 would become 0xFFE9 instead of 0x00E9.
            text.append(QChar(static_cast<char16_t>(static_cast<unsigned char>(value.data[i]) |
                                                    (static_cast<unsigned char>(value.data[i + 1]) << 8))));
        }
        return text;
    }

    // Members are destroyed in reverse order, so the environment is restored before the temporary
    // folder is removed.
    QTemporaryDir m_temp;
    ScopedEnvironment m_environment;
};

const RegistryHive HKCU = RegistryHive::CurrentUser;
const RegistryHive HKLM = RegistryHive::LocalMachine;
const RegistryHive HKCR = RegistryHive::ClassesRoot;

} // namespace

// Lookup ignores case, while the spelling stored is that of the first creation, for keys and value
// names alike.
TEST_F(RegistryTest, NamesMatchWithoutCaseAndKeepTheirSpelling)
{
    ASSERT_EQ(Registry::CreateKey(HKCU, "Software\\Vorlund\\Sorvel\\1.0"), RegistryResult::Success);
    EXPECT_TRUE(Registry::KeyExists(HKCU, "SOFTWARE\\vorlund\\SORVEL\\1.0"));
    // Leading, doubled and trailing separators are dropped, so this is the same path as
    // Software\Vorlund.
    EXPECT_TRUE(Registry::KeyExists(HKCU, "\\Software\\\\Vorlund\\"));
    EXPECT_FALSE(Registry::KeyExists(HKCU, "Software\\Vorlund\\Missing"));

    ASSERT_EQ(Registry::SetValue(HKCU, "software\\vorlund", "Folder", RegSz, Registry::StringData("a")),
              RegistryResult::Success);
    ASSERT_EQ(Registry::SetValue(HKCU, "Software\\Vorlund", "FOLDER", RegSz, Registry::StringData("b")),
              RegistryResult::Success);
    QList<RegistryValue> values;
    ASSERT_EQ(Registry::EnumValues(HKCU, "Software\\Vorlund", &values), RegistryResult::Success);
    ASSERT_EQ(values.size(), 1);
    EXPECT_EQ(values[0].name, "Folder"); // first spelling kept, data replaced
    EXPECT_EQ(Text(HKCU, "Software\\Vorlund", "folder"), QString("b") + QChar(0));

    // A new key under an existing one keeps the existing spelling of its parent.
    ASSERT_EQ(Registry::CreateKey(HKCU, "SOFTWARE\\VORLUND\\New"), RegistryResult::Success);
    // The empty path means the root of the hive. A single entry proves that SOFTWARE was matched
    // to the existing key and did not become a sibling of it.
    QStringList names;
    ASSERT_EQ(Registry::EnumSubkeys(HKCU, "", &names), RegistryResult::Success);
    EXPECT_EQ(names, QStringList{"Software"});
}

// Subkeys come back sorted whatever the order of their creation, whereas values keep the order in
// which they were first set.
TEST_F(RegistryTest, SubkeysEnumerateAlphabeticallyValuesInCreationOrder)
{
    for (const char* name : {"zeta", "Alpha", "beta", "Gamma"})
    {
        ASSERT_EQ(Registry::CreateKey(HKCU, QString("K\\") + name), RegistryResult::Success);
    }
    // The empty name is the key's default value. It is listed like the others, in its own place in
    // the creation order.
    for (const char* name : {"z", "A", "m", ""})
    {
        ASSERT_EQ(Registry::SetValue(HKCU, "K", name, RegDword, Registry::DwordData(7)),
                  RegistryResult::Success);
    }
    QStringList names;
    ASSERT_EQ(Registry::EnumSubkeys(HKCU, "K", &names), RegistryResult::Success);
    // The sort ignores case: a plain comparison of character codes would put Gamma before beta.
    EXPECT_EQ(names, (QStringList{"Alpha", "beta", "Gamma", "zeta"}));
    QList<RegistryValue> values;
    ASSERT_EQ(Registry::EnumValues(HKCU, "K", &values), RegistryResult::Success);
    QStringList valueNames;
    for (const RegistryValue& value : values)
    {
        valueNames.append(value.name);
        EXPECT_EQ(value.type, RegDword);
        // A DWORD is stored low byte first, so 7 is 07 00 00 00. The length is passed because the
        // literal would otherwise end at its first zero byte.
        EXPECT_EQ(value.data, QByteArray("\x07\x00\x00\x00", 4));
    }
    EXPECT_EQ(valueNames, (QStringList{"z", "A", "m", ""}));
}

TEST_F(RegistryTest, MissingKeysAndValuesAreReportedNotCreated)
{
    RegistryValue value;
    QStringList names;
    QList<RegistryValue> values;
    EXPECT_EQ(Registry::QueryValue(HKCU, "Nope", "", &value), RegistryResult::FileNotFound);
    EXPECT_EQ(Registry::EnumSubkeys(HKCU, "Nope", &names), RegistryResult::FileNotFound);
    EXPECT_EQ(Registry::EnumValues(HKCU, "Nope", &values), RegistryResult::FileNotFound);
    // Setting a value does not create its key; CreateKey must come first. The KeyExists check
    // below confirms that none of these failed calls left the key behind.
    EXPECT_EQ(Registry::SetValue(HKCU, "Nope", "v", RegSz, Registry::StringData("x")),
              RegistryResult::FileNotFound);
    EXPECT_EQ(Registry::DeleteValue(HKCU, "Nope", "v"), RegistryResult::FileNotFound);
    EXPECT_EQ(Registry::DeleteTree(HKCU, "Nope", ""), RegistryResult::FileNotFound);
    EXPECT_FALSE(Registry::KeyExists(HKCU, "Nope"));

    // With the key present, a missing value or child gives the same FileNotFound, so callers
    // cannot tell from the result which part was absent.
    ASSERT_EQ(Registry::CreateKey(HKCU, "Yes"), RegistryResult::Success);
    EXPECT_EQ(Registry::QueryValue(HKCU, "Yes", "v", &value), RegistryResult::FileNotFound);
    EXPECT_EQ(Registry::DeleteValue(HKCU, "Yes", "v"), RegistryResult::FileNotFound);
    EXPECT_EQ(Registry::DeleteTree(HKCU, "Yes", "Child"), RegistryResult::FileNotFound);
}

// The third argument selects the mode: a name removes that subkey with all below it, an empty name
// clears the key's contents but leaves the key.
TEST_F(RegistryTest, DeleteTreeRemovesASubkeyOrEmptiesTheKey)
{
    for (const char* key : {"A\\B\\C", "A\\B\\D", "A\\E"})
    {
        ASSERT_EQ(Registry::CreateKey(HKLM, key), RegistryResult::Success);
    }
    ASSERT_EQ(Registry::SetValue(HKLM, "A", "v", RegSz, Registry::StringData("x")), RegistryResult::Success);
    ASSERT_EQ(Registry::SetValue(HKLM, "A\\B", "w", RegSz, Registry::StringData("y")),
              RegistryResult::Success);

    // Lower-case names must find A\B. Its children C and D and its value w go with it, while the
    // sibling E and the value v of A stay.
    EXPECT_EQ(Registry::DeleteTree(HKLM, "a", "b"), RegistryResult::Success);
    EXPECT_FALSE(Registry::KeyExists(HKLM, "A\\B"));
    EXPECT_TRUE(Registry::KeyExists(HKLM, "A\\E"));
    EXPECT_EQ(Text(HKLM, "A", "v"), QString("x") + QChar(0));

    // By now A holds the subkey E and the value v; both go, and A itself remains as an empty key.
    EXPECT_EQ(Registry::DeleteTree(HKLM, "A", ""), RegistryResult::Success);
    EXPECT_TRUE(Registry::KeyExists(HKLM, "A"));
    QStringList names;
    QList<RegistryValue> values;
    ASSERT_EQ(Registry::EnumSubkeys(HKLM, "A", &names), RegistryResult::Success);
    ASSERT_EQ(Registry::EnumValues(HKLM, "A", &values), RegistryResult::Success);
    EXPECT_TRUE(names.isEmpty());
    EXPECT_TRUE(values.isEmpty());
}

// Only paths below Software in the machine hive get WOW6432Node inserted, and only for the 32-bit
// view. Own follows the process: with HALVO_WOW64 set it acts as the 32-bit view, otherwise the
// path stays unchanged.
TEST_F(RegistryTest, ThirtyTwoBitViewRedirectsOnlyMachineSoftware)
{
    struct Case
    {
        const char* label;
        RegistryHive hive;
        RegistryView view;
        bool wow64;
        QString path;
        QString expected;
    };
    // A path that already contains the node, in whatever case, must not get a second one. The rows
    // for the explicit views set the process flag against the view where it matters, to show that
    // the view asked for decides.
    const Case cases[] = {
        {"hklm 32", HKLM, RegistryView::Bits32, false, "Software\\Vorlund", "Software\\WOW6432Node\\Vorlund"},
        {"hklm 32 any case", HKLM, RegistryView::Bits32, false, "SOFTWARE\\V", "SOFTWARE\\WOW6432Node\\V"},
        {"hklm 32 already", HKLM, RegistryView::Bits32, false, "Software\\wow6432node\\V",
         "Software\\wow6432node\\V"},
        {"hklm 64", HKLM, RegistryView::Bits64, true, "Software\\Vorlund", "Software\\Vorlund"},
        {"hklm own native", HKLM, RegistryView::Own, false, "Software\\Vorlund", "Software\\Vorlund"},
        {"hklm own wow64", HKLM, RegistryView::Own, true, "Software\\Vorlund",
         "Software\\WOW6432Node\\Vorlund"},
        {"hklm system", HKLM, RegistryView::Bits32, true, "System\\X", "System\\X"},
        {"hkcu shared", HKCU, RegistryView::Bits32, true, "Software\\Vorlund", "Software\\Vorlund"},
        {"hkcr shared", HKCR, RegistryView::Bits32, true, "Software\\.f1s", "Software\\.f1s"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        if (c.wow64)
        {
            m_environment.Set("HALVO_WOW64", "1");
        }
        else
        {
            // The variable survives from one row to the next, so a native row must clear what an
            // earlier row may have set.
            m_environment.Unset("HALVO_WOW64");
        }
        EXPECT_EQ(Registry::ProcessIsWow64(), c.wow64);
        EXPECT_EQ(Registry::ResolvePath(c.hive, c.path, c.view).join('\\'), c.expected);
    }

    // The two views of machine software really are two keys.
    m_environment.Unset("HALVO_WOW64");
    // The key is created through the 32-bit view, then looked up from the 64-bit view under both
    // paths: it is absent at the plain one and present below WOW6432Node.
    ASSERT_EQ(Registry::CreateKey(HKLM, "Software\\Vorlund", RegistryView::Bits32), RegistryResult::Success);
    EXPECT_FALSE(Registry::KeyExists(HKLM, "Software\\Vorlund", RegistryView::Bits64));
    EXPECT_TRUE(Registry::KeyExists(HKLM, "Software\\WOW6432Node\\Vorlund", RegistryView::Bits64));
    m_environment.Set("HALVO_WOW64", "1");
    // No view is given here. The plain 64-bit path does not exist, so finding the key proves that
    // the default follows the process flag just set.
    EXPECT_TRUE(Registry::KeyExists(HKLM, "Software\\Vorlund"));
}

// Data is stored as given, without adding a terminator, padding to whole characters or checking it
// against the type.
TEST_F(RegistryTest, ValuesKeepTheirRawBytesAndTypesAcrossLoads)
{
    // These four bytes are the UTF-16 text "ab" without a terminator. The explicit lengths keep
    // the zero bytes inside both arrays.
    const QByteArray noTerminator("a\0b\0", 4);
    const QByteArray oddLength("x\0y", 3);
    ASSERT_EQ(Registry::CreateKey(HKCU, "Raw"), RegistryResult::Success);
    ASSERT_EQ(Registry::SetValue(HKCU, "Raw", "sz", RegSz, noTerminator), RegistryResult::Success);
    ASSERT_EQ(Registry::SetValue(HKCU, "Raw", "odd", RegBinary, oddLength), RegistryResult::Success);
    ASSERT_EQ(Registry::SetValue(HKCU, "Raw", "none", RegNone, QByteArray()), RegistryResult::Success);
    // The type is an arbitrary unsigned 32-bit number, not just one of the named constants. The
    // largest one would come back wrong if it were narrowed or limited to signed range on the way
    // to the file.
    ASSERT_EQ(Registry::SetValue(HKCU, "Raw", "big", 0xFFFFFFFFu, QByteArray("\xFF", 1)),
              RegistryResult::Success);

    RegistryValue value;
    ASSERT_EQ(Registry::QueryValue(HKCU, "Raw", "sz", &value), RegistryResult::Success);
    EXPECT_EQ(value.type, RegSz);
    EXPECT_EQ(value.data, noTerminator);
    ASSERT_EQ(Registry::QueryValue(HKCU, "Raw", "odd", &value), RegistryResult::Success);
    EXPECT_EQ(value.data, oddLength);
    ASSERT_EQ(Registry::QueryValue(HKCU, "Raw", "none", &value), RegistryResult::Success);
    EXPECT_EQ(value.type, RegNone);
    EXPECT_TRUE(value.data.isEmpty());
    ASSERT_EQ(Registry::QueryValue(HKCU, "Raw", "big", &value), RegistryResult::Success);
    EXPECT_EQ(value.type, 0xFFFFFFFFu);

    // StringData does add the terminator: A, then U+00E9, then zero, two bytes each and low byte
    // first, makes six bytes.
    EXPECT_EQ(Registry::StringData("A\u00e9"), QByteArray("A\0\xE9\0\0\0", 6));
    EXPECT_EQ(Registry::DwordData(0xFFFFFFFFu), QByteArray("\xFF\xFF\xFF\xFF", 4));
}

TEST_F(RegistryTest, EachHiveIsItsOwnFile)
{
    ASSERT_EQ(Registry::CreateKey(HKCR, ".f1s"), RegistryResult::Success);
    ASSERT_EQ(Registry::CreateKey(HKCU, "User"), RegistryResult::Success);
    EXPECT_EQ(Registry::HiveFile(HKCR), m_temp.path() + "/HKEY_CLASSES_ROOT.hive");
    EXPECT_TRUE(QFileInfo::exists(m_temp.path() + "/HKEY_CLASSES_ROOT.hive"));
    EXPECT_TRUE(QFileInfo::exists(m_temp.path() + "/HKEY_CURRENT_USER.hive"));
    // Nothing has touched the machine hive yet, so its file must not exist: creating keys in one
    // hive does not create the files of the others.
    EXPECT_FALSE(QFileInfo::exists(m_temp.path() + "/HKEY_LOCAL_MACHINE.hive"));
    EXPECT_FALSE(Registry::KeyExists(HKCU, ".f1s"));
    EXPECT_FALSE(Registry::KeyExists(HKLM, "User"));

    // HALVO_ROOT puts the hives in its Registry folder; HALVO_REGISTRY_DIR wins over it.
    m_environment.Set("HALVO_ROOT", m_temp.path() + "/root");
    EXPECT_EQ(Registry::HiveFile(HKLM), m_temp.path() + "/HKEY_LOCAL_MACHINE.hive");
    // The file path is worked out anew on each call, so removing the stronger variable takes
    // effect at once and HALVO_ROOT decides.
    m_environment.Unset("HALVO_REGISTRY_DIR");
    EXPECT_EQ(Registry::HiveFile(HKLM), m_temp.path() + "/root/Registry/HKEY_LOCAL_MACHINE.hive");
}

// An unreadable hive must not be treated as an empty one, because the next write would then
// replace whatever could still be recovered from it.
TEST_F(RegistryTest, DamagedHiveIsRefusedAndLeftAlone)
{
    const QString file = Registry::HiveFile(HKCU);
    // The samples fail at successive depths: JSON cut short, valid JSON that is no object, a wrong
    // format name, and finally a correct frame around a value whose data is unacceptable.
    const QByteArray damaged[] = {
        QByteArray("{\"format\": \"Halvo registry hive\", \"version\": 1, \"root\": {\"name\""),
        QByteArray("[1, 2, 3]"),
        QByteArray("{\"format\": \"other\", \"version\": 1, \"root\": {\"name\": \"\", \"values\": [], "
                   "\"keys\": []}}"),
        QByteArray(
            "{\"format\": \"Halvo registry hive\", \"version\": 1, \"root\": {\"name\": \"\", \"values\": "
            "[{\"name\": \"v\", \"type\": 1, \"data\": \"@@@\"}], \"keys\": []}}"),
    };
    for (const QByteArray& bytes : damaged)
    {
        SCOPED_TRACE(bytes.constData());
        ASSERT_TRUE(halvo_test::WriteFile(file, bytes));
        EXPECT_EQ(Registry::CreateKey(HKCU, "X"), RegistryResult::InvalidData);
        EXPECT_EQ(Registry::DeleteTree(HKCU, "", ""), RegistryResult::InvalidData);
        // KeyExists can only answer yes or no, so damage shows up as false, even for the root key.
        EXPECT_FALSE(Registry::KeyExists(HKCU, ""));
        EXPECT_EQ(halvo_test::ReadFile(file), bytes);
    }
}

// A hive that cannot be written back leaves the file as it was and reports the failure. The write is made
// to fail with a file-size limit, which binds root too. A small change stays in the file's buffer until the
// hive is committed, a large one is written at once: both must be noticed.
TEST_F(RegistryTest, FailedHiveWriteKeepsTheOldHive)
{
    // A hive has to exist first, both to supply the bytes to compare with and to give the size the
    // limit is built from.
    ASSERT_EQ(Registry::CreateKey(HKCU, "Kept"), RegistryResult::Success);
    const QString file = Registry::HiveFile(HKCU);
    const QByteArray before = halvo_test::ReadFile(file);
    ASSERT_FALSE(before.isEmpty());

    for (const qsizetype size : {qsizetype(8), qsizetype(64 * 1024)})
    {
        SCOPED_TRACE(size);
        long result = 0;
        {
            // Four bytes above the present size is less than either value needs, so both writes
            // must fail. The inner braces end the limit's lifetime before the checks run.
            const halvo_test::FileSizeLimit limit(rlim_t(before.size()) + 4);
            ASSERT_TRUE(limit.Applied());
            result = Registry::SetValue(HKCU, "Kept", "value", RegBinary, QByteArray(size, 'x'));
        }

        EXPECT_EQ(result, RegistryResult::AccessDenied);
        EXPECT_EQ(halvo_test::ReadFile(file), before);
        RegistryValue value;
        EXPECT_NE(Registry::QueryValue(HKCU, "Kept", "value", &value), RegistryResult::Success);
        // No half-written copy is left beside the hive.
        const QStringList entries =
            QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files | QDir::Hidden);
        // Hidden files are listed too, so a temporary file with a leading dot would also be
        // caught. Lock files may stay.
        for (const QString& entry : entries)
        {
            EXPECT_TRUE(entry == QFileInfo(file).fileName() || entry.endsWith(".lock"))
                << entry.toStdString();
        }
    }
    // With room again the same write succeeds.
    EXPECT_EQ(Registry::SetValue(HKCU, "Kept", "value", RegBinary, QByteArray(8, 'x')),
              RegistryResult::Success);
}

// All threads change the same hive file. If two of them loaded it, each added a key and each wrote
// it back, one key would vanish unless the whole load, change and store were serialised.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing)
{
    constexpr int kThreads = 6;
    constexpr int kKeysEach = 15;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        // The thread number is captured by value, because the loop changes it while the threads
        // run.
        threads.emplace_back(
            [t]
            {
                for (int k = 0; k < kKeysEach; ++k)
                {
                    // Each thread and step gives a key of its own, from T0K0 to T5K14, so the keys
                    // can simply be counted. Results are not checked here; a lost write shows up
                    // in the checks after the joins.
                    const QString key = QString("Load\\T%1K%2").arg(t).arg(k);
                    Registry::CreateKey(RegistryHive::CurrentUser, key);
                    Registry::SetValue(RegistryHive::CurrentUser, key, "n", RegDword, Registry::DwordData(k));
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    QStringList names;
    ASSERT_EQ(Registry::EnumSubkeys(HKCU, "Load", &names), RegistryResult::Success);
    // 6 threads with 15 keys each make 90.
    EXPECT_EQ(names.size(), kThreads * kKeysEach);
    RegistryValue value;
    EXPECT_EQ(Registry::QueryValue(HKCU, "Load\\T5K14", "n", &value), RegistryResult::Success);
    EXPECT_EQ(value.data, Registry::DwordData(14));
}
