#pragma once

#include "controls/ParameterControl.h"
#include "image/Image.h"

#include <QSize>
#include <QStringList>
#include <QTimer>

#include <memory>

class QIcon;
class QLabel;
class QListWidgetItem;
class QPushButton;
class QToolButton;

// Picks one item out of an ordered list of items, each with a display name and a picture; the parameter's
// value is the item's id. Shows the current item's name and thumbnail with previous and next buttons; the
// thumbnail opens a modal list of all items. Subclasses supply the ids, names and pictures.
//
// Unlike the other controls, a change of item is reported (ValueChanged, then AddUndoStep()) however it
// arrives, a broadcast included; selecting the current item again only schedules a redraw of its thumbnail,
// which is how the owner refreshes it when other parameters change the picture. GUI thread only.
class BaseImageSelector : public ParameterControl
{
    Q_OBJECT

public:
    // extraWidget, when given, goes beside the thumbnail column and becomes the control's child.
    BaseImageSelector(int key, const QString& label, const QString& toolTip, QSize thumbnailSize,
                      QWidget* extraWidget);

    QVector<int> GetKeys() override;

    // The picture of an item: one grey or three RGB channels of bytes.
    virtual std::shared_ptr<Image<unsigned char>> GetItemImage(QString id) = 0;
    virtual QString GetItemDisplayName(QString id) = 0;
    // The ordered item ids.
    virtual QStringList GetItemList();
    virtual QStringList GetExtraItems();

    QString CurrentId() const { return currentId; }
    QLabel* NameLabel() const { return nameLabel; }
    QPushButton* ThumbnailButton() const { return thumbnailButton; }
    QToolButton* PreviousButton() const { return previousButton; }
    QToolButton* NextButton() const { return nextButton; }
    const QTimer& RefreshTimer() const { return refreshTimer; }
    QSize ThumbnailSize() const { return thumbnailSize; }

    // A picture as a pixmap: grey through a grey colour table, otherwise RGB.
    static QPixmap PictureToPixmap(const Image<unsigned char>& picture);

signals:
    void AddUndoStep();
    void ImageSelected(QString id);

public slots:
    // Own key: selects the value's text as an id.
    void SetValueWithKey(int key, QVariant value) override;
    void SelectImage(QString id);
    void MoveToNext();
    void MoveToPrevious();
    // The modal list of all items; each change of its current item selects that item.
    void ShowAll();
    void RefreshImage();
    void SelectionChangedOnList(QListWidgetItem* item);

private:
    QIcon ItemIcon(const QString& id);
    void UpdateThumbnail();

    int key;
    QLabel* nameLabel;
    QPushButton* thumbnailButton;
    QToolButton* previousButton;
    QToolButton* nextButton;
    QString currentId;
    QSize thumbnailSize;
    QTimer refreshTimer;
};
