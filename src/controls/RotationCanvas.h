#pragma once

#include <QWidget>

// The dial of the rotation control: a circle with a needle to the angle shown (0 points right, angles grow
// counter-clockwise). A left press turns the needle to the pointer; until the next button release the dial
// watches the whole application's events, so the drag may leave the dial while no other widget sees the
// moves or the release.
class RotationCanvas : public QWidget
{
    Q_OBJECT

public:
    explicit RotationCanvas(QWidget* parent);

    // Degrees, 0..359 from the pointer, or whatever the control last set.
    int angle = 0;

    // The angle 0..359 of the pointer at globalPosition seen from the dial's centre pixel; false when the
    // pointer is on the centre itself, where there is no direction.
    bool AngleAt(QPointF globalPosition, int& angle) const;

signals:
    void newRotation(int angle);
    void sendUndoStep();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void TurnTo(QPointF globalPosition);
};
