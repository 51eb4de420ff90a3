#include "controls/IntSliderControl.h"

#include "controls/CustomSlider.h"
#include "controls/IntLineEdit.h"
#include "controls/IntSpinBox.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QWheelEvent>

IntSliderControl::IntSliderControl(int key, const QString& label, const QString& toolTip, int minimum,
                                   int maximum)
    : SliderControl(key, label, toolTip),
      minimum(minimum),
      maximum(maximum)
{
    spinBox = new IntSpinBox;
    spinBox->setRange(minimum, maximum);
    // Typed digits become the value only when editing ends.
    spinBox->setKeyboardTracking(false);
    layout->addWidget(spinBox);

    slider->setRange(minimum, maximum);
    // Never painted: the position only makes the style leave room above the groove for the label.
    slider->setTickPosition(QSlider::TicksAbove);

    connect(slider, &QSlider::valueChanged, this, &IntSliderControl::OnSliderValueChanged);
    connect(spinBox->Editor(), &QLineEdit::textChanged, this, &IntSliderControl::partialChange);
    connect(spinBox, &QSpinBox::valueChanged, this, &IntSliderControl::onSpinBoxChanged);
    connect(spinBox, &QAbstractSpinBox::editingFinished, this, &SliderControl::EmitUndoStep);
}

void IntSliderControl::OnSliderValueChanged(int value)
{
    // The user can type a replacement at once.
    spinBox->setFocus(Qt::TabFocusReason);
    emit ValueChanged(key, QVariant(value));
    {
        const QSignalBlocker blocker(spinBox);
        spinBox->setValue(value);
    }
    spinBox->Editor()->setCursorPosition(0);
    spinBox->selectAll();
}

void IntSliderControl::onSpinBoxChanged(int value)
{
    emit ValueChanged(key, QVariant(value));
    {
        const QSignalBlocker blocker(slider);
        slider->setValue(value);
    }
    spinBox->selectAll();
}

void IntSliderControl::SetValueWithKey(int key, QVariant value)
{
    if (key != this->key)
    {
        return;
    }
    const int shown = value.toInt();
    {
        const QSignalBlocker blocker(slider);
        slider->setValue(shown);
    }
    const QSignalBlocker blocker(spinBox);
    spinBox->setValue(shown);
}

void IntSliderControl::partialChange(const QString& text)
{
    // Text that is no number moves the slider to 0, clamped into its range.
    const QSignalBlocker blocker(slider);
    slider->setValue(text.toInt(nullptr, 10));
}

void IntSliderControl::wheelEvent(QWheelEvent* e)
{
    e->ignore();
}
