/*
 * Loads a setting when its item is selected: NewItemSelected reads the item's document and passes
 * it to the live filter, while requests by name and the next and previous moves reach it by
 * changing the current item. A request waits in the pending fields until SelectASetting runs, and
 * suppressApply tells the handler when to select without loading. The user and factory trees act
 * as one list with one selection: picking in one clears the other, and the factory tree passes key
 * moves on while the user tree has the focus.
 */
#include "settings/SettingsTreeWidget.h"

#include "filter/SettingsDocument.h"
#include "settings/SettingsTreeWidgetInternals.h"

#include <QTimer>

// SettingsTreeWidget: selecting a setting, which applies it, by the user, on request or by the keys that move
// to the next or the previous setting.

using namespace halvo::settingstree;

void SettingsTreeWidget::NewItemSelected()
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    // The tree that is cleared at the end of this method arrives here with nothing selected, so
    // the two trees do not go on clearing each other.
    if (selected.isEmpty())
    {
        return;
    }
    QTreeWidgetItem* item = selected.first();
    // Kept for categories too, so that the next and previous moves have a starting point after the
    // current item has been cleared.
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
            // Set after reading, so the tree the item belongs to overrides whatever the document
            // says.
            map.insert(SettingIsUserKey, userTree != 0);
            VlResult result = VlResult::Success;
            live->SetParameters(result, map);
        }
        emit AddUndoStep();
    }
    // The flag covers one selection only; the user's next click applies its setting again.
    suppressApply = false;

    SettingsTreeWidget* other = userTree ? FactorySettingsTree : UserSettingsTree;
    if (other != nullptr && other != this)
    {
        other->ClearCurrentItem();
    }
}

// With an empty category only the top-level texts are compared. Otherwise the name has to be a
// direct child of the category.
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
    // The category must occur exactly once. With none there is nothing to search, and with two of
    // the same text the answer is false without looking into either.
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

// Holds a single request: a second one within the 10 ms replaces the first, and both timers then
// act on the second.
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
    // A request that found nothing empties both fields, so a timer still running ends here.
    if (pendingName.isEmpty() && pendingCategory.isEmpty())
    {
        return;
    }

    QTreeWidgetItem* found = nullptr;
    for (int i = 0; i < topLevelItemCount() && found == nullptr; ++i)
    {
        QTreeWidgetItem* top = topLevelItem(i);
        // A category match searches its children; with an empty category the name is looked for
        // among the top-level items instead. The first match ends the search.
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

    // Has to be set before setCurrentItem, whose selection change is what NewItemSelected responds
    // to.
    suppressApply = !pendingApply;
    if (!pendingApply)
    {
        if (GeneralFilter* live = LiveFilter())
        {
            // Without applying, the live filter still takes over the name and category, so its
            // parameters name the selected setting while their other values stay.
            live->currentParameters.insert(SettingNameKey, pendingName);
            live->currentParameters.insert(SettingCategoryKey, pendingCategory);
        }
    }
    setCurrentItem(found);
    scrollToItem(found, QAbstractItemView::PositionAtCenter);
    // Clearing comes last: the setting has been applied if asked for and scrolled into view, but
    // no item stays marked.
    if (pendingClearSelection)
    {
        ClearCurrentItem();
    }
}

// Steps through settings and not categories: from the last child of one category it goes to the
// first child of the next. It does not wrap round.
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
            QTreeWidgetItem* nextTop = topLevelItem(indexOfTopLevelItem(parent) + 1);
            if (nextTop != nullptr && IsCategoryItem(nextTop))
            {
                next = nextTop->child(0);
            }
        }
    }
    else
    {
        // topLevelItem returns null past the last index, which leaves the selection alone at the
        // end of the tree.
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
    // A first child and a top-level item both continue from their top-level position. From the
    // first child of item 2 the step goes to item 1; if that is a category with 4 children, child
    // 3 is selected.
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
