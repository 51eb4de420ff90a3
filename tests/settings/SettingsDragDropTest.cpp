/*
 * Tests dragging settings between the factory tree and the user tree, and what a drop does to the
 * files on disk. Drag data is taken from a real tree item or built by hand as text, then sent to
 * the viewport as enter, move and drop events, with no real mouse drag. A drop from the factory
 * tree copies a document, while a drop from the user tree moves it. The tests compare the user
 * folder and the tree's listing afterwards, since both must agree. Hand-made data covers payloads
 * that a tree would not produce itself.
 */
#include "settings/SettingsTestSupport.h"
#include "settings/SettingsTreeWidget.h"
#include "support/QtPrinters.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QSignalSpy>

#include <memory>

using namespace settings_test;

namespace
{

// Builds the payload by hand: origin, category, name and path joined by "*!*", with a single blank
// for no category. The caller owns the returned object and wraps it in a unique_ptr.
QMimeData* MimeText(const QString& text)
{
    auto* data = new QMimeData;
    data->setData("vorlund/setting", text.toUtf8());
    return data;
}

class SettingsDragDrop : public LiveFilterFixture
{
protected:
    void SetUp() override
    {
        LiveFilterFixture::SetUp();
        factory = FactoryFolder();
        user = UserFolder();
        // Every document carries a different amount, from 30 to 90, so a test can tell from the
        // number alone which one ended up in a file.
        WriteDocument(factory, "Soft.f1s", "Soft", "", "Gentle", 30);
        WriteDocument(factory, "Portrait__Close.f1s", "Close", "Portrait", "Faces", 40);
        WriteDocument(user, "Mine.f1s", "Mine", "", "", 70);
        WriteDocument(user, "Trips__Beach.f1s", "Beach", "Trips", "Sand", 80);
        WriteDocument(user, "Cities__Paris.f1s", "Paris", "Cities", "", 90);
        factoryTree = std::make_unique<SettingsTreeWidget>(false);
        userTree = std::make_unique<SettingsTreeWidget>(true);
        userTree->resize(300, 400);
        factoryTree->resize(300, 400);
        // Items under a collapsed category have no visible rectangle, so On would give no usable
        // drop point for them.
        userTree->expandAll();
        factoryTree->expandAll();
    }

    // A point of the user tree's viewport: on the item, or below every item.
    QPoint On(QTreeWidgetItem* item) const { return userTree->visualItemRect(item).center(); }
    // Five pixels above the viewport's bottom edge. The height of 400 keeps this below the handful
    // of rows the tests create; with many more rows the point would hit an item instead.
    QPoint EmptySpace() const { return QPoint(20, userTree->viewport()->height() - 5); }

    // Sends a drag that enters and moves to position, and returns whether the move was accepted.
    bool DragOver(SettingsTreeWidget& tree, QMimeData* data, const QPoint& position)
    {
        QDragEnterEvent enter(position, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree.viewport(), &enter);
        // A refused enter ends the drag, as in Qt, where a widget gets no move events after
        // refusing the enter. False therefore means that either step was refused.
        if (!enter.isAccepted())
        {
            return false;
        }
        QDragMoveEvent move(position, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree.viewport(), &move);
        return move.isAccepted();
    }

    // Enters and drops at position without the move in between, so that the drop handler is reached even
    // where a move there would be refused.
    void Drop(SettingsTreeWidget& tree, QMimeData* data, const QPoint& position)
    {
        // The events only borrow data, so the same object can serve DragOver and Drop and stays
        // with the caller.
        QDragEnterEvent enter(position, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree.viewport(), &enter);
        QDropEvent drop(position, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree.viewport(), &drop);
    }

    // The drag data of a tree's item, as a drag from it would carry.
    std::unique_ptr<QMimeData> DataOf(SettingsTreeWidget& tree, const QString& category, const QString& name)
    {
        // MakeDragData hands over ownership and returns null for a category item, so the result
        // can be an empty pointer.
        return std::unique_ptr<QMimeData>(tree.MakeDragData(Find(tree, category, name)));
    }

    // Lists plain files and links to files, sorted by name. Folders and hidden files don't appear,
    // so a test that cares about a dot file has to ask QDir itself.
    QStringList UserFiles() const { return QDir(user).entryList(QDir::Files, QDir::Name); }

