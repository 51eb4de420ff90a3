/*
 * Shows the setting documents of one folder as a two-level tree, plain settings first and then
 * categories. The factory tree and the user tree find each other through static pointers, so that
 * a selection in one clears the other. Selecting an item reads its document into the live filter.
 * Saving, editing and dropping write the new document first, then replace the items, then ask for
 * a delayed selection. Documents change through the user tree only; from the factory tree they are
 * copied by dragging.
 */
#include "settings/SettingsTreeWidget.h"

#include "filter/GeneralFilter.h"
#include "filter/SettingFileName.h"
#include "filter/SettingsDocument.h"
#include "image/SettingsKeys.h"
#include "image/app/BaseGraphicsApplication.h"
#include "platform/IPrompt.h"
#include "settings/EditSettingsDlg.h"
#include "settings/MailLauncher.h"
#include "settings/SettingsPrompt.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QMap>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSaveFile>
#include <QSettings>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <QVariantMap>

#include <algorithm>
#include <optional>

namespace
{

constexpr int kName = FourCharCode("SEna");
constexpr int kCategory = FourCharCode("SEca");
// This key and the two below it each hold a map from a locale name to a text, for example {en_US:
// Glow}, so a document can carry its texts in several languages.
constexpr int kNames = FourCharCode("SEls");
constexpr int kCategories = FourCharCode("SElc");
constexpr int kDescriptions = FourCharCode("SEld");
// Set when a document is applied, true from the user tree and false from the factory tree, so the
// parameters tell which one supplied them.
constexpr int kUser = FourCharCode("SEus");

// The role that holds a setting item's document path: the framework's first user role.
constexpr int kPathRole = Qt::UserRole;

// The 10 ms delay of a requested selection: the dialog asks while it is still rearranging itself.
constexpr int kSelectDelayMs = 10;

// Children alone make an item a category; there is no other mark. So a category must get its first
// child before it is placed in the tree and must leave with its last one, or the rest of the code
// would take it for a setting without a document path.
bool IsCategoryItem(const QTreeWidgetItem* item)
{
    return item->childCount() > 0;
}

// Plain ascending order by text: UTF-16 code units, case-sensitive; equal texts keep their order.
void SortByText(QList<QTreeWidgetItem*>& items)
{
    std::stable_sort(items.begin(), items.end(),
                     [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) { return a->text(0) < b->text(0); });
}

// Taking the children out and putting them back keeps the item objects, so pointers to them stay
// valid, but it can disturb the selection of a tree on display. The callers of InsertSettingItem
// ask for a selection afterwards.
void SortChildren(QTreeWidgetItem* parent)
{
    QList<QTreeWidgetItem*> children = parent->takeChildren();
    SortByText(children);
    parent->addChildren(children);
}

// The language every edited or moved setting is stored under: the default locale's name (en_US, say).
QString CurrentLocaleName()
{
    return QLocale().name();
}

// Empty when the map has no descriptions or none for the current language: a missing key yields an
// invalid variant, which converts to an empty map or string.
QString DescriptionOf(const ParameterMap& map)
{
    return map.value(kDescriptions).toMap().value(CurrentLocaleName()).toString();
}

GeneralFilter* LiveFilter()
{
    return CurrentGeneralFilter;
}

QString LiveShortName()
{
    GeneralFilter* live = LiveFilter();
    return live != nullptr && live->filter ? live->filter->GetShortName() : QString();
}

// A settings folder of the live filter: <root>/<short name>; empty without a root, which would otherwise
// put the settings at the top of the file system.
QString SettingsFolderUnder(const QString& root, const QString& shortName)
{
    if (root.isEmpty() || shortName.isEmpty())
    {
        return QString();
    }
    return root + QLatin1Char('/') + shortName;
}

const QString kSettingMimeType = QStringLiteral("vorlund/setting");
const QString kFieldSeparator = QStringLiteral("*!*");
const QString kFactoryOrigin = QStringLiteral("Factory");
const QString kUserOrigin = QStringLiteral("User");

// The four fields of a setting's drag data.
struct DraggedSetting
{
    QString origin;
    QString category;
    QString name;
    QString path;
};

// Splits the drag data at every "*!*"; nothing unless exactly four fields result (a name holding the
// separator gives more). A category of a single blank is none.
std::optional<DraggedSetting> ParseDragData(const QMimeData* data)
{
    if (data == nullptr || !data->hasFormat(kSettingMimeType))
    {
        return std::nullopt;
    }
    // Empty parts are kept so that an empty field still counts. The text User*!*
    // *!*Glow*!*Glow.f1s splits into User, a blank, Glow and the path: four fields, and the blank
    // category then becomes empty.
    const QStringList fields =
        QString::fromUtf8(data->data(kSettingMimeType)).split(kFieldSeparator, Qt::KeepEmptyParts);
    if (fields.size() != 4)
    {
        return std::nullopt;
    }
    DraggedSetting setting{fields[0], fields[1], fields[2], fields[3]};
    if (setting.category == QLatin1String(" "))
    {
        setting.category.clear();
    }
    return setting;
}

// The folder a dragged document must lie in: the factory or the user settings folder of its origin. Empty
// for an unknown origin or a folder that does not exist.
QString OriginFolder(const QString& origin)
{
    GeneralFilter* live = CurrentGeneralFilter;
    if (live == nullptr || !live->filter)
    {
        return QString();
    }
    QString root;
    if (origin == kFactoryOrigin)
    {
        root = live->GetFactorySettingsFolder();
    }
    else if (origin == kUserOrigin)
    {
        root = live->GetUserSettingsFolder();
    }
    if (root.isEmpty())
    {
        return QString();
    }
    // Resolves links and gives an empty string for a path that does not exist. OriginDocument
    // compares this with another canonical path, so two spellings of one folder are equal.
    return QFileInfo(root + QLatin1Char('/') + live->filter->GetShortName()).canonicalFilePath();
}

// Any program may offer "vorlund/setting", and a moved user setting's document is deleted: the dragged
// document as its canonical path (links resolved) when that lies inside the settings folder of its origin,
// else empty. A drop reads and deletes only this path, never the one the drag gave, which may be a link
// from anywhere.
QString OriginDocument(const DraggedSetting& setting)
{
    const QString folder = OriginFolder(setting.origin);
    const QFileInfo document(setting.path);
    if (folder.isEmpty() || !document.isFile())
    {
        return QString();
    }
    const QString canonical = document.canonicalFilePath();
    // The document's parent must equal the folder, not merely begin with it. With /s/Halvo as the
    // folder, /s/Halvo/a.f1s passes, while /s/Halvo/old/a.f1s and /s/Halvo2/a.f1s give an empty
    // result.
    return QFileInfo(canonical).path() == folder ? canonical : QString();
}

void ShowCritical(QWidget* owner, const QString& text)
{
    SettingsPrompt().ShowMessageFor(owner, BaseGraphicsApplication::ProductName(), text, PromptIcon::Critical,
                                    PromptButtons::Ok, PromptAnswer::Ok);
}

} // namespace

