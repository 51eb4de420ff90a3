#include "settings/SettingsTreeWidget.h"

#include "filter/SettingsDocument.h"
#include "settings/SettingsTreeWidgetInternals.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QVariantMap>

#include <optional>

// SettingsTreeWidget: dragging a setting out of either tree and dropping it on the user tree.

namespace
{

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
    return QFileInfo(canonical).path() == folder ? canonical : QString();
}
} // namespace

using namespace halvo::settingstree;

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
    if (leftButtonDown && (event->buttons() & Qt::LeftButton) &&
        (position - pressPosition).manhattanLength() > QApplication::startDragDistance() && !dragging)
    {
        if (QMimeData* data = MakeDragData(itemAt(pressPosition)))
        {
            auto* drag = new QDrag(this);
            drag->setMimeData(data);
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
    if (event->mimeData() != nullptr && event->mimeData()->hasFormat(kSettingMimeType))
    {
        event->accept();
    }
    else
    {
        event->ignore();
    }
}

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
    const QString name = map.value(SettingNameKey).toString();
    const QString target =
        DropCategory(event->position().toPoint(), dragged->origin, map.value(SettingCategoryKey).toString());
    const QString newPath = SettingFilePath(target, name);
    // A setting without a name, or whose file would be hidden (a name or category starting with a dot), would
    // never be listed again: refused as an unreadable document is.
    if (name.isEmpty() || QFileInfo(newPath).fileName().startsWith(QLatin1Char('.')))
    {
        return;
    }
    if (!ConfirmReplaceSetting(newPath, name))
    {
        return;
    }

    if (map.value(SettingCategoryKey).toString() != target)
    {
        const QString locale = CurrentLocaleName();
        const QString description = DescriptionOf(map);
        map.insert(SettingNamesKey, QVariantMap{{locale, map.value(SettingNameKey)}});
        map.insert(SettingCategoriesKey, QVariantMap{{locale, target}});
        map.insert(SettingCategoryKey, target);
        map.insert(SettingDescriptionsKey, QVariantMap{{locale, description}});
    }
    // The new document replaces any old one in a single rename, and the moved source goes only afterwards:
    // a failed write loses nothing.
    if (newPath.isEmpty() || !WriteSettingFile(newPath, map))
    {
        ShowCritical(this, tr("The file could not be written"));
        return;
    }
    TakeItemWithPath(newPath);
    const bool moved = dragged->origin == kUserOrigin && source != QFileInfo(newPath).canonicalFilePath();
    // A source that cannot be removed keeps its item: both documents exist.
    if (moved)
    {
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
