/*
 * Turns a left press and its release into one clicked signal; the flag is cleared before emitting,
 * so the receiver finds the label ready again.
 */
#include "settings/AboutBoxLabel.h"

#include <QMouseEvent>

AboutBoxLabel::AboutBoxLabel(QWidget* parent) : QLabel(parent) {}

AboutBoxLabel::AboutBoxLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void AboutBoxLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
    {
        pressed = true;
    }
}

void AboutBoxLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && pressed)
    {
        pressed = false;
        emit clicked();
    }
}
