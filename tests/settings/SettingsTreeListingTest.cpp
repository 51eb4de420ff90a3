/*
 * Drives the settings tree over real documents in temporary folders and checks what it lists,
 * applies and moves to. A tree lists its folder while it is constructed, so a test writes its
 * documents first and makes the trees afterwards. Picking an item reads its document into the live
 * filter's current parameters, announces an undo step and clears the selection in the other tree.
 * The tests therefore watch three places: the tree's items, the parameters of the fixture's filter
 * and the signal counts. Requests to select a setting run from a timer, so those tests have to let
 * the event loop turn before they look.
 */
#include "settings/SettingsTreeWidget.h"
#include "settings/SettingsTestSupport.h"
#include "support/QtPrinters.h"

#include <QSignalSpy>
#include <QTabWidget>

#include <memory>

using namespace settings_test;

namespace
{

// The tree's items as "text" for top-level settings and "category/child" for settings in categories, in
// display order.

QString SelectedText(const QTreeWidget& tree)
{
    // Gives the item's own text without its category, so Portrait/Close reads "Close"; no
    // selection gives an empty string.
    const QList<QTreeWidgetItem*> selected = tree.selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text(0);
}

// Holds one tree of each kind over a common set of documents. The trees are members, so they are
// destroyed after TearDown has already set CurrentGeneralFilter to null.
class SettingsTrees : public LiveFilterFixture
{
protected:
    // A factory folder with settings in and out of categories and a user folder with two settings.
    void MakeBothFolders()
    {
        // The amounts all differ, so a test can tell from the amount alone which document was
        // applied: 50 can only come from Portrait/Wide.
        const QString factory = FactoryFolder();
        WriteDocument(factory, "Factory Default.f1s", "Factory Default", "", "", 0);
        WriteDocument(factory, "Soft.f1s", "Soft", "", "", 30);
        WriteDocument(factory, "Portrait__Close.f1s", "Close", "Portrait", "", 40);
        WriteDocument(factory, "Portrait__Wide.f1s", "Wide", "Portrait", "", 50);
        WriteDocument(factory, "Street__Night.f1s", "Night", "Street", "Dark streets", 60);
        const QString user = UserFolder();
        WriteDocument(user, "Mine.f1s", "Mine", "", "", 70);
        WriteDocument(user, "Trips__Beach.f1s", "Beach", "Trips", "", 80);
    }

    // Call this after the documents are written: a file added later is not in the lists until
    // PopulateList runs again.
    void MakeTrees()
    {
        // The constructor argument chooses the kind of tree: false lists the factory folder, true
        // the user folder.
        factoryTree = std::make_unique<SettingsTreeWidget>(false);
        userTree = std::make_unique<SettingsTreeWidget>(true);
    }

    // A missing amount also reads as 0, which is the amount of Factory Default, so a test that
    // expects 0 should first have seen another value.
    int Amount() const { return general.currentParameters.value(kAmount).toInt(); }

    // The fixture owns both trees. A test that gives them a Qt parent must take them back before
    // that parent is destroyed.
    std::unique_ptr<SettingsTreeWidget> factoryTree;
    std::unique_ptr<SettingsTreeWidget> userTree;
};

} // namespace

TEST_F(SettingsTrees, ListSettingsFirstThenCategoriesInPlainStringOrder)
{
    const QString factory = FactoryFolder();
    // File names that sort otherwise than the names inside: the list follows the documents.
    WriteDocument(factory, "1.f1s", "b", "");
    // Plain string order compares character codes, so capitals come before small letters: "A"
    // before "b", and "Zeta" before "alpha". An order that ignores case would put the two alphas
    // side by side.
    WriteDocument(factory, "2.f1s", "A", "");
    // "two" is written before "one" in the same category, so the children have to be sorted by
    // name as well.
    WriteDocument(factory, "3.f1s", "two", "beta");
    WriteDocument(factory, "4.f1s", "one", "beta");
    WriteDocument(factory, "5.f1s", "x", "Alpha");
    WriteDocument(factory, "6.f1s", "z", "alpha");
    WriteDocument(factory, "7.f1s", "y", "Zeta");

    SettingsTreeWidget tree(false);
    EXPECT_EQ(Listing(tree), QStringList({"A", "b", "Alpha/x", "Zeta/y", "alpha/z", "beta/one", "beta/two"}));
    EXPECT_EQ(tree.headerItem()->text(0), "Factory Settings");
    EXPECT_EQ(tree.selectionMode(), QAbstractItemView::SingleSelection);
    // Items 0 and 1 are the settings "A" and "b"; the categories start at 2. A category begins
    // collapsed and carries no path, which is what sets it apart from a setting.
    for (int i = 2; i < tree.topLevelItemCount(); ++i)
    {
        EXPECT_FALSE(tree.topLevelItem(i)->isExpanded());
        EXPECT_TRUE(tree.topLevelItem(i)->data(0, Qt::UserRole).isNull());
    }
    // A tree registers itself in the global pointer of its kind when it is constructed.
    EXPECT_EQ(FactorySettingsTree, &tree);
    EXPECT_EQ(tree.settingsFolder, factory);
    EXPECT_EQ(tree.shortName, "Halvo");
}

