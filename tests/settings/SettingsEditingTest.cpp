/*
 * Drives saving, editing and deleting user settings through the slots of SettingsTreeWidget, and
 * checks the outcome on disk, in the tree and in general.currentParameters. A test writes its
 * documents into the user folder first, then builds the tree, then queues an answer with
 * AnswerDialog, and only after that runs the slot, because the slot opens the dialog itself and
 * goes on once it is answered. Message boxes go to a recording prompt, which replies from a queue
 * and keeps what was asked. The selection that follows a save or edit lands later from the event
 * loop, so the tests that check it wait for it.
 */
#include "settings/EditSettingsDlg.h"
#include "settings/SettingsTestSupport.h"
#include "settings/SettingsTreeWidget.h"
#include "support/QtPrinters.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTextEdit>

#include <memory>

using namespace settings_test;

namespace
{

// What the user does in "Settings Properties": the fields to fill and the button to press.
struct DialogInput
{
    // Typed into the name field whatever choice says; there is no "leave as it is" for the name.
    QString name;
    enum Category
    {
        None,
        Existing,
        New,
        // Leaves the radio buttons and category fields as the dialog opened them, so the test also
        // exercises the dialog's own preselection.
        Keep,
    } choice = Keep;
    QString category; // the existing entry to pick or the new category to type
    // Without a value the description stays as shown; an empty string would clear it, which is a
    // different answer.
    std::optional<QString> description;
    // When false the dialog is rejected before any field is filled, so the other members have no
    // effect.
    bool accept = true;
};

// Answers the next "Settings Properties" dialog with input; what it showed lands in shown.
struct DialogSeen
{
    QString title;
    QString name;
    QString description;
    QStringList categories;
    // "None", "Existing:" plus the picked entry, "New:" plus the typed text, or empty when no
    // button is checked.
    QString checked;
    bool listEnabled = false;
    bool newEnabled = false;
    bool existingEnabled = false;
};

// Must be called before the slot that opens the dialog. The handler runs after this function has
// returned, so it holds input by copy, since callers pass temporaries; seen is a plain pointer and
// has to outlive the dialog.
void AnswerDialog(const DialogInput& input, DialogSeen* seen = nullptr)
{
    WhenShown<EditSettingsDlg>(
        [input, seen](EditSettingsDlg* dialog)
        {
            // Read before any field is touched, so seen holds what the dialog opened with and not
            // the answer given below. It is filled for a rejected dialog too.
            if (seen != nullptr)
            {
                seen->title = dialog->windowTitle();
                seen->name = dialog->nameEdit->text();
                seen->description = dialog->descriptionEdit->toPlainText();
                // The entries are appended, so one DialogSeen used for two dialogs would hold both
                // lists.
                for (int i = 0; i < dialog->categoryList->count(); ++i)
                {
                    seen->categories.append(dialog->categoryList->itemText(i));
                }
                seen->checked = dialog->noneButton->isChecked()       ? "None"
                                : dialog->existingButton->isChecked() ? "Existing:" +
                                                                            dialog->categoryList->currentText()
                                : dialog->newButton->isChecked()      ? "New:" + dialog->newCategoryEdit->text()
                                                                      : "";
                seen->listEnabled = dialog->categoryList->isEnabled();
                seen->newEnabled = dialog->newCategoryEdit->isEnabled();
                seen->existingEnabled = dialog->existingButton->isEnabled();
            }
            if (!input.accept)
            {
                dialog->reject();
                return;
            }
            dialog->nameEdit->setText(input.name);
            switch (input.choice)
            {
            case DialogInput::None:
                dialog->noneButton->setChecked(true);
                break;
            case DialogInput::Existing:
                // The button is checked before the entry is picked. On a QComboBox that is not
                // editable, setCurrentText leaves the selection alone when no entry matches, so a
                // mistyped category would quietly save under the entry shown before.
                dialog->existingButton->setChecked(true);
                dialog->categoryList->setCurrentText(input.category);
                break;
            case DialogInput::New:
                dialog->newButton->setChecked(true);
                dialog->newCategoryEdit->setText(input.category);
                break;
            case DialogInput::Keep:
                break;
            }
            if (input.description)
            {
                dialog->descriptionEdit->setPlainText(*input.description);
            }
            // Accepts by a direct call and not by a click on the button; the test for an empty
            // name clicks the real button.
            dialog->accept();
        });
}

// Each test gets its own user folder path, prompt and tree. The tree is not built in SetUp,
// because it lists the documents that exist when it is made.
class SettingsEditing : public LiveFilterFixture
{
protected:
    void SetUp() override
    {
        LiveFilterFixture::SetUp();
        // Taken once per test. A test that changes HALVO_USER_APPDATA later still has the earlier
        // folder here.
        user = UserFolder();
    }

