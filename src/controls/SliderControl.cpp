#include "controls/SliderControl.h"

#include "controls/CustomSlider.h"
#include "controls/IntSpinBox.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMouseEvent>

#include <algorithm>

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
    layout->setContentsMargins(0, 0, 0, 0);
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

bool SliderControl::IsBesideSliderEnd(const QPoint& point) const
{
    const QRect sliderArea = slider->geometry();
    const int end = spinBox != nullptr ? spinBox->geometry().left() : width();
    return point.x() > sliderArea.right() && point.x() < end;
}

void SliderControl::ForwardToSlider(QMouseEvent* e, bool pinned)
{
    QPoint position = slider->mapFrom(this, e->position().toPoint());
    if (pinned)
    {
        // Where the handle's centre stands at the end value: the handle is taken by its middle, as after
        // a click on the groove, and follows the pointer from there.
        position.setX(slider->GrooveRect().right() - slider->HandleRect().width() / 2);
        position.setY(std::clamp(position.y(), 0, slider->height() - 1));
    }
    QMouseEvent forwarded(e->type(), QPointF(position), QPointF(slider->mapToGlobal(position)), e->button(),
                          e->buttons(), e->modifiers());
    QCoreApplication::sendEvent(slider, &forwarded);
    e->setAccepted(forwarded.isAccepted());
}

void SliderControl::mousePressEvent(QMouseEvent* e)
{
    if (!slider->isEnabled() || !IsBesideSliderEnd(e->position().toPoint()))
    {
        ParameterControl::mousePressEvent(e);
        return;
    }
    forwardingToSlider = true;
    ForwardToSlider(e, true);
}

void SliderControl::mouseMoveEvent(QMouseEvent* e)
{
    if (!forwardingToSlider)
    {
        ParameterControl::mouseMoveEvent(e);
        return;
    }
    ForwardToSlider(e, false);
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
    ForwardToSlider(e, false);
}
