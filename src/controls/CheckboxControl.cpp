#include "controls/CheckboxControl.h"

#include <QCheckBox>
#include <QVBoxLayout>

CheckboxControl::CheckboxControl(int key, const QString& label, const QString& toolTip)
    : key(key)
{
    setToolTip(toolTip);
    checkBox = new QCheckBox(label);
    // A click changes the state before it reports the click, so ValueChanged precedes AddUndoStep().
    connect(checkBox, &QCheckBox::stateChanged, this, &CheckboxControl::OnCheckboxStateChanged);
    connect(checkBox, &QCheckBox::clicked, this, &CheckboxControl::OnClicked);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(checkBox);
    setLayout(column);
}

QVector<int> CheckboxControl::GetKeys()
{
    return {key};
}

void CheckboxControl::OnCheckboxStateChanged(int state)
{
    emit ValueChanged(key, QVariant(state != 0));
}

void CheckboxControl::SetValueWithKey(int key, QVariant value)
{
    if (key != this->key)
    {
        return;
    }
    // setChecked never reports a click, so a broadcast never adds an undo step.
    checkBox->setChecked(value.toBool());
}

void CheckboxControl::OnClicked(bool)
{
    emit AddUndoStep();
}
