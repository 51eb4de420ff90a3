/*
 * Maps integer values to radio buttons and lets the checked button itself stand for the current
 * value. A click arrives in selectionChanged, which looks up the checked button and reports its
 * value, then the undo step. A value from outside checks its button with signals blocked, so it is
 * not reported back.
 */
#include "controls/RadioGroupControl.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

RadioGroupControl::RadioGroupControl(int key, const QString& title, const QString& toolTip, int columns,
                                     int rows)
    : key(key),
      columns(columns),
      rows(rows)
{
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    setLayout(column);
    groupBox = new QGroupBox(title, this);
    // On the frame, so the tip shows over the buttons too.
    groupBox->setToolTip(toolTip);
    column->addWidget(groupBox);
    grid = new QGridLayout;
    grid->setContentsMargins(8, 8, 8, 8);
    groupBox->setLayout(grid);
}

void RadioGroupControl::AddButton(int value, const QString& text)
{
    // The scan goes row by row: with two columns, the third button lands in row 1, column 0.
    for (int row = 0; row < rows; ++row)
    {
        for (int column = 0; column < columns; ++column)
        {
            if (grid->itemAtPosition(row, column) != nullptr)
            {
                continue;
            }
            auto* button = new QRadioButton(text);
            button->setMinimumHeight(25);
            // Values must be distinct, since a second button for the same value would replace the
            // first in this map.
            buttons.insert(value, button);
            // Adding to the group box's layout makes the box the button's parent; sharing that
            // parent is what makes the buttons exclude one another.
            grid->addWidget(button, row, column, Qt::AlignLeft | Qt::AlignVCenter);
            connect(button, &QRadioButton::toggled, this, &RadioGroupControl::selectionChanged);
            return;
        }
    }
}

QVector<int> RadioGroupControl::GetKeys()
{
    return {key};
}

void RadioGroupControl::SetValueWithKey(int key, QVariant value)
{
    if (key != this->key)
    {
        return;
    }
    // A value without a button leaves the present selection standing.
    QRadioButton* button = buttons.value(value.toInt(), nullptr);
    if (button == nullptr)
    {
        return;
    }
    // The button cleared by this one still reports false, which selectionChanged ignores.
    const QSignalBlocker blocker(button);
    button->setChecked(true);
}

void RadioGroupControl::selectionChanged(bool selected)
{
    if (!selected)
    {
        return;
    }
    for (auto it = buttons.cbegin(); it != buttons.cend(); ++it)
    {
        if (it.value()->isChecked())
        {
            emit ValueChanged(key, QVariant(it.key()));
            emit AddUndoStep();
            return;
        }
    }
}
