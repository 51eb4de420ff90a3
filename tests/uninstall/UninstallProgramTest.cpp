// Runs the real vorlund-uninstall against a temporary root holding two installed products that share
// components, and checks that exactly the named product goes.
#include "platform/PlatformTestSupport.h"
#include "platform/Registry.h"
#include "uninstall/SystemOperations.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using halvo_test::ClearRedirections;
using halvo_test::ProgramRun;
using halvo_test::ScopedEnvironment;
using halvo_test::WriteFile;

namespace
{

const RegistryHive HKCU = RegistryHive::CurrentUser;
const RegistryHive HKLM = RegistryHive::LocalMachine;
// In the local machine's hive. Each product adds one value under its own name, holding the path of
// the shared file; the file has to stay as long as another product's value is left.
const QString kSorvelKey = "Software\\Vorlund\\Shared Components\\Sorvel";
// In the current user's hive, and one level deeper than Sorvel: each product has a subkey whose
// values name the files it uses. A file named by two products outlives the first uninstallation.
const QString kStraticKey = "Software\\Vorlund\\Shared Components\\Stratic 3";
const QString kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Holds one temporary root that both the test process and the uninstaller it starts work on. The
// tests seed files and registry, take snapshots with Files and RegistryLines, start the program
// with Run and compare the snapshots afterwards. The two processes have separate environments, so
// a redirection that both need has to be set in both.
class UninstallProgramTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        // A folder below the temporary one, so that a test can delete the whole root and install
        // again, and can keep things such as a home folder outside it.
        m_root = m_temp.path() + "/root";
        m_environment = QProcessEnvironment::systemEnvironment();
        // Variables inherited from the shell must not steer the program. keys() returns a separate
        // list, so removing entries inside the loop does not disturb the iteration.
        for (const QString& name : m_environment.keys())
        {
            if (name.startsWith("HALVO_"))
            {
                m_environment.remove(name);
            }
        }
        m_environment.insert("HALVO_ROOT", m_root);
        ClearRedirections(m_ownEnvironment);
        m_ownEnvironment.Set("HALVO_ROOT", m_root);
    }

    // Call this before Install, which picks the program folder and the registry entries by
    // m_wow64. Nothing here switches back, so a test that needs both modes has to run the native
    // one first.
    void UseWow64()
    {
        m_environment.insert("HALVO_WOW64", "1");
        m_ownEnvironment.Set("HALVO_WOW64", "1");
        m_wow64 = true;
    }

    ProgramRun Run(const QStringList& arguments, const QStringList& answers = {"yes"})
    {
        ProgramRun run = halvo_test::RunProgram(UNINSTALL_PROGRAM, arguments, m_environment, answers);
        // A non-fatal check, because the ASSERT macros return without a value and do not compile
        // in a function that returns one.
        EXPECT_TRUE(run.finished);
        return run;
    }

    // The default view is the process's own: the 64-bit one natively and the 32-bit one under
    // WOW64. Entries that belong to a fixed view have to name it.
    static void Set(RegistryHive hive, const QString& key, const QString& name, const QString& text,
                    RegistryView view = RegistryView::Own)
    {
        ASSERT_EQ(Registry::CreateKey(hive, key, view), 0);
        ASSERT_EQ(Registry::SetValue(hive, key, name, RegSz, Registry::StringData(text), view), 0);
    }

    void MakeFile(const QString& relative)
    {
        // The file's content is its own relative path, so installing a second product writes the
        // shared files again with the same bytes.
        ASSERT_TRUE(WriteFile(m_root + "/" + relative, relative.toUtf8()));
    }

    // Where the product's program files go: the native folder under WOW64, as the registry names it.
    QString ProgramFiles() const { return m_wow64 ? "ProgramFiles64" : "ProgramFiles"; }

    // One product as its installer leaves it. Both products share Sorvel and one Stratic file.
    void Install(const QString& product)
    {
        MakeFile("CommonAppData/Vorlund/" + product + "/Halvo 2 Manual.pdf");
        MakeFile("CommonAppData/Vorlund/" + product + "/Settings/Factory__Soft.f1s");
        MakeFile(ProgramFiles() + "/Vorlund/" + product + "/bin/program");
        MakeFile("UserAppData/Vorlund/" + product + "/Halvo/Mine__Soft.f1s"); // the user's own: stays
        MakeFile("UserAppData/Adobe/Lightroom/External Editor Presets/" + product + ".lrtemplate");
        MakeFile("Shared/Sorvel/sorvel");
        MakeFile("Shared/Stratic/common.dat");
        MakeFile("Shared/Stratic/" + product + ".dat");
        MakeFile("Hosts/Editor/Plug-ins/" + product + ".so");
        MakeFile("Hosts/Studio/Plug-ins/Vorlund " + product + "/filter.so");
        MakeFile("Hosts/Studio/Plug-ins/Vorlund " + product + "/data/table.bin");

        // Written to the own view, unlike the uninstall entry below, which goes to the 64-bit view
        // in both modes. Under WOW64 the two therefore end up in different views.
        Set(HKLM, kSorvelKey, product, m_root + "/Shared/Sorvel/sorvel");
        // "common" names the same file for both products, "own" a file that no other product
        // lists. The pair tells apart what goes at once and what waits for the last product.
        Set(HKCU, kStraticKey + "\\" + product, "common", m_root + "/Shared/Stratic/common.dat");
        Set(HKCU, kStraticKey + "\\" + product, "own", m_root + "/Shared/Stratic/" + product + ".dat");
        const QString installation = "Software\\Vorlund\\" + product + "\\installation";
        Set(HKCU, installation, "Version", "2.0");
        // The two hosts cover both forms of a plug-in record: Editor's path is a single file,
        // Studio's a folder with contents that has to go as a tree.
        Set(HKCU, installation + "\\hosts\\Editor", "PluginPath",
            m_root + "/Hosts/Editor/Plug-ins/" + product + ".so");
        Set(HKCU, installation + "\\hosts\\Studio", "PluginPath",
            m_root + "/Hosts/Studio/Plug-ins/Vorlund " + product);
        // Settings of the user beside the installation key; they have to survive the
        // uninstallation.
        Set(HKCU, "Software\\Vorlund\\" + product + "\\Preferences", "Preview Matte", "1");
        Set(HKLM, kUninstallKey + "\\Vorlund " + product, "DisplayName", "Vorlund " + product,
            RegistryView::Bits64);
        Set(HKLM, kUninstallKey + "\\Vorlund " + product, "UninstallString",
            "vorlund-uninstall \"" + product + "\"", RegistryView::Bits64);
        // Under WOW64 the native program folder is looked up in the 64-bit registry view, so it
        // has to be recorded there for the files under ProgramFiles64 to be found.
        if (m_wow64)
        {
            Set(HKLM, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                m_root + "/ProgramFiles64", RegistryView::Bits64);
        }
    }

    QSet<QString> Files() const
    {
        QSet<QString> files;
        // Folders are listed as well as files, hidden ones included, so a folder left empty or
        // removed by mistake shows up in a comparison.
        QDirIterator it(m_root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
        {
            const QString file = it.next().mid(m_root.size() + 1);
            // Registry changes are compared through RegistryLines, so entries of that name under
            // the root are left out here.
            if (!file.startsWith("Registry"))
            {
                files.insert(file);
            }
        }
        return files;
    }

    // Every key and value of both registry hives, as seen through the 64-bit view (so WOW6432Node shows).
    static void DumpKey(RegistryHive hive, const QString& prefix, const QString& key, QSet<QString>* lines)
    {
        // A key gets a line of its own besides those of its values, so the loss of an empty key is
        // noticed too. A value's line adds name, type and data in hex, so that a change to any of
        // them makes a different line.
        lines->insert(prefix + "\\" + key);
        QList<RegistryValue> values;
        Registry::EnumValues(hive, key, &values, RegistryView::Bits64);
        for (const RegistryValue& value : values)
        {
            lines->insert(prefix + "\\" + key + " = " + value.name + " : " + QString::number(value.type) +
                          " : " + QString::fromLatin1(value.data.toHex()));
        }
        QStringList subkeys;
        Registry::EnumSubkeys(hive, key, &subkeys, RegistryView::Bits64);
        for (const QString& subkey : subkeys)
        {
            // The hive's root has an empty path; without the distinction its subkeys would get a
            // leading backslash.
            DumpKey(hive, prefix, key.isEmpty() ? subkey : key + "\\" + subkey, lines);
        }
    }

    static QSet<QString> RegistryLines()
    {
        QSet<QString> lines;
        DumpKey(HKCU, "HKCU", "", &lines);
        DumpKey(HKLM, "HKLM", "", &lines);
        return lines;
    }

    // Whether every line starts with one of the prefixes.
    static bool AllUnder(const QSet<QString>& lines, const QStringList& prefixes)
    {
        // An empty set passes, so a caller that expects removals has to check for them separately.
        // The first stray line is reported by name and ends the search.
        for (const QString& line : lines)
        {
            bool found = false;
            for (const QString& prefix : prefixes)
            {
                found = found || line.startsWith(prefix);
            }
            if (!found)
            {
                ADD_FAILURE() << "unexpected: " << line.toStdString();
                return false;
            }
        }
        return true;
    }

    static void ExpectMessages(const ProgramRun& run, const QList<QPair<QString, QString>>& titlesAndTexts)
    {
        // Fatal, because the loop below indexes both lists by the same number. The order of the
        // messages counts as well as their text.
        ASSERT_EQ(run.prompts.size(), titlesAndTexts.size());
        for (int i = 0; i < run.prompts.size(); ++i)
        {
            EXPECT_EQ(run.prompts[i]["title"].toString(), titlesAndTexts[i].first);
            EXPECT_EQ(run.prompts[i]["text"].toString(), titlesAndTexts[i].second);
        }
    }

    // Declared first and so destroyed last, after m_ownEnvironment has let go of the root inside
    // it.
    QTemporaryDir m_temp;
    QString m_root;
    // Passed to the started program; changes here do not reach the test process.
    QProcessEnvironment m_environment;
    // The test process's own variables, through which its direct Registry calls reach the same
    // root as the program.
    ScopedEnvironment m_ownEnvironment;
    // Has to agree with HALVO_WOW64 in both environments; UseWow64 sets all three together.
    bool m_wow64 = false;
};

