#pragma once

#include "controls/ParameterControl.h"
#include "image/VlColor.h"

#include <QRgb>

#include <memory>

class ColorControlSwatch;
class ColorHistory;
class QLabel;
class QMenu;
class QToolButton;

// A colour parameter, its value the colour's text form ("RGB: 204 204 204 "): a label, a swatch that opens
// the host's colour picker, and a menu of the host's foreground and background colours, black, white, the
// shared history of recent choices and, if asked for, an eyedropper that picks a colour off the screen.
// Every choice is reported with ValueChanged and then AddUndoStep(); choices from the picker and the
// eyedropper also go into the history. GUI thread only.
class ColorControl : public ParameterControl
{
    Q_OBJECT

public:
    ColorControl(int key, const QString& label, const QString& toolTip, bool withEyedropper);
    ~ColorControl() override;

    QVector<int> GetKeys() override;

    VlColor GetColor() const;

    // A new menu of the current colours and history; it replaces (and destroys) the previous one.
    QMenu* BuildColorMenu();

    // 16 x 16: a black border, a white ring and the colour inside.
    static QPixmap MakeSwatchIcon(const QColor& color);

    // The history entries of the current menu, by position; null before a menu exists.
    const QVector<QAction*>& HistoryActions() const { return historyActions; }
    QMenu* Menu() const { return menu; }
    ColorControlSwatch* Swatch() const { return swatch; }
    QToolButton* MenuButton() const { return menuButton; }
    bool IsEyedropperArmed() const { return eyedropperArmed; }

signals:
    // The eyedropper picked this screen colour.
    void colorSelected(QRgb rgb);
    void AddUndoStep();

public slots:
    void SetValueWithKey(int key, QVariant value) override;
    void SwatchColorPicked(const VlColor& color);
    void EyedropperSelected();
    void ForegroundSelected();
    void BackgroundSelected();
    void WhiteSelected();
    void BlackSelected();
    void ColorHistorySelected();
    void EyeDropperColorSelected(QRgb rgb);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetSwatch(const VlColor& color);
    void Report(const VlColor& color);
    void DisarmEyedropper();

    int key;
    QLabel* label;
    ColorControlSwatch* swatch;
    QToolButton* menuButton;
    QVector<QAction*> historyActions;
    VlColor foregroundColor;
    VlColor backgroundColor;
    VlColor whiteColor;
    VlColor blackColor;
    QMenu* menu = nullptr;
    // The shared history as this control found it: it stays with the control even after an application's
    // quit has let go of the shared one.
    std::shared_ptr<ColorHistory> history;
    bool eyedropperArmed = false;
    bool withEyedropper;
};