TEST_F(SettingsTrees, ListOnlyReadableDocumentsOfThisFilter)
{
    const QString user = UserFolder();
    // Two documents share the name "Same". Copy.f1s sorts before Mine.f1s, so the document written
    // first is expected as the second item.
    const QString mine = WriteDocument(user, "Mine.f1s", "Same", "", "A description");
    WriteDocument(user, "Copy.f1s", "Same", "");
    // Well-formed XML with the right suffix, but its filter attribute names another filter, so it
    // must be left out.
    QFile foreign(user + "/Other.f1s");
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write("<?xml version=\"1.0\"?><setting set=\"Halvo 2\" filter=\"Prismel\" vlxml_version=\"1\">"
                  "<languages><lang locale=\"en_US\" name=\"Foreign\" category=\"\" desc=\"\"/></languages>"
                  "<parameters/></setting>");
    // Closing writes the buffered bytes to disk before the tree reads the folder.
    foreign.close();
    // XML that breaks off inside its first tag: it must be skipped without stopping the rest of
    // the listing.
    QFile garbage(user + "/Broken.f1s");
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("<setting");
    garbage.close();
    // A directory whose name ends in the document suffix must not be taken for a document.
    QDir().mkpath(user + "/Folder.f1s");
    // A valid document under another suffix. Of the six entries in the folder only two are listed.
    WriteDocument(user, "Notes.txt", "Wrong suffix", "");

    SettingsTreeWidget tree(true);
    EXPECT_EQ(Listing(tree), QStringList({"Same", "Same"}));
    EXPECT_EQ(tree.headerItem()->text(0), "User Settings");
    EXPECT_TRUE(tree.acceptDrops());
    EXPECT_EQ(UserSettingsTree, &tree);
    QTreeWidgetItem* first = tree.topLevelItem(0);
    QTreeWidgetItem* second = tree.topLevelItem(1);
    // Equal names keep the order of their file names; the path is the document's, the tooltip its
    // description or else its name.
    EXPECT_EQ(second->data(0, Qt::UserRole).toString(), mine);
    EXPECT_EQ(second->toolTip(0), "A description");
    EXPECT_EQ(first->toolTip(0), "Same");
}

TEST_F(SettingsTrees, MissingFactoryFolderListsNothing)
{
    // FactoryFolder is not called here because it would create the very folder whose absence is
    // being checked.
    SettingsTreeWidget tree(false);
    EXPECT_EQ(tree.topLevelItemCount(), 0);
    EXPECT_FALSE(tree.PopulateList());
    EXPECT_TRUE(tree.settingsFolder.isEmpty());

    // The product folder exists but its filter folder does not.
    QDir().mkpath(root.filePath("common/Vorlund/Halvo 2"));
    // A second tree is needed because the first looked for its folder before the product folder
    // existed.
    SettingsTreeWidget withoutFilterFolder(false);
    EXPECT_FALSE(withoutFilterFolder.PopulateList());
    EXPECT_EQ(withoutFilterFolder.topLevelItemCount(), 0);
}

TEST_F(SettingsTrees, UserTreeMakesItsFolder)
{
    // The folder is checked by its path and not through UserFolder, which would make it and so
    // hide a tree that did not.
    SettingsTreeWidget tree(true);
    EXPECT_TRUE(QDir(root.filePath("user/Vorlund/Halvo 2/Halvo")).exists());
    EXPECT_TRUE(tree.PopulateList());
}