// Works out the folder once, from the filter current now, registers the tree in the static pointer
// of its kind and fills it. The factory folder is used as found; the user folder is created when
// missing. Only the user tree takes drops.
SettingsTreeWidget::SettingsTreeWidget(bool isUserTree) : QTreeWidget(nullptr)
{
    userTree = isUserTree ? 1 : 0;
    setSelectionMode(QAbstractItemView::SingleSelection);
    setColumnCount(1);

    shortName = LiveShortName();
    GeneralFilter* live = LiveFilter();
    if (!userTree)
    {
        settingsFolder = SettingsFolderUnder(live != nullptr ? live->GetFactorySettingsFolder() : QString(),
                                             shortName);
        setHeaderLabels({tr("Factory Settings")});
        FactorySettingsTree = this;
    }
    else
    {
        settingsFolder =
            SettingsFolderUnder(live != nullptr ? live->GetUserSettingsFolder() : QString(), shortName);
        if (!settingsFolder.isEmpty())
        {
            QDir().mkpath(settingsFolder);
        }
        setHeaderLabels({tr("User Settings")});
        UserSettingsTree = this;
        setAcceptDrops(true);
        // Drops land on the viewport, whose coordinates the item lookups use.
        viewport()->setAcceptDrops(true);
    }

    // Filling comes before the connection, so no change of selection while the items are built can
    // apply a document to the filter.
    PopulateList();
    connect(this, &QTreeWidget::itemSelectionChanged, this, &SettingsTreeWidget::NewItemSelected);
}

SettingsTreeWidget::~SettingsTreeWidget()
{
    // The base class empties the view after this destructor: its selection changes must not reach this
    // class's slot any more.
    disconnect(this, &QTreeWidget::itemSelectionChanged, this, &SettingsTreeWidget::NewItemSelected);
    // The sibling must not reach a tree that is gone.
    if (UserSettingsTree == this)
    {
        // Cleared only while it still names this tree: a tree made later has put itself there and
        // stays reachable.
        UserSettingsTree = nullptr;
    }
    if (FactorySettingsTree == this)
    {
        FactorySettingsTree = nullptr;
    }
}

// Rebuilds the tree from the folder. Returns false, with the tree left empty, when there is no
// folder, and true even if no document could be listed. InsertTopLevelSorted relies on the order
// made here.
bool SettingsTreeWidget::PopulateList()
{
    ClearItems();
    if (settingsFolder.isEmpty())
    {
        return false;
    }
    const QDir folder(settingsFolder);
    if (!folder.exists())
    {
        return false;
    }

    const QFileInfoList files =
        folder.entryInfoList({QStringLiteral("*.f1s")}, QDir::Files, QDir::Name);
    QMap<QString, QTreeWidgetItem*> categories;
    QList<QTreeWidgetItem*> uncategorised;
    for (const QFileInfo& file : files)
    {
        const QString path = folder.path() + QLatin1Char('/') + file.fileName();
        QString name;
        QString category;
        QString description;
        if (!ReadSettingHeaderFromFile(path, shortName, name, category, description))
        {
            continue;
        }
        QTreeWidgetItem* item = MakeSettingItem(name, path, description);
        if (category.isEmpty())
        {
            uncategorised.append(item);
            continue;
        }
        // A reference to the map's own slot, which the lookup creates as null for a category seen
        // for the first time. Storing the new item through it lets later documents of that
        // category find the same item.
        QTreeWidgetItem*& categoryItem = categories[category];
        if (categoryItem == nullptr)
        {
            categoryItem = new QTreeWidgetItem(QStringList{category});
        }
        categoryItem->addChild(item);
    }

    SortByText(uncategorised);
    addTopLevelItems(uncategorised);
    // QMap iterates its keys in plain ascending string order.
    for (QTreeWidgetItem* categoryItem : std::as_const(categories))
    {
        addTopLevelItem(categoryItem);
        SortChildren(categoryItem);
    }
    return true;
}

