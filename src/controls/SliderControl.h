#pragma once

#include "controls/ParameterControl.h"

class CustomSlider;
class IntSpinBox;
class QHBoxLayout;

// The row of a slider control: the slider with its label, then (from the concrete class) a spin box.
// Abstract: the concrete class decides how values are shown.
class SliderControl : public ParameterControl
{
    Q_OBJECT

public:
    SliderControl(int key, const QString& label, const QString& toolTip);

    QVector<int> GetKeys() override;

    CustomSlider* Slider() const { return slider; }
    IntSpinBox* SpinBox() const { return spinBox; }

signals:
    void AddUndoStep();

public slots:
    // The user moved the slider.
    virtual void OnSliderValueChanged(int value);
    virtual void EmitUndoStep();

protected:
    int key;
    CustomSlider* slider;
    IntSpinBox* spinBox = nullptr;
    QHBoxLayout* layout;
};
