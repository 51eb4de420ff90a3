#include "plugin/HostWindowTransience.h"

#include <QChildEvent>
#include <QEvent>
#include <QWidget>
#include <QWindow>

HostWindowTransience::HostWindowTransience(QWidget* standIn, QWindow* hostWindow)
    : QObject(standIn), standIn(standIn), hostWindow(hostWindow)
{
    standIn->installEventFilter(this);
}

bool HostWindowTransience::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == standIn)
    {
        // Sent while the child is still being built: its own events are watched from here on.
        if (event->type() == QEvent::ChildAdded)
        {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child != this)
            {
                child->installEventFilter(this);
            }
        }
        return false;
    }
    if (event->type() == QEvent::Show)
    {
        // A window's show event comes after its native window is made and before it is mapped, which is when
        // the window manager reads the transient parent.
        auto* widget = qobject_cast<QWidget*>(watched);
        QWindow* window = widget != nullptr && widget->isWindow() ? widget->windowHandle() : nullptr;
        if (window != nullptr && window->transientParent() == standIn->windowHandle())
        {
            window->setTransientParent(hostWindow);
        }
    }
    return false;
}
