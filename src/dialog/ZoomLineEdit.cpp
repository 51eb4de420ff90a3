/*
 * Converts between the percentage in the field and a zoom factor, in both directions. Typed text
 * is evaluated by textModified, which emits NewZoomLevel; a zoom reported from outside arrives in
 * newZoomValue, which rewrites the text without signals. Both record the text in lastText, so
 * leaving the field unchanged emits nothing.
 */
#include "dialog/ZoomLineEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>

#include <algorithm>

namespace
{

// A held key counts once, as its automatic repeats are not taken for undo or redo.
bool IsUndoOrRedo(const QKeyEvent* event)
{
    return !event->isAutoRepeat() && (event->modifiers() & Qt::ControlModifier) &&
           (event->key() == Qt::Key_Z || event->key() == Qt::Key_Y);
}

} // namespace

ZoomLineEdit::ZoomLineEdit(QWidget* parent) : QLineEdit(parent)
{
    for (const int key : {int(Qt::Key_Escape), int(Qt::Key_Backspace), int(Qt::Key_Return),
                          int(Qt::Key_Enter), int(Qt::Key_Delete), int(Qt::Key_Left), int(Qt::Key_Up),
                          int(Qt::Key_Right), int(Qt::Key_Down), int('.')})
    {
        // Qt's special keys lie above 0xffff: Key_Left, 0x01000012, is stored as 0x0012.
        // keyPressEvent must mask the same way.
        acceptedKeys.insert(quint16(key & 0xffff));
    }
}

bool ZoomLineEdit::event(QEvent* event)
{
    // A line edit claims Ctrl+Z and Ctrl+Y as its own text undo before shortcuts are looked up: let them
    // through to the dialog's shortcuts instead (key events that code re-sends trigger no shortcut).
    if (event->type() == QEvent::ShortcutOverride && IsUndoOrRedo(static_cast<QKeyEvent*>(event)))
    {
        event->ignore();
        return true;
    }
    return QLineEdit::event(event);
}

void ZoomLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (IsUndoOrRedo(event))
    {
        // Handed up past the combo box to the tool bar, and from there to the dialog's shortcuts.
        QWidget* grandparent = parentWidget() != nullptr ? parentWidget()->parentWidget() : nullptr;
        if (grandparent != nullptr)
        {
            QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), false,
                           event->count());
            QApplication::sendEvent(grandparent, &copy);
        }
        event->accept();
        return;
    }
    const QString text = event->text();
    // Judged by the first character alone. Keys that produce no text, such as a lone Shift, pass
    // through.
    if (!text.isEmpty() && !text.at(0).isNumber() && !acceptedKeys.contains(quint16(event->key() & 0xffff)))
    {
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void ZoomLineEdit::focusOutEvent(QFocusEvent* event)
{
    textModified();
    QLineEdit::focusOutEvent(event);
}

void ZoomLineEdit::textModified()
{
    const QString current = text();
    if (current == lastText)
    {
        return;
    }
    lastText = current;
    QString number = current;
    number.replace(QLatin1Char('%'), QLatin1Char(' '));
    bool ok = false;
    // The C locale keeps the full stop as decimal sign in every user language. "150 %" is read as
    // 150 and gives 1.5.
    const double value = QLocale::c().toDouble(number.trimmed(), &ok) / 100.0;
    // "5000" gives 50.0 and is limited to 32.0; unreadable text sends the current zoom again.
    emit NewZoomLevel(ok ? std::clamp(value, 0.01, 32.0) : zoom);
}

void ZoomLineEdit::newZoomValue(double value)
{
    const bool blocked = blockSignals(true);
    zoom = value;
    // Fractions of a percent are shown below 100 % and cut off above: 0.3333 becomes "33.33 %",
    // 1.339 becomes "133 %".
    const QString shown = value < 1.0 ? QStringLiteral("%1 %").arg(value * 100.0, 0, 'f', 2)
                                      : QStringLiteral("%1 %").arg(static_cast<int>(value * 100.0));
    setText(shown);
    blockSignals(blocked);
    // Without this, leaving the field would read the shortened text back and change a zoom of
    // 1.339 to 1.33.
    lastText = text();
}
