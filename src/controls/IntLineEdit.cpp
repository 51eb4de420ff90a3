#include "controls/IntLineEdit.h"

#include <QCoreApplication>
#include <QKeyEvent>

bool IntLineEdit::IsUndoOrRedo(const QKeyEvent* e)
{
    return !e->isAutoRepeat() && (e->modifiers() & Qt::ControlModifier) &&
           (e->key() == Qt::Key_Z || e->key() == Qt::Key_Y);
}

bool IntLineEdit::event(QEvent* e)
{
    // A line edit claims Ctrl+Z and Ctrl+Y before any shortcut is tried, and key events sent on by code no
    // longer trigger shortcuts; leaving the override unclaimed lets the dialog's undo and redo fire.
    if (e->type() == QEvent::ShortcutOverride && IsUndoOrRedo(static_cast<QKeyEvent*>(e)))
    {
        e->ignore();
        return true;
    }
    return QLineEdit::event(e);
}

void IntLineEdit::keyPressEvent(QKeyEvent* e)
{
    if (!IsUndoOrRedo(e))
    {
        QLineEdit::keyPressEvent(e);
        return;
    }
    QWidget* spinBox = parentWidget();
    QWidget* owner = spinBox != nullptr ? spinBox->parentWidget() : nullptr;
    if (owner != nullptr)
    {
        QKeyEvent copy(e->type(), e->key(), e->modifiers(), e->nativeScanCode(), e->nativeVirtualKey(),
                       e->nativeModifiers(), e->text(), e->isAutoRepeat(), e->count());
        QCoreApplication::sendEvent(owner, &copy);
    }
    e->accept();
}
