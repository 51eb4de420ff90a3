#pragma once

#include "controls/ParameterControl.h"

class QCheckBox;

// A check box for a bool parameter. Unlike the other controls it does not block its check box while it
// shows a broadcast: a broadcast that changes the state is echoed as one ValueChanged.
class CheckboxControl : public ParameterControl
{
    Q_OBJECT

public:
    CheckboxControl(int key, const QString& label, const QString& toolTip);

    QVector<int> GetKeys() override;

    // For the dialog's layout and for tests.
    QCheckBox* CheckBox() const { return checkBox; }

signals:
    void AddUndoStep();

public slots:
    virtual void OnCheckboxStateChanged(int state);
    void SetValueWithKey(int key, QVariant value) override;
    virtual void OnClicked(bool checked);

private:
    int key;
    QCheckBox* checkBox;
};
