// Runs the real sorvel program against a temporary root, answering its boxes from a script, and checks
// what it shows, what it files and what it registers.
#include "platform/PlatformTestSupport.h"
#include "platform/Registry.h"
#include "platform/SingleInstanceLock.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using halvo_test::ClearRedirections;
using halvo_test::ProgramRun;
using halvo_test::ReadFile;
using halvo_test::ScopedEnvironment;
using halvo_test::Utf16WithBom;
using halvo_test::WriteFile;

namespace
{

// The texts are spelled out here instead of being taken from the program, so a changed wording
// makes the tests fail. %1 stands for the full path of the filed document in k107, but for the
// file name alone in k110.
const QString kTitle = "Sorvel";
const QString k104 = "Unable to process this setting.  The file may be corrupted.";
const QString k105 =
    "Unable to import the setting.  There may be a file already there, or you may not have the "
    "correct permissions to write in the target location.";
const QString k107 = "The setting was successfully imported to '%1'.";
const QString k108 =
    "There was a problem registering this program to handle files with the extension .F1S.  Please "
    "make sure the account installing the program has administrative access to the computer.";
const QString k110 = "The setting file '%1' already exists.  Would you like to replace it?";
const QString k111 = "Unable to import the setting.  The destination folder is the same as the source.";
const QString kPickerTitle = "Please locate your Prismel 4000 folder:";

// Builds a minimal new-style document with CR LF line ends. The set and filter go into the
// attributes unescaped, so pass no quotes, ampersands or angle brackets.
QString NewStyle(const QString& set, const QString& filter)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<setting set=\"" + set + "\" filter=\"" + filter +
           "\" vlxml_version=\"1\">\r\n<languages/>\r\n<parameters>\r\n<param "
           "keyid=\"1214606701\">42</param>\r\n"
           "</parameters>\r\n</setting>\r\n";
}