    // Call it after writing the documents the test wants listed; one written later is not in the
    // tree until the list is filled again. The argument true asks for the tree of user settings.
    void MakeTree() { tree = std::make_unique<SettingsTreeWidget>(true); }

    // Runs the context-menu command slot on the setting item, as the menu does.
    void RunOnItem(const char* slot, QTreeWidgetItem* item)
    {
        // A failed ASSERT in a helper returns from the helper alone; the calling test runs on with
        // the failure recorded.
        ASSERT_NE(item, nullptr);
        // The command slots take their item from contextItem, as if the menu had been opened on
        // it. It is cleared afterwards because a rename or delete can destroy the item and leave
        // the pointer dangling.
        tree->contextItem = item;
        // The slot is found by its name at run time, so a renamed slot shows up here as a failure
        // and not as a compile error. Within one thread the call is direct: when it returns, the
        // slot has finished.
        ASSERT_TRUE(QMetaObject::invokeMethod(tree.get(), slot));
        tree->contextItem = nullptr;
    }

    // Waits for the pending selection of the save or edit to land.
    void WaitForSelection(const QString& name)
    {
        // Runs the event loop until the first selected item bears the name, and fails after the
        // default timeout of qWaitFor.
        ASSERT_TRUE(QTest::qWaitFor(
            [&]
            {
                const QList<QTreeWidgetItem*> selected = tree->selectedItems();
                return !selected.isEmpty() && selected.first()->text(0) == name;
            }));
    }

    // Sorted by name, so whole lists can be compared. Because the whole folder is listed, a stray
    // file left beside the documents by a save would fail those comparisons.
    QStringList Files() const { return QDir(user).entryList(QDir::Files, QDir::Name); }

    QString user;
    // The shown list grows through a test, so the sizes checked are totals since its start, not
    // counts per call.
    RecordingPrompt prompt;
    std::unique_ptr<SettingsTreeWidget> tree;
};

} // namespace

// The file name is the category, two underscores and the name, or the name alone when there is no
// category. Each reserved character turns into its number between hyphens while the rest stays:
// "A/B?" has "/" as -5- and "?" as -9-, which gives "A-5-B-9-".
TEST_F(SettingsEditing, FilePathEscapesReservedCharacters)
{
    struct Case
    {
        const char* category;
        const char* name;
        const char* fileName;
    };
    // The rows together cover ten reserved characters. Hyphens are not escaped, so "keeps -1-"
    // passes unchanged although it looks like an escape. In the last row "<a>" becomes "-3-a-4-"
    // and the three characters of the name become "-6-", "-7-" and "-8-" with nothing between
    // them.
    const Case cases[] = {
        {"Portrait: soft", "A/B?", "Portrait-2- soft__A-5-B-9-.f1s"},
        {"", "back\\slash", "back-1-slash.f1s"},
        {"", "it's", "it-10-s.f1s"},
        {"", "Plain", "Plain.f1s"},
        {"", "keeps -1-", "keeps -1-.f1s"},
        {"<a>", "|\"*", "-3-a-4-__-6--7--8-.f1s"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fileName);
        EXPECT_EQ(SettingsTreeWidget::SettingFilePath(c.category, c.name), user + "/" + c.fileName);
    }
}