    QString factory;
    QString user;
    RecordingPrompt prompt;
    std::unique_ptr<SettingsTreeWidget> factoryTree;
    std::unique_ptr<SettingsTreeWidget> userTree;
};

} // namespace

TEST_F(SettingsDragDrop, DragDataCarriesOriginCategoryNameAndPath)
{
    const std::unique_ptr<QMimeData> mine = DataOf(*userTree, "", "Mine");
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->formats(), QStringList({"vorlund/setting"}));
    // Mine has no category, so the second field is one blank rather than an empty string.
    EXPECT_EQ(mine->data("vorlund/setting"), ("User*!* *!*Mine*!*" + user + "/Mine.f1s").toUtf8());

    const std::unique_ptr<QMimeData> close = DataOf(*factoryTree, "Portrait", "Close");
    EXPECT_EQ(close->data("vorlund/setting"),
              ("Factory*!*Portrait*!*Close*!*" + factory + "/Portrait__Close.f1s").toUtf8());
    EXPECT_EQ(factoryTree->MakeDragData(Find(*factoryTree, "Portrait", "")), nullptr)
        << "a category item does not drag";
}

TEST_F(SettingsDragDrop, FactorySettingDroppedOnEmptySpaceIsCopiedUnderItsOwnCategory)
{
    const QString source = factory + "/Portrait__Close.f1s";
    const ParameterMap original = ReadDocument(source);
    std::unique_ptr<QMimeData> data = DataOf(*factoryTree, "Portrait", "Close");
    // The move is checked on its own because Drop skips it and would reach the handler even if the
    // move were refused.
    EXPECT_TRUE(DragOver(*userTree, data.get(), EmptySpace()));
    Drop(*userTree, data.get(), EmptySpace());

    EXPECT_TRUE(QFileInfo::exists(source)) << "a copy keeps the factory document";
    // The whole map is compared, so any value altered during the copy would show. This holds when
    // the setting keeps its category; joining another one rewrites the texts.
    EXPECT_EQ(ReadDocument(user + "/Portrait__Close.f1s"), original) << "the map goes unchanged";
    // Settings without a category come first, then the categories in order, which is why Portrait
    // lands between Cities and Trips.
    EXPECT_EQ(Listing(*userTree), QStringList({"Mine", "Cities/Paris", "Portrait/Close", "Trips/Beach"}));
    EXPECT_EQ(Find(*userTree, "Portrait", "Close")->toolTip(0), "Faces");
    // The new setting is applied some time after the drop, so the test waits for its amount. Only
    // Portrait/Close has 40 here, which makes the number enough to identify it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return general.currentParameters.value(kAmount).toInt() == 40; }));
    EXPECT_EQ(userTree->selectedItems().value(0), Find(*userTree, "Portrait", "Close"));
    EXPECT_EQ(general.currentParameters.value(kUser), QVariant(true));
}

TEST_F(SettingsDragDrop, FactorySettingDroppedOnACategoryJoinsItInTheCurrentLanguageOnly)
{
    ParameterMap setting = Setting("Soft", "", "Gentle", 30);
    setting.insert(kNames, QVariantMap{{"de_DE", "Weich"}, {"en_US", "Soft"}});
    setting.insert(kCategories, QVariantMap{{"de_DE", ""}, {"en_US", ""}});
    setting.insert(kDescriptions, QVariantMap{{"de_DE", "Sanft"}, {"en_US", "Gentle"}});
    // The file is replaced after the tree was built, but its path stays the same, so the existing
    // item still leads to it and the drop reads the new content.
    ASSERT_TRUE(WriteSettingFile(factory + "/Soft.f1s", setting));

    std::unique_ptr<QMimeData> data = DataOf(*factoryTree, "", "Soft");
    const QPoint onTrips = On(Find(*userTree, "Trips", ""));
    EXPECT_TRUE(DragOver(*userTree, data.get(), onTrips));
    Drop(*userTree, data.get(), onTrips);

    const ParameterMap copied = ReadDocument(user + "/Trips__Soft.f1s");
    EXPECT_EQ(copied.value(kCategory).toString(), "Trips");
    // The German entries disappear from all three maps, because the new category is known only in
    // the current language. The amount is not a text and goes over as it was.
    EXPECT_EQ(copied.value(kNames).toMap(), (QVariantMap{{"en_US", "Soft"}}));
    EXPECT_EQ(copied.value(kCategories).toMap(), (QVariantMap{{"en_US", "Trips"}}));
    EXPECT_EQ(copied.value(kDescriptions).toMap(), (QVariantMap{{"en_US", "Gentle"}}));
    EXPECT_EQ(copied.value(kAmount).toInt(), 30);
    EXPECT_TRUE(QFileInfo::exists(factory + "/Soft.f1s"));
    EXPECT_EQ(Listing(*userTree), QStringList({"Mine", "Cities/Paris", "Trips/Beach", "Trips/Soft"}));
}

