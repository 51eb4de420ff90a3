/*
 * Routes key and button steps through stepBy, where Shift can scale them, and emits
 * editingFinished when a stepping key or the mouse is released. Loss of focus first settles the
 * typed text into a value and only then reaches the base class.
 */
#include "controls/IntSpinBox.h"

#include "controls/IntLineEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

IntSpinBox::IntSpinBox()
{
    // The spin box takes ownership of the editor, and the static_cast in Editor() relies on its
    // being an IntLineEdit.
    setLineEdit(new IntLineEdit);
    setFocusPolicy(Qt::StrongFocus);
}

IntLineEdit* IntSpinBox::Editor() const
{
    return static_cast<IntLineEdit*>(lineEdit());
}

void IntSpinBox::keyPressEvent(QKeyEvent* e)
{
    if (e->modifiers() & Qt::ShiftModifier)
    {
        if (e->key() == Qt::Key_Up)
        {
            // Ten is not a single step, so the Shift test in stepBy leaves it at 10 instead of
            // making it 100.
            stepBy(10);
            e->accept();
            return;
        }
        if (e->key() == Qt::Key_Down)
        {
            stepBy(-10);
            e->accept();
            return;
        }
    }
    QSpinBox::keyPressEvent(e);
}

void IntSpinBox::stepBy(int steps)
{
    // Covers the arrow buttons clicked with Shift held; keys with Shift arrive here as ±10 already.
    if ((steps == 1 || steps == -1) && (QApplication::keyboardModifiers() & Qt::ShiftModifier))
    {
        steps *= 10;
    }
    QSpinBox::stepBy(steps);
}

void IntSpinBox::keyReleaseEvent(QKeyEvent* e)
{
    QSpinBox::keyReleaseEvent(e);
    // A held key can send repeated releases; skipping those gives one editingFinished for the
    // whole run.
    if (e->isAutoRepeat())
    {
        return;
    }
    switch (e->key())
    {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        emit editingFinished();
        break;
    default:
        break;
    }
}

void IntSpinBox::mouseReleaseEvent(QMouseEvent* e)
{
    // On a release, buttons() holds what is still pressed, so the released button is already
    // absent.
    if (!(e->buttons() & Qt::LeftButton))
    {
        emit editingFinished();
    }
    QSpinBox::mouseReleaseEvent(e);
}

void IntSpinBox::focusOutEvent(QFocusEvent* e)
{
    bool isNumber = false;
    int typed = lineEdit()->text().toInt(&isNumber, 10);
    if (!isNumber)
    {
        typed = 0;
    }
    if (typed != value())
    {
        // setValue clamps into the spin box's range: an erased text becomes 0 or the nearest end.
        setValue(typed);
    }
    lineEdit()->deselect();
    QSpinBox::focusOutEvent(e);
}

void IntSpinBox::wheelEvent(QWheelEvent* e)
{
    e->ignore();
}
