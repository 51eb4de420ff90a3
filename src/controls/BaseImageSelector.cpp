/*
 * Keeps a current item id in step with a name label, a thumbnail button and two step buttons. The
 * step buttons, the modal list, broadcasts and the ImageSelected signal lead to SelectImage, which
 * checks the id against the item list, updates the widgets and reports a change. UpdateThumbnail
 * draws the picture, at once for a new item and through refreshTimer when the current one is
 * selected again. The ids, names and pictures are asked of the virtual methods at each use, so the
 * list may differ from one call to the next.
 */
#include "controls/BaseImageSelector.h"

#include "filter/GeneralFilter.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <new>

namespace
{
// A burst of redraw requests for the current item redraws once, this long after the last.
constexpr int refreshDelayMilliseconds = 10;
} // namespace

BaseImageSelector::BaseImageSelector(int key, const QString& label, const QString& toolTip, QSize thumbnailSize,
                                     QWidget* extraWidget)
    : key(key),
      thumbnailSize(thumbnailSize)
{
    setToolTip(toolTip);
    auto* row = new QHBoxLayout;
    setLayout(row);
    auto* column = new QVBoxLayout;
    row->addLayout(column);

    if (!label.isEmpty())
    {
        column->addWidget(new QLabel(label), 0, Qt::AlignHCenter | Qt::AlignVCenter);
    }
    nameLabel = new QLabel;
    column->addWidget(nameLabel, 0, Qt::AlignHCenter | Qt::AlignVCenter);

    thumbnailButton = new QPushButton;
    // The ten extra pixels leave five on each side of the icon: a 60 x 60 thumbnail gets a 70 x 70
    // button.
    const QSize buttonSize = thumbnailSize + QSize(10, 10);
    thumbnailButton->setMinimumSize(buttonSize);
    thumbnailButton->setMaximumSize(buttonSize);
    QPixmap blank(thumbnailSize);
    blank.fill(Qt::transparent);
    thumbnailButton->setIcon(QIcon(blank));
    thumbnailButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    thumbnailButton->setIconSize(thumbnailSize);
    thumbnailButton->setFocusPolicy(Qt::NoFocus);
    column->addWidget(thumbnailButton);

    previousButton = new QToolButton;
    previousButton->setText(tr("<"));
    previousButton->setMaximumHeight(15);
    nextButton = new QToolButton;
    nextButton->setText(tr(">"));
    nextButton->setMaximumHeight(15);
    auto* steps = new QHBoxLayout;
    steps->setSpacing(0);
    steps->setContentsMargins(0, 0, 0, 0);
    steps->addWidget(previousButton);
    steps->addWidget(nextButton);
    column->addLayout(steps);

    if (extraWidget != nullptr)
    {
        row->addWidget(extraWidget);
    }

    // Emitting ImageSelected is thus another way to select an item, with the same checks as the
    // rest.
    connect(this, &BaseImageSelector::ImageSelected, this, &BaseImageSelector::SelectImage);
    connect(previousButton, &QToolButton::clicked, this, &BaseImageSelector::MoveToPrevious);
    connect(nextButton, &QToolButton::clicked, this, &BaseImageSelector::MoveToNext);
    connect(thumbnailButton, &QPushButton::clicked, this, &BaseImageSelector::ShowAll);
    // The timer is a repeating one; UpdateThumbnail stops it, so that a burst of requests ends in
    // a single redraw.
    connect(&refreshTimer, &QTimer::timeout, this, &BaseImageSelector::RefreshImage);
}

QVector<int> BaseImageSelector::GetKeys()
{
    return {key};
}

// Falls back to the extra items, of which there are none by default, so a subclass has to override
// one of the two methods to offer anything.
QStringList BaseImageSelector::GetItemList()
{
    return GetExtraItems();
}

QStringList BaseImageSelector::GetExtraItems()
{
    return {};
}

void BaseImageSelector::SetValueWithKey(int key, QVariant value)
{
    if (key == this->key)
    {
        // A value with an empty text makes SelectImage fall back to the first item.
        SelectImage(value.toString());
    }
}

QPixmap BaseImageSelector::PictureToPixmap(const Image<unsigned char>& picture)
{
    const VlRect& rect = picture.Rect();
    const auto* bits = static_cast<const uchar*>(picture.buffer.data);
    if (picture.buffer.channels == 1)
    {
        // The image reads the picture's buffer in place, so the row stride is passed along.
        // Without it QImage assumes rows padded to four bytes, and an unpadded RGB row of 50
        // pixels would count as 152 bytes instead of 150.
        QImage image(bits, rect.Width(), rect.Height(), picture.buffer.rowBytes, QImage::Format_Indexed8);
        // Indexed8 pixels are indices into this table, so entry i has to be grey level i for the
        // bytes to show as brightness.
        QList<QRgb> greys(256);
        for (int i = 0; i < 256; ++i)
        {
            greys[i] = qRgba(i, i, i, 255);
        }
        image.setColorTable(greys);
        return QPixmap::fromImage(image);
    }
    const QImage image(bits, rect.Width(), rect.Height(), picture.buffer.rowBytes, QImage::Format_RGB888);
    return QPixmap::fromImage(image);
}