// Runs on each change of selection, by mouse, keyboard or code. It applies the chosen document to
// the live filter, then takes the selection away from the sibling tree. An empty selection or a
// category ends it early and changes no parameters.
void SettingsTreeWidget::NewItemSelected()
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    // The sibling's ClearCurrentItem ends here, in its own call of this slot with nothing
    // selected, so two trees clearing each other cannot go round in a loop.
    if (selected.isEmpty())
    {
        return;
    }
    QTreeWidgetItem* item = selected.first();
    // Kept after the selection is cleared, so that movetoNextSetting and movetoPreviousSetting
    // still know where to go on from.
    lastSelectedItem = item;
    if (IsCategoryItem(item))
    {
        return;
    }

    const QString path = item->data(0, kPathRole).toString();
    if (!suppressApply)
    {
        ParameterMap map;
        GeneralFilter* live = LiveFilter();
        if (ReadSettingFile(path, map) && live != nullptr)
        {
            map.insert(kUser, userTree != 0);
            VlResult result = VlResult::Success;
            live->SetParameters(result, map);
        }
        emit AddUndoStep();
    }
    // Suppression lasts for one selected setting: SelectASetting sets it just before it selects,
    // and a later selection applies its document again.
    suppressApply = false;

    SettingsTreeWidget* other = userTree ? FactorySettingsTree : UserSettingsTree;
    if (other != nullptr && other != this)
    {
        other->ClearCurrentItem();
    }
}

// Answers from the items, not from the folder, so a document put there since the tree was filled
// does not count.
bool SettingsTreeWidget::HasSetting(const QString& category, const QString& name)
{
    if (category.isEmpty())
    {
        for (int i = 0; i < topLevelItemCount(); ++i)
        {
            if (topLevelItem(i)->text(0) == name)
            {
                return true;
            }
        }
        return false;
    }

    QTreeWidgetItem* categoryItem = nullptr;
    int matches = 0;
    for (int i = 0; i < topLevelItemCount(); ++i)
    {
        if (topLevelItem(i)->text(0) == category)
        {
            categoryItem = topLevelItem(i);
            ++matches;
        }
    }
    if (matches != 1)
    {
        return false;
    }
    for (int i = 0; i < categoryItem->childCount(); ++i)
    {
        if (categoryItem->child(i)->text(0) == name)
        {
            return true;
        }
    }
    return false;
}

// Keeps one request only. A second call before the timer fires overwrites the first, and both
// timers then select the later setting. The timer is bound to this tree and does nothing once the
// tree is destroyed.
void SettingsTreeWidget::RequestSelectSetting(const QString& category, const QString& name, bool apply,
                                              bool clearSelection)
{
    pendingApply = apply;
    pendingClearSelection = clearSelection;
    pendingCategory = category;
    pendingName = name;
    QTimer::singleShot(kSelectDelayMs, this, &SettingsTreeWidget::SelectASetting);
}

void SettingsTreeWidget::SelectASetting()
{
    if (pendingName.isEmpty() && pendingCategory.isEmpty())
    {
        return;
    }

    QTreeWidgetItem* found = nullptr;
    for (int i = 0; i < topLevelItemCount() && found == nullptr; ++i)
    {
        QTreeWidgetItem* top = topLevelItem(i);
        // An uncategorised setting can have the same text as the wanted category; it has no
        // children, so the search passes it and goes on.
        if (top->text(0) == pendingCategory)
        {
            for (int c = 0; c < top->childCount(); ++c)
            {
                if (top->child(c)->text(0) == pendingName)
                {
                    found = top->child(c);
                    break;
                }
            }
        }
        else if (pendingCategory.isEmpty() && top->text(0) == pendingName)
        {
            found = top;
        }
    }

    if (found == nullptr)
    {
        pendingCategory.clear();
        pendingName.clear();
        return;
    }

    // Must be set before setCurrentItem, because NewItemSelected reads it during that call.
    // Without applying, the filter keeps its parameters, and only the name and category are put
    // into them to match the selected item.
    suppressApply = !pendingApply;
    if (!pendingApply)
    {
        if (GeneralFilter* live = LiveFilter())
        {
            live->currentParameters.insert(kName, pendingName);
            live->currentParameters.insert(kCategory, pendingCategory);
        }
    }
    setCurrentItem(found);
    scrollToItem(found, QAbstractItemView::PositionAtCenter);
    // Selecting and then clearing leaves nothing highlighted, but the tree is scrolled to the
    // setting and lastSelectedItem remembers it.
    if (pendingClearSelection)
    {
        ClearCurrentItem();
    }
}

// Steps to the following setting, across category borders and without wrapping at the end. The
// factory tree serves both trees: it hands the call over when the user tree has the focus. The
// step starts at the current item or, after the selection was cleared, at the last one selected.
void SettingsTreeWidget::movetoNextSetting()
{
    if (!userTree && UserSettingsTree != nullptr && UserSettingsTree->hasFocus())
    {
        UserSettingsTree->movetoNextSetting();
        return;
    }
    QTreeWidgetItem* start = currentItem() != nullptr ? currentItem() : lastSelectedItem;
    if (start == nullptr)
    {
        return;
    }

    QTreeWidgetItem* next = nullptr;
    if (QTreeWidgetItem* parent = start->parent())
    {
        const int index = parent->indexOfChild(start);
        if (index + 1 < parent->childCount())
        {
            next = parent->child(index + 1);
        }
        else
        {
            // From the last child the step goes to the first child of the next category. With top
            // level Ash, B (b1, b2) and C (c1), b2 is the last child and B stands at 1, so item 2
            // is C and c1 is selected. Past the end topLevelItem gives null and nothing moves.
            QTreeWidgetItem* nextTop = topLevelItem(indexOfTopLevelItem(parent) + 1);
            if (nextTop != nullptr && IsCategoryItem(nextTop))
            {
                next = nextTop->child(0);
            }
        }
    }
    else
    {
        next = topLevelItem(indexOfTopLevelItem(start) + 1);
        if (next != nullptr && IsCategoryItem(next))
        {
            next = next->child(0);
        }
    }
    if (next != nullptr)
    {
        setCurrentItem(next);
    }
}