const QPair<QString, QString> kConfirmHalvo = {"Uninstall", "Are you sure you want to uninstall Halvo 2?"};
const QPair<QString, QString> kComplete = {"Uninstall", "Uninstall Complete"};

} // namespace

TEST_F(UninstallProgramTest, RemovesExactlyTheNamedProduct)
{
    // Native first, since UseWow64 cannot be undone within a test.
    for (const bool wow64 : {false, true})
    {
        SCOPED_TRACE(wow64 ? "32-bit program under WOW64" : "native program");
        // Clears what the first pass left. On that first pass the folder does not exist yet, which
        // removeRecursively counts as success.
        ASSERT_TRUE(QDir(m_root).removeRecursively());
        if (wow64)
        {
            UseWow64();
        }
        Install("Halvo 2");
        Install("Ombrel 3");
        if (wow64)
        {
            // What the other view holds is not the uninstaller's: a Sorvel registration in the 64-bit
            // view and an uninstall entry in the 32-bit one stay.
            Set(HKLM, kSorvelKey, "Halvo 2", m_root + "/Shared/Sorvel/sorvel", RegistryView::Bits64);
            Set(HKLM, kUninstallKey + "\\Vorlund Halvo 2", "DisplayName", "32-bit", RegistryView::Bits32);
        }
        // Both snapshots are taken after all seeding and just before the run, so each difference
        // found later is the program's doing.
        const QSet<QString> filesBefore = Files();
        const QSet<QString> registryBefore = RegistryLines();

        const ProgramRun run = Run({"Halvo 2"});
        EXPECT_EQ(run.exitCode, 0);
        ExpectMessages(run, {kConfirmHalvo, kComplete});
        EXPECT_EQ(run.prompts[0]["icon"].toString(), "question");
        EXPECT_EQ(run.prompts[0]["buttons"].toString(), "yesno");
        EXPECT_EQ(run.prompts[1]["icon"].toString(), "information");

        const QString pf = ProgramFiles();
        const QSet<QString> removedFiles = filesBefore - Files();
        // The complete list, compared for equality: one file too many fails as much as one too
        // few. Absent from it, and so required to stay, are the parent folders, the user's own
        // Mine__Soft.f1s, all of Ombrel 3, and the Sorvel file and common.dat, which Ombrel 3
        // still names.
        const QSet<QString> expectedFiles = {
            "CommonAppData/Vorlund/Halvo 2",
            "CommonAppData/Vorlund/Halvo 2/Halvo 2 Manual.pdf",
            "CommonAppData/Vorlund/Halvo 2/Settings",
            "CommonAppData/Vorlund/Halvo 2/Settings/Factory__Soft.f1s",
            pf + "/Vorlund/Halvo 2",
            pf + "/Vorlund/Halvo 2/bin",
            pf + "/Vorlund/Halvo 2/bin/program",
            "UserAppData/Adobe/Lightroom/External Editor Presets/Halvo 2.lrtemplate",
            "Shared/Stratic/Halvo 2.dat",
            "Hosts/Editor/Plug-ins/Halvo 2.so",
            "Hosts/Studio/Plug-ins/Vorlund Halvo 2",
            "Hosts/Studio/Plug-ins/Vorlund Halvo 2/filter.so",
            "Hosts/Studio/Plug-ins/Vorlund Halvo 2/data",
            "Hosts/Studio/Plug-ins/Vorlund Halvo 2/data/table.bin",
        };
        EXPECT_EQ(removedFiles, expectedFiles);
        EXPECT_TRUE((Files() - filesBefore).isEmpty());

        const QSet<QString> registryAfter = RegistryLines();
        EXPECT_TRUE((registryAfter - registryBefore).isEmpty());
        const QSet<QString> removedKeys = registryBefore - registryAfter;
        // The dump looks through the 64-bit view, where the 32-bit program's own keys appear under
        // WOW6432Node. The seeded 64-bit Sorvel value has no such part in its line, so its removal
        // would be reported as unexpected.
        const QString sorvelKey =
            wow64 ? "HKLM\\Software\\WOW6432Node\\Vorlund\\Shared Components\\Sorvel" : "HKLM\\" + kSorvelKey;
        // The prefixes are cut to fit: " = Halvo 2 :" admits that one value but neither the Sorvel
        // key nor Ombrel 3's value, and the backslash after "hosts" admits the keys below it but
        // not the key itself.
        EXPECT_TRUE(AllUnder(removedKeys, {sorvelKey + " = Halvo 2 :", "HKCU\\" + kStraticKey + "\\Halvo 2",
                                           "HKCU\\Software\\Vorlund\\Halvo 2\\installation\\hosts\\",
                                           "HKLM\\" + kUninstallKey + "\\Vorlund Halvo 2"}));
        // The reverse check. AllUnder would also accept that nothing was removed, so each expected
        // place has to show at least one removed line.
        for (const QString& gone :
             QStringList{sorvelKey, "HKCU\\" + kStraticKey + "\\Halvo 2",
                         "HKCU\\Software\\Vorlund\\Halvo 2\\installation\\hosts\\Editor",
                         "HKCU\\Software\\Vorlund\\Halvo 2\\installation\\hosts\\Studio",
                         "HKLM\\" + kUninstallKey + "\\Vorlund Halvo 2"})
        {
            SCOPED_TRACE(gone.toStdString());
            bool removed = false;
            for (const QString& line : removedKeys)
            {
                removed = removed || line.startsWith(gone);
            }
            EXPECT_TRUE(removed);
        }
        EXPECT_TRUE(registryAfter.contains("HKCU\\Software\\Vorlund\\Halvo 2\\installation\\hosts"));
        EXPECT_TRUE(registryAfter.contains("HKCU\\Software\\Vorlund\\Halvo 2\\Preferences"));
    }
}

