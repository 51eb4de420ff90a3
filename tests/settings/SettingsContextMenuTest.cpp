/*
 * Exercises the context menu of the settings tree and the commands behind it: delete, mail and
 * export. Each test starts from three documents on disk and two trees built over them, one for
 * factory and one for user settings. A test either opens the real menu with a synthetic event or
 * sets the tree's context item and invokes a command slot directly. Answers and folders for the
 * dialogs are queued on the recording prompt beforehand, because a command asks while the test's
 * call is still running. Results are then read from the recorded prompts, the files, the stored
 * settings and the tree.
 */
#include "settings/MailLauncher.h"
#include "settings/SettingsTestSupport.h"
#include "settings/SettingsTreeWidget.h"
#include "support/QtPrinters.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

using namespace settings_test;

namespace
{

// Returns void because ASSERT_TRUE needs that; a failed open ends this helper but not the calling
// test. The QFile destructor flushes and closes the file, so the bytes are on disk once the call
// returns, and a script written this way can be executed without still being open for writing.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class SettingsContextMenu : public LiveFilterFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, and the documents are written before the trees are
        // constructed: the tests look up items without calling PopulateList, so construction must
        // already find the files. A document added later needs an explicit PopulateList.
        LiveFilterFixture::SetUp();
        WriteDocument(FactoryFolder(), "Soft.f1s", "Soft", "");
        user = UserFolder();
        WriteDocument(user, "Mine.f1s", "Mine", "", "", 70);
        WriteDocument(user, "Trips__Beach.f1s", "Beach", "Trips", "", 80);
        factoryTree = std::make_unique<SettingsTreeWidget>(false);
        userTree = std::make_unique<SettingsTreeWidget>(true);
        for (SettingsTreeWidget* tree : {factoryTree.get(), userTree.get()})
        {
            // The fixed size leaves room below the few rows for a click on empty space. Expanding
            // matters because visualItemRect gives an empty rectangle for an item inside a
            // collapsed category, and its centre would then point nowhere useful.
            tree->resize(300, 300);
            tree->expandAll();
        }
        oldPath = qgetenv("PATH");
    }

    void TearDown() override
    {
        // PATH belongs to the whole process, so a changed value would leak into later tests.
        qputenv("PATH", oldPath);
        // One test installs a launcher that captures its local variables by reference, so it must
        // be replaced before another test can call it.
        SetMailLauncher(MailLauncher());
        LiveFilterFixture::TearDown();
    }

    // Opens the context menu at position of the tree's viewport; the entries it showed ("-" for a separator),
    // or nothing when no menu opened. chosen, when set, is triggered instead of closing the menu.
    std::optional<QStringList> MenuAt(SettingsTreeWidget& tree, const QPoint& position, const QString& chosen = {})
    {
        std::optional<QStringList> entries;
        // An open menu is expected to block inside sendEvent with its own event loop, so the
        // entries can't be read after the call. This timer fires within that loop, reads the menu
        // and closes it, which lets sendEvent return.
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout,
                         [&]
                         {
                             auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                             if (menu == nullptr)
                             {
                                 return;
                             }
                             // Stopping first keeps this slot from running a second time if a
                             // triggered command spins an event loop of its own.
                             poll.stop();
                             QStringList texts;
                             QAction* pick = nullptr;
                             for (QAction* action : menu->actions())
                             {
                                 texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
                                 if (action->text() == chosen)
                                 {
                                     pick = action;
                                 }
                             }
                             entries = texts;
                             if (pick != nullptr)
                             {
                                 // The command runs synchronously here, while the menu is still
                                 // open, so its effects are complete when MenuAt returns.
                                 pick->trigger();
                             }
                             menu->close();
                         });
        poll.start();
        QContextMenuEvent event(QContextMenuEvent::Mouse, position, tree.viewport()->mapToGlobal(position));
        QCoreApplication::sendEvent(tree.viewport(), &event);
        // When no menu opened, sendEvent returned at once and the timer never got a turn; entries
        // is then still empty, which is how the caller sees that there was no menu.
        poll.stop();
        return entries;
    }

    // The point is in viewport coordinates, as MenuAt and the mouse helpers expect. The item must
    // be visible under expanded parents, and the point goes stale when rows are added or removed.
    QPoint On(SettingsTreeWidget& tree, QTreeWidgetItem* item) { return tree.visualItemRect(item).center(); }

    // Runs a context-menu command on the setting item, as the menu does.
    void RunOnItem(const char* slot, QTreeWidgetItem* item)
    {
        ASSERT_NE(item, nullptr);
        userTree->contextItem = item;
        // The slot is looked up by name at run time, so a misspelt or renamed one fails here
        // rather than at compile time. Tree and test share a thread, so the call is direct and the
        // command has finished when it returns.
        ASSERT_TRUE(QMetaObject::invokeMethod(userTree.get(), slot));
        // The command may have removed or rebuilt the item, so the pointer is dropped at once.
        userTree->contextItem = nullptr;
    }

    QString RememberedExportFolder()
    {
        // A new QSettings object is made for each read, and a missing key yields an empty string.
        return QSettings().value("FilterDialog/Halvo/Export Folder").toString();
    }

    QString user;
    QByteArray oldPath;
    // Declared before the trees and therefore destroyed after them, since members go in reverse
    // order.
    RecordingPrompt prompt;
    std::unique_ptr<SettingsTreeWidget> factoryTree;
    std::unique_ptr<SettingsTreeWidget> userTree;
};

} // namespace

