#pragma once

#include "controls/ParameterControl.h"

class CustomSlider;
class IntSpinBox;
class QHBoxLayout;
class QMouseEvent;

// The row of a slider control: the slider with its label, then (from the concrete class) a spin box.
// Abstract: the concrete class decides how values are shown.
//
// The row's own pixels beyond either end of the slider belong to that end: three before the slider, and those
// between the slider and the spin box. A press there is the slider's press at that end (the handle jumps to
// the end value) and the drag that follows is the slider's, as if the groove reached that far.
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
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

    int key;
    CustomSlider* slider;
    IntSpinBox* spinBox = nullptr;
    QHBoxLayout* layout;

private:
    enum class SliderEnd
    {
        None,
        Left,
        Right,
    };

    // The end of the slider that point (in the row) lies beyond, short of the spin box and the row's edge.
    SliderEnd EndBeside(const QPoint& point) const;
    // Hands e to the slider at the same place, or with an end pinned where the handle's centre stands at that
    // end.
    void ForwardToSlider(QMouseEvent* e, SliderEnd pinned);

    // A press beside the slider's end went to the slider: its moves and its release follow it there.
    bool forwardingToSlider = false;
};
