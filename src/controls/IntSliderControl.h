#pragma once

#include "controls/SliderControl.h"

// An integer parameter as a slider with a spin box beside it. The slider reports while it moves and hands the
// keyboard to the spin box, whose whole text is then selected for typing a replacement. Typed digits move
// the slider silently; the typed value is reported when editing ends (Return or leaving the spin box).
class IntSliderControl : public SliderControl
{
    Q_OBJECT

public:
    IntSliderControl(int key, const QString& label, const QString& toolTip, int minimum, int maximum);

public slots:
    void OnSliderValueChanged(int value) override;
    void onSpinBoxChanged(int value);
    void SetValueWithKey(int key, QVariant value) override;
    void partialChange(const QString& text);

protected:
    void wheelEvent(QWheelEvent* e) override;

private:
    int minimum;
    int maximum;
};
