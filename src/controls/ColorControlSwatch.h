#pragma once

#include "image/VlColor.h"

#include <QWidget>

// The swatch of a colour control: shows the colour, and a left click (press on the swatch, release
// anywhere) opens the host's colour picker, never twice at a time.
class ColorControlSwatch : public QWidget
{
    Q_OBJECT

public:
    ColorControlSwatch() = default;

    bool pressed = false;
    VlColor color;
    bool picking = false;

signals:
    // The host's picker returned a colour, now shown.
    void ColorPicked(const VlColor& color);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};
