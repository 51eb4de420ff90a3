#pragma once

#include <QObject>

class QWidget;
class QWindow;

// Keeps the windows made under the adapter's parent widget above the host's window. Qt makes a dialog
// parented to a widget transient for that widget's window, which here is the hidden stand-in, so that a
// window manager would tie the dialog to a window that is never mapped. Watching the stand-in's children,
// this makes each of their top-level windows transient for the host's window as it is shown; windows further
// down (a box over the dialog) stay transient for their own parents. GUI thread only; a child of the
// stand-in, which must not outlive the host's window.
class HostWindowTransience : public QObject
{
public:
    HostWindowTransience(QWidget* standIn, QWindow* hostWindow);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* standIn;
    QWindow* hostWindow;
};