void SettingsTreeWidget::movetoPreviousSetting()
{
    if (!userTree && UserSettingsTree != nullptr && UserSettingsTree->hasFocus())
    {
        UserSettingsTree->movetoPreviousSetting();
        return;
    }
    QTreeWidgetItem* start = currentItem() != nullptr ? currentItem() : lastSelectedItem;
    if (start == nullptr)
    {
        return;
    }

    QTreeWidgetItem* parent = start->parent();
    if (parent != nullptr && parent->indexOfChild(start) > 0)
    {
        setCurrentItem(parent->child(parent->indexOfChild(start) - 1));
        return;
    }
    // A first child steps out through its category. With top level Ash, B (b1, b2) and C (c1), c1
    // starts from index 2, finds B at 1 and lands on its last child b2; from b1 it lands on Ash.
    // Index 0 has nothing before it, so the selection stays.
    const int topIndex = indexOfTopLevelItem(parent != nullptr ? parent : start);
    QTreeWidgetItem* previous = topIndex > 0 ? topLevelItem(topIndex - 1) : nullptr;
    if (previous == nullptr)
    {
        return;
    }
    if (IsCategoryItem(previous))
    {
        previous = previous->child(previous->childCount() - 1);
    }
    setCurrentItem(previous);
}

// Breaks lines only after whole words, so a line can pass 40 characters by the word that crosses
// the limit. A text shorter than 40 comes back unchanged.
QString SettingsTreeWidget::WrapToolTipText(const QString& text)
{
    constexpr qsizetype kLineLength = 40;
    if (text.size() < kLineLength)
    {
        return text;
    }
    QString result;
    qsizetype lineStart = 0;
    const QStringList parts = text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    for (const QString& part : parts)
    {
        result += part;
        if (part.contains(QLatin1Char('\n')))
        {
            // A word holding a line break starts the count again after that word, because the text
            // has already begun a new line there.
            lineStart = result.size();
        }
        result += QLatin1Char(' ');
        // The trailing blank counts. Words of nine letters add 10 each: after four the line is 40
        // long, which is not over the limit, and the fifth makes it 50 and ends it.
        if (result.size() - lineStart > kLineLength)
        {
            result += QLatin1Char('\n');
            lineStart = result.size();
        }
    }
    return result;
}

QTreeWidgetItem* SettingsTreeWidget::MakeSettingItem(const QString& name, const QString& path,
                                                     const QString& description)
{
    auto* item = new QTreeWidgetItem(QStringList{name});
    item->setData(0, kPathRole, path);
    item->setToolTip(0, description.isEmpty() ? name : WrapToolTipText(description));
    return item;
}

// Puts the new setting in its sorted place. It does not look for an existing item of the same
// name, so the callers first remove the one it replaces, through TakeItemWithPath.
QTreeWidgetItem* SettingsTreeWidget::InsertSettingItem(const QString& name, const QString& category,
                                                       const QString& path, const QString& description)
{
    QTreeWidgetItem* item = MakeSettingItem(name, path, description);
    if (category.isEmpty())
    {
        InsertTopLevelSorted(item);
        return item;
    }

    QTreeWidgetItem* categoryItem = nullptr;
    for (int i = 0; i < topLevelItemCount(); ++i)
    {
        QTreeWidgetItem* top = topLevelItem(i);
        if (top->text(0) == category && IsCategoryItem(top))
        {
            categoryItem = top;
            break;
        }
    }
    const bool newCategory = categoryItem == nullptr;
    if (newCategory)
    {
        categoryItem = new QTreeWidgetItem(QStringList{category});
    }
    // The child goes in before the category is placed: InsertTopLevelSorted asks IsCategoryItem,
    // and a childless category would be sorted among the plain settings.
    categoryItem->insertChild(0, item);
    if (newCategory)
    {
        InsertTopLevelSorted(categoryItem);
    }
    // Expanding works only for an item that is already in a tree, so it follows the insertion.
    categoryItem->setExpanded(true);
    SortChildren(categoryItem);
    return item;
}

// Keeps plain settings before categories, each group ascending, with equal texts after those
// already there. For settings Ash and Fir and categories Blue and Red, the setting Elm stops at
// Fir (position 1), the setting Zoo at the category Blue (2), and the category Green at Red (3).
void SettingsTreeWidget::InsertTopLevelSorted(QTreeWidgetItem* item)
{
    const bool isCategory = IsCategoryItem(item);
    const QString text = item->text(0);
    int position = 0;
    for (; position < topLevelItemCount(); ++position)
    {
        const QTreeWidgetItem* top = topLevelItem(position);
        if (isCategory)
        {
            if (IsCategoryItem(top) && top->text(0) > text)
            {
                break;
            }
        }
        else if (IsCategoryItem(top) || top->text(0) > text)
        {
            break;
        }
    }
    insertTopLevelItem(position, item);
}

// Removes an item by its texts and leaves the document on disk. When no item matches, nothing
// changes.
void SettingsTreeWidget::RemoveSettingItem(const QString& category, const QString& name)
{
    if (category.isEmpty())
    {
        for (int i = 0; i < topLevelItemCount(); ++i)
        {
            QTreeWidgetItem* top = topLevelItem(i);
            if (!IsCategoryItem(top) && top->text(0) == name)
            {
                DestroyTakenItem(takeTopLevelItem(i));
                return;
            }
        }
        return;
    }

    // Categories are matched exactly: file names differ in case here, so "Alpha" and "alpha" are two.
    QTreeWidgetItem* categoryItem = nullptr;
    int matches = 0;
    for (int i = 0; i < topLevelItemCount(); ++i)
    {
        QTreeWidgetItem* top = topLevelItem(i);
        if (IsCategoryItem(top) && top->text(0) == category)
        {
            categoryItem = top;
            ++matches;
        }
    }
    if (matches != 1)
    {
        return;
    }
    for (int c = 0; c < categoryItem->childCount(); ++c)
    {
        if (categoryItem->child(c)->text(0) == name)
        {
            TakeSettingItem(categoryItem->child(c));
            return;
        }
    }
}