TEST_F(UninstallProgramTest, LastProductTakesTheSharedComponents)
{
    Install("Halvo 2");
    Install("Ombrel 3");
    // Ombrel 3 is still registered for both components at this point, so the shared files have to
    // survive this run.
    ASSERT_EQ(Run({"Halvo 2"}).exitCode, 0);
    EXPECT_TRUE(QFileInfo::exists(m_root + "/Shared/Sorvel/sorvel"));
    EXPECT_TRUE(QFileInfo::exists(m_root + "/Shared/Stratic/common.dat"));

    ASSERT_EQ(Run({"Ombrel 3"}).exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(m_root + "/Shared/Sorvel/sorvel"));
    EXPECT_FALSE(QFileInfo::exists(m_root + "/Shared/Stratic/common.dat"));
    EXPECT_FALSE(QFileInfo::exists(m_root + "/Shared/Stratic/Ombrel 3.dat"));
    QList<RegistryValue> values;
    QStringList subkeys;
    // Success of the enumeration shows that the shared key itself is still there; just its
    // contents are gone. The same holds for the Stratic key below.
    ASSERT_EQ(Registry::EnumValues(HKLM, kSorvelKey, &values), 0);
    EXPECT_TRUE(values.isEmpty());
    ASSERT_EQ(Registry::EnumSubkeys(HKCU, kStraticKey, &subkeys), 0);
    EXPECT_TRUE(subkeys.isEmpty());

    // The user's own settings stay.
    EXPECT_TRUE(QFileInfo::exists(m_root + "/UserAppData/Vorlund/Halvo 2/Halvo/Mine__Soft.f1s"));
    EXPECT_TRUE(QFileInfo::exists(m_root + "/UserAppData/Vorlund/Ombrel 3/Halvo/Mine__Soft.f1s"));

    // A second run finds nothing and still completes.
    const QSet<QString> files = Files();
    const ProgramRun again = Run({"Ombrel 3"});
    EXPECT_EQ(again.exitCode, 0);
    ExpectMessages(again, {{"Uninstall", "Are you sure you want to uninstall Ombrel 3?"}, kComplete});
    EXPECT_EQ(Files(), files);
}

