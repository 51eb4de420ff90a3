/*
 * Exercises the settings import that PreferencesDialog::doUpdate runs, from the folder of a
 * previous version into the current user folder. The tests prepare source and target on disk, call
 * doUpdate and compare the HTML report, the resulting files, the signal count and a stored flag. A
 * hook set by the fixture collects the reports, and the last test removes it to drive the real
 * report dialog. The first run on a fresh fixture sets the flag, and runs after it use other
 * headings.
 */
#include "settings/PreferencesDialog.h"
#include "settings/SettingsTestSupport.h"
#include "support/QtPrinters.h"

#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTextDocument>
#include <QTextEdit>

#include <memory>

using namespace settings_test;

namespace
{

// Reports are compared as whole strings, so these headings must match the dialog's markup exactly,
// down to the space before the colon in the style attribute.
const QString kFirstFailed =
    "<p style=\"font-size : large;\">The automated settings upgrader failed on the following settings:</p><br>";
const QString kLaterFailed = "<p style=\"font-size : large;\">The following settings could not be upgraded:</p><br>";
const QString kFirstUpgraded =
    "<p style=\"font-size : large;\">The following settings were automatically upgraded:</p><br>";
const QString kLaterUpgraded =
    "<p style=\"font-size : large;\">The following settings were upgraded successfully:</p><br>";
// Takes the place of the upgraded list on a later run, after the failed list if there is one.
const QString kNothingNew = "<p style=\"font-size : large;\">No new settings were found.</p><br>";

// A settings document of the previous version, as it wrote them: UTF-16 with a byte-order mark.
QByteArray OlderDocument(const QString& name, int amount)
{
    // The name goes into the XML unescaped and is substituted first, so it must hold neither
    // markup characters nor a marker such as %2, which the next arg() would replace.
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                                        "<setting set=\"Halvo\" filter=\"Halvo\" vlxml_version=\"1\">"
                                        "<languages><lang locale=\"en_US\" name=\"%1\" category=\"Old\" desc=\"\"/>"
                                        "</languages><parameters><param keyid=\"%2\">%3</param></parameters>"
                                        "</setting>\n")
                             .arg(name)
                             .arg(quint32(kAmount))
                             .arg(amount);
    // The bytes start with FF FE, which agrees with the UTF-16 declaration in the text.
    QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    return encoder(text);
}

// Gives each test an empty source folder, the target path and a record of the reports. The base
// SetUp runs first because the folder paths are asked from objects it prepares.
class UserSettingsImport : public LiveFilterFixture
{
protected:
    void SetUp() override
    {
        LiveFilterFixture::SetUp();
        previous = general.filter->GetPreviousSettingsFolder();
        QDir().mkpath(previous);
        target = UserFolder();
        // With a hook in place the report arrives here as a string and no dialog has to be
        // answered.
        PreferencesDialog::SetReportHook(
            [this](QWidget* parent, const QString& report)
            {
                reports.append(report);
                reportParents.append(parent);
            });
    }

    void TearDown() override
    {
        // The hook is static and captures this fixture, so it would dangle in the next test if it
        // stayed set.
        PreferencesDialog::SetReportHook({});
        LiveFilterFixture::TearDown();
    }