TEST_F(SettingsTrees, SelectingASettingAppliesItAndRecordsAnUndoStep)
{
    MakeBothFolders();
    MakeTrees();
    QSignalSpy factoryUndo(factoryTree.get(), &SettingsTreeWidget::AddUndoStep);
    QSignalSpy userUndo(userTree.get(), &SettingsTreeWidget::AddUndoStep);
    QSignalSpy loaded(&general, &GeneralFilter::newSettingLoaded);

    // Setting the current item also selects it, which is the same route a click takes to the code
    // that applies a setting.
    factoryTree->setCurrentItem(Find(*factoryTree, "Portrait", "Wide"));
    EXPECT_EQ(Amount(), 50);
    // The flag under kUser records which kind of tree the setting came from: false for factory,
    // true for user.
    EXPECT_EQ(general.currentParameters.value(kUser), QVariant(false));
    EXPECT_EQ(general.currentParameters.value(kName).toString(), "Wide");
    EXPECT_EQ(general.currentParameters.value(kCategory).toString(), "Portrait");
    EXPECT_EQ(factoryUndo.count(), 1);
    EXPECT_EQ(loaded.count(), 1);

    userTree->setCurrentItem(Find(*userTree, "", "Mine"));
    EXPECT_EQ(Amount(), 70);
    EXPECT_EQ(general.currentParameters.value(kUser), QVariant(true));
    EXPECT_EQ(userUndo.count(), 1);
    EXPECT_EQ(SelectedText(*userTree), "Mine");
    EXPECT_TRUE(factoryTree->selectedItems().isEmpty()) << "the factory selection clears";

    factoryTree->setCurrentItem(Find(*factoryTree, "", "Soft"));
    EXPECT_EQ(Amount(), 30);
    EXPECT_TRUE(userTree->selectedItems().isEmpty()) << "the user selection clears";
    // Two picks in this tree give two steps. The clearing caused by the pick in the user tree
    // changed this tree's selection too, but must not count as a third.
    EXPECT_EQ(factoryUndo.count(), 2);
    EXPECT_EQ(factoryTree->lastSelectedItem, Find(*factoryTree, "", "Soft"));
}

TEST_F(SettingsTrees, SelectingACategoryAppliesNothing)
{
    MakeBothFolders();
    MakeTrees();
    QSignalSpy undo(factoryTree.get(), &SettingsTreeWidget::AddUndoStep);
    // A copy of the whole map, so a change to the name or category would show as well as one to
    // the amount.
    const ParameterMap before = general.currentParameters;

    QTreeWidgetItem* category = Find(*factoryTree, "Street", "");
    factoryTree->setCurrentItem(category);
    EXPECT_EQ(undo.count(), 0);
    EXPECT_EQ(general.currentParameters, before);
    // The category is still remembered as the last selected item, although nothing was applied.
    EXPECT_EQ(factoryTree->lastSelectedItem, category);
}

TEST_F(SettingsTrees, UnreadableDocumentAppliesNothingButRecordsAnUndoStep)
{
    MakeBothFolders();
    MakeTrees();
    QSignalSpy undo(userTree.get(), &SettingsTreeWidget::AddUndoStep);
    const ParameterMap before = general.currentParameters;
    // The file goes after the trees were made, so the item is still listed and its path leads
    // nowhere.
    ASSERT_TRUE(QFile::remove(UserFolder() + "/Mine.f1s"));

    userTree->setCurrentItem(Find(*userTree, "", "Mine"));
    EXPECT_EQ(general.currentParameters, before);
    // The undo step does not depend on the document being read.
    EXPECT_EQ(undo.count(), 1);
}