TEST_F(SettingsContextMenu, OpensOnlyOnUserSettingItems)
{
    const QStringList expected = {"Delete", "Send By E-Mail", "Export", "-", "Edit Name, Category, or Comment"};
    EXPECT_EQ(MenuAt(*userTree, On(*userTree, Find(*userTree, "", "Mine"))), expected);
    EXPECT_EQ(MenuAt(*userTree, On(*userTree, Find(*userTree, "Trips", "Beach"))), expected);
    EXPECT_EQ(userTree->contextItem, nullptr) << "forgotten once the menu closed";

    // An empty name makes Find return the category row itself.
    EXPECT_EQ(MenuAt(*userTree, On(*userTree, Find(*userTree, "Trips", ""))), std::nullopt) << "category";
    EXPECT_EQ(MenuAt(*userTree, QPoint(10, 290)), std::nullopt) << "empty space";
    EXPECT_EQ(MenuAt(*factoryTree, On(*factoryTree, Find(*factoryTree, "", "Soft"))), std::nullopt);
}

TEST_F(SettingsContextMenu, MenuEntryRunsItsCommandOnTheItem)
{
    // Queued before the menu opens, because Delete asks its question while MenuAt is still
    // running.
    prompt.answers = {PromptAnswer::Yes};
    MenuAt(*userTree, On(*userTree, Find(*userTree, "Trips", "Beach")), "Delete");
    EXPECT_EQ(prompt.Texts(), QStringList({"Are you sure you want to delete 'Beach'? This operation cannot be undone"}));
    EXPECT_FALSE(QFileInfo::exists(user + "/Trips__Beach.f1s"));
    // Two top-level rows existed, Mine and the category Trips. Beach was the only setting in
    // Trips, so the category disappears with it and one row is left.
    EXPECT_EQ(userTree->topLevelItemCount(), 1);
}

