#include "dialog/HandleDialogKey.h"

#include "dialog/FilterDialog.h"
#include "dialog/Preview.h"
#include "dialog/PreviewView.h"
#include "settings/SettingsTreeWidget.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace
{

// An editable combo box (the zoom box) is the focus widget of its own text entry and hands the keys to it
// itself, so it counts as the text field it holds.
bool IsTextField(QObject* object)
{
    if (const auto* combo = qobject_cast<QComboBox*>(object))
    {
        return combo->isEditable();
    }
    return qobject_cast<QLineEdit*>(object) != nullptr || qobject_cast<QTextEdit*>(object) != nullptr ||
           qobject_cast<QPlainTextEdit*>(object) != nullptr;
}

bool IsNumberField(QObject* object)
{
    return qobject_cast<QComboBox*>(object) != nullptr || qobject_cast<QAbstractSpinBox*>(object) != nullptr;
}

bool IsRepeatSwallowed(int key)
{
    return key == Qt::Key_Space || key == Qt::Key_M || key == Qt::Key_Period || key == Qt::Key_Comma;
}

// The same key event, once more, straight to the preview view; made by code, so not spontaneous.
void ForwardToView(FilterDialog& dialog, QObject* watched, const QKeyEvent& key)
{
    if (dialog.previewView == nullptr || watched == dialog.previewView)
    {
        return;
    }
    QKeyEvent copy(key.type(), key.key(), key.modifiers(), key.nativeScanCode(), key.nativeVirtualKey(),
                   key.nativeModifiers(), key.text(), key.isAutoRepeat(), key.count());
    QCoreApplication::sendEvent(dialog.previewView, &copy);
}

void SetSpacePressed(bool pressed)
{
    if (QCoreApplication* application = QCoreApplication::instance())
    {
        application->setProperty("isSpacePressed", pressed);
    }
}

// The tool steps are the dialog's own protected slots.
bool SelectTool(FilterDialog& dialog, const char* slot)
{
    QMetaObject::invokeMethod(&dialog, slot, Qt::DirectConnection);
    return true;
}

bool KeyPress(FilterDialog& dialog, QObject* watched, const QKeyEvent& key)
{
    const int code = key.key();
    if (key.isAutoRepeat())
    {
        return IsRepeatSwallowed(code) && !IsTextField(watched);
    }
    if (IsTextField(watched))
    {
        return false;
    }
    const bool plain =
        (key.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) ==
        Qt::NoModifier;
    switch (code)
    {
    case Qt::Key_Space:
        if (dialog.preview != nullptr)
        {
            dialog.preview->setShowOriginal(true);
        }
        SetSpacePressed(true);
        if (dialog.previewView != nullptr)
        {
            dialog.previewView->spacePressed();
        }
        return true;
    case Qt::Key_H:
        return plain && SelectTool(dialog, "setHandDrag");
    case Qt::Key_Z:
        return plain && SelectTool(dialog, "setZoomTool");
    case Qt::Key_A:
        // A dialog without the adjustment tool leaves A to the focused widget.
        return plain && dialog.inPreviewButton != nullptr && SelectTool(dialog, "setInPreviewTool");
    case Qt::Key_Control:
    case Qt::Key_Alt:
        ForwardToView(dialog, watched, key);
        return false;
    case Qt::Key_Period:
    case Qt::Key_Comma:
        if (IsNumberField(watched) || dialog.factoryTree == nullptr)
        {
            return false;
        }
        code == Qt::Key_Period ? dialog.factoryTree->movetoNextSetting()
                               : dialog.factoryTree->movetoPreviousSetting();
        return true;
    default:
        return false;
    }
}

bool KeyRelease(FilterDialog& dialog, QObject* watched, const QKeyEvent& key)
{
    const int code = key.key();
    if (key.isAutoRepeat())
    {
        return code == Qt::Key_Space && !IsTextField(watched);
    }
    if (IsTextField(watched))
    {
        return false;
    }
    switch (code)
    {
    case Qt::Key_Space:
        SetSpacePressed(false);
        if (dialog.preview != nullptr)
        {
            dialog.preview->setShowOriginal(false);
        }
        if (dialog.previewView != nullptr)
        {
            dialog.previewView->spaceReleased();
        }
        return true;
    case Qt::Key_Control:
    case Qt::Key_Alt:
        ForwardToView(dialog, watched, key);
        return false;
    default:
        return false;
    }
}

} // namespace

bool HandleDialogKey(FilterDialog& dialog, QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
    {
        return false;
    }
    // A key reaches the window object before the widget it is meant for; only the widget's delivery is
    // judged, so that text fields keep their keys.
    if (watched == nullptr || !watched->isWidgetType())
    {
        return false;
    }
    const auto& key = static_cast<const QKeyEvent&>(*event);
    return type == QEvent::KeyPress ? KeyPress(dialog, watched, key) : KeyRelease(dialog, watched, key);
}