// Two environments are kept in step: m_environment is handed to the program, and m_ownEnvironment
// changes this process, which uses Registry and SingleInstanceLock directly. Both must name the
// same HALVO_ROOT, or the tests would look at a different registry and hold a different lock from
// the program's.
class SorvelProgramTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        // The root is a subfolder, so source documents written next to it do not show up in
        // FilesBelowRoot.
        m_root = m_temp.path() + "/root";
        m_environment = QProcessEnvironment::systemEnvironment();
        // Settings inherited from the machine running the tests would change the outcome. The LC_
        // variables and LANGUAGE take precedence over LANG, so they have to go before LANG can
        // decide the language. keys() returns a separate list, which makes it fine to remove
        // entries inside the loop.
        for (const QString& name : m_environment.keys())
        {
            if (name.startsWith("HALVO_") || name.startsWith("LC_") || name == "LANGUAGE")
            {
                m_environment.remove(name);
            }
        }
        m_environment.insert("HALVO_ROOT", m_root);
        m_environment.insert("LANG", "C.UTF-8");
        // This process reads and holds the same registry and locks as the program.
        ClearRedirections(m_ownEnvironment);
        m_ownEnvironment.Set("HALVO_ROOT", m_root);
    }

    // Starts the program once and returns the boxes it showed, with the answers given to them in
    // order. Since the exit code is 0 for failures too, a test has to judge the outcome from the
    // prompts and the files. The checks here are not fatal, because the function returns a value.
    ProgramRun Run(const QStringList& arguments, const QStringList& answers = {},
                   const QString& workingFolder = QString())
    {
        ProgramRun run =
            halvo_test::RunProgram(SORVEL_PROGRAM, arguments, m_environment, answers, workingFolder);
        EXPECT_TRUE(run.finished);
        // Every road ends with exit code 0.
        EXPECT_EQ(run.exitCode, 0) << run.standardError.constData();
        return run;
    }

    // The path is relative to the temporary folder, not to the root. Writing the same path again
    // replaces the earlier document.
    QString Document(const QString& relative, const QString& text, bool bigEndian = false)
    {
        const QString path = m_temp.path() + "/" + relative;
        EXPECT_TRUE(WriteFile(path, Utf16WithBom(text, bigEndian)));
        return path;
    }

    // Where a document with the set "Halvo 2" and the filter "Halvo" belongs.
    QString HalvoFolder() const { return m_root + "/UserAppData/Vorlund/Halvo 2/Halvo"; }

    // Every file below the root except the program's own lock and the registry.
    QStringList FilesBelowRoot() const
    {
        QStringList files;
        // Hidden files are included so that a temporary file left by an import would be noticed.
        // Folders are not listed: an empty result still allows for folders having been made.
        QDirIterator it(m_root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
        {
            // Cuts off the root and the slash after it, leaving paths such as
            // "UserAppData/Vorlund/...".
            const QString file = it.next().mid(m_root.size() + 1);
            if (!file.startsWith("Runtime/") && !file.startsWith("Registry/"))
            {
                files.append(file);
            }
        }
        // QDirIterator promises no order, and the tests compare whole lists.
        files.sort();
        return files;
    }

    // The defaults describe a plain box with an OK button; the success message carries the warning
    // icon as well. A failed ASSERT leaves only this helper and not the calling test, so tests
    // that index prompts themselves check the number of prompts first.
    static void ExpectMessage(const ProgramRun& run, int index, const QString& text,
                              const QString& icon = "warning", const QString& buttons = "ok")
    {
        ASSERT_GT(run.prompts.size(), index);
        const QJsonObject prompt = run.prompts[index];
        EXPECT_EQ(prompt["kind"].toString(), "message");
        EXPECT_EQ(prompt["title"].toString(), kTitle);
        EXPECT_EQ(prompt["text"].toString(), text);
        EXPECT_EQ(prompt["icon"].toString(), icon);
        EXPECT_EQ(prompt["buttons"].toString(), buttons);
    }

    static QString DefaultValue(const QString& key)
    {
        // An empty value name addresses the key's default value. An absent value is turned into a
        // marker text, which keeps it apart from one that is present but empty.
        RegistryValue value;
        if (Registry::QueryValue(RegistryHive::ClassesRoot, key, QString(), &value) !=
            RegistryResult::Success)
        {
            return "<missing>";
        }
        // Takes the stored bytes as 16-bit units without trimming, so 8 bytes give 4 characters
        // and the closing NUL stays in the string. Expected values therefore have to end in a NUL
        // too.
        return QString(reinterpret_cast<const QChar*>(value.data.constData()), value.data.size() / 2);
    }

    QTemporaryDir m_temp;
    QString m_root;
    QProcessEnvironment m_environment;
    ScopedEnvironment m_ownEnvironment;
};

} // namespace

// Both runs share one root, so the two documents need different names; otherwise the second run
// would stop to ask about replacing the first. The filed copy must match the source byte for byte,
// which means the text is not re-encoded on the way.
TEST_F(SorvelProgramTest, FilesANewStyleDocumentInEitherByteOrder)
{
    for (const bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        const QString name = bigEndian ? "Soft__Portrait BE.f1s" : "Soft__Portrait.f1s";
        const QString source = Document("Downloads/" + name, NewStyle("Halvo 2", "Halvo"), bigEndian);
        const ProgramRun run = Run({source});
        ASSERT_EQ(run.prompts.size(), 1);
        const QString filed = HalvoFolder() + "/" + name;
        ExpectMessage(run, 0, k107.arg(filed));
        EXPECT_EQ(ReadFile(filed), ReadFile(source));
        EXPECT_TRUE(QFileInfo::exists(source)); // the source stays
    }
    // The list is sorted by character code, and the space in "Portrait BE" comes before the dot in
    // "Portrait.f1s".
    EXPECT_EQ(FilesBelowRoot(), (QStringList{"UserAppData/Vorlund/Halvo 2/Halvo/Soft__Portrait BE.f1s",
                                             "UserAppData/Vorlund/Halvo 2/Halvo/Soft__Portrait.f1s"}));
}

