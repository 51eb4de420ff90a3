#pragma once

#include "controls/ParameterControl.h"

class IntSpinBox;
class RotationCanvas;

// An angle in whole degrees: a dial to drag, with a label and a spin box (0..359, wrapping) beside it.
// Every typed digit and every move of the dial is reported; the undo step follows the release of the dial
// and the end of the spin box's editing.
class RotationControl : public ParameterControl
{
    Q_OBJECT

public:
    RotationControl(int key, const QString& label, const QString& toolTip);

    QVector<int> GetKeys() override;

    IntSpinBox* SpinBox() const { return spinBox; }
    RotationCanvas* Canvas() const { return canvas; }

signals:
    void AddUndoStep();

public slots:
    void SetValueWithKey(int key, QVariant value) override;
    void onSpinBoxChanged(int value);
    void updateSpinBox(int value);
    virtual void EmitUndoStep();

private:
    int key;
    IntSpinBox* spinBox;
    int angle = 0;
    RotationCanvas* canvas;
};
