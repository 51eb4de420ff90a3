#pragma once

#include <QScrollArea>

// A control page of the dialog's panel: a scroll area without a horizontal scroll bar around the page that
// holds the page's column of controls and sections.
class TabWidget : public QScrollArea
{
    Q_OBJECT

public:
    using QScrollArea::QScrollArea;
};
