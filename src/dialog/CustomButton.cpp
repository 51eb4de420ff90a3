/*
 * Turns a double click into a signal before normal button handling.
 */
#include "dialog/CustomButton.h"

CustomButton::CustomButton(QWidget* parent) : QToolButton(parent) {}

void CustomButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    emit doubleClicked();
    QToolButton::mouseDoubleClickEvent(event);
}