TEST_F(UninstallProgramTest, DecliningOrNamingNothingRemovesNothing)
{
    Install("Halvo 2");
    const QSet<QString> files = Files();
    const QSet<QString> registry = RegistryLines();

    // Declining is a normal end: exit code 0, and no second message after the question.
    ProgramRun run = Run({"Halvo 2"}, {"no"});
    EXPECT_EQ(run.exitCode, 0);
    ExpectMessages(run, {kConfirmHalvo});

    run = Run({});
    EXPECT_EQ(run.exitCode, 255); // -1
    ExpectMessages(run,
                   {{"Coming Soon!", "Coming Soon! The ability to double click and choose which product to "
                                     "uninstall!"}});
    EXPECT_EQ(run.prompts[0]["icon"].toString(), "information");

    // One comparison at the end covers both runs, since neither may change anything.
    EXPECT_EQ(Files(), files);
    EXPECT_EQ(RegistryLines(), registry);
}

TEST_F(UninstallProgramTest, HostileProductNamesDeleteNothing)
{
    Install("Halvo 2");
    // Bystanders on the levels that a careless joining of paths would reach. Below
    // CommonAppData/Vorlund, an empty name or "." means the Vorlund folder itself with Readme.txt,
    // and ".." means CommonAppData with other.txt.
    MakeFile("CommonAppData/Vorlund/Readme.txt");
    MakeFile("CommonAppData/other.txt");
    const QSet<QString> files = Files();
    const QSet<QString> registry = RegistryLines();
    // The names with * and ? would match the installed product if they were taken as patterns, and
    // "Halvo 2/../Halvo 2" leads to its folder by a detour. Neither may count as naming the
    // product.
    for (const QString& name :
         {QString(""), QString("."), QString(".."), QString("../.."), QString("*"), QString("Halvo ?"),
          QString("Halvo 2/../Halvo 2"), QString("/"), QString("..\\CommonAppData")})
    {
        SCOPED_TRACE(name.toStdString());
        const ProgramRun run = Run({name});
        // Such a name is not reported to the user: the program asks, completes and returns 0 as it
        // does for a product that is not installed.
        EXPECT_EQ(run.exitCode, 0);
        ExpectMessages(run, {{"Uninstall", "Are you sure you want to uninstall " + name + "?"}, kComplete});
        EXPECT_EQ(Files(), files);
        EXPECT_EQ(RegistryLines(), registry);
    }
}

