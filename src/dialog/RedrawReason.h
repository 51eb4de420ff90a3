#pragma once

#include <QMetaType>

// Why the dialog's redraw clock restarts: a tick of its own timer, a change of what the preview view shows
// (zoom, scroll, size), or a change of what is to be rendered.
enum RedrawReason : int
{
    RedrawTimerTick = 1,
    RedrawViewChanged = 2,
    RedrawContentChanged = 3,
};

Q_DECLARE_METATYPE(RedrawReason)
