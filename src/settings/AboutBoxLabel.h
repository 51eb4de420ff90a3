#pragma once

#include <QLabel>

// A label of the about box that reports a left click: clicked() follows the release of a left press on it,
// wherever the release happens (the release goes to the widget that took the press).
class AboutBoxLabel : public QLabel
{
    Q_OBJECT

public:
    explicit AboutBoxLabel(QWidget* parent = nullptr);
    explicit AboutBoxLabel(const QString& text, QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed = false;
};