    void WriteOld(const QString& fileName, const QByteArray& bytes)
    {
        // The path is joined without a separator because previous ends in a slash. The file closes
        // on return, so the bytes are on disk before doUpdate reads them.
        QFile file(previous + fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A missing key reads as false, which is the state before the first run.
    bool ImportedFlag() { return QSettings().value("FilterDialog/Halvo/User Settings Imported", false).toBool(); }

    QStringList TargetFiles() const { return QDir(target).entryList(QDir::Files, QDir::Name); }

    QString previous;
    QString target;
    QStringList reports;
    // Runs parallel to reports: entry i is the parent passed with report i.
    QList<QWidget*> reportParents;
};

} // namespace

TEST_F(UserSettingsImport, FirstRunImportsWhatIsNewAndASecondRunFindsNothing)
{
    EXPECT_TRUE(previous.endsWith("/user/Vorlund/Halvo/Halvo/"));
    WriteOld("Beach.f1s", OlderDocument("Beach", 30));
    WriteOld("City.F1S", OlderDocument("City", 40));
    WriteOld("Kept.f1s", OlderDocument("Kept", 50));
    // The target holds amount 7 and the source 50, so reading 7 afterwards proves that the file
    // was not overwritten.
    WriteDocument(target, "Kept.f1s", "Kept", "", "", 7);
    WriteOld("notes.txt", "not a setting");

    PreferencesDialog dialog(nullptr);
    QSignalSpy added(&dialog, &PreferencesDialog::newUserSettingsAdded);
    dialog.doUpdate();

    EXPECT_EQ(TargetFiles(), QStringList({"Beach.f1s", "City.F1S", "Kept.f1s"}));
    EXPECT_EQ(ReadDocument(target + "/Beach.f1s").value(kAmount).toInt(), 30);
    EXPECT_EQ(ReadDocument(target + "/Beach.f1s").value(kName).toString(), "Beach");
    EXPECT_EQ(ReadDocument(target + "/Kept.f1s").value(kAmount).toInt(), 7) << "an existing one is left alone";
    ASSERT_EQ(reports.size(), 1);
    // Each name gets a leading space and a trailing break, and one more break closes the list.
    // Kept.f1s and notes.txt appear in no list, as neither was imported nor failed.
    EXPECT_EQ(reports[0], kFirstUpgraded + " Beach.f1s<br> City.F1S<br><br>");
    EXPECT_EQ(reportParents[0], &dialog);
    EXPECT_EQ(added.count(), 1);
    EXPECT_TRUE(ImportedFlag());
    EXPECT_FALSE(QApplication::overrideCursor()) << "the wait cursor is gone";

    // Both imported files now exist in the target, so nothing is left to copy and the signal count
    // stays at 1.
    dialog.doUpdate();
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[1], kNothingNew);
    EXPECT_EQ(added.count(), 1);
}

TEST_F(UserSettingsImport, RejectedDocumentsComeFirstWithTheWordingOfTheRun)
{
    // Truncated XML that cannot be parsed.
    WriteOld("Broken.f1s", "<setting");
    WriteOld("Good.f1s", OlderDocument("Good", 30));
    PreferencesDialog dialog(nullptr);
    dialog.doUpdate();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0], kFirstFailed + " Broken.f1s<br><br>" + kFirstUpgraded + " Good.f1s<br><br>");
    EXPECT_FALSE(QFileInfo::exists(target + "/Broken.f1s"));

    // Good.f1s is skipped now because it exists in the target, while Broken.f1s never got there
    // and so is tried and reported again on each run.
    WriteOld("Another.f1s", OlderDocument("Another", 30));
    dialog.doUpdate();
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[1], kLaterFailed + " Broken.f1s<br><br>" + kLaterUpgraded + " Another.f1s<br><br>");

    dialog.doUpdate();
    EXPECT_EQ(reports[2], kLaterFailed + " Broken.f1s<br><br>" + kNothingNew);
}

TEST_F(UserSettingsImport, FailedWritesAreListedAndLeaveNoFile)
{
    // The filter's folder is a plain file: nothing can be written below it.
    ASSERT_TRUE(QDir(target).removeRecursively());
    QFile blocker(target);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    WriteOld("One.f1s", OlderDocument("One", 30));
    WriteOld("Two.f1s", OlderDocument("Two", 40));

    PreferencesDialog dialog(nullptr);
    QSignalSpy added(&dialog, &PreferencesDialog::newUserSettingsAdded);
    dialog.doUpdate();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0], kFirstFailed + " One.f1s<br> Two.f1s<br><br>");
    EXPECT_EQ(added.count(), 0);
    EXPECT_TRUE(QFileInfo(target).isFile());
    // The flag is set even though every file failed, so it records that a run took place, not that
    // it succeeded.
    EXPECT_TRUE(ImportedFlag());
}

