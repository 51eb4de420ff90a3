#pragma once

#include <QSlider>

// The slider of the slider controls: a click jumps to the pointer and can be dragged on at once, a drag on a
// range symmetric about 0 sticks at 0 near the groove's centre, a double click returns to 0 (clamped into
// the range), the wheel is left to the panel. Its label is painted inside it, above the groove; ranges
// symmetric about 0 get a centre tick under the handle.
class CustomSlider : public QSlider
{
    Q_OBJECT

public:
    explicit CustomSlider(Qt::Orientation orientation);

    QSize sizeHint() const override;

    QString label;

    // Where the style puts the groove and the handle, in the slider's pixels.
    QRect GrooveRect() const;
    QRect HandleRect() const;

signals:
    // The left button was released: the user finished a drag or a click.
    void AddUndoStep();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    bool IsSymmetric() const { return minimum() == -maximum(); }
};