// Removes and deletes one setting item, and its category too when that was the last child, since a
// childless category would count as a setting. Null does nothing, which dropEvent relies on when
// no item belongs to the moved document.
void SettingsTreeWidget::TakeSettingItem(QTreeWidgetItem* item)
{
    if (item == nullptr)
    {
        return;
    }
    if (QTreeWidgetItem* parent = item->parent())
    {
        parent->removeChild(item);
        DestroyTakenItem(item);
        if (parent->childCount() == 0)
        {
            const int index = indexOfTopLevelItem(parent);
            if (index >= 0)
            {
                DestroyTakenItem(takeTopLevelItem(index));
            }
        }
        return;
    }
    const int index = indexOfTopLevelItem(item);
    if (index >= 0)
    {
        DestroyTakenItem(takeTopLevelItem(index));
    }
}

// Deletes an item that a take or removal has handed back, since the tree no longer owns it.
// Pointers to it or to its children, which are destroyed with it, are cleared first; handlers that
// keep contextItem across a dialog check for that null.
void SettingsTreeWidget::DestroyTakenItem(QTreeWidgetItem* item)
{
    if (item == nullptr)
    {
        return;
    }
    auto forget = [this](QTreeWidgetItem* gone)
    {
        if (lastSelectedItem == gone)
        {
            lastSelectedItem = nullptr;
        }
        if (contextItem == gone)
        {
            contextItem = nullptr;
        }
    };
    forget(item);
    for (int c = 0; c < item->childCount(); ++c)
    {
        forget(item->child(c));
    }
    delete item;
}

// Compares cleaned paths, because PopulateList builds them through QDir, which tidies the folder
// path, while SettingFilePath joins its parts as they are. The walk stops at the match, as the
// item and perhaps its category are deleted.
void SettingsTreeWidget::TakeItemWithPath(const QString& path)
{
    const QString wanted = QDir::cleanPath(path);
    for (QTreeWidgetItemIterator it(this); *it != nullptr; ++it)
    {
        QTreeWidgetItem* item = *it;
        if (!IsCategoryItem(item) && QDir::cleanPath(item->data(0, kPathRole).toString()) == wanted)
        {
            TakeSettingItem(item);
            return;
        }
    }
}

// Resolves links for each item, so that an item whose path is a link is found by its real
// document.
QTreeWidgetItem* SettingsTreeWidget::ItemWithDocument(const QString& canonicalPath)
{
    for (QTreeWidgetItemIterator it(this); *it != nullptr; ++it)
    {
        QTreeWidgetItem* item = *it;
        if (!IsCategoryItem(item) &&
            QFileInfo(item->data(0, kPathRole).toString()).canonicalFilePath() == canonicalPath)
        {
            return item;
        }
    }
    return nullptr;
}

void SettingsTreeWidget::ClearItems()
{
    // Every item goes, so nothing may keep pointing at one.
    lastSelectedItem = nullptr;
    contextItem = nullptr;
    clear();
}

void SettingsTreeWidget::ClearCurrentItem()
{
    setCurrentItem(nullptr);
}

// The place of a setting in the user folder, whichever tree asks, worked out from the filter
// current now and not from settingsFolder. An empty result means there is nowhere to write, and
// the callers treat it as a failed write.
QString SettingsTreeWidget::SettingFilePath(const QString& category, const QString& name)
{
    GeneralFilter* live = LiveFilter();
    if (live == nullptr)
    {
        return QString();
    }
    const QString folder = SettingsFolderUnder(live->GetUserSettingsFolder(), LiveShortName());
    if (folder.isEmpty())
    {
        return QString();
    }
    return folder + QLatin1Char('/') + halvo::SettingFileName(category, name);
}

// True without a question when there is nothing to replace. An empty path gives true as well; the
// callers test for it before they write.
bool SettingsTreeWidget::ConfirmReplaceSetting(const QString& path, const QString& name)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
    {
        return true;
    }
    const QString text = QStringLiteral(" '") + name + QStringLiteral("' ") +
                         tr("already exists. Would you like to replace it? This operation cannot be undone");
    return SettingsPrompt().ShowMessageFor(this, BaseGraphicsApplication::ProductName(), text, PromptIcon::None,
                                           PromptButtons::YesNo, PromptAnswer::Yes) != PromptAnswer::No;
}

// True means the document is no longer there, also when it was missing beforehand, so the caller
// may drop its item. A failure is reported to the user here; the caller need only keep the item.
bool SettingsTreeWidget::DeleteSettingFile(const QString& path)
{
    // A link is removed itself, never followed; exists() would follow it.
    const QFileInfo file(path);
    if (path.isEmpty() || (!file.exists() && !file.isSymLink()))
    {
        return true;
    }
    if (QFile::remove(path))
    {
        return true;
    }
    const QString text = tr("The file ") + QLatin1Char('"') + path + QLatin1Char('"') +
                         tr("could not be deleted.\n Please make sure it is writable and that is not opened by "
                            "another process.");
    ShowCritical(this, text);
    return false;
}

// The three texts carry the current values in and the edited ones out. They change only when the
// dialog is accepted, so a caller that gets false still has what it passed. The categories offered
// are those of this tree.
bool SettingsTreeWidget::RunEditSettingsDialog(QString& name, QString& category, QString& description)
{
    QStringList categories;
    for (int i = 0; i < topLevelItemCount(); ++i)
    {
        if (IsCategoryItem(topLevelItem(i)))
        {
            categories.append(topLevelItem(i)->text(0));
        }
    }
    std::stable_sort(categories.begin(), categories.end());

    EditSettingsDlg dialog(this, name, category, categories, description);
    if (dialog.exec() != QDialog::Accepted)
    {
        return false;
    }
    if (dialog.noneButton->isChecked())
    {
        category.clear();
    }
    else if (dialog.existingButton->isChecked())
    {
        category = dialog.categoryList->currentText();
    }
    else if (dialog.newButton->isChecked())
    {
        category = dialog.newCategoryEdit->text();
    }
    else
    {
        category.clear();
    }
    name = dialog.nameEdit->text();
    description = dialog.descriptionEdit->toPlainText().trimmed();
    return true;
}