TEST_F(SettingsTrees, HasSetting)
{
    MakeBothFolders();
    const QString factory = FactoryFolder();
    // Two category items of one text are ambiguous.
    WriteDocument(factory, "Twin.f1s", "Twin", "");
    MakeTrees();
    struct Case
    {
        const char* category;
        const char* name;
        bool expected;
    };
    // An empty category looks among the top-level items, and there a category's own text matches
    // too: "Portrait" is found, while "Close" is not because it lies one level down. Comparison is
    // exact, so "portrait" finds nothing.
    const Case cases[] = {
        {"", "Factory Default", true}, {"", "Soft", true},        {"", "Close", false},
        {"", "Portrait", true},        {"Portrait", "Wide", true}, {"Portrait", "Soft", false},
        {"portrait", "Wide", false},   {"Nothing", "Wide", false}, {"Street", "Night", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.category) + "/" + c.name);
        EXPECT_EQ(factoryTree->HasSetting(c.category, c.name), c.expected);
    }
}

TEST_F(SettingsTrees, RequestedSelectionWithApply)
{
    MakeBothFolders();
    MakeTrees();
    QSignalSpy undo(factoryTree.get(), &SettingsTreeWidget::AddUndoStep);
    // The third argument asks for the setting to be applied, the fourth for the selection to be
    // cleared afterwards.
    factoryTree->RequestSelectSetting("Portrait", "Close", true, false);
    EXPECT_TRUE(factoryTree->selectedItems().isEmpty()) << "nothing happens before the timer";
    // Waiting runs the event loop, and only there can the request's timer fire.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !factoryTree->selectedItems().isEmpty(); }));
    EXPECT_EQ(SelectedText(*factoryTree), "Close");
    EXPECT_EQ(Amount(), 40);
    EXPECT_EQ(undo.count(), 1);
    EXPECT_FALSE(factoryTree->suppressApply);
}

TEST_F(SettingsTrees, RequestedSelectionWithoutApplyOnlyNamesTheSetting)
{
    MakeBothFolders();
    MakeTrees();
    QSignalSpy undo(factoryTree.get(), &SettingsTreeWidget::AddUndoStep);
    // No document holds the amount 5, so reading Soft by mistake would show as 30.
    general.currentParameters.insert(kAmount, 5);

    factoryTree->RequestSelectSetting("", "Soft", false, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !factoryTree->selectedItems().isEmpty(); }));
    EXPECT_EQ(SelectedText(*factoryTree), "Soft");
    EXPECT_EQ(Amount(), 5) << "the document is not read";
    // The name and category are set without the document, so the parameters are called "Soft"
    // while keeping their amount.
    EXPECT_EQ(general.currentParameters.value(kName).toString(), "Soft");
    EXPECT_EQ(general.currentParameters.value(kCategory).toString(), "");
    EXPECT_EQ(undo.count(), 0);
    EXPECT_FALSE(factoryTree->suppressApply) << "the selection changed, so the flag is used up";

    // The next setting the user picks is applied again.
    factoryTree->setCurrentItem(Find(*factoryTree, "Portrait", "Wide"));
    EXPECT_EQ(Amount(), 50);
    EXPECT_EQ(undo.count(), 1);
}

TEST_F(SettingsTrees, RequestedSelectionCanBeClearedOrForgotten)
{
    MakeBothFolders();
    MakeTrees();
    factoryTree->RequestSelectSetting("Street", "Night", true, true);
    // The request clears the selection again, so the wait looks for Night's amount of 60 instead
    // of a selected item.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Amount() == 60; }));
    EXPECT_TRUE(factoryTree->selectedItems().isEmpty());
    EXPECT_EQ(factoryTree->currentItem(), nullptr);
    EXPECT_EQ(factoryTree->pendingName, "Night") << "a found request keeps its values";

    factoryTree->RequestSelectSetting("Street", "Noon", true, false);
    // There is no setting "Noon". A request that finds nothing never changes the selection, so the
    // emptied name is the only sign that the timer has run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return factoryTree->pendingName.isEmpty(); }));
    EXPECT_TRUE(factoryTree->pendingCategory.isEmpty());
    EXPECT_TRUE(factoryTree->selectedItems().isEmpty());
}