// A save takes its values from the current parameters and its name, category and description from
// the dialog. Afterwards the current parameters carry the new name as well.
TEST_F(SettingsEditing, SaveWritesANewSettingAndSelectsItWithoutApplying)
{
    WriteDocument(user, "Zebra__Old.f1s", "Old", "Zebra");
    WriteDocument(user, "Apple__Old.f1s", "Old", "Apple");
    MakeTree();
    // A value set here alone, so finding 33 in the file proves that the current parameters were
    // written.
    general.currentParameters.insert(kAmount, 33);
    // Both spies have to exist before the slot runs, as a spy records only what is emitted after
    // it is made.
    QSignalSpy undo(tree.get(), &SettingsTreeWidget::AddUndoStep);
    QSignalSpy loaded(&general, &GeneralFilter::newSettingLoaded);

    DialogSeen seen;
    AnswerDialog({"Fresh", DialogInput::New, "Mine", QString("A fresh look"), true}, &seen);
    tree->onSaveCurrentSetting();

    EXPECT_EQ(seen.title, "Settings Properties");
    // Zebra was written first, so this order shows that the dialog offers the categories sorted.
    EXPECT_EQ(seen.categories, QStringList({"Apple", "Zebra"}));
    EXPECT_EQ(seen.checked, "None") << "the factory defaults name no setting";
    const QString path = user + "/Mine__Fresh.f1s";
    const ParameterMap written = ReadDocument(path);
    ASSERT_FALSE(written.isEmpty());
    EXPECT_EQ(written.value(kAmount).toInt(), 33);
    EXPECT_EQ(written.value(kName).toString(), "Fresh");
    EXPECT_EQ(written.value(kCategory).toString(), "Mine");
    EXPECT_EQ(written.value(kDescriptions).toMap(), (QVariantMap{{"en_US", "A fresh look"}}));
    EXPECT_FALSE(written.contains(kUser));

    EXPECT_EQ(Listing(*tree), QStringList({"Apple/Old", "Mine/Fresh", "Zebra/Old"}));
    EXPECT_EQ(general.currentParameters.value(kName).toString(), "Fresh");
    EXPECT_EQ(general.currentParameters.value(kCategory).toString(), "Mine");
    EXPECT_EQ(loaded.count(), 0) << "the dialog's controls are not refreshed";
    // The wait comes before the undo count: applying a setting would follow from its selection, so
    // an earlier check could pass too soon.
    WaitForSelection("Fresh");
    EXPECT_EQ(undo.count(), 0) << "the saved setting is selected without being applied";
    EXPECT_EQ(Find(*tree, "Mine", "Fresh")->toolTip(0), "A fresh look");
    EXPECT_TRUE(prompt.shown.empty());
}

// The current parameters name the setting ("SEna", "SEca") but hold no languages, as after the factory
// defaults: the saved document still names its setting, so it is listed again.
TEST_F(SettingsEditing, SavingOverAnExistingSettingAsks)
{
    // The file holds amount 80 and the current parameters get 12 below, so the amount tells
    // whether the file was replaced.
    const QString path = WriteDocument(user, "Trips__Beach.f1s", "Beach", "Trips", "", 80);
    MakeTree();
    general.currentParameters.insert(kName, QString("Beach"));
    general.currentParameters.insert(kCategory, QString("Trips"));
    general.currentParameters.insert(kAmount, 12);

    // No: file and list stay as they were.
    DialogSeen seen;
    AnswerDialog({"Beach", DialogInput::Keep, "", std::nullopt, true}, &seen);
    prompt.answers = {PromptAnswer::No};
    // Taken before the slot runs, so that a refused save can be compared byte for byte.
    const QByteArray before = Bytes(path);
    tree->onSaveCurrentSetting();
    // The current category is one the tree lists, so the dialog preselects it, and Keep therefore
    // saves to the same file, Trips__Beach.f1s.
    EXPECT_EQ(seen.checked, "Existing:Trips");
    EXPECT_TRUE(seen.listEnabled);
    EXPECT_FALSE(seen.newEnabled);
    ASSERT_EQ(prompt.shown.size(), 1u);
    // The text is compared exactly, including the space it starts with.
    EXPECT_EQ(prompt.shown[0].text, " 'Beach' already exists. Would you like to replace it? This operation cannot be undone");
    EXPECT_EQ(prompt.shown[0].title, "Halvo 2");
    EXPECT_EQ(prompt.shown[0].icon, PromptIcon::None);
    EXPECT_EQ(prompt.shown[0].buttons, PromptButtons::YesNo);
    EXPECT_EQ(prompt.shown[0].defaultAnswer, PromptAnswer::Yes);
    EXPECT_EQ(prompt.shown[0].owner, tree.get());
    EXPECT_EQ(Bytes(path), before);
    EXPECT_EQ(Listing(*tree), QStringList({"Trips/Beach"}));

    // Yes: replaced, and listed once.
    AnswerDialog({"Beach", DialogInput::Keep, "", std::nullopt, true});
    prompt.answers = {PromptAnswer::Yes};
    tree->onSaveCurrentSetting();
    const ParameterMap replaced = ReadDocument(path);
    EXPECT_EQ(replaced.value(kAmount).toInt(), 12);
    EXPECT_EQ(replaced.value(kNames).toMap(), (QVariantMap{{"en_US", "Beach"}}));
    EXPECT_EQ(replaced.value(kCategories).toMap(), (QVariantMap{{"en_US", "Trips"}}));
    // Fills the list from the folder again, which shows that the saved document carries its own
    // name and category and does not depend on the item the save put in the tree.
    ASSERT_TRUE(tree->PopulateList());
    EXPECT_EQ(Listing(*tree), QStringList({"Trips/Beach"}));
    EXPECT_EQ(Files(), QStringList({"Trips__Beach.f1s"}));
    WaitForSelection("Beach");
}