// The destination follows from the set and filter in the document, and its folders did not exist
// before this run.
TEST_F(SorvelProgramTest, AnotherProductGetsItsOwnFolder)
{
    const QString source = Document("d/Grainy.f1s", NewStyle("Ombrel 3", "Ombrel"));
    const ProgramRun run = Run({source});
    const QString filed = m_root + "/UserAppData/Vorlund/Ombrel 3/Ombrel/Grainy.f1s";
    ExpectMessage(run, 0, k107.arg(filed));
    EXPECT_EQ(ReadFile(filed), ReadFile(source));
}

TEST_F(SorvelProgramTest, ReplacePromptYesReplacesNoKeepsTheOldFile)
{
    const QString source = Document("d/Soft.f1s", NewStyle("Halvo 2", "Halvo"));
    ASSERT_TRUE(WriteFile(HalvoFolder() + "/Soft.f1s", "old contents"));

    // Declining ends the run without a further message, so the question is the only box.
    ProgramRun run = Run({source}, {"no"});
    ASSERT_EQ(run.prompts.size(), 1);
    ExpectMessage(run, 0, k110.arg("Soft.f1s"), "question", "yesno");
    // The box opens with No preselected, so confirming it without reading keeps the old file.
    EXPECT_EQ(run.prompts[0]["default"].toString(), "no");
    EXPECT_EQ(ReadFile(HalvoFolder() + "/Soft.f1s"), "old contents");

    // Closing the box is no Yes either.
    run = Run({source}, {"close"});
    ASSERT_EQ(run.prompts.size(), 1);
    EXPECT_EQ(ReadFile(HalvoFolder() + "/Soft.f1s"), "old contents");

    // A read-only source: the replacing copy is writable.
    ASSERT_TRUE(QFile::setPermissions(source, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    run = Run({source}, {"yes"});
    // Yes leads to a second box, the report of success.
    ASSERT_EQ(run.prompts.size(), 2);
    ExpectMessage(run, 0, k110.arg("Soft.f1s"), "question", "yesno");
    ExpectMessage(run, 1, k107.arg(HalvoFolder() + "/Soft.f1s"));
    EXPECT_EQ(ReadFile(HalvoFolder() + "/Soft.f1s"), ReadFile(source));
    EXPECT_TRUE(QFile::permissions(HalvoFolder() + "/Soft.f1s") & QFile::WriteOwner);
}

TEST_F(SorvelProgramTest, OldStyleDocumentIsUnpacked)
{
    // The payload's last unit, U+0141, keeps only its low byte 41 and arrives as the letter A. The
    // line break between the root tag and the CDATA section is not part of the payload.
    const QString text = "<?xml version=\"1.0\"?>\r\n<oldstyle_setting set=\"Halvo 2\" filter=\"Halvo\" "
                         "name=\"Legacy__Dreamy.f1s\">\r\n<![CDATA[line one\r\nline two\rend\n\u0141]]>"
                         "</oldstyle_setting>";
    const QString source = Document("old/Dreamy old.f1s", text);
    ProgramRun run = Run({source});
    // The file is named after the name attribute; the source's own name, "Dreamy old.f1s", plays
    // no part.
    const QString filed = HalvoFolder() + "/Legacy__Dreamy.f1s";
    ExpectMessage(run, 0, k107.arg(filed));
    EXPECT_EQ(ReadFile(filed), QByteArray("line one\r\nline two\rend\nA"));

    // A second time the name exists: the prompt names the unpacked file, and Yes replaces it.
    ASSERT_TRUE(WriteFile(filed, "stale"));
    // The file was overwritten with "stale" just before, so finding the payload again proves that
    // this run wrote it.
    run = Run({source}, {"yes"});
    ASSERT_EQ(run.prompts.size(), 2);
    ExpectMessage(run, 0, k110.arg("Legacy__Dreamy.f1s"), "question", "yesno");
    EXPECT_EQ(ReadFile(filed), QByteArray("line one\r\nline two\rend\nA"));

    // Without a CDATA section the file is empty, and that is a success.
    const QString empty =
        Document("old/empty.f1s", "<oldstyle_setting set=\"Halvo 2\" filter=\"Halvo\" name=\"Empty.f1s\"/>");
    run = Run({empty});
    ExpectMessage(run, 0, k107.arg(HalvoFolder() + "/Empty.f1s"));
    EXPECT_TRUE(QFileInfo::exists(HalvoFolder() + "/Empty.f1s"));
    // The size is checked separately from existence because a missing file also reports a size of
    // 0.
    EXPECT_EQ(QFileInfo(HalvoFolder() + "/Empty.f1s").size(), 0);
}

// Source and destination being the same has to be noticed before the question about replacing.
// Otherwise the user would be asked whether to replace a file with itself, and a Yes would write
// over the document being read. The single box with k111 shows that the question never comes.
TEST_F(SorvelProgramTest, DocumentAlreadyInItsFolder)
{
    const QString inPlace = HalvoFolder() + "/Here.f1s";
    ASSERT_TRUE(WriteFile(inPlace, Utf16WithBom(NewStyle("Halvo 2", "Halvo"), false)));
    const QByteArray before = ReadFile(inPlace);

    // Another spelling of the same folder, and a link to it, are the same folder too.
    ASSERT_TRUE(QFile::link(HalvoFolder(), m_temp.path() + "/link"));
    // Comparing the path texts would miss all but the first of these: they differ by a .. step, a
    // doubled slash and a symbolic link, yet lead to the same folder.
    const QStringList spellings = {inPlace, m_root + "/UserAppData/Vorlund/Halvo 2/../Halvo 2/Halvo/Here.f1s",
                                   m_root + "/UserAppData//Vorlund/Halvo 2/Halvo/Here.f1s",
                                   m_temp.path() + "/link/Here.f1s"};
    for (const QString& path : spellings)
    {
        SCOPED_TRACE(path.toStdString());
        const ProgramRun run = Run({path});
        ASSERT_EQ(run.prompts.size(), 1);
        ExpectMessage(run, 0, k111);
    }
    EXPECT_EQ(ReadFile(inPlace), before);

    // An old-style document whose name would overwrite itself is caught the same way.
    const QString oldInPlace = HalvoFolder() + "/Self.f1s";
    ASSERT_TRUE(WriteFile(oldInPlace,
                          Utf16WithBom("<oldstyle_setting set=\"Halvo 2\" filter=\"Halvo\" name=\"Self.f1s\">"
                                       "<![CDATA[x]]></oldstyle_setting>",
                                       false)));
    const QByteArray oldBefore = ReadFile(oldInPlace);
    // The path goes through the link, so the old-style branch must also compare the real folders
    // and not their spelling.
    const ProgramRun run = Run({m_temp.path() + "/link/Self.f1s"});
    ExpectMessage(run, 0, k111);
    EXPECT_EQ(ReadFile(oldInPlace), oldBefore);
}

// Unreadable bytes, broken XML, missing attributes and names that are not a single path part all
// end in the same message, and none of them brings up a folder picker or a question first.
TEST_F(SorvelProgramTest, DocumentsThatCannotBeReadOrFiledSafely)
{
    struct Case
    {
        const char* label;
        QByteArray bytes;
    };
    // The cases hold bytes rather than text because several are deliberately not valid UTF-16 with
    // a mark. "odd length" is a good document with one extra byte at the end.
    const Case cases[] = {
        {"empty file", QByteArray()},
        {"three bytes", QByteArray("\xFF\xFE<", 3)},
        {"utf-8 without mark", NewStyle("Halvo 2", "Halvo").toUtf8()},
        {"odd length", Utf16WithBom(NewStyle("Halvo 2", "Halvo"), false) + "x"},
        {"malformed",
         Utf16WithBom("<setting set=\"Halvo 2\" filter=\"Halvo\"><parameters></setting>", false)},
        {"other root", Utf16WithBom("<preset set=\"Halvo 2\" filter=\"Halvo\"/>", false)},
        {"no set", Utf16WithBom("<setting filter=\"Halvo\"/>", false)},
        {"no filter", Utf16WithBom("<setting set=\"Halvo 2\"/>", false)},
        {"set ..", Utf16WithBom("<setting set=\"..\" filter=\"..\"/>", false)},
        {"filter with a separator", Utf16WithBom("<setting set=\"Halvo 2\" filter=\"../../../x\"/>", false)},
        {"name with a backslash",
         Utf16WithBom("<oldstyle_setting set=\"Halvo 2\" filter=\"Halvo\" name=\"..\\evil\"/>", false)},
        {"name ..", Utf16WithBom("<oldstyle_setting set=\"Halvo 2\" filter=\"Halvo\" name=\"..\"/>", false)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        const QString path = m_temp.path() + "/bad/doc.f1s";
        ASSERT_TRUE(WriteFile(path, c.bytes));
        const ProgramRun run = Run({path});
        ASSERT_EQ(run.prompts.size(), 1);
        ExpectMessage(run, 0, k104);
    }
    const ProgramRun missing = Run({m_temp.path() + "/bad/missing.f1s"});
    ExpectMessage(missing, 0, k104);
    // Nothing was filed anywhere; at most the Halvo folders were made.
    EXPECT_TRUE(FilesBelowRoot().isEmpty());
    // Starting from UserAppData/Vorlund/Halvo 2, the filter "../../../x" climbs three levels and
    // would land exactly here. The next check looks one level higher, outside the root.
    EXPECT_FALSE(QFileInfo::exists(m_root + "/x"));
    EXPECT_FALSE(QFileInfo::exists(m_temp.path() + "/x"));
}

// Decoding comes first and makes the destination folder; only then is the source path split. A
// name without a slash has no parent folder, so the import stops there with k105 rather than k104,
// leaving an empty folder behind.
TEST_F(SorvelProgramTest, BareFileNameMakesTheFoldersThenFails)
{
    Document("cwd/Bare.f1s", NewStyle("Halvo 2", "Halvo"));
    // The working folder is set to the document's own folder, so the bare name can be opened and
    // the failure does not come from a missing file.
    const ProgramRun run = Run({"Bare.f1s"}, {}, m_temp.path() + "/cwd");
    ASSERT_EQ(run.prompts.size(), 1);
    ExpectMessage(run, 0, k105);
    EXPECT_TRUE(QFileInfo(HalvoFolder()).isDir());
    EXPECT_TRUE(FilesBelowRoot().isEmpty());
}

// For this set the program asks for the product's folder and files into "Prismel 4000 Settings"
// and the filter's folder below it. Unlike the folders under UserAppData, these are expected to
// exist already. The runs build on each other through the folder remembered in the registry.
TEST_F(SorvelProgramTest, PrismelDocumentsGoWhereTheUserPoints)
{
    const QString source = Document("d/Prismel.f1s", NewStyle("Prismel 4000", "Grain"));
    const QString product = m_temp.path() + "/Apps/Prismel 4000";
    ASSERT_TRUE(QDir().mkpath(product));

    // First time: nothing preselected; cancelling shows nothing more, but the key exists afterwards.
    ProgramRun run = Run({source}, {"cancel"});
    // The picker is the only box: cancelling it is treated as the user's choice, not as an error
    // to report.
    ASSERT_EQ(run.prompts.size(), 1);
    EXPECT_EQ(run.prompts[0]["kind"].toString(), "folder");
    EXPECT_EQ(run.prompts[0]["title"].toString(), kPickerTitle);
    EXPECT_EQ(run.prompts[0]["preselected"].toString(), "");
    EXPECT_TRUE(Registry::KeyExists(RegistryHive::CurrentUser, "Software\\Vorlund\\Sorvel\\1.0"));
    EXPECT_FALSE(QFileInfo::exists(m_root + "/UserAppData/Vorlund/Prismel 4000"));

    // A folder without "Prismel 4000 Settings/Grain": nothing is made there, message 105, remembered all
    // the same.
    run = Run({source}, {"folder:" + product});
    // The picker comes first and the error second, so the message is at index 1.
    ASSERT_EQ(run.prompts.size(), 2);
    ExpectMessage(run, 1, k105);
    EXPECT_FALSE(QFileInfo::exists(product + "/Prismel 4000 Settings"));

    // With the settings folder in place the next run preselects the remembered folder and files there.
    ASSERT_TRUE(QDir().mkpath(product + "/Prismel 4000 Settings/Grain"));
    run = Run({source}, {"folder:" + product});
    ASSERT_EQ(run.prompts.size(), 2);
    // The previous run failed to import but had already stored the chosen folder, which is why it
    // is offered here.
    EXPECT_EQ(run.prompts[0]["preselected"].toString(), product);
    ExpectMessage(run, 1, k107.arg(product + "/Prismel 4000 Settings/Grain/Prismel.f1s"));
    EXPECT_EQ(ReadFile(product + "/Prismel 4000 Settings/Grain/Prismel.f1s"), ReadFile(source));

    // Another letter case is another product: the ordinary road.
    const QString otherCase = Document("d/other.f1s", NewStyle("prismel 4000", "Grain"));
    // No answers are scripted and the first box is the success message, so the picker was not
    // shown. The set name is used for the folder exactly as written, in lower case.
    run = Run({otherCase});
    ExpectMessage(run, 0, k107.arg(m_root + "/UserAppData/Vorlund/prismel 4000/Grain/other.f1s"));
}

// The test takes the lock under the same identifier as the program, so the program started below
// finds another instance running and must end without a box, a filed document or a registration.
TEST_F(SorvelProgramTest, SecondInstanceEndsSilently)
{
    const QString source = Document("d/Soft.f1s", NewStyle("Halvo 2", "Halvo"));
    SingleInstanceLock running("584B71B2-BC7C-4d3b-9FC0-CA32C010DE57");
    ASSERT_TRUE(running.TryLock());
    ProgramRun run = Run({source});
    EXPECT_TRUE(run.prompts.isEmpty());
    EXPECT_TRUE(FilesBelowRoot().isEmpty());
    run = Run({});
    EXPECT_TRUE(run.prompts.isEmpty());
    // A run without arguments would normally register the file type and so write this hive. Its
    // absence shows that the lock is tested before that.
    EXPECT_FALSE(QFileInfo::exists(Registry::HiveFile(RegistryHive::ClassesRoot)));

    // The same command now works, which shows that the held lock was what stopped it before.
    running.Unlock();
    run = Run({source});
    ExpectMessage(run, 0, k107.arg(HalvoFolder() + "/Soft.f1s"));
}

// Whenever the arguments do not simply open a document, the program registers the file type and
// ends without a box. Even /Unregister does so, and print commands that name a document do not
// import it.
TEST_F(SorvelProgramTest, RegistersTheFileTypeWhenNotOpeningADocument)
{
    // Leftovers of another program under the two keys go.
    ASSERT_EQ(Registry::CreateKey(RegistryHive::ClassesRoot, "Vorlund.SettingDocument.1\\shell\\edit"), 0);
    // Setting a value does not create its key, so this first attempt fails. Creating the subkey on
    // the next line also creates .f1s above it, after which the same call succeeds.
    ASSERT_EQ(Registry::SetValue(RegistryHive::ClassesRoot, ".f1s", "Content Type", RegSz,
                                 Registry::StringData("text/xml")),
              RegistryResult::FileNotFound);
    ASSERT_EQ(Registry::CreateKey(RegistryHive::ClassesRoot, ".f1s\\OpenWithProgids"), 0);
    ASSERT_EQ(Registry::SetValue(RegistryHive::ClassesRoot, ".f1s", "Content Type", RegSz,
                                 Registry::StringData("text/xml")),
              0);

    const QString source = Document("d/Soft.f1s", NewStyle("Halvo 2", "Halvo"));
    // The leftovers are present only for the first entry. The later ones run over the program's
    // own keys and show that registering again gives the same result.
    const QStringList roads[] = {{},       {"/p", source},       {"/Register"}, {"/Unregister"},
                                 {"/dde"}, {source, "/pt", "lp"}};
    for (const QStringList& arguments : roads)
    {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const ProgramRun run = Run(arguments);
        EXPECT_TRUE(run.prompts.isEmpty());
        EXPECT_TRUE(FilesBelowRoot().isEmpty()); // no import

        // The program registers its path with links resolved, so the expected path has to be
        // resolved too.
        const QString program = QFileInfo(SORVEL_PROGRAM).canonicalFilePath();
        // Built from a QChar because a string literal would end at the NUL and add nothing.
        const QString nul(QChar(0));
        EXPECT_EQ(DefaultValue(".f1s"), "Vorlund.SettingDocument.1" + nul);
        EXPECT_EQ(DefaultValue("Vorlund.SettingDocument.1"), "Vorlund Filter Setting Document" + nul);
        // Both the program and %1 are quoted, so paths with spaces reach the program as one
        // argument.
        EXPECT_EQ(DefaultValue("Vorlund.SettingDocument.1\\shell\\open\\command"),
                  "\"" + program + "\" \"%1\"" + nul);
        EXPECT_EQ(DefaultValue("Vorlund.SettingDocument.1\\DefaultIcon"), program + ",1" + nul);

        QStringList keys;
        QList<RegistryValue> values;
        ASSERT_EQ(Registry::EnumSubkeys(RegistryHive::ClassesRoot, "", &keys), 0);
        EXPECT_EQ(keys, (QStringList{".f1s", "Vorlund.SettingDocument.1"}));
        ASSERT_EQ(Registry::EnumSubkeys(RegistryHive::ClassesRoot, ".f1s", &keys), 0);
        EXPECT_TRUE(keys.isEmpty());
        ASSERT_EQ(Registry::EnumValues(RegistryHive::ClassesRoot, ".f1s", &values), 0);
        // The one value left is the default; "Content Type" from above is gone, so the key was
        // emptied and not just added to.
        EXPECT_EQ(values.size(), 1);
        ASSERT_EQ(Registry::EnumSubkeys(RegistryHive::ClassesRoot, "Vorlund.SettingDocument.1", &keys), 0);
        EXPECT_EQ(keys, (QStringList{"DefaultIcon", "shell"}));
        ASSERT_EQ(Registry::EnumSubkeys(RegistryHive::ClassesRoot, "Vorlund.SettingDocument.1\\shell", &keys),
                  0);
        EXPECT_EQ(keys, QStringList{"open"});
    }
}

// A run without arguments takes the registering road, and k108 is the one message that road shows
// here.
TEST_F(SorvelProgramTest, FailedRegistrationIsReported)
{
    // A damaged classes hive cannot be written; it stays as it is.
    const QString hive = m_root + "/Registry/HKEY_CLASSES_ROOT.hive";
    ASSERT_TRUE(WriteFile(hive, "not a hive"));
    const ProgramRun run = Run({});
    ASSERT_EQ(run.prompts.size(), 1);
    ExpectMessage(run, 0, k108);
    // The damaged file must not be replaced by a fresh hive, since that would discard whatever it
    // held.
    EXPECT_EQ(ReadFile(hive), "not a hive");
}

// Only LANG is changed: SetUp removed the variables that would override it. The title is
// translated as well, so ExpectMessage, which compares with the English one, cannot be used here.
TEST_F(SorvelProgramTest, JapaneseUsersGetTheJapaneseTable)
{
    m_environment.insert("LANG", "ja_JP.UTF-8");
    const QString source = Document("d/Soft.f1s", NewStyle("Halvo 2", "Halvo"));
    ProgramRun run = Run({source});
    ASSERT_EQ(run.prompts.size(), 1);
    EXPECT_EQ(run.prompts[0]["title"].toString(), QString::fromUtf16(u"ソーベル"));
    EXPECT_EQ(
        run.prompts[0]["text"].toString(),
        QString::fromUtf16(u"設定は '%1' に正常にインポートされました。").arg(HalvoFolder() + "/Soft.f1s"));

    // The first run left Soft.f1s in place, so the same command now brings up the question about
    // replacing it. That text has its own translation and names the file without its folder.
    run = Run({source}, {"no"});
    ASSERT_EQ(run.prompts.size(), 1);
    EXPECT_EQ(run.prompts[0]["text"].toString(),
              QString::fromUtf16(u"設定ファイル 'Soft.f1s' は既に存在します。置き換えますか?"));
}