TEST_F(SettingsTrees, NextAndPreviousWalkAcrossCategoriesWithoutWrapping)
{
    MakeBothFolders();
    MakeTrees();
    // Factory order: Factory Default, Soft, Portrait/Close, Portrait/Wide, Street/Night.
    const QStringList forward = {"Soft", "Close", "Wide", "Night", "Night"};
    // "Night" stands twice in the expected list because the fifth step starts on the last setting
    // and stays there. The way back ends on "Factory Default" in the same manner.
    factoryTree->setCurrentItem(Find(*factoryTree, "", "Factory Default"));
    for (const QString& expected : forward)
    {
        factoryTree->movetoNextSetting();
        EXPECT_EQ(factoryTree->currentItem()->text(0), expected);
    }
    // The walk applies what it lands on: 60 belongs to Night, and after the way back 0 belongs to
    // Factory Default.
    EXPECT_EQ(Amount(), 60);
    const QStringList backward = {"Wide", "Close", "Soft", "Factory Default", "Factory Default"};
    for (const QString& expected : backward)
    {
        factoryTree->movetoPreviousSetting();
        EXPECT_EQ(factoryTree->currentItem()->text(0), expected);
    }
    EXPECT_EQ(Amount(), 0);

    // From a category item: the next top-level item's first setting; back: the previous item.
    factoryTree->setCurrentItem(Find(*factoryTree, "Portrait", ""));
    // Starting on a category skips its own children: the step from Portrait goes to Night in
    // Street, not to Close.
    factoryTree->movetoNextSetting();
    EXPECT_EQ(factoryTree->currentItem()->text(0), "Night");
    factoryTree->setCurrentItem(Find(*factoryTree, "Portrait", ""));
    factoryTree->movetoPreviousSetting();
    EXPECT_EQ(factoryTree->currentItem()->text(0), "Soft");
}

TEST_F(SettingsTrees, NavigationStartsFromTheLastSelectionWhenNothingIsCurrent)
{
    MakeBothFolders();
    MakeTrees();
    // Nothing has been selected yet, so there is neither a current item nor a last selected one to
    // start from.
    factoryTree->movetoNextSetting();
    EXPECT_EQ(factoryTree->currentItem(), nullptr) << "no start, no move";

    factoryTree->setCurrentItem(Find(*factoryTree, "Portrait", "Close"));
    // This leaves no current item, but lastSelectedItem still points to Close, so the next step
    // lands on Wide.
    factoryTree->setCurrentItem(nullptr);
    factoryTree->movetoNextSetting();
    EXPECT_EQ(SelectedText(*factoryTree), "Wide");
}

TEST_F(SettingsTrees, FactoryKeysMoveInTheUserTreeWhileItHasTheFocus)
{
    MakeBothFolders();
    MakeTrees();
    QTabWidget tabs;
    // Adding a tab makes the tab widget's page stack the parent of the tree, which the fixture's
    // unique_ptr still owns.
    tabs.addTab(factoryTree.get(), "Factory");
    tabs.addTab(userTree.get(), "User");
    // The user tree's page must be the visible one, since a widget on a hidden page cannot take
    // the focus.
    tabs.setCurrentIndex(1);
    tabs.show();
    QApplication::setActiveWindow(&tabs);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tabs));
    userTree->setFocus();
    ASSERT_TRUE(userTree->hasFocus());

    userTree->setCurrentItem(Find(*userTree, "", "Mine"));
    // The call goes to the factory tree, yet the move happens in the user tree, because that one
    // has the focus: from Mine to Beach.
    factoryTree->movetoNextSetting();
    EXPECT_EQ(SelectedText(*userTree), "Beach");
    EXPECT_EQ(Amount(), 80);
    factoryTree->movetoPreviousSetting();
    EXPECT_EQ(SelectedText(*userTree), "Mine");
    EXPECT_TRUE(factoryTree->selectedItems().isEmpty());
    // Removing a tab does not give up the parent, so both trees are also detached. Otherwise the
    // tab widget, which dies at the end of this test, would delete trees that the fixture deletes
    // again. Index 1 goes first so that index 0 keeps its meaning.
    tabs.removeTab(1);
    tabs.removeTab(0);
    factoryTree->setParent(nullptr);
    userTree->setParent(nullptr);
}

TEST_F(SettingsTrees, RelistingForgetsTheItemsItDropped)
{
    MakeBothFolders();
    MakeTrees();
    userTree->setCurrentItem(Find(*userTree, "Trips", "Beach"));
    // Set by hand to stand for an item on which a context menu was opened.
    userTree->contextItem = Find(*userTree, "", "Mine");
    ASSERT_TRUE(userTree->PopulateList());
    // Relisting destroys the old items, so a pointer kept to one of them would dangle. Both must
    // be null before the moves below use them.
    EXPECT_EQ(userTree->lastSelectedItem, nullptr);
    EXPECT_EQ(userTree->contextItem, nullptr);
    const ParameterMap before = general.currentParameters;

    userTree->movetoNextSetting();
    userTree->movetoPreviousSetting();
    EXPECT_TRUE(userTree->selectedItems().isEmpty());
    EXPECT_EQ(general.currentParameters, before);
}