// While name and category stay the same, a save changes the en_US texts and leaves the other
// languages alone. Under a new name the German texts would still describe the old setting, so the
// three maps are cut down to en_US.
TEST_F(SettingsEditing, CopyOfAFactorySettingKeepsItsLanguagesOnlyUnderItsOwnName)
{
    MakeTree();
    const QVariantMap names{{"de_DE", "Weich"}, {"en_US", "Soft"}};
    const QVariantMap categories{{"de_DE", "Bildnis"}, {"en_US", "Portrait"}};
    const QVariantMap descriptions{{"de_DE", "Sanft"}, {"en_US", "Gentle"}};
    general.currentParameters.insert(kName, QString("Soft"));
    general.currentParameters.insert(kCategory, QString("Portrait"));
    general.currentParameters.insert(kNames, names);
    general.currentParameters.insert(kCategories, categories);
    general.currentParameters.insert(kDescriptions, descriptions);

    DialogSeen seen;
    // Name and category are left as they are and only the description changes, so "Sanft" must
    // survive next to the new "Gentler".
    AnswerDialog({"Soft", DialogInput::Keep, "", QString("Gentler"), true}, &seen);
    tree->onSaveCurrentSetting();
    // The dialog turns to the new-category field and fills it in, so Keep still saves under
    // Portrait.
    EXPECT_EQ(seen.checked, "New:Portrait") << "a category the tree does not list";
    EXPECT_EQ(seen.description, "Gentle");
    EXPECT_FALSE(seen.existingEnabled) << "no categories yet";
    ParameterMap kept = ReadDocument(user + "/Portrait__Soft.f1s");
    EXPECT_EQ(kept.value(kNames).toMap(), names);
    EXPECT_EQ(kept.value(kCategories).toMap(), categories);
    EXPECT_EQ(kept.value(kDescriptions).toMap(), (QVariantMap{{"de_DE", "Sanft"}, {"en_US", "Gentler"}}));

    // No description is given, so the "Gentler" found in the second file comes from the current
    // parameters, which the first save has updated.
    AnswerDialog({"Softer", DialogInput::Keep, "", std::nullopt, true});
    tree->onSaveCurrentSetting();
    ParameterMap renamed = ReadDocument(user + "/Portrait__Softer.f1s");
    EXPECT_EQ(renamed.value(kNames).toMap(), (QVariantMap{{"en_US", "Softer"}}));
    EXPECT_EQ(renamed.value(kCategories).toMap(), (QVariantMap{{"en_US", "Portrait"}}));
    EXPECT_EQ(renamed.value(kDescriptions).toMap(), (QVariantMap{{"en_US", "Gentler"}}));
}