// A new name or category discards the texts of other languages, which would still name the old
// setting: names {en_US: Glow, fr_FR: Lueur} renamed to Halo under en_US become {en_US: Halo}. If
// both stay the same, only the current language's description is replaced.
void SettingsTreeWidget::SetSettingMetadata(ParameterMap& map, const QString& name, const QString& category,
                                            const QString& description)
{
    const QString locale = CurrentLocaleName();
    // A map that names its setting in no language (the factory defaults, say) gets the current language,
    // or its document would name no setting and could never be listed.
    const bool identityChanged = map.value(kName).toString() != name ||
                                 map.value(kCategory).toString() != category ||
                                 map.value(kNames).toMap().isEmpty();
    if (identityChanged)
    {
        map.insert(kName, name);
        map.insert(kCategory, category);
        map.insert(kNames, QVariantMap{{locale, name}});
        map.insert(kCategories, QVariantMap{{locale, category}});
        map.insert(kDescriptions, QVariantMap{{locale, description}});
        return;
    }
    QVariantMap descriptions = map.value(kDescriptions).toMap();
    descriptions.insert(locale, description);
    map.insert(kDescriptions, descriptions);
}

// Saves the live filter's parameters as a user setting: ask for the texts, confirm a replacement,
// write the document, then exchange the items. Returns false in the factory tree, without a live
// filter, when the user backs out and when the write fails.
bool SettingsTreeWidget::onSaveCurrentSetting()
{
    GeneralFilter* live = LiveFilter();
    if (!userTree || live == nullptr)
    {
        return false;
    }
    ParameterMap map;
    VlResult result = VlResult::Success;
    live->GetParameters(result, map);
    QString name = map.value(kName).toString();
    QString category = map.value(kCategory).toString();
    QString description = DescriptionOf(map);

    if (!RunEditSettingsDialog(name, category, description))
    {
        return false;
    }
    const QString path = SettingFilePath(category, name);
    if (!ConfirmReplaceSetting(path, name))
    {
        return false;
    }
    // In single selection mode the view selects a neighbour when the current item is removed.
    // Clearing first keeps the removal below from applying that neighbour's document to the
    // filter.
    ClearCurrentItem();

    // The new document replaces the old one in a single rename, so a failed write leaves the old document
    // and its item as they were.
    SetSettingMetadata(map, name, category, description);
    if (path.isEmpty() || !WriteSettingFile(path, map))
    {
        ClearCurrentItem();
        ShowCritical(this, tr("The file could not be written"));
        return false;
    }
    // The item of the document just replaced, and no other setting that merely shares its name.
    TakeItemWithPath(path);
    {
        // The parameters take the new identity without the dialog refreshing its controls.
        const QSignalBlocker blocker(live);
        live->SetParameters(result, map);
    }
    InsertSettingItem(name, category, path, description);
    // The filter already holds what was saved, so the delayed selection only marks the item and
    // does not read the document back in.
    pendingApply = false;
    pendingClearSelection = false;
    pendingCategory = category;
    pendingName = name;
    QTimer::singleShot(kSelectDelayMs, this, &SettingsTreeWidget::SelectASetting);
    return true;
}

// Rewrites the document of the item under the pointer with new texts. A changed name or category
// can change its path, which turns the edit into a move: the old document is deleted once the new
// one is written.
void SettingsTreeWidget::onEditSetting()
{
    if (contextItem == nullptr || IsCategoryItem(contextItem))
    {
        return;
    }
    // The texts and the path are copied out because the dialog runs its own event loop, in which
    // the item can be deleted. The test of contextItem after the dialog covers that case.
    QString name = contextItem->text(0);
    QString category = contextItem->parent() != nullptr ? contextItem->parent()->text(0) : QString();
    const QString oldPath = contextItem->data(0, kPathRole).toString();

    ParameterMap map;
    if (!ReadSettingFile(oldPath, map))
    {
        return;
    }
    QString description = DescriptionOf(map);
    if (!RunEditSettingsDialog(name, category, description) || contextItem == nullptr)
    {
        return;
    }

    // The same path means the document is overwritten in place, so there is no other setting to
    // ask about and no old file to delete.
    const QString newPath = SettingFilePath(category, name);
    const bool moves = newPath != oldPath;
    if (moves && !ConfirmReplaceSetting(newPath, name))
    {
        return;
    }

    // The edited document is written before the old one goes, so a failed write loses nothing.
    SetSettingMetadata(map, name, category, description);
    if (newPath.isEmpty() || !WriteSettingFile(newPath, map))
    {
        ShowCritical(this, tr("The file could not be written"));
        return;
    }
    // An old document that cannot be removed keeps its item: the tree lists exactly the documents there are.
    const bool oldRemoved = !moves || DeleteSettingFile(oldPath);
    if (oldRemoved)
    {
        TakeSettingItem(contextItem);
    }
    // Takes away the item of a setting that was replaced at the new path. After an edit in place
    // it finds nothing, since the item was already taken above.
    TakeItemWithPath(newPath);
    InsertSettingItem(name, category, newPath, description);
    // Unlike saving, an edit applies the setting: the delayed selection reads the new document
    // into the filter.
    pendingApply = true;
    pendingClearSelection = false;
    pendingCategory = category;
    pendingName = name;
    QTimer::singleShot(kSelectDelayMs, this, &SettingsTreeWidget::SelectASetting);
}