TEST_F(SettingsDragDrop, UserSettingMovesToAnotherCategory)
{
    std::unique_ptr<QMimeData> data = DataOf(*userTree, "Trips", "Beach");
    // Dropping on a setting counts as dropping on its category, so Paris stands for Cities. The
    // point is taken before the drop because the rows shift once Beach has moved.
    const QPoint onParis = On(Find(*userTree, "Cities", "Paris"));
    EXPECT_TRUE(DragOver(*userTree, data.get(), onParis));
    Drop(*userTree, data.get(), onParis);

    // The category is part of the file name, so a move writes Cities__Beach.f1s and removes
    // Trips__Beach.f1s.
    EXPECT_EQ(UserFiles(), QStringList({"Cities__Beach.f1s", "Cities__Paris.f1s", "Mine.f1s"}));
    const ParameterMap moved = ReadDocument(user + "/Cities__Beach.f1s");
    EXPECT_EQ(moved.value(kCategory).toString(), "Cities");
    EXPECT_EQ(moved.value(kCategories).toMap(), (QVariantMap{{"en_US", "Cities"}}));
    EXPECT_EQ(moved.value(kAmount).toInt(), 80);
    EXPECT_EQ(Listing(*userTree), QStringList({"Mine", "Cities/Beach", "Cities/Paris"}))
        << "the emptied category goes";

    // Onto empty space a user setting loses its category.
    std::unique_ptr<QMimeData> again = DataOf(*userTree, "Cities", "Beach");
    // The drag data had to be made again from the moved item: the first object still names
    // Trips__Beach.f1s, which no longer exists.
    EXPECT_TRUE(DragOver(*userTree, again.get(), EmptySpace()));
    Drop(*userTree, again.get(), EmptySpace());
    EXPECT_EQ(UserFiles(), QStringList({"Beach.f1s", "Cities__Paris.f1s", "Mine.f1s"}));
    EXPECT_EQ(Listing(*userTree), QStringList({"Beach", "Mine", "Cities/Paris"}));
}

TEST_F(SettingsDragDrop, DropOverAnExistingSettingAsksFirst)
{
    // Amount 5 marks the user's own document, against 40 in the factory one of the same name and
    // category.
    WriteDocument(user, "Portrait__Close.f1s", "Close", "Portrait", "", 5);
    ASSERT_TRUE(userTree->PopulateList());
    // The Portrait category is new in this tree and must be open before On can find a point on
    // Close.
    userTree->expandAll();
    std::unique_ptr<QMimeData> data = DataOf(*factoryTree, "Portrait", "Close");

    prompt.answers = {PromptAnswer::No};
    Drop(*userTree, data.get(), On(Find(*userTree, "Portrait", "Close")));
    EXPECT_EQ(prompt.Texts(),
              QStringList({" 'Close' already exists. Would you like to replace it? This operation cannot be undone"}));
    // Answering No leaves the old amount, 5, in the file.
    EXPECT_EQ(ReadDocument(user + "/Portrait__Close.f1s").value(kAmount).toInt(), 5);

    prompt.answers = {PromptAnswer::Yes};
    // The drop point is worked out afresh rather than kept from the first drop.
    Drop(*userTree, data.get(), On(Find(*userTree, "Portrait", "Close")));
    EXPECT_EQ(ReadDocument(user + "/Portrait__Close.f1s").value(kAmount).toInt(), 40);
    EXPECT_EQ(Listing(*userTree), QStringList({"Mine", "Cities/Paris", "Portrait/Close", "Trips/Beach"}));
}