TEST_F(SettingsEditing, CancelledOrEmptyNamedSaveWritesNothing)
{
    MakeTree();
    // Here accept is false, so the empty name is never typed and no message about it is due.
    AnswerDialog({"", DialogInput::Keep, "", std::nullopt, false});
    tree->onSaveCurrentSetting();
    EXPECT_TRUE(Files().isEmpty());

    // OK with an empty name: the dialog says so and stays open until cancelled.
    bool stillOpen = false;
    WhenShown<EditSettingsDlg>(
        [&](EditSettingsDlg* dialog)
        {
            dialog->nameEdit->clear();
            // Takes the first push button among the dialog's children to be OK. Children are found
            // in the order they were added, so a button created ahead of it would be clicked
            // instead.
            QTest::mouseClick(dialog->findChildren<QPushButton*>().at(0), Qt::LeftButton);
            // Has to be read here, before reject() closes the dialog. The recorded prompt does not
            // wait for a user, so the click has been dealt with by now.
            stillOpen = dialog->isVisible();
            dialog->reject();
        });
    tree->onSaveCurrentSetting();
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, "The Name cannot be empty");
    EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Critical);
    EXPECT_EQ(prompt.shown[0].buttons, PromptButtons::Ok);
    EXPECT_EQ(prompt.shown[0].ownerClass, "EditSettingsDlg");
    EXPECT_TRUE(Files().isEmpty());

    // A name of blanks is a name.
    AnswerDialog({"  ", DialogInput::None, "", std::nullopt, true});
    tree->onSaveCurrentSetting();
    // The two blanks reach the file name untrimmed, whereas a description loses the white space at
    // its ends.
    EXPECT_EQ(Files(), QStringList({"  .f1s"}));
}

// The old document must survive until the new one is completely written. The save gets past the
// question about replacing and then fails, which is the point where deleting or truncating the old
// file first would lose it.
TEST_F(SettingsEditing, FailedSaveKeepsTheOldDocumentAndItsItem)
{
    const QString path = WriteDocument(user, "Kept.f1s", "Kept", "", "old words");
    MakeTree();
    // Gives the tree a selection, so that the empty selection checked at the end is the work of
    // the failed save.
    tree->setCurrentItem(Find(*tree, "", "Kept"));
    // The current parameters carry a description in another language with a character no document can
    // hold, so the write fails after the question.
    general.currentParameters.insert(kNames, QVariantMap{{"de_DE", "Behalten"}, {"en_US", "Kept"}});
    // The en_US name and category equal what the dialog returns. That keeps the other languages in
    // the document; with a different name the German description would be dropped, and the write
    // would succeed.
    general.currentParameters.insert(kCategories, QVariantMap{{"de_DE", ""}, {"en_US", ""}});
    general.currentParameters.insert(kDescriptions, QVariantMap{{"de_DE", "bad \x01"}, {"en_US", "old words"}});
    const QByteArray before = Bytes(path);
    AnswerDialog({"Kept", DialogInput::None, "", QString("new words"), true});
    prompt.answers = {PromptAnswer::Yes};
    tree->onSaveCurrentSetting();

    // The last text, because the question about replacing the file was recorded before it.
    EXPECT_EQ(prompt.Texts().last(), "The file could not be written");
    EXPECT_EQ(prompt.shown.back().icon, PromptIcon::Critical);
    EXPECT_EQ(prompt.shown.back().owner, tree.get());
    EXPECT_EQ(Bytes(path), before);
    // Nothing half written may stay behind in the folder either.
    EXPECT_EQ(Files(), QStringList({"Kept.f1s"}));
    EXPECT_EQ(Listing(*tree), QStringList({"Kept"}));
    EXPECT_TRUE(tree->selectedItems().isEmpty());
}