void SettingsTreeWidget::onDeleteSetting()
{
    if (contextItem == nullptr || IsCategoryItem(contextItem))
    {
        return;
    }
    const QString text = tr("Are you sure you want to delete '") + contextItem->text(0) +
                         tr("'? This operation cannot be undone");
    if (SettingsPrompt().ShowMessageFor(this, BaseGraphicsApplication::ProductName(), text, PromptIcon::None,
                                        PromptButtons::YesNo, PromptAnswer::Yes) != PromptAnswer::Yes)
    {
        return;
    }
    // The question ran an event loop, so contextItem is tested again. The item goes only after its
    // document; a failed deletion keeps the item.
    if (contextItem != nullptr && DeleteSettingFile(contextItem->data(0, kPathRole).toString()))
    {
        TakeSettingItem(contextItem);
    }
}

// Null for a category or empty space, so mouseMoveEvent starts no drag there. The caller owns the
// result and passes it to the QDrag. A missing category travels as a single blank, which
// ParseDragData turns back into none.
QMimeData* SettingsTreeWidget::MakeDragData(QTreeWidgetItem* item) const
{
    if (item == nullptr || IsCategoryItem(item))
    {
        return nullptr;
    }
    const QString category = item->parent() != nullptr ? item->parent()->text(0) : QStringLiteral(" ");
    const QStringList fields = {userTree ? kUserOrigin : kFactoryOrigin, category, item->text(0),
                                item->data(0, kPathRole).toString()};
    auto* data = new QMimeData;
    data->setData(kSettingMimeType, fields.join(kFieldSeparator).toUtf8());
    return data;
}

void SettingsTreeWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
    {
        pressPosition = event->position().toPoint();
        leftButtonDown = true;
    }
    else if (event->button() == Qt::RightButton)
    {
        // The context menu acts on the item under the pointer, not on the selection.
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void SettingsTreeWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
    {
        leftButtonDown = false;
    }
    QTreeWidget::mouseReleaseEvent(event);
}

void SettingsTreeWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    // The event's own buttons are checked too, since the release that ends a drag may never reach
    // mouseReleaseEvent. The distance is the sum of both axes: with a start distance of 10, a move
    // by 6 and 4 is not enough, and one by 6 and 5 starts the drag.
    if (leftButtonDown && (event->buttons() & Qt::LeftButton) &&
        (position - pressPosition).manhattanLength() > QApplication::startDragDistance() && !dragging)
    {
        if (QMimeData* data = MakeDragData(itemAt(pressPosition)))
        {
            auto* drag = new QDrag(this);
            drag->setMimeData(data);
            // The drag runs an event loop until the drop, and the flag keeps moves that arrive
            // meanwhile from starting a second one.
            dragging = true;
            // The receiving tree does all the work; the outcome is not looked at.
            drag->exec(Qt::MoveAction, Qt::MoveAction);
            dragging = false;
        }
    }
    QTreeWidget::mouseMoveEvent(event);
}

void SettingsTreeWidget::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepts on the format alone. Move events follow only an accepted enter event, and
    // dragMoveEvent then judges the document and the place.
    if (event->mimeData() != nullptr && event->mimeData()->hasFormat(kSettingMimeType))
    {
        event->accept();
    }
    else
    {
        event->ignore();
    }
}

// On a category or one of its settings the target is that category; on an uncategorised setting it
// is none. On empty space a factory setting keeps its own category, while a user setting loses it.
QString SettingsTreeWidget::DropCategory(const QPoint& position, const QString& origin,
                                         const QString& draggedCategory) const
{
    const QTreeWidgetItem* item = itemAt(position);
    if (item == nullptr)
    {
        return origin == kFactoryOrigin ? draggedCategory : QString();
    }
    if (IsCategoryItem(item))
    {
        return item->text(0);
    }
    return item->parent() != nullptr ? item->parent()->text(0) : QString();
}

// Tells at each move whether a drop here would be taken. The category compared is the one in the
// drag data, as the document is not read before the drop.
void SettingsTreeWidget::dragMoveEvent(QDragMoveEvent* event)
{
    const std::optional<DraggedSetting> dragged = ParseDragData(event->mimeData());
    if (!userTree || !dragged || OriginDocument(*dragged).isEmpty())
    {
        event->ignore();
        return;
    }
    const QString target = DropCategory(event->position().toPoint(), dragged->origin, dragged->category);
    // A user setting dropped into its own category would go nowhere.
    if (dragged->origin == kUserOrigin && target == dragged->category)
    {
        event->ignore();
        return;
    }
    event->accept();
}

// Copies a factory setting into the user folder, or moves a user setting to another category.
void SettingsTreeWidget::dropEvent(QDropEvent* event)
{
    if (!userTree)
    {
        event->ignore();
        return;
    }
    const std::optional<DraggedSetting> dragged = ParseDragData(event->mimeData());
    const QString source = dragged ? OriginDocument(*dragged) : QString();
    if (source.isEmpty())
    {
        return;
    }
    event->acceptProposedAction();

    ParameterMap map;
    if (!ReadSettingFile(source, map))
    {
        return;
    }
    // The texts shown come from the document; the drag's name and category fields may say anything.
    const QString name = map.value(kName).toString();
    const QString target =
        DropCategory(event->position().toPoint(), dragged->origin, map.value(kCategory).toString());
    const QString newPath = SettingFilePath(target, name);
    if (!ConfirmReplaceSetting(newPath, name))
    {
        return;
    }

    // A new category replaces the texts of all languages with those of the current one, as in
    // SetSettingMetadata. A factory setting that keeps its category is copied with all its
    // languages.
    if (map.value(kCategory).toString() != target)
    {
        const QString locale = CurrentLocaleName();
        const QString description = DescriptionOf(map);
        map.insert(kNames, QVariantMap{{locale, map.value(kName)}});
        map.insert(kCategories, QVariantMap{{locale, target}});
        map.insert(kCategory, target);
        map.insert(kDescriptions, QVariantMap{{locale, description}});
    }
    // The new document replaces any old one in a single rename, and the moved source goes only afterwards:
    // a failed write loses nothing.
    if (newPath.isEmpty() || !WriteSettingFile(newPath, map))
    {
        ShowCritical(this, tr("The file could not be written"));
        return;
    }
    TakeItemWithPath(newPath);
    // Only a user setting is moved. If the new path is the source itself, the document was just
    // overwritten in place, and deleting the source would delete the result.
    const bool moved = dragged->origin == kUserOrigin && source != QFileInfo(newPath).canonicalFilePath();
    // A source that cannot be removed keeps its item: both documents exist.
    if (moved)
    {
        // Looked up before the deletion, because ItemWithDocument compares resolved paths and a
        // deleted file has none.
        QTreeWidgetItem* sourceItem = ItemWithDocument(source);
        if (DeleteSettingFile(source))
        {
            TakeSettingItem(sourceItem);
        }
    }

    InsertSettingItem(name, target, newPath, DescriptionOf(map));
    ClearCurrentItem();
    RequestSelectSetting(target, name, true, false);
}