TEST_F(SettingsContextMenu, RightPressLeavesTheSelectionAlone)
{
    userTree->show();
    // The widget must really be on screen before simulated presses are sent to it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(userTree.get()));
    userTree->setCurrentItem(Find(*userTree, "", "Mine"));
    QTest::mousePress(userTree->viewport(), Qt::RightButton, Qt::NoModifier,
                      On(*userTree, Find(*userTree, "Trips", "Beach")));
    EXPECT_EQ(userTree->currentItem(), Find(*userTree, "", "Mine"));
    EXPECT_FALSE(userTree->leftButtonDown);

    const QPoint beach = On(*userTree, Find(*userTree, "Trips", "Beach"));
    // The same point pressed with the left button is the counter-check: here the press is
    // recorded, the release clears the flag, and the current item does change.
    QTest::mousePress(userTree->viewport(), Qt::LeftButton, Qt::NoModifier, beach);
    EXPECT_TRUE(userTree->leftButtonDown);
    EXPECT_EQ(userTree->pressPosition, beach);
    QTest::mouseRelease(userTree->viewport(), Qt::LeftButton, Qt::NoModifier, beach);
    EXPECT_FALSE(userTree->leftButtonDown);
    EXPECT_EQ(userTree->currentItem(), Find(*userTree, "Trips", "Beach"));
}

