/*
 * Turns pointer positions into whole degrees and paints the dial to match. A left press installs
 * the dial as an event filter on the application, after which moves and the release arrive through
 * eventFilter. TurnTo stores the angle, requests a repaint and emits newRotation. The release
 * removes the filter and emits sendUndoStep last, so the final angle is known before the step is
 * recorded.
 */
#include "controls/RotationCanvas.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <numbers>

namespace
{
constexpr int dialSide = 60;
}

RotationCanvas::RotationCanvas(QWidget* parent)
    : QWidget(parent)
{
    setMinimumSize(dialSide, dialSide);
    setMaximumSize(dialSide, dialSide);
    setContentsMargins(0, 0, 0, 0);
}

bool RotationCanvas::AngleAt(QPointF globalPosition, int& angle) const
{
    // Global coordinates keep the measurement valid when the pointer is over another widget during
    // a drag.
    const QPoint centre = mapToGlobal(QPoint((width() - 1) / 2, (height() - 1) / 2));
    const double dx = globalPosition.x() - centre.x();
    const double dy = globalPosition.y() - centre.y();
    if (std::abs(dx) <= 1e-12 && std::abs(dy) <= 1e-12)
    {
        return false;
    }
    // The full-precision pi matters: with a rounded one the exact right and down directions, which land on
    // whole degrees, fall a hair short and truncate to 359 and 269.
    constexpr double pi = std::numbers::pi;
    // Negating dx and adding pi puts 0 at the right and makes angles grow counter-clockwise
    // although screen y points down: straight up gives -pi/2 + pi, so 90. Exactly right gives 360,
    // which the remainder turns into 0.
    angle = static_cast<int>((std::atan2(dy, -dx) + pi) * 180.0 / pi) % 360;
    return true;
}

void RotationCanvas::TurnTo(QPointF globalPosition)
{
    int turned = 0;
    // On the centre the previous angle stands and no signal is sent.
    if (!AngleAt(globalPosition, turned))
    {
        return;
    }
    angle = turned;
    update();
    emit newRotation(angle);
}

void RotationCanvas::mousePressEvent(QMouseEvent* e)
{
    if (!(e->buttons() & Qt::LeftButton))
    {
        QWidget::mousePressEvent(e);
        return;
    }
    qApp->installEventFilter(this);
    TurnTo(e->globalPosition());
}

bool RotationCanvas::eventFilter(QObject*, QEvent* event)
{
    switch (event->type())
    {
    case QEvent::MouseMove:
        TurnTo(static_cast<QMouseEvent*>(event)->globalPosition());
        return true;
    case QEvent::MouseButtonRelease:
        qApp->removeEventFilter(this);
        TurnTo(static_cast<QMouseEvent*>(event)->globalPosition());
        emit sendUndoStep();
        return true;
    default:
        return false;
    }
}

void RotationCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At a width of 60 this is 20, which leaves room around the circle for the knob on its rim.
    const int r = width() / 2 - 10;
    const bool enabled = parentWidget() == nullptr || parentWidget()->isEnabled();
    painter.setPen(QPen(QBrush(enabled ? Qt::black : Qt::gray), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    const double cx = width() * 0.5;
    const double cy = height() * 0.5;
    // The angle is negated because y grows downwards: 90 puts the needle's end at (30, 10), above
    // the centre at (30, 30).
    const double ex = std::cos(-angle * 0.017453292) * r + cx;
    const double ey = std::sin(-angle * 0.017453292) * r + cy;
    painter.drawEllipse(QRectF(cx - r, cy - r, 2 * r, 2 * r));
    painter.drawLine(QPointF(cx, cy), QPointF(ex, ey));
    painter.setBrush(Qt::black);
    painter.drawEllipse(QRectF(ex - 4, ey - 4, 8, 8));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(ex - 3.5, ey - 3.5, 7, 7));
}
