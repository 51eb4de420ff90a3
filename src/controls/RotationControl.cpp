/*
 * Keeps a dial and a spin box on the same angle and reports edits made in either. Turning the dial
 * runs updateSpinBox, changing the spin box runs onSpinBoxChanged, and both emit ValueChanged.
 * Values from outside enter through SetValueWithKey and are shown without being reported.
 */
#include "controls/RotationControl.h"

#include "controls/IntSpinBox.h"
#include "controls/RotationCanvas.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

RotationControl::RotationControl(int key, const QString& label, const QString& toolTip)
    : key(key)
{
    setToolTip(toolTip);
    spinBox = new IntSpinBox;
    spinBox->setRange(0, 359);
    // Stepping up from 359 goes on to 0, and down from 0 to 359.
    spinBox->setWrapping(true);

    auto* text = new QLabel(label);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    column->addStretch();
    column->addWidget(text);
    column->addWidget(spinBox);
    column->addStretch();

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    canvas = new RotationCanvas(this);
    row->addStretch();
    row->addWidget(canvas);
    row->addLayout(column);
    row->addStretch();
    setLayout(row);

    connect(spinBox, &QAbstractSpinBox::editingFinished, this, &RotationControl::EmitUndoStep);
    connect(spinBox, &QSpinBox::valueChanged, this, &RotationControl::onSpinBoxChanged);
    connect(canvas, &RotationCanvas::sendUndoStep, this, &RotationControl::EmitUndoStep);
    connect(canvas, &RotationCanvas::newRotation, this, &RotationControl::updateSpinBox);
}

QVector<int> RotationControl::GetKeys()
{
    return {key};
}

void RotationControl::SetValueWithKey(int key, QVariant value)
{
    if (key != this->key)
    {
        return;
    }
    // The remainder keeps the value's sign; the spin box shows a negative one as 0 (a wrapping spin box
    // would wrap it to its top instead).
    angle = value.toInt() % 360;
    // The dial accepts the signed remainder: 450 turns it to 90, while -90 points the needle
    // straight down as the spin box shows 0.
    canvas->angle = angle;
    canvas->update();
    const QSignalBlocker blocker(spinBox);
    spinBox->setValue(std::clamp(angle, spinBox->minimum(), spinBox->maximum()));
}

void RotationControl::onSpinBoxChanged(int value)
{
    emit ValueChanged(key, QVariant(value));
    angle = value % 360;
    // Assigning the dial's angle emits nothing, so this direction needs no signal blocker.
    canvas->angle = angle;
    canvas->update();
}

void RotationControl::updateSpinBox(int value)
{
    {
        // Without the blocker, onSpinBoxChanged would report the same turn a second time. The dial
        // has already set its own angle before signalling.
        const QSignalBlocker blocker(spinBox);
        spinBox->setValue(value);
    }
    emit ValueChanged(key, QVariant(value));
}

void RotationControl::EmitUndoStep()
{
    emit AddUndoStep();
}
