/*
 * Checks how a radio group places its buttons in a grid, what it reports on clicks and how it
 * takes values set from outside. The grid tests look at cells through the group box's layout. The
 * click tests share a fixture with three buttons and a signal log, which must hold a value and an
 * undo step after a change by the user and nothing after a change by code.
 */
#include "controls/RadioGroupControl.h"

#include "ControlTestSupport.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

using halvo_test::ControlSignalLog;
using halvo_test::Int;

namespace
{
constexpr int key = 1213626989; // "HVvm"
constexpr int round = 1213626994;  // "HVvr"
constexpr int normal = 1213626990; // "HVvn"
constexpr int upward = 1213626997; // "HVvu"

// Gives null for a cell that is empty or holds something other than a radio button. The cast
// relies on the group box having a grid layout.
QRadioButton* At(RadioGroupControl& control, int row, int column)
{
    auto* grid = static_cast<QGridLayout*>(control.GroupBox()->layout());
    QLayoutItem* item = grid->itemAtPosition(row, column);
    return item != nullptr ? qobject_cast<QRadioButton*>(item->widget()) : nullptr;
}

TEST(RadioGroupControlTest, ButtonsFillTheGridRowByRowAndNoFurther)
{
    halvo_test::PinFusionStyle();
    RadioGroupControl square(key, QStringLiteral("Shape"), QStringLiteral("tip"), 2, 2);
    // Values fall while the cells fill, so the order of adding decides the place, not the value.
    // The fifth button finds the 2 x 2 grid full and is dropped.
    for (int value : {40, 30, 20, 10, 5})
    {
        square.AddButton(value, QString::number(value));
    }
    EXPECT_EQ(At(square, 0, 0), square.Button(40));
    EXPECT_EQ(At(square, 0, 1), square.Button(30));
    EXPECT_EQ(At(square, 1, 0), square.Button(20));
    EXPECT_EQ(At(square, 1, 1), square.Button(10));
    EXPECT_EQ(square.Button(5), nullptr);
    // Searches all descendants, so a surplus button left outside the grid would be counted too.
    EXPECT_EQ(square.GroupBox()->findChildren<QRadioButton*>().size(), 4);

    // The sizes are columns, then rows: 1 and 3 stack three buttons, and the value 7 has no cell
    // left.
    RadioGroupControl column(key, QStringLiteral("Shape"), QStringLiteral("tip"), 1, 3);
    for (int value : {round, normal, upward, 7})
    {
        column.AddButton(value, QString::number(value));
    }
    EXPECT_EQ(At(column, 0, 0), column.Button(round));
    EXPECT_EQ(At(column, 1, 0), column.Button(normal));
    EXPECT_EQ(At(column, 2, 0), column.Button(upward));
    EXPECT_EQ(column.Button(7), nullptr);
    EXPECT_EQ(column.GroupBox()->findChildren<QRadioButton*>().size(), 3);
    EXPECT_EQ(column.Button(round)->minimumHeight(), 25);
    EXPECT_EQ(column.GroupBox()->toolTip(), QStringLiteral("tip"));
    // The tip belongs to the group box alone, not to the control around it.
    EXPECT_TRUE(column.toolTip().isEmpty());
    EXPECT_EQ(column.GroupBox()->title(), QStringLiteral("Shape"));
}

class RadioGroupControlClickTest : public testing::Test
{
protected:
    void SetUp() override
    {
        halvo_test::PinFusionStyle();
        control.AddButton(round, QStringLiteral("Round"));
        control.AddButton(normal, QStringLiteral("Normal"));
        control.AddButton(upward, QStringLiteral("Upward"));
        control.show();
    }

    static void Click(QRadioButton* button)
    {
        // Clicks near the left edge at half height, where the indicator is. A radio button reacts
        // only on its indicator and label, so the middle of a wide one could miss.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }

    RadioGroupControl control{key, QStringLiteral("Vignette"), QString(), 1, 3};
    // Declared after the control it listens to. It listens before SetUp adds the buttons, so a
    // signal sent while adding them would be logged as well.
    ControlSignalLog log{&control};
};

TEST_F(RadioGroupControlClickTest, ClickReportsTheValueThenTheUndoStepOnce)
{
    Click(control.Button(upward));
    EXPECT_EQ(log.Take(), (std::vector<std::string>{Int(key, upward), "undo"}));
    Click(control.Button(round));
    EXPECT_EQ(log.Take(), (std::vector<std::string>{Int(key, round), "undo"}));
    // This button is already selected, so nothing changes and neither a value nor an undo step may
    // follow.
    Click(control.Button(round));
    EXPECT_TRUE(log.Take().empty()) << "the selected button again";
}

TEST_F(RadioGroupControlClickTest, BroadcastSelectsSilentlyAndIgnoresValuesWithoutAButton)
{
    EXPECT_EQ(control.GetKeys(), QVector<int>{key});
    control.SetValueWithKey(key, normal);
    EXPECT_TRUE(control.Button(normal)->isChecked());
    control.SetValueWithKey(key, upward);
    EXPECT_TRUE(control.Button(upward)->isChecked());
    EXPECT_FALSE(control.Button(normal)->isChecked());
    // The first call has the right key but a value without a button, the second a valid value
    // under a foreign key. Both must leave the upward button selected.
    control.SetValueWithKey(key, 12345);
    control.SetValueWithKey(key + 1, round);
    EXPECT_TRUE(control.Button(upward)->isChecked());
    EXPECT_FALSE(control.Button(round)->isChecked());
    EXPECT_TRUE(log.entries.empty());
}

} // namespace
