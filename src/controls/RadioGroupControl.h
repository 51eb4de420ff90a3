#pragma once

#include "controls/ParameterControl.h"

#include <QMap>

class QGridLayout;
class QGroupBox;
class QRadioButton;

// One of a few enumerated values (four-character codes) as radio buttons in a titled frame, laid out in a
// grid of fixed size that AddButton fills row by row.
class RadioGroupControl : public ParameterControl
{
    Q_OBJECT

public:
    RadioGroupControl(int key, const QString& title, const QString& toolTip, int columns, int rows);

    // A button for value in the next free cell; nothing when the grid is full.
    void AddButton(int value, const QString& text);

    QVector<int> GetKeys() override;

    QGroupBox* GroupBox() const { return groupBox; }
    // The button of value, or null.
    QRadioButton* Button(int value) const { return buttons.value(value, nullptr); }

signals:
    void AddUndoStep();

public slots:
    void SetValueWithKey(int key, QVariant value) override;
    void selectionChanged(bool selected);

private:
    int key;
    QMap<int, QRadioButton*> buttons;
    int columns;
    int rows;
    QGroupBox* groupBox;
    QGridLayout* grid;
};
