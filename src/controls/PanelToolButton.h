#pragma once

#include <QToolButton>

// A button of a control panel's button rows (the regions control's add, delete, reset and Show Mask
// buttons): a tool button that asks only for the room its icon or text needs plus a narrow padding. The
// style's own tool-button padding is wide enough that three "Add ..." buttons and the reset column would not
// fit a section of the panel (282 pixels with its scroll bar) at the interface font.
class PanelToolButton : public QToolButton
{
    Q_OBJECT

public:
    using QToolButton::QToolButton;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};
