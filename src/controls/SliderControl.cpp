#include "controls/SliderControl.h"

#include "controls/CustomSlider.h"
#include "controls/IntSpinBox.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMouseEvent>

#include <algorithm>

namespace
{
// The row's pixels before the slider, which take a press as the slider's press at its left end, as the gap
// before the spin box does at the right end: a press up to three pixels past either end reaches the slider.
constexpr int kLeftEndMargin = 3;
} // namespace

SliderControl::SliderControl(int key, const QString& label, const QString& toolTip)
    : key(key)
{
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    slider = new CustomSlider(Qt::Horizontal);
    // The spin box beside it takes the keyboard instead.
    slider->setFocusPolicy(Qt::NoFocus);
    slider->label = label;
    connect(slider, &CustomSlider::AddUndoStep, this, &SliderControl::EmitUndoStep);
    setToolTip(toolTip);

    layout = new QHBoxLayout;
    layout->setContentsMargins(kLeftEndMargin, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(slider);
    layout->addSpacing(5);
    setLayout(layout);
}

QVector<int> SliderControl::GetKeys()
{
    return {key};
}

void SliderControl::OnSliderValueChanged(int value)
{
    emit ValueChanged(key, QVariant(value));
}

void SliderControl::EmitUndoStep()
{
    emit AddUndoStep();
}

SliderControl::SliderEnd SliderControl::EndBeside(const QPoint& point) const
{
    const QRect sliderArea = slider->geometry();
    const QRect neighbour = spinBox != nullptr ? spinBox->geometry() : QRect();
    if (point.x() > sliderArea.right())
    {
        const int limit = neighbour.isValid() && neighbour.left() > sliderArea.right() ? neighbour.left() : width();
        return point.x() < limit ? SliderEnd::Right : SliderEnd::None;
    }
    if (point.x() < sliderArea.left())
    {
        const int limit = neighbour.isValid() && neighbour.right() < sliderArea.left() ? neighbour.right() : -1;
        return point.x() > limit ? SliderEnd::Left : SliderEnd::None;
    }
    return SliderEnd::None;
}

void SliderControl::ForwardToSlider(QMouseEvent* e, SliderEnd pinned)
{
    QPoint position = slider->mapFrom(this, e->position().toPoint());
    if (pinned != SliderEnd::None)
    {
        // Where the handle's centre stands at that end: the handle is taken by its middle, as after a click
        // on the groove, and follows the pointer from there.
        const QRect groove = slider->GrooveRect();
        const int half = slider->HandleRect().width() / 2;
        position.setX(pinned == SliderEnd::Left ? groove.left() + half : groove.right() - half);
        position.setY(std::clamp(position.y(), 0, slider->height() - 1));
    }
    QMouseEvent forwarded(e->type(), QPointF(position), QPointF(slider->mapToGlobal(position)), e->button(),
                          e->buttons(), e->modifiers());
    QCoreApplication::sendEvent(slider, &forwarded);
    e->setAccepted(forwarded.isAccepted());
}

void SliderControl::mousePressEvent(QMouseEvent* e)
{
    const SliderEnd end = slider->isEnabled() ? EndBeside(e->position().toPoint()) : SliderEnd::None;
    if (end == SliderEnd::None)
    {
        ParameterControl::mousePressEvent(e);
        return;
    }
    forwardingToSlider = true;
    ForwardToSlider(e, end);
}

void SliderControl::mouseMoveEvent(QMouseEvent* e)
{
    if (!forwardingToSlider)
    {
        ParameterControl::mouseMoveEvent(e);
        return;
    }
    ForwardToSlider(e, SliderEnd::None);
}

void SliderControl::mouseReleaseEvent(QMouseEvent* e)
{
    if (!forwardingToSlider)
    {
        ParameterControl::mouseReleaseEvent(e);
        return;
    }
    if (e->buttons() == Qt::NoButton)
    {
        forwardingToSlider = false;
    }
    ForwardToSlider(e, SliderEnd::None);
}