TEST_F(SettingsDragDrop, RefusedDrags)
{
    const std::unique_ptr<QMimeData> beach = DataOf(*userTree, "Trips", "Beach");
    EXPECT_FALSE(DragOver(*userTree, beach.get(), On(Find(*userTree, "Trips", "Beach"))))
        << "a user setting onto its own category";
    EXPECT_FALSE(DragOver(*userTree, beach.get(), On(Find(*userTree, "Trips", ""))));

    const std::unique_ptr<QMimeData> soft = DataOf(*factoryTree, "", "Soft");
    EXPECT_FALSE(DragOver(*factoryTree, soft.get(), QPoint(5, 5))) << "the factory tree takes nothing";

    QMimeData text;
    // The text itself would be a valid payload, but setText stores it as plain text, so the
    // refusal rests on the missing type alone.
    text.setText("User*!* *!*Mine*!*" + user + "/Mine.f1s");
    EXPECT_FALSE(DragOver(*userTree, &text, EmptySpace())) << "another type";

    // Three fields, with the path missing.
    const std::unique_ptr<QMimeData> three(MimeText("Factory*!* *!*Soft"));
    EXPECT_FALSE(DragOver(*userTree, three.get(), EmptySpace()));
    // The drop handler is tried as well, because it must refuse on its own and not count on an
    // earlier move having done so.
    Drop(*userTree, three.get(), EmptySpace());

    // A name holding the separator splits into five fields.
    WriteDocument(factory, "Odd.f1s", "A*!*B", "");
    ASSERT_TRUE(factoryTree->PopulateList());
    const std::unique_ptr<QMimeData> odd = DataOf(*factoryTree, "", "A*!*B");
    // The payload reads Factory, blank, A, B, path. With five fields the name can't be told from
    // the path, so the drag is refused even though it came from a real item.
    EXPECT_FALSE(DragOver(*userTree, odd.get(), EmptySpace()));
    Drop(*userTree, odd.get(), EmptySpace());

    // One final comparison covers all the attempts above: no file was added, moved or removed.
    EXPECT_EQ(UserFiles(), QStringList({"Cities__Paris.f1s", "Mine.f1s", "Trips__Beach.f1s"}));
    EXPECT_EQ(Listing(*userTree), QStringList({"Mine", "Cities/Paris", "Trips/Beach"}));
}