TEST_F(SettingsContextMenu, EmailHandsTheDocumentToXdgEmailAsOneArgument)
{
    // A document whose path holds blanks, quotes and a semicolon.
    const QString document = WriteDocument(user, "a b \"q\" 'x'; rm.f1s", "Tricky", "");
    ASSERT_TRUE(userTree->PopulateList());

    QTemporaryDir bin;
    const QString log = bin.filePath("arguments");
    const QString fake = bin.filePath("xdg-email");
    WriteBytes(fake, ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> '" + log + "'; done\n").toUtf8());
    QFile::setPermissions(fake, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The folder is put in front of the old PATH, so the script is found before any installed
    // xdg-email.
    qputenv("PATH", QFile::encodeName(bin.path()) + ":" + oldPath);

    RunOnItem("onEmailSetting", Find(*userTree, "", "Tricky"));
    // The script runs as a separate process, so the test waits for its output. Three NULs mean
    // three complete arguments; a path split at its blanks would leave only a fragment as the
    // third.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Bytes(log).count('\0') == 3; }));
    const QList<QByteArray> arguments = Bytes(log).split('\0');
    EXPECT_EQ(arguments.value(0), "--utf8");
    EXPECT_EQ(arguments.value(1), "--attach");
    EXPECT_EQ(QString::fromUtf8(arguments.value(2)), document);
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_TRUE(QFileInfo::exists(document));
}

TEST_F(SettingsContextMenu, EmailFailuresAreReported)
{
    QTemporaryDir emptyBin;
    // PATH names just an empty folder, so the lookup of xdg-email finds nothing.
    qputenv("PATH", QFile::encodeName(emptyBin.path()));
    RunOnItem("onEmailSetting", Find(*userTree, "", "Mine"));
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text,
              "Unable to send mail.  The system was not able to load a required library. (xdg-email)");
    EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Critical);
    EXPECT_EQ(prompt.shown[0].owner, userTree.get());
    EXPECT_EQ(prompt.shown[0].title, "Halvo 2");

    // Found, but the launch fails.
    const QString fake = emptyBin.filePath("xdg-email");
    WriteBytes(fake, "#!/bin/sh\n");
    QFile::setPermissions(fake, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QStringList launched;
    SetMailLauncher(
        [&](const QString& program, const QStringList& arguments)
        {
            // Records the call and reports failure, so the script itself is never run; it exists
            // merely so that the lookup succeeds.
            launched = QStringList{program} + arguments;
            return false;
        });
    RunOnItem("onEmailSetting", Find(*userTree, "", "Mine"));
    EXPECT_EQ(launched, QStringList({fake, "--utf8", "--attach", user + "/Mine.f1s"}));
    EXPECT_EQ(prompt.Texts().value(1), "There was an error while attempting to send mail using the default mail "
                                       "program. (MAPI error -1)");
}

TEST_F(SettingsContextMenu, ExportRemembersTheFolder)
{
    QTemporaryDir first;
    QTemporaryDir second;
    prompt.folders = {first.path()};
    RunOnItem("onExportSetting", Find(*userTree, "Trips", "Beach"));
    // Two entries are recorded for one export: the folder picker, then the success message.
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_TRUE(prompt.shown[0].folderPicker);
    EXPECT_EQ(prompt.shown[0].title, "");
    EXPECT_EQ(prompt.shown[0].owner, userTree.get());
    EXPECT_EQ(prompt.shown[0].preselected, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    EXPECT_EQ(prompt.shown[1].text, "The setting file was exported successfully.");
    EXPECT_EQ(prompt.shown[1].icon, PromptIcon::Information);
    EXPECT_EQ(Bytes(first.filePath("Trips__Beach.f1s")), Bytes(user + "/Trips__Beach.f1s"));
    EXPECT_EQ(RememberedExportFolder(), first.path());

    prompt.folders = {second.path()};
    RunOnItem("onExportSetting", Find(*userTree, "", "Mine"));
    // Entries accumulate over the test: 0 and 1 came from the first export, so 2 is the second
    // export's picker.
    EXPECT_EQ(prompt.shown[2].preselected, first.path()) << "the next export starts where the last one went";
    EXPECT_TRUE(QFileInfo::exists(second.filePath("Mine.f1s")));
    EXPECT_EQ(RememberedExportFolder(), second.path());

    // A cancelled picker remembers nothing and copies nothing.
    const std::size_t shown = prompt.shown.size();
    // The folder queue was not refilled after the second export, which makes this picker count as
    // cancelled. The picker is the one new entry, so no message follows it.
    RunOnItem("onExportSetting", Find(*userTree, "", "Mine"));
    EXPECT_EQ(prompt.shown.size(), shown + 1);
    EXPECT_EQ(RememberedExportFolder(), second.path());
}

TEST_F(SettingsContextMenu, ExportOverAnExistingFileAsks)
{
    QTemporaryDir target;
    const QString existing = target.filePath("Mine.f1s");
    WriteBytes(existing, "older bytes");

    prompt.folders = {target.path()};
    prompt.answers = {PromptAnswer::No};
    RunOnItem("onExportSetting", Find(*userTree, "", "Mine"));
    // The picker was shown too but is not part of Texts(), and a single text also proves that no
    // success message followed the refusal.
    EXPECT_EQ(prompt.Texts(),
              QStringList({" 'Mine' already exists. Would you like to replace it? This operation cannot be undone"}));
    EXPECT_EQ(prompt.shown.back().buttons, PromptButtons::YesNo);
    EXPECT_EQ(prompt.shown.back().defaultAnswer, PromptAnswer::Yes);
    EXPECT_EQ(Bytes(existing), "older bytes");

    prompt.folders = {target.path()};
    prompt.answers = {PromptAnswer::Yes};
    RunOnItem("onExportSetting", Find(*userTree, "", "Mine"));
    EXPECT_EQ(Bytes(existing), Bytes(user + "/Mine.f1s"));
    EXPECT_EQ(prompt.Texts().last(), "The setting file was exported successfully.");
}

TEST_F(SettingsContextMenu, FailedExportLeavesTheTargetWhole)
{
    QTemporaryDir target;
    const QString existing = target.filePath("Mine.f1s");
    WriteBytes(existing, "older bytes");
    // The file vanishes behind the tree's back; the item is still listed, so the command starts
    // normally and fails when it comes to copying.
    QFile::remove(user + "/Mine.f1s");

    prompt.folders = {target.path()};
    prompt.answers = {PromptAnswer::Yes};
    RunOnItem("onExportSetting", Find(*userTree, "", "Mine"));
    EXPECT_EQ(prompt.Texts().last(), "The setting file could not be exported.");
    EXPECT_EQ(prompt.shown.back().icon, PromptIcon::Warning);
    EXPECT_EQ(Bytes(existing), "older bytes");
    // Checks that the failed attempt left no partial file beside the old one.
    EXPECT_EQ(QDir(target.path()).entryList(QDir::Files), QStringList({"Mine.f1s"}));
}
