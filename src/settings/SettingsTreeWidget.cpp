#include "settings/SettingsTreeWidget.h"

#include "filter/SettingsDocument.h"
#include "image/app/BaseGraphicsApplication.h"
#include "platform/IPrompt.h"
#include "settings/SettingsPrompt.h"
#include "settings/SettingsTreeWidgetInternals.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QTreeWidgetItemIterator>

#include <algorithm>

// SettingsTreeWidget: construction, the listing of the folder and the items in their order. The other parts
// are in SettingsTreeWidget<Part>.cpp (see SettingsTreeWidget.h).

namespace halvo::settingstree
{

QString CurrentLocaleName()
{
    return QLocale().name();
}

QString DescriptionOf(const ParameterMap& map)
{
    return map.value(SettingDescriptionsKey).toMap().value(CurrentLocaleName()).toString();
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

QString SettingsFolderUnder(const QString& root, const QString& shortName)
{
    if (root.isEmpty() || shortName.isEmpty())
    {
        return QString();
    }
    return root + QLatin1Char('/') + shortName;
}

void ShowCritical(QWidget* owner, const QString& text)
{
    SettingsPrompt().ShowMessageFor(owner, BaseGraphicsApplication::ProductName(), text, PromptIcon::Critical,
                                    PromptButtons::Ok, PromptAnswer::Ok);
}

} // namespace halvo::settingstree

namespace
{

// Plain ascending order by text: UTF-16 code units, case-sensitive; equal texts keep their order.
void SortByText(QList<QTreeWidgetItem*>& items)
{
    std::stable_sort(items.begin(), items.end(),
                     [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) { return a->text(0) < b->text(0); });
}

void SortChildren(QTreeWidgetItem* parent)
{
    QList<QTreeWidgetItem*> children = parent->takeChildren();
    SortByText(children);
    parent->addChildren(children);
}

} // namespace

using namespace halvo::settingstree;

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
        UserSettingsTree = nullptr;
    }
    if (FactorySettingsTree == this)
    {
        FactorySettingsTree = nullptr;
    }
}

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
            lineStart = result.size();
        }
        result += QLatin1Char(' ');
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
    categoryItem->insertChild(0, item);
    if (newCategory)
    {
        InsertTopLevelSorted(categoryItem);
    }
    categoryItem->setExpanded(true);
    SortChildren(categoryItem);
    return item;
}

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
