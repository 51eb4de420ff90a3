#include "controls/SliderControl.h"

#include "controls/CustomSlider.h"

#include <QHBoxLayout>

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