TEST_F(SettingsEditing, WithoutAUserFolderNothingIsMadeAndASaveFails)
{
    // A user application-data root below a plain file can never be made.
    QFile blocker(root.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Set before the tree is made, which looks for its folder at that point. A folder cannot be
    // created below a path whose parent is a plain file.
    qputenv("HALVO_USER_APPDATA", QFile::encodeName(root.filePath("blocker/user")));
    // Without a user root, joining the paths carelessly would give "/Halvo" at the top of the file
    // system. The state is noted beforehand because the machine may already have such a folder.
    const bool rootHalvoBefore = QFileInfo::exists("/Halvo");

    MakeTree();
    EXPECT_TRUE(tree->settingsFolder.isEmpty());
    EXPECT_FALSE(tree->PopulateList());
    // An empty path, and not "/Any.f1s", is how a caller learns that there is no folder.
    EXPECT_TRUE(SettingsTreeWidget::SettingFilePath("", "Any").isEmpty());

    AnswerDialog({"Any", DialogInput::None, "", std::nullopt, true});
    tree->onSaveCurrentSetting();
    // The error is the whole list of texts: no question about replacing a file comes before it.
    EXPECT_EQ(prompt.Texts(), QStringList({"The file could not be written"}));
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_EQ(QFileInfo::exists("/Halvo"), rootHalvoBefore);
    EXPECT_FALSE(QFileInfo::exists("/Any.f1s"));
}

TEST_F(SettingsEditing, RenameMovesTheDocumentAndReducesItsLanguages)
{
    // The arguments are name, category, description and amount. The document is built by hand
    // because it needs texts in two languages.
    ParameterMap setting = Setting("Beach", "Trips", "Sand", 80);
    setting.insert(kNames, QVariantMap{{"de_DE", "Strand"}, {"en_US", "Beach"}});
    setting.insert(kCategories, QVariantMap{{"de_DE", "Reisen"}, {"en_US", "Trips"}});
    ASSERT_TRUE(WriteSettingFile(user + "/Trips__Beach.f1s", setting));
    WriteDocument(user, "Other.f1s", "Other", "");
    MakeTree();
    QSignalSpy undo(tree.get(), &SettingsTreeWidget::AddUndoStep);

    DialogSeen seen;
    // The name and category change and the description is left alone, so "Sand" has to travel to
    // the new file.
    AnswerDialog({"Dune", DialogInput::New, "Deserts", std::nullopt, true}, &seen);
    RunOnItem("onEditSetting", Find(*tree, "Trips", "Beach"));
    EXPECT_EQ(seen.name, "Beach");
    EXPECT_EQ(seen.description, "Sand");
    EXPECT_EQ(seen.checked, "Existing:Trips");

    EXPECT_EQ(Files(), QStringList({"Deserts__Dune.f1s", "Other.f1s"}));
    const ParameterMap moved = ReadDocument(user + "/Deserts__Dune.f1s");
    // German is gone from all three maps, by the same rule as for a copy saved under a new name.
    EXPECT_EQ(moved.value(kNames).toMap(), (QVariantMap{{"en_US", "Dune"}}));
    EXPECT_EQ(moved.value(kCategories).toMap(), (QVariantMap{{"en_US", "Deserts"}}));
    EXPECT_EQ(moved.value(kDescriptions).toMap(), (QVariantMap{{"en_US", "Sand"}}));
    EXPECT_EQ(moved.value(kAmount).toInt(), 80);
    // Settings without a category come before the categories, which is why "Other" precedes
    // "Deserts/Dune".
    EXPECT_EQ(Listing(*tree), QStringList({"Other", "Deserts/Dune"}));
    WaitForSelection("Dune");
    // This differs from a save: the selected setting is loaded into the current parameters, which
    // takes one undo step and brings in the amount 80.
    EXPECT_EQ(undo.count(), 1) << "the edited setting is applied";
    EXPECT_EQ(general.currentParameters.value(kAmount).toInt(), 80);
    EXPECT_EQ(general.currentParameters.value(kName).toString(), "Dune");
}

TEST_F(SettingsEditing, DescriptionEditKeepsTheFile)
{
    ParameterMap setting = Setting("Beach", "Trips", "Sand", 80);
    setting.insert(kNames, QVariantMap{{"de_DE", "Strand"}, {"en_US", "Beach"}});
    setting.insert(kCategories, QVariantMap{{"de_DE", "Reisen"}, {"en_US", "Trips"}});
    // Both languages start with the same text, so an edit that replaced by matching text and not
    // by language would be caught.
    setting.insert(kDescriptions, QVariantMap{{"de_DE", "Sand"}, {"en_US", "Sand"}});
    ASSERT_TRUE(WriteSettingFile(user + "/Trips__Beach.f1s", setting));
    MakeTree();

    AnswerDialog({"Beach", DialogInput::Keep, "", QString("  Waves and sand \n"), true});
    RunOnItem("onEditSetting", Find(*tree, "Trips", "Beach"));
    EXPECT_EQ(Files(), QStringList({"Trips__Beach.f1s"}));
    EXPECT_TRUE(prompt.shown.empty()) << "no question for the setting's own file";
    // The white space around the new text is trimmed. German stays because name and category have
    // not changed.
    EXPECT_EQ(ReadDocument(user + "/Trips__Beach.f1s").value(kDescriptions).toMap(),
              (QVariantMap{{"de_DE", "Sand"}, {"en_US", "Waves and sand"}}));
    EXPECT_EQ(Listing(*tree), QStringList({"Trips/Beach"}));
    EXPECT_EQ(Find(*tree, "Trips", "Beach")->toolTip(0), "Waves and sand");
}

// An edit onto a name in use asks first. On No both files stay; on Yes the edited setting takes
// over the file and its old file goes.
TEST_F(SettingsEditing, EditOntoAnotherSettingAsksAndReplacesIt)
{
    // The amounts 1 and 2 tell the two documents apart after one has taken the other's name.
    WriteDocument(user, "A.f1s", "A", "", "", 1);
    WriteDocument(user, "B.f1s", "B", "", "", 2);
    MakeTree();

    AnswerDialog({"B", DialogInput::None, "", std::nullopt, true});
    prompt.answers = {PromptAnswer::No};
    RunOnItem("onEditSetting", Find(*tree, "", "A"));
    EXPECT_EQ(Files(), QStringList({"A.f1s", "B.f1s"}));
    EXPECT_EQ(Listing(*tree), QStringList({"A", "B"}));

    AnswerDialog({"B", DialogInput::None, "", std::nullopt, true});
    prompt.answers = {PromptAnswer::Yes};
    RunOnItem("onEditSetting", Find(*tree, "", "A"));
    EXPECT_EQ(Files(), QStringList({"B.f1s"}));
    // B.f1s now holds the amount of A, so the content moved and not just the name.
    EXPECT_EQ(ReadDocument(user + "/B.f1s").value(kAmount).toInt(), 1);
    EXPECT_EQ(Listing(*tree), QStringList({"B"}));
}

TEST_F(SettingsEditing, FailedEditKeepsTheOldDocumentAndItsItem)
{
    const QString path = WriteDocument(user, "Trips__Beach.f1s", "Beach", "Trips", "Sand");
    MakeTree();
    const QByteArray before = Bytes(path);
    // A control character in a name: no document can hold it.
    AnswerDialog({"Du\x01ne", DialogInput::Keep, "", std::nullopt, true});
    // In the literal above, the hex escape ends at "n" because that is no hex digit; a letter from
    // a to f in its place would be read as part of the escape.
    RunOnItem("onEditSetting", Find(*tree, "Trips", "Beach"));
    EXPECT_EQ(prompt.Texts(), QStringList({"The file could not be written"}));
    // The old file is still there, so an edit may remove it only after the new one has been
    // written.
    EXPECT_EQ(Files(), QStringList({"Trips__Beach.f1s"}));
    EXPECT_EQ(Bytes(path), before);
    EXPECT_EQ(Listing(*tree), QStringList({"Trips/Beach"}));
}

TEST_F(SettingsEditing, EditOfAVanishedDocumentDoesNothing)
{
    const QString path = WriteDocument(user, "Gone.f1s", "Gone", "");
    MakeTree();
    // Removed after the tree was built, so the item is still listed while its document is gone.
    QFile::remove(path);
    bool dialogShown = false;
    WhenShown<EditSettingsDlg>(
        [&](EditSettingsDlg* dialog)
        {
            dialogShown = true;
            // Closes a dialog that should not have opened; otherwise its loop would keep the test
            // waiting.
            dialog->reject();
        });
    RunOnItem("onEditSetting", Find(*tree, "", "Gone"));
    // A dialog opened after the slot returned would come from a call it posted: those are served here.
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialogShown);
    // Looks for a dialog that exists without having reached the handler above, for example one
    // created but not shown.
    for (QWidget* window : QApplication::topLevelWidgets())
    {
        EXPECT_EQ(qobject_cast<EditSettingsDlg*>(window), nullptr);
    }
    // The edit neither removes the stale item nor reports the missing file.
    EXPECT_EQ(Listing(*tree), QStringList({"Gone"}));
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(SettingsEditing, DeleteAsksThenRemovesFileAndItem)
{
    WriteDocument(user, "Trips__Beach.f1s", "Beach", "Trips");
    WriteDocument(user, "Trips__Dune.f1s", "Dune", "Trips");
    MakeTree();

    prompt.answers = {PromptAnswer::No};
    RunOnItem("onDeleteSetting", Find(*tree, "Trips", "Beach"));
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, "Are you sure you want to delete 'Beach'? This operation cannot be undone");
    EXPECT_EQ(prompt.shown[0].buttons, PromptButtons::YesNo);
    EXPECT_EQ(prompt.shown[0].defaultAnswer, PromptAnswer::Yes);
    EXPECT_EQ(prompt.shown[0].icon, PromptIcon::None);
    EXPECT_EQ(Files().size(), 2);

    // No answer is queued here: the No above has been used, and the test relies on the prompt
    // agreeing when it has none.
    RunOnItem("onDeleteSetting", Find(*tree, "Trips", "Beach"));
    EXPECT_EQ(Files(), QStringList({"Trips__Dune.f1s"}));
    EXPECT_EQ(Listing(*tree), QStringList({"Trips/Dune"}));

    // The last setting of a category takes the category with it; a vanished file goes without a message.
    QFile::remove(user + "/Trips__Dune.f1s");
    RunOnItem("onDeleteSetting", Find(*tree, "Trips", "Dune"));
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    // Three deletes, three questions. A message about the missing file would have made it four.
    EXPECT_EQ(prompt.shown.size(), 3u);
}