QIcon BaseImageSelector::ItemIcon(const QString& id)
{
    // Selections arrive from buttons, timers and the list, straight from the event loop, which must not see
    // an exception: an item whose picture cannot be had shows none.
    try
    {
        // The returned shared pointer lives until the end of this statement, so the pixels outlast
        // their conversion to a pixmap.
        return QIcon(PictureToPixmap(*GetItemImage(id)));
    }
    catch (const std::bad_alloc&)
    {
        return QIcon();
    }
}

// Draws whatever currentId names, so that must be set before the call. Stopping the timer also
// drops a pending redraw that this one makes needless.
void BaseImageSelector::UpdateThumbnail()
{
    thumbnailButton->setIcon(ItemIcon(currentId));
    thumbnailButton->update();
    refreshTimer.stop();
}

void BaseImageSelector::SelectImage(QString id)
{
    // Compared before an empty id is replaced below: while nothing is selected both are empty, so
    // taking the first item counts as no change and emits nothing.
    const bool changed = id != currentId;
    const QStringList items = GetItemList();
    if (id.isEmpty())
    {
        if (items.isEmpty())
        {
            return;
        }
        // The first item becomes the value without a report: the map simply had no value yet.
        id = items.first();
        if (CurrentGeneralFilter != nullptr)
        {
            CurrentGeneralFilter->currentParameters[key] = QVariant(id);
        }
    }
    // An unknown id leaves the selection and the widgets as they were. Past this check items is
    // not empty, so first() and last() are valid.
    if (!items.contains(id))
    {
        return;
    }
    if (id == currentId)
    {
        // Starting a running timer begins its delay again: requests at 0, 4 and 8 ms give one
        // redraw at about 18 ms.
        refreshTimer.start(refreshDelayMilliseconds);
    }
    else
    {
        nameLabel->setText(GetItemDisplayName(id));
        currentId = id;
        UpdateThumbnail();
    }
    currentId = id;
    previousButton->setEnabled(id != items.first());
    nextButton->setEnabled(id != items.last());
    if (changed)
    {
        // Reported last, so a handler that asks for CurrentId() or looks at the buttons already
        // finds the new item.
        emit ValueChanged(key, QVariant(id));
        emit AddUndoStep();
    }
}

void BaseImageSelector::MoveToNext()
{
    if (currentId.isEmpty())
    {
        SelectImage(QString());
        return;
    }
    const QStringList items = GetItemList();
    const qsizetype at = items.indexOf(currentId);
    // indexOf gives -1 when the current item has left the list; then, as at the last item, nothing
    // moves. With three items and the last one current, at is 2 and 2 + 1 >= 3 returns.
    if (at < 0 || at + 1 >= items.size())
    {
        return;
    }
    SelectImage(items[at + 1]);
}

void BaseImageSelector::MoveToPrevious()
{
    if (currentId.isEmpty())
    {
        SelectImage(QString());
        return;
    }
    const QStringList items = GetItemList();
    const qsizetype at = items.indexOf(currentId);
    // Covers both the first item (0) and one that is no longer listed (-1), so stepping back does
    // not wrap around.
    if (at <= 0)
    {
        return;
    }
    SelectImage(items[at - 1]);
}

void BaseImageSelector::ShowAll()
{
    const QStringList items = GetItemList();
    auto* list = new QListWidget(this);
    // Room for three and a half grid cells across and just over four down: thumbnails 60 wide give
    // cells 80 wide and a list at least 280 wide.
    list->setMinimumSize(int((thumbnailSize.width() + 20) * 3.5), int((thumbnailSize.height() + 30) * 4.1));
    list->setViewMode(QListView::IconMode);
    list->setResizeMode(QListView::Adjust);
    list->setMovement(QListView::Snap);
    list->setGridSize(QSize(thumbnailSize.width() + 20, thumbnailSize.height() + 30));
    list->setIconSize(thumbnailSize);
    for (const QString& id : items)
    {
        auto* item = new QListWidgetItem(GetItemDisplayName(id));
        // SelectionChangedOnList reads the id back from here; the display name is only for show.
        item->setData(Qt::UserRole, id);
        item->setIcon(ItemIcon(id));
        list->addItem(item);
        if (id == currentId)
        {
            list->setCurrentItem(item);
        }
    }
    if (list->currentItem() != nullptr)
    {
        list->scrollToItem(list->currentItem());
    }

    QDialog dialog(this, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                             Qt::WindowCloseButtonHint);
    dialog.setWindowTitle(tr("Select Image"));
    auto* row = new QHBoxLayout(&dialog);
    // Adding the list to the dialog's layout makes the dialog its parent, so it is destroyed with
    // the dialog when this method returns.
    row->addWidget(list);
    // Connected after filling, so filling the list selects nothing.
    connect(list, &QListWidget::currentItemChanged, this, &BaseImageSelector::SelectionChangedOnList);
    connect(list, &QListWidget::itemDoubleClicked, this, &BaseImageSelector::SelectionChangedOnList);
    // Slots run in the order they were connected, so the item is selected before the dialog
    // closes.
    connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    dialog.setModal(true);
    // Items are selected while the dialog is still open, so closing it by any route takes nothing
    // back.
    dialog.exec();
}

void BaseImageSelector::RefreshImage()
{
    UpdateThumbnail();
}

void BaseImageSelector::SelectionChangedOnList(QListWidgetItem* item)
{
    // The list reports a null item when it no longer has a current one.
    if (item != nullptr)
    {
        SelectImage(item->data(Qt::UserRole).toString());
    }
}
