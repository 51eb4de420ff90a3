#pragma once

#include "controls/ParameterControl.h"

#include <QGraphicsItem>

// The base of parameter controls that are at once a widget of the dialog's control panel and an item drawn
// over the preview (the in-preview regions control). The filter dialog finds such items in the preview scene
// through this class to show them only while the adjustment tool is chosen. No members of its own.
class InPreviewParameterControl : public ParameterControl, public QGraphicsItem
{
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)

public:
    InPreviewParameterControl() = default;
};