TEST_F(UninstallProgramTest, HostilePluginPathsAreNotDeleted)
{
    MakeFile("Hosts/Plug-ins/Ombrel 3.so");
    MakeFile("Hosts/Plug-ins/keep.txt");
    MakeFile("CommonAppData/Vorlund/keep.txt");
    // The home folder bears the product's name, so a check that merely looks for the name in the
    // path would let it through. It lies outside the root and is therefore checked on its own
    // below, as Files does not see it.
    const QString home = m_temp.path() + "/home/Halvo 2";
    ASSERT_TRUE(WriteFile(home + "/keep.txt", "x"));
    m_environment.insert("HOME", home);
    const QString hosts = "Software\\Vorlund\\Halvo 2\\installation\\hosts";
    const QStringList hostile = {
        "/",
        "relative/Halvo 2.so",
        m_root + "/Hosts/Plug-ins/Ombrel 3.so",        // another product's
        m_root + "/Hosts/Plug-ins",                    // the host's plug-in folder
        m_root + "/Hosts/Plug-ins/../Plug-ins",        //
        m_root + "/CommonAppData/Vorlund",             // a base folder
        m_root,                                        //
        home,                                          // the home folder, though it names the product
        m_root + "/Hosts/Plug-ins/Halvo 2 missing.so", // missing: nothing to do
    };
    // The host's number is the index in the list, so Host8 is the missing plug-in and Host0 to
    // Host7 are the paths to be refused.
    for (int i = 0; i < hostile.size(); ++i)
    {
        Set(HKCU, hosts + "\\Host" + QString::number(i), "PluginPath", hostile[i]);
    }
    ASSERT_EQ(Registry::CreateKey(HKCU, hosts + "\\Empty"), 0);
    ASSERT_EQ(Registry::SetValue(HKCU, hosts + "\\Empty", "PluginPath", RegSz, Registry::StringData("")), 0);
    const QSet<QString> files = Files();

    const ProgramRun run = Run({"Halvo 2"});
    EXPECT_EQ(run.exitCode, 0);
    ExpectMessages(run, {kConfirmHalvo, kComplete});
    EXPECT_EQ(Files(), files);
    EXPECT_TRUE(QFileInfo::exists(home + "/keep.txt"));
    // A record whose path was refused stays, so that the plug-in it names is not lost track of; a record
    // whose path was accepted (here: already gone) or empty goes.
    QStringList subkeys;
    ASSERT_EQ(Registry::EnumSubkeys(HKCU, hosts, &subkeys), 0);
    // Sorted so that the comparison does not depend on the order of enumeration.
    subkeys.sort();
    EXPECT_EQ(subkeys, (QStringList{"Host0", "Host1", "Host2", "Host3", "Host4", "Host5", "Host6", "Host7"}));
    for (int i = 0; i < 8; ++i)
    {
        // The refused records keep their text exactly as written, including the detour through
        // ".." in Host4.
        EXPECT_EQ(ReadRegistryString(HKCU, hosts + "\\Host" + QString::number(i), "PluginPath"), hostile[i]);
    }
}