TEST_F(UserSettingsImport, MissingSourceFolderReportsNothingOnTheFirstRun)
{
    // Without a source folder the first run stays silent, yet it still counts as the first run.
    ASSERT_TRUE(QDir(previous).removeRecursively());
    PreferencesDialog dialog(nullptr);
    QSignalSpy added(&dialog, &PreferencesDialog::newUserSettingsAdded);
    dialog.doUpdate();
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_EQ(added.count(), 0);
    EXPECT_TRUE(ImportedFlag());
}

TEST_F(UserSettingsImport, NamesShowAsTheyAreWritten)
{
    // Only the file name carries the special characters; the name inside the document stays plain.
    WriteOld("a<b>&c.f1s", OlderDocument("Odd", 30));
    PreferencesDialog dialog(nullptr);
    dialog.doUpdate();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0], kFirstUpgraded + " a&lt;b&gt;&amp;c.f1s<br><br>");
    // Rendering the report turns the entities back into the name as it is on disk.
    QTextDocument shown;
    shown.setHtml(reports[0]);
    EXPECT_TRUE(shown.toPlainText().contains("a<b>&c.f1s"));
    EXPECT_TRUE(QFileInfo::exists(target + "/a<b>&c.f1s"));
}

TEST_F(UserSettingsImport, WithoutAUserSettingsFolderNothingIsWritten)
{
    WriteOld("One.f1s", OlderDocument("One", 30));
    // The product's user folder cannot be made: a plain file stands where it would go.
    ASSERT_TRUE(QDir(root.filePath("user/Vorlund/Halvo 2")).removeRecursively());
    QFile blocker(root.filePath("user/Vorlund/Halvo 2"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_TRUE(general.GetUserSettingsFolder().isEmpty());
    // An empty user folder joined with "/Halvo" would point at the root of the file system. The
    // state is compared before and after because the machine may already have such a path.
    const bool rootHalvoBefore = QFileInfo::exists("/Halvo");

    PreferencesDialog dialog(nullptr);
    dialog.doUpdate();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0], kFirstFailed + " One.f1s<br><br>");
    EXPECT_EQ(QFileInfo::exists("/Halvo"), rootHalvoBefore);
    EXPECT_FALSE(QFileInfo::exists("/Halvo/One.f1s"));
}

TEST_F(UserSettingsImport, ReportDialogOfADialogNeverShown)
{
    // Undoes the hook from SetUp so that doUpdate shows its own dialog.
    PreferencesDialog::SetReportHook({});
    WriteOld("One.f1s", OlderDocument("One", 30));
    PreferencesDialog dialog(nullptr);
    QString title;
    QString text;
    int minimumWidth = 0;
    QWidget* parent = nullptr;
    // Must be registered before doUpdate, which shows the report. The values are copied into
    // locals so that the checks below need not touch the report widget afterwards.
    WhenShown<QDialog>(
        [&](QDialog* report)
        {
            title = report->windowTitle();
            parent = report->parentWidget();
            auto* box = report->findChild<QTextEdit*>();
            text = box->toPlainText();
            minimumWidth = box->minimumWidth();
            EXPECT_TRUE(box->isReadOnly());
            QTest::mouseClick(report->findChild<QPushButton*>(), Qt::LeftButton);
        });
    dialog.doUpdate();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(title, "Halvo 2");
    EXPECT_EQ(parent, &dialog);
    EXPECT_EQ(minimumWidth, 450);
    EXPECT_TRUE(text.contains("The following settings were automatically upgraded:"));
    EXPECT_TRUE(text.contains("One.f1s"));
}
