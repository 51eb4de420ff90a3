#pragma once

#include <QSpinBox>

class IntLineEdit;

// The integer spin box of the parameter controls and the preferences: Shift steps by 10, the wheel is left to
// the panel around it, and editing also finishes when an arrow key or the left mouse button is released, so
// that each step the user takes becomes an undo step. A number typed and then left is applied, clamped.
class IntSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    IntSpinBox();

    // The spin box's own editor.
    IntLineEdit* Editor() const;

    // Shift held multiplies a single step by 10, so the arrow buttons step by 10 with Shift too.
    void stepBy(int steps) override;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
};
