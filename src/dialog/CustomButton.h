#pragma once

#include <QToolButton>

// A tool button that also reports double clicks (the Zoom tool: a double click zooms to 1:1); the second
// click still counts as a press.
class CustomButton : public QToolButton
{
    Q_OBJECT

public:
    explicit CustomButton(QWidget* parent = nullptr);

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