TEST_F(SettingsEditing, DeleteFileThatCannotBeRemovedSaysSo)
{
    MakeTree();
    // A folder in place of the document cannot be removed as a file.
    const QString path = user + "/Stuck.f1s";
    // Makes Stuck.f1s itself a folder with another inside it.
    QDir().mkpath(path + "/inside");
    // Called directly, this method does not ask for confirmation; the one prompt recorded is the
    // error.
    EXPECT_FALSE(tree->DeleteSettingFile(path));
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, "The file \"" + path +
                                        "\"could not be deleted.\n Please make sure it is writable and that is not "
                                        "opened by another process.");
    EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Critical);
    // A file that does not exist counts as deleted, which lets the delete of a vanished document
    // go on to remove its item.
    EXPECT_TRUE(tree->DeleteSettingFile(user + "/Never.f1s"));
}

TEST_F(SettingsEditing, DialogLayoutAndCategoryChoice)
{
    // The arguments after the parent are name, category, known categories and description. An
    // empty category opens the dialog on None.
    EditSettingsDlg dialog(nullptr, "Name", "", {"Alpha", "Beta"}, "Words");
    EXPECT_EQ(dialog.windowTitle(), "Settings Properties");
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_TRUE(dialog.noneButton->isChecked());
    // The first entry is already current while the list is disabled, so choosing the
    // existing-category button picks Alpha unless the user changes it.
    EXPECT_EQ(dialog.categoryList->currentText(), "Alpha");
    EXPECT_FALSE(dialog.categoryList->isEnabled());
    EXPECT_FALSE(dialog.newCategoryEdit->isEnabled());
    EXPECT_EQ(dialog.descriptionEdit->maximumHeight(), 70);
    EXPECT_EQ(dialog.nameEdit->toolTip(),
              "You can edit the setting name here.\nThe setting name is displayed on the Settings tab.");
    // The name opens selected, so typing replaces it at once.
    EXPECT_EQ(dialog.nameEdit->selectedText(), "Name");

    // Each category field is enabled only while its own button is checked, and checking one button
    // unchecks the other.
    dialog.existingButton->setChecked(true);
    EXPECT_TRUE(dialog.categoryList->isEnabled());
    EXPECT_FALSE(dialog.newCategoryEdit->isEnabled());
    dialog.newButton->setChecked(true);
    EXPECT_FALSE(dialog.categoryList->isEnabled());
    EXPECT_TRUE(dialog.newCategoryEdit->isEnabled());

    EditSettingsDlg existing(nullptr, "Name", "Beta", {"Alpha", "Beta"}, "");
    EXPECT_TRUE(existing.existingButton->isChecked());
    EXPECT_EQ(existing.categoryList->currentText(), "Beta");
    // Categories are matched with regard to case: "beta" is not in the list, so it is offered as a
    // new category.
    EditSettingsDlg otherCase(nullptr, "Name", "beta", {"Alpha", "Beta"}, "");
    EXPECT_TRUE(otherCase.newButton->isChecked());
    EXPECT_EQ(otherCase.newCategoryEdit->text(), "beta");
}
