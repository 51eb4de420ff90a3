#pragma once

#include <QVariant>
#include <QVector>
#include <QWidget>

// The base of every widget that edits filter parameters. The dialog wires each control to itself and then
// talks to it only by broadcast: it sends every (key, value) pair of its parameters to SetValueWithKey, and
// the control shows the value of its own key without reporting it back. A user's edit is reported with
// ValueChanged in the parameter's variant type; the end of the edit with the concrete class's AddUndoStep()
// signal, always after the ValueChanged it belongs to. GUI thread only.
class ParameterControl : public QWidget
{
    Q_OBJECT

public:
    // Parentless with default window flags: the dialog's layouts parent the control.
    ParameterControl();

    // The keys the control answers to; every control of the dialog edits exactly one.
    virtual QVector<int> GetKeys() = 0;

signals:
    void ValueChanged(int key, QVariant value);

public slots:
    // Shows value when key is one of the control's keys; every other key is ignored.
    virtual void SetValueWithKey(int key, QVariant value) = 0;
};