// contextItem is set only while the menu is open: the chosen action runs its handler before exec
// returns, and then the pointer is dropped. The handlers return at once when it is null.
void SettingsTreeWidget::contextMenuEvent(QContextMenuEvent* event)
{
    if (!userTree)
    {
        return;
    }
    contextItem = itemAt(event->pos());
    if (contextItem == nullptr || IsCategoryItem(contextItem))
    {
        contextItem = nullptr;
        return;
    }
    QMenu menu(this);
    menu.addAction(tr("Delete"), this, &SettingsTreeWidget::onDeleteSetting);
    menu.addAction(tr("Send By E-Mail"), this, &SettingsTreeWidget::onEmailSetting);
    menu.addAction(tr("Export"), this, &SettingsTreeWidget::onExportSetting);
    menu.addSeparator();
    menu.addAction(tr("Edit Name, Category, or Comment"), this, &SettingsTreeWidget::onEditSetting);
    menu.exec(event->globalPos());
    contextItem = nullptr;
}

void SettingsTreeWidget::onEmailSetting()
{
    if (contextItem == nullptr || IsCategoryItem(contextItem))
    {
        return;
    }
    // The desktop's mail program, through xdg-email; the document goes as one argument, never through a shell.
    const QString mailer = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (mailer.isEmpty())
    {
        ShowCritical(this, tr("Unable to send mail.  The system was not able to load a required library. "
                              "(xdg-email)"));
        return;
    }
    const QString document = QFileInfo(contextItem->data(0, kPathRole).toString()).absoluteFilePath();
    const QStringList arguments = {QStringLiteral("--utf8"), QStringLiteral("--attach"), document};
    if (!CurrentMailLauncher()(mailer, arguments))
    {
        ShowCritical(this, tr("There was an error while attempting to send mail using the default mail "
                              "program. (MAPI error %1)")
                               .arg(-1));
    }
}

// Copies the document of the item under the pointer, byte for byte and under its own file name,
// into a folder the user picks. That folder is remembered per filter in the settings store; until
// then the documents folder is proposed.
void SettingsTreeWidget::onExportSetting()
{
    if (contextItem == nullptr || IsCategoryItem(contextItem))
    {
        return;
    }
    const QString source = contextItem->data(0, kPathRole).toString();
    const QString name = contextItem->text(0);

    QSettings store;
    store.beginGroup(QLatin1String(FilterDialogGroupKey));
    store.beginGroup(shortName);
    QString folder = store.value(QLatin1String(ExportFolderKey)).toString();
    if (folder.isEmpty())
    {
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    QString chosen;
    if (!SettingsPrompt().ChooseFolderFor(this, QString(), [folder] { return folder; }, &chosen) ||
        chosen.isEmpty())
    {
        return;
    }
    // Stored before the question about replacing, so the folder is remembered even if the user
    // then declines or the copy fails.
    store.setValue(QLatin1String(ExportFolderKey), chosen);
    store.sync();

    const QString target = chosen + QLatin1Char('/') + QFileInfo(source).fileName();
    if (QFileInfo::exists(target) &&
        SettingsPrompt().ShowMessageFor(
            this, BaseGraphicsApplication::ProductName(),
            QStringLiteral(" '") + name + QStringLiteral("' ") +
                tr("already exists. Would you like to replace it? This operation cannot be undone"),
            PromptIcon::None, PromptButtons::YesNo, PromptAnswer::Yes) == PromptAnswer::No)
    {
        return;
    }

    // The copy replaces an existing file in a single rename, so a failed copy leaves it whole. The flush
    // comes first because commit renames even when its own last flush fails.
    bool copied = false;
    QFile input(source);
    if (input.open(QIODevice::ReadOnly))
    {
        const QByteArray bytes = input.readAll();
        QSaveFile output(target);
        // The chain stops at the first failure, and without a commit the QSaveFile discards its
        // temporary file when it is destroyed. A short write fails too, because the count must
        // equal the size of what was read.
        copied = input.error() == QFileDevice::NoError && output.open(QIODevice::WriteOnly) &&
                 output.write(bytes) == bytes.size() && output.flush() && output.commit();
    }
    if (copied)
    {
        SettingsPrompt().ShowMessageFor(this, BaseGraphicsApplication::ProductName(),
                                        tr("The setting file was exported successfully."), PromptIcon::Information,
                                        PromptButtons::Ok, PromptAnswer::Ok);
    }
    else
    {
        SettingsPrompt().ShowMessageFor(this, BaseGraphicsApplication::ProductName(),
                                        tr("The setting file could not be exported."), PromptIcon::Warning,
                                        PromptButtons::Ok, PromptAnswer::Ok);
    }
}
