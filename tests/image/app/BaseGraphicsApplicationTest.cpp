/*
 * Checks what the application object sets up when it is constructed, and how assertion reports
 * behave without one. A process can hold just one such object, so the fixture prepares an
 * environment and folders, starts the probe program with them, and compares the JSON that the
 * probe prints. A test must therefore write its files and change the environment before it calls
 * Run. The ProductConstants tests need no application object of their own and call the static
 * functions directly in the test process.
 */
#include "image/app/BaseGraphicsApplication.h"

#include "platform/PlatformTestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using halvo_test::WriteFile;

namespace
{

// A temporary machine: all-users and per-user data folders and a home, with nothing of the real environment.
class ApplicationProbe : public ::testing::Test
{
protected:
    ApplicationProbe()
    {
        environment = QProcessEnvironment::systemEnvironment();
        // The child starts from a copy of the real environment, so that it can still find its
        // libraries. Variables inherited from the developer's machine that would redirect folders,
        // choose a language or script the prompt are taken out first.
        for (const char* name :
             {"HALVO_ROOT", "HALVO_USER_APPDATA", "HALVO_COMMON_APPDATA", "HALVO_PREFIX", "XDG_DATA_HOME",
              "LANGUAGE", "LC_MESSAGES", "LANG", "HALVO_PROMPT_SCRIPT", "HALVO_PROMPT_LOG"})
        {
            environment.remove(QLatin1String(name));
        }
        environment.insert("HOME", temp.filePath("home"));
        environment.insert("HALVO_COMMON_APPDATA", CommonFolder());
        environment.insert("HALVO_USER_APPDATA", temp.filePath("user"));
        // LC_ALL outranks the other locale variables, so this one value fixes the language until a
        // test replaces it.
        environment.insert("LC_ALL", "C");
        // Lets the probe build its GUI application on a machine without a display.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    }

    QString CommonFolder() const { return temp.filePath("common"); }
    QString ProductFolder() const { return CommonFolder() + "/Vorlund/Halvo 2"; }

    // Each call is a new process that sees the environment as it is at that moment, so one test
    // can change a variable and run again. The checks are EXPECT because a function that returns a
    // value cannot use ASSERT. Output that is not JSON yields an empty object, and the lookups
    // then return their defaults.
    QJsonObject Run(const QStringList& arguments = {"application"})
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(HALVO_APPLICATION_PROBE, arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
        return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    }

    // Each test gets its own fixture and so its own folder, which is deleted afterwards; files
    // written by one test never reach another.
    QTemporaryDir temp;
    QProcessEnvironment environment;
};

} // namespace

TEST_F(ApplicationProbe, NamesTheSettingsStoreAndRegistersTheProductFolders)
{
    const QJsonObject report = Run();
    EXPECT_EQ(report["organization"].toString(), "Vorlund");
    EXPECT_EQ(report["domain"].toString(), "vorlund.com");
    EXPECT_EQ(report["application"].toString(), "Halvo 2");
    EXPECT_EQ(report["appData"].toArray(), QJsonArray({ProductFolder()}));
    EXPECT_EQ(report["userData"].toArray(), QJsonArray({temp.filePath("user") + "/Vorlund/Halvo 2"}));
    EXPECT_EQ(report["libraryPaths"].toArray(), QJsonArray());
    // The default passed to the lookup is the opposite of the expected value, here and below, so a
    // key missing from the report fails the test instead of passing as false.
    EXPECT_FALSE(report["spacePressed"].toBool(true));
    EXPECT_TRUE(report["spaceSeenAsProperty"].toBool(false));
    // No Styles.txt: the empty style sheet.
    EXPECT_EQ(report["styleSheet"].toString("missing"), "");
    EXPECT_EQ(report["unknown"].toString(), "Unknown");
}

TEST_F(ApplicationProbe, AppliesTheStyleSheetOfTheAllUsersFolderAsUtf8)
{
    const QString styleSheet = QString::fromUtf8("QLabel { font-family: \"Ärger\"; color: #102030; }\n");
    // "Ä" takes two bytes in UTF-8. Read as Latin-1 it would come back as two characters, and the
    // child's C locale gives no hint of the encoding.
    ASSERT_TRUE(WriteFile(ProductFolder() + "/Styles.txt", styleSheet.toUtf8()));
    EXPECT_EQ(Run()["styleSheet"].toString(), styleSheet);
}

TEST_F(ApplicationProbe, InstallsTheTranslationForTheSystemLocale)
{
    QFile translation(HALVO_TEST_TRANSLATION);
    ASSERT_TRUE(translation.open(QIODevice::ReadOnly));
    ASSERT_TRUE(WriteFile(ProductFolder() + "/halvo2_de_DE.qm", translation.readAll()));
    environment.insert("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(Run()["unknown"].toString(), "Unbekannt");

    // Another locale finds no file and keeps the texts as written.
    environment.insert("LC_ALL", "fr_FR.UTF-8");
    EXPECT_EQ(Run()["unknown"].toString(), "Unknown");
}

TEST_F(ApplicationProbe, CreatesTheUserFolderWhenMissing)
{
    // Neither "new" nor "user" exists yet, so the whole path has to be created, not just its last
    // folder.
    environment.insert("HALVO_USER_APPDATA", temp.filePath("new/user"));
    const QJsonObject report = Run();
    EXPECT_EQ(report["userAppDataFolder"].toString(), temp.filePath("new/user"));
    EXPECT_TRUE(QFileInfo(temp.filePath("new/user")).isDir());
}

// Without a home the per-user folder cannot be found; the prefix must then stay unregistered rather than
// point at "/Vorlund/Halvo 2" below the file-system root.
TEST_F(ApplicationProbe, LeavesThePrefixOfAFolderThatCannotBeFoundUnregistered)
{
    environment.remove("HALVO_USER_APPDATA");
    environment.remove("HOME");
    const QJsonObject report = Run();
    EXPECT_EQ(report["userAppDataFolder"].toString("missing"), "");
    EXPECT_EQ(report["userData"].toArray(), QJsonArray());
    EXPECT_EQ(report["appData"].toArray(), QJsonArray({ProductFolder()}));
}

TEST_F(ApplicationProbe, ReportsWithoutAnApplicationGoToThePrompt)
{
    QTemporaryDir scratch;
    const QString log = scratch.filePath("prompts.jsonl");
    // Two answers for the three reports that the probe makes: the third must not ask for one.
    ASSERT_TRUE(WriteFile(scratch.filePath("answers.txt"), "yes\nno\n"));
    environment.insert("HALVO_PROMPT_SCRIPT", scratch.filePath("answers.txt"));
    environment.insert("HALVO_PROMPT_LOG", log);
    const QJsonObject report = Run({"assert"});

    // The first report passes its answer back; the second stops all boxes, so the third shows none.
    EXPECT_EQ(report["answer"].toInt(), 1);
    EXPECT_FALSE(report["showDialogs"].toBool(true));
    // Each prompt is one line of the log. Without trimmed, the newline at the end would give split
    // an extra empty element and the count would be 3.
    const QList<QByteArray> lines = halvo_test::ReadFile(log).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
    // With no application object the title is this fixed word rather than the product name, and
    // the text ends without the question about viewing further assertions.
    EXPECT_EQ(first["title"].toString(), "Assertion");
    EXPECT_EQ(first["text"].toString(), "Assertion failed on line 7 in file probe.cpp (function main).");
    EXPECT_EQ(first["buttons"].toString(), "yesno");
    EXPECT_EQ(QJsonDocument::fromJson(lines[1]).object()["text"].toString(),
              "Assertion failed on line 8 in file probe.cpp (function main).");
}

TEST(ProductConstants, FamilyNameIsHalvoOnlyForTheFirstFilter)
{
    EXPECT_EQ(BaseGraphicsApplication::ProductFamilyName(0), "Halvo");
    EXPECT_EQ(BaseGraphicsApplication::ProductFamilyName(1), "Unknown");
    EXPECT_EQ(BaseGraphicsApplication::ProductFamilyName(-1), "Unknown");
}

TEST(ProductConstants, CommonFolderUsesForwardSlashesAndIsNotCreated)
{
    QTemporaryDir temp;
    halvo_test::ScopedEnvironment environment;
    halvo_test::ClearRedirections(environment);
    // The function runs in this process, so the variable is set here and not in a child's
    // environment.
    environment.Set("HALVO_COMMON_APPDATA", temp.filePath("not/yet"));
    EXPECT_EQ(BaseGraphicsApplication::CommonAppDataFolder(), temp.filePath("not/yet"));
    EXPECT_FALSE(QFileInfo::exists(temp.filePath("not/yet")));
}

TEST(ProductConstants, ApplicationIconComesFromTheRegisteredResources)
{
    // Paths that begin with ":/" resolve only after the resources are registered, so this comes
    // before the lookups and the icon.
    BaseGraphicsApplication::RegisterProductResources();
    for (const char* file :
         {":/icons/app_128.png", ":/icons/app_48.png", ":/icons/app_24.png", ":/icons/app_16.png"})
    {
        SCOPED_TRACE(file);
        EXPECT_TRUE(QFile::exists(file));
    }
    const QList<QSize> sizes = BaseGraphicsApplication::ApplicationIcon().availableSizes();
    // The list comparison also fixes the order, largest first.
    EXPECT_EQ(sizes, QList<QSize>({QSize(128, 128), QSize(48, 48), QSize(24, 24), QSize(16, 16)}));
}