TEST_F(SettingsTrees, WrapToolTipText)
{
    struct Case
    {
        const char* label;
        QString text;
        QString expected;
    };
    // A text of fewer than 40 characters comes back untouched, without even a blank at its end.
    const QString thirtyNine = QString(39, QLatin1Char('a'));
    const Case cases[] = {
        {"39 characters stay", thirtyNine, thirtyNine},
        {"short words", "one two", "one two"},
        {"40 characters break after their blank", QString(40, QLatin1Char('a')),
         QString(40, QLatin1Char('a')) + " \n"},
        {"a line of 40 characters with its blank goes on", "aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd e",
         "aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd e \n"},
        {"words", "aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee fffff",
         "aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee \nfffff "},
        {"a line break restarts the count", "aaaaaaaaa bbbbbbbbb\ncc ccccccccc ddddddddd eeeeeeeee fffff",
         "aaaaaaaaa bbbbbbbbb\ncc ccccccccc ddddddddd eeeeeeeee fffff "},
        {"double blanks keep their empty word", "aaaaaaaaaaaaaaaaaaaa  bbbbbbbbbbbbbbbbbbbb",
         "aaaaaaaaaaaaaaaaaaaa  bbbbbbbbbbbbbbbbbbbb \n"},
    };
    // From 40 characters on, words are put back one by one, each with a blank after it, and a line
    // breaks once it is longer than 40. Four words of nine letters make exactly 40 and go on; a
    // fifth makes 50 and ends the line. Two blanks enclose an empty word: 21, then 22, then 43
    // characters, so the break comes after the last word.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(SettingsTreeWidget::WrapToolTipText(c.text), c.expected);
    }
}

TEST_F(SettingsTrees, InsertAndRemoveKeepTheOrder)
{
    MakeBothFolders();
    MakeTrees();
    // The paths name no real files: inserting an item does not read its document.
    userTree->InsertSettingItem("B", "", "/b.f1s", "");
    userTree->InsertSettingItem("Z", "", "/z.f1s", "");
    userTree->InsertSettingItem("Dune", "Trips", "/dune.f1s", "");
    // The category is new, so its item is made along with the setting and sorted in before Trips.
    // What comes back is the setting's item, not the category's.
    QTreeWidgetItem* fresh = userTree->InsertSettingItem("Alp", "Mountains", "/alp.f1s", "Snow");
    EXPECT_EQ(Listing(*userTree),
              QStringList({"B", "Mine", "Z", "Mountains/Alp", "Trips/Beach", "Trips/Dune"}));
    EXPECT_TRUE(fresh->parent()->isExpanded());
    EXPECT_EQ(fresh->data(0, Qt::UserRole).toString(), "/alp.f1s");
    EXPECT_EQ(fresh->toolTip(0), "Snow");

    userTree->RemoveSettingItem("trips", "Beach");
    EXPECT_EQ(Listing(*userTree).size(), 6) << "categories match exactly";
    // Alp is the only setting in Mountains, so the category item has to go with it.
    userTree->RemoveSettingItem("Mountains", "Alp");
    userTree->RemoveSettingItem("", "Z");
    // Unlike HasSetting, removal with an empty category does not match a category item, so Trips
    // and its two settings stay.
    userTree->RemoveSettingItem("", "Trips") ;
    EXPECT_EQ(Listing(*userTree), QStringList({"B", "Mine", "Trips/Beach", "Trips/Dune"}))
        << "the emptied category goes, a category is no setting";
    // Taking Beach leaves Dune, so Trips remains; taking Dune empties the category and removes it
    // too.
    userTree->TakeSettingItem(Find(*userTree, "Trips", "Beach"));
    userTree->TakeSettingItem(Find(*userTree, "Trips", "Dune"));
    EXPECT_EQ(Listing(*userTree), QStringList({"B", "Mine"}));
}