TEST_F(UninstallProgramTest, UsersWhoCannotChangeTheInstallationAreTurnedAway)
{
    // Run as an unprivileged user, which only root can arrange.
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (::geteuid() != 0 || setpriv.isEmpty())
    {
        GTEST_SKIP() << "needs root and setpriv to run the program as another user";
    }
    const QStringList asNobody = {"--reuid=65534", "--regid=65534", "--clear-groups"};
    // Tries beforehand, as the other user, whether the program can be executed at all. A build
    // folder closed to that user would otherwise look like a failure of the program.
    if (QProcess::execute(setpriv, asNobody + QStringList{"test", "-x", UNINSTALL_PROGRAM}) != 0)
    {
        GTEST_SKIP() << "the other user cannot run the program from this build folder";
    }
    Install("Halvo 2");
    const QSet<QString> files = Files();
    // Everything is readable by the other user but only the answers and the log are writable.
    ASSERT_TRUE(QFile::setPermissions(m_temp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                         QFile::ReadOther | QFile::ExeOther));
    QTemporaryDir scratch;
    // Qt's permission flags use one hex digit each for owner, user, group and other, so 0x7777
    // opens the folder to everyone and lets the other user create the log in it.
    ASSERT_TRUE(QFile::setPermissions(scratch.path(), QFileDevice::Permissions(0x7777)));
    const QString log = scratch.filePath("log.jsonl");
    const QString answers = scratch.filePath("answers.txt");
    ASSERT_TRUE(WriteFile(answers, ""));
    ASSERT_TRUE(QFile::setPermissions(answers, QFileDevice::Permissions(0x4444)));
    // The program is started through setpriv instead of Run, so the script and the log for its
    // prompts are set up by hand.
    m_environment.insert("HALVO_PROMPT_SCRIPT", answers);
    m_environment.insert("HALVO_PROMPT_LOG", log);
    m_environment.insert("HOME", scratch.path());

    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.start(setpriv,
                  {"--reuid=65534", "--regid=65534", "--clear-groups", UNINSTALL_PROGRAM, "Halvo 2"});
    ASSERT_TRUE(process.waitForFinished(60000));
    // An exit status keeps the low eight bits: 1244 = 4 * 256 + 220, so 220 arrives.
    EXPECT_EQ(process.exitCode(), 1244 & 0xFF) << process.readAllStandardError().constData();
    // The log has one JSON object per line. Trimming removes the last line break, which would
    // otherwise add an empty element and spoil the count.
    const QList<QByteArray> lines = halvo_test::ReadFile(log).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1);
    const QJsonObject prompt = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(prompt["title"].toString(), "Uninstall");
    EXPECT_EQ(prompt["text"].toString(),
              "Uninstall cannot proceed unless an Administrator is logged on. Please log "
              "on as an Administrator and try again");
    EXPECT_EQ(prompt["icon"].toString(), "critical");
    EXPECT_EQ(Files(), files);
}

TEST_F(UninstallProgramTest, LongNamesAreCutInTheQuestionOnly)
{
    const QString name = QString(1100, 'n');
    const ProgramRun run = Run({name}, {"no"});
    ASSERT_EQ(run.prompts.size(), 1);
    const QString text = run.prompts[0]["text"].toString();
    // The fixed words before the name take 35 characters, so the whole question would have 35 +
    // 1100 + 1 = 1136. Cut to 1023 it keeps 988 of the n's and loses the question mark.
    EXPECT_EQ(text.size(), 1023);
    EXPECT_TRUE(text.startsWith("Are you sure you want to uninstall nnn"));
}