TEST_F(SettingsDragDrop, ForeignDragCannotReachFilesOutsideItsFolder)
{
    // Any program may offer this type: a "User" drag naming a document elsewhere would have it deleted.
    QTemporaryDir elsewhere;
    const QString outside = WriteDocument(elsewhere.path(), "Victim.f1s", "Victim", "");
    const QString claimedFactory = WriteDocument(elsewhere.path(), "Fake.f1s", "Fake", "");
    // This link lies inside the user folder but points out of it, so a check of the link's own
    // location would accept it.
    QFile::link(outside, user + "/Link.f1s");
    struct Case
    {
        const char* label;
        QString text;
    };
    const Case cases[] = {
        {"user path outside", "User*!*Trips*!*Victim*!*" + outside},
        {"user path climbing out", "User*!*Trips*!*Victim*!*" + user + "/../../../../../" +
                                       QDir(root.path()).relativeFilePath(outside)},
        {"user link to outside", "User*!*Trips*!*Victim*!*" + user + "/Link.f1s"},
        {"factory path outside", "Factory*!* *!*Fake*!*" + claimedFactory},
        {"unknown origin", "Other*!* *!*Mine*!*" + user + "/Mine.f1s"},
        {"user origin naming a factory document", "User*!* *!*Soft*!*" + factory + "/Soft.f1s"},
    };
    for (const Case& c : cases)
    {
        // Adds the label to any failure message, which tells the cases of the loop apart.
        SCOPED_TRACE(c.label);
        const std::unique_ptr<QMimeData> data(MimeText(c.text));
        EXPECT_FALSE(DragOver(*userTree, data.get(), EmptySpace()));
        Drop(*userTree, data.get(), EmptySpace());
        EXPECT_TRUE(QFileInfo::exists(outside));
        EXPECT_TRUE(QFileInfo::exists(factory + "/Soft.f1s"));
        // Link.f1s belongs to the expected list in every round, since the link itself must survive
        // too.
        EXPECT_EQ(UserFiles(), QStringList({"Cities__Paris.f1s", "Link.f1s", "Mine.f1s", "Trips__Beach.f1s"}));
    }
    // A refused drop must not even ask whether to replace something.
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(SettingsDragDrop, FailedWriteKeepsTheMovedSource)
{
    const QString source = user + "/Trips__Beach.f1s";
    QFile bytes(source);
    ASSERT_TRUE(bytes.open(QIODevice::ReadOnly));
    // The raw bytes are kept, so the later comparison also notices a file that was rewritten with
    // equal values.
    const QByteArray before = bytes.readAll();
    bytes.close();

    // A folder where the new document must go: the write fails after the replace question.
    QDir().mkpath(user + "/Cities__Beach.f1s/inside");
    const std::unique_ptr<QMimeData> data = DataOf(*userTree, "Trips", "Beach");
    prompt.answers = {PromptAnswer::Yes};
    Drop(*userTree, data.get(), On(Find(*userTree, "Cities", "Paris")));

    EXPECT_EQ(prompt.Texts().last(), "The file could not be written");
    EXPECT_EQ(prompt.shown.back().icon, PromptIcon::Critical);
    QFile after(source);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // The source may be removed only after the new document is written; in the other order this
    // failure would lose the setting.
    EXPECT_EQ(after.readAll(), before);
    EXPECT_EQ(Listing(*userTree), QStringList({"Mine", "Cities/Paris", "Trips/Beach"}));
}

TEST_F(SettingsDragDrop, ALinkOutsideTheFolderMovesTheSettingItPointsAtAndStaysItself)
{
    // A foreign drag names a link elsewhere that points at a user setting: the drop acts on that setting,
    // never on the link outside the settings folder.
    QTemporaryDir elsewhere;
    const QString link = elsewhere.filePath("Beach.f1s");
    ASSERT_TRUE(QFile::link(user + "/Trips__Beach.f1s", link));
    const std::unique_ptr<QMimeData> data(MimeText("User*!*Trips*!*Beach*!*" + link));
    const QPoint onParis = On(Find(*userTree, "Cities", "Paris"));
    // What counts is where the link leads: this one lies outside but points into the user folder
    // and is accepted, while a link inside that points out is refused.
    EXPECT_TRUE(DragOver(*userTree, data.get(), onParis));
    Drop(*userTree, data.get(), onParis);

    // The link's target has moved away by now, so an existence check would follow it and report
    // false; isSymLink looks at the link itself.
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link outside is left alone";
    EXPECT_EQ(UserFiles(), QStringList({"Cities__Beach.f1s", "Cities__Paris.f1s", "Mine.f1s"})) << "a move";
    EXPECT_EQ(ReadDocument(user + "/Cities__Beach.f1s").value(kAmount).toInt(), 80);
    EXPECT_EQ(Listing(*userTree), QStringList({"Mine", "Cities/Beach", "Cities/Paris"}));
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(SettingsDragDrop, TheNamesShownComeFromTheDocumentNotFromTheDrag)
{
    struct Case
    {
        const char* label;
        QString text;
        bool onParis;
        QStringList files;
        QStringList listing;
    };
    // The cases run in order on the same tree, so the second expected listing includes Beach
    // already moved to Cities by the first.
    const Case cases[] = {
        {"a user setting under another name",
         "User*!*Trips*!*Bogus name*!*" + user + "/Trips__Beach.f1s",
         true,
         {"Cities__Beach.f1s", "Cities__Paris.f1s", "Mine.f1s"},
         {"Mine", "Cities/Beach", "Cities/Paris"}},
        // Onto empty space a factory setting keeps its own category: the document's, not the drag's.
        {"a factory setting under another name and category",
         "Factory*!*Lies*!*Bogus name*!*" + factory + "/Soft.f1s",
         false,
         {"Cities__Beach.f1s", "Cities__Paris.f1s", "Mine.f1s", "Soft.f1s"},
         {"Mine", "Soft", "Cities/Beach", "Cities/Paris"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        const std::unique_ptr<QMimeData> data(MimeText(c.text));
        // Worked out anew for each case, since the previous drop changed the rows.
        const QPoint target = c.onParis ? On(Find(*userTree, "Cities", "Paris")) : EmptySpace();
        EXPECT_TRUE(DragOver(*userTree, data.get(), target));
        Drop(*userTree, data.get(), target);
        EXPECT_EQ(UserFiles(), c.files);
        EXPECT_EQ(Listing(*userTree), c.listing);
    }
    // The requested selection names the document's setting too.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return userTree->selectedItems().value(0) == Find(*userTree, "", "Soft"); }));
    EXPECT_TRUE(prompt.shown.empty());
}

// A setting the user tree would never list is refused as an unreadable document is: nothing is written,
// nothing moves, and nothing is asked. Without a name, or with a name or category starting with a dot, its file
// would be hidden (".f1s", ".x.f1s"). Into a category, a name starting with a dot makes a file the tree lists.
TEST_F(SettingsDragDrop, ASettingTheTreeWouldNeverListIsRefusedAsAnUnreadableOne)
{
    const QString unreadable = factory + "/Broken.f1s";
    QFile broken(unreadable);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<not a setting");
    broken.close();
    const QString nameless = factory + "/Nameless.f1s";
    QFile noName(nameless);
    ASSERT_TRUE(noName.open(QIODevice::WriteOnly));
    // Well-formed and complete apart from the empty name, so the name alone can be the reason for
    // refusing it.
    noName.write("<?xml version=\"1.0\"?><setting set=\"Halvo 2\" filter=\"Halvo\" vlxml_version=\"1\"><languages>"
                 "<lang locale=\"en_US\" name=\"\" category=\"\" desc=\"\"/></languages><parameters/></setting>");
    noName.close();
    const QString dotted = WriteDocument(factory, "Dotted.f1s", ".x", "", "", 50);
    const QString dottedCategory = WriteDocument(factory, "Dot__Name.f1s", "Name", ".dot", "", 55);
    // In its category the file is Trips__.y.f1s, which starts with a letter and is listed. Moved
    // to no category it would become .y.f1s and vanish from the list.
    const QString userDotted = WriteDocument(user, "Trips__.y.f1s", ".y", "Trips", "", 60);
    ASSERT_TRUE(userTree->PopulateList());
    userTree->expandAll();
    ASSERT_NE(Find(*userTree, "Trips", ".y"), nullptr);
    // Both baselines are taken after the dotted user document was added and listed, so any
    // difference later comes from a drop.
    const QStringList files = UserFiles();
    const QStringList listing = Listing(*userTree);
    struct Case
    {
        const char* label;
        QString text;
        bool onParis;
    };
    const Case cases[] = {
        {"an unreadable document", "Factory*!* *!*Broken*!*" + unreadable, false},
        {"a document without a name", "Factory*!* *!* *!*" + nameless, false},
        {"a name starting with a dot, into no category", "Factory*!* *!*.x*!*" + dotted, false},
        {"a category starting with a dot, kept", "Factory*!*.dot*!*Name*!*" + dottedCategory, false},
        {"a user setting named with a dot, moved out of its category", "User*!*Trips*!*.y*!*" + userDotted, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        const std::unique_ptr<QMimeData> data(MimeText(c.text));
        const QPoint target = c.onParis ? On(Find(*userTree, "Cities", "Paris")) : EmptySpace();
        Drop(*userTree, data.get(), target);
        // Hidden files are included here on purpose: a wrongly written .x.f1s would not show up in
        // UserFiles. The baseline holds no dot files, so equality also proves that none appeared.
        EXPECT_EQ(QDir(user).entryList(QDir::Files | QDir::Hidden, QDir::Name), files);
        EXPECT_EQ(Listing(*userTree), listing);
    }
    EXPECT_EQ(ReadDocument(userDotted).value(kAmount).toInt(), 60) << "the moved setting stays";
    EXPECT_TRUE(prompt.shown.empty());

    // Into a category the same name makes a file that is listed.
    const std::unique_ptr<QMimeData> data(MimeText("Factory*!* *!*.x*!*" + dotted));
    Drop(*userTree, data.get(), On(Find(*userTree, "Cities", "Paris")));
    // The category goes in front, giving Cities__.x.f1s, so the dot no longer begins the file
    // name. The amount 50 shows that it is the document refused earlier for empty space.
    EXPECT_EQ(ReadDocument(user + "/Cities__.x.f1s").value(kAmount).toInt(), 50);
    EXPECT_NE(Find(*userTree, "Cities", ".x"), nullptr);
}
