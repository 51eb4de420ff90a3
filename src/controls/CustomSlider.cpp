/*
 * A slider with a label above its groove that jumps to a clicked position, returns towards 0 on a
 * double click and leaves the wheel alone. The places of groove and handle are asked of the
 * current style each time, so the mouse handling matches what paintEvent has the style draw. The
 * handlers change the value through setValue, and AddUndoStep follows when the button is released.
 */
#include "controls/CustomSlider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include <cstdlib>

namespace
{
// Height added to the slider's own for the label above the groove.
constexpr int labelHeight = 13;
// A drag closer than this to the groove's centre holds a symmetric range at 0.
constexpr int centreSnapDistance = 5;
} // namespace

CustomSlider::CustomSlider(Qt::Orientation orientation)
    : QSlider(orientation)
{
}

QSize CustomSlider::sizeHint() const
{
    return QSlider::sizeHint() + QSize(0, labelHeight);
}

QRect CustomSlider::GrooveRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
}

QRect CustomSlider::HandleRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

void CustomSlider::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        int first = 0;
        int last = 0;
        int position = 0;
        if (orientation() == Qt::Horizontal)
        {
            // The handle's centre stays half a handle away from the groove's ends, so the usable
            // span is shorter than the groove. With a groove from 0 to 109 and a handle 10 wide,
            // first is 5 and last is 104: a click at 5 gives the minimum, one at 104 the maximum.
            const int half = handle.width() / 2;
            first = groove.left() + half;
            last = groove.right() - half;
            position = e->position().toPoint().x();
        }
        else
        {
            const int half = handle.height() / 2;
            first = groove.top() + half;
            last = groove.bottom() - half;
            position = e->position().toPoint().y();
        }
        // Positions beyond either end give the minimum or maximum; upsideDown reverses the
        // direction where the style option asks for it.
        setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), position - first, last - first,
                                                 option.upsideDown));
        e->accept();
    }
    // The handle is now under the pointer, so the slider's own handling starts a drag from here.
    QSlider::mousePressEvent(e);
}

void CustomSlider::mouseMoveEvent(QMouseEvent* e)
{
    if (IsSymmetric() && (e->buttons() & Qt::LeftButton))
    {
        const QRect groove = GrooveRect();
        const int centre = (groove.left() + groove.right()) / 2;
        // With a groove from 0 to 199 the centre is 99, and x from 95 to 103 gives 0. The early
        // return keeps the slider's own drag from moving the value off 0 again.
        if (std::abs(e->position().toPoint().x() - centre) < centreSnapDistance)
        {
            setValue(0);
            e->accept();
            return;
        }
    }
    QSlider::mouseMoveEvent(e);
}

void CustomSlider::mouseDoubleClickEvent(QMouseEvent* e)
{
    // The slider clamps 0 into its range, so 20..100 returns to 20.
    setValue(0);
    // The undo step for the reset comes from the release that ends the double click.
    e->accept();
}

void CustomSlider::mouseReleaseEvent(QMouseEvent* e)
{
    // buttons() no longer includes the button just released, so letting go of the left one passes,
    // while releasing another during a left drag does not.
    if (!(e->buttons() & Qt::LeftButton))
    {
        emit AddUndoStep();
    }
    QSlider::mouseReleaseEvent(e);
}

void CustomSlider::wheelEvent(QWheelEvent* e)
{
    // An ignored wheel event goes on to the parent, so a surrounding scroll area can scroll
    // instead of the value changing.
    e->ignore();
}

void CustomSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, label);

    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_SliderGroove;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);

    if (IsSymmetric())
    {
        painter.save();
        painter.setPen(Qt::black);
        const int x = width() / 2 - 1;
        // At a height of 35 this is 22 / 4 + 7 = 12 in whole numbers, so the tick runs from y 10
        // to 12.
        const int y2 = (height() - labelHeight) / 4 + 7;
        painter.drawLine(x, 10, x, y2);
        painter.restore();
    }

    // The handle goes last so that it covers the centre tick.
    option.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}
