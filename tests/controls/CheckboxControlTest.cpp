/*
 * Checks that CheckboxControl follows broadcasts for its own key and reports the user's clicks and
 * key presses. A broadcast that changes the box is echoed as a value without an undo step, one
 * that changes nothing is not echoed, and user input gives the value followed by the undo step.
 */
#include "controls/CheckboxControl.h"

#include "ControlTestSupport.h"

#include <QCheckBox>
#include <QTest>
#include <gtest/gtest.h>

using halvo_test::Bool;
using halvo_test::ControlSignalLog;

namespace
{
constexpr int key = 1213624176; // "HVmp"
constexpr int otherKey = 1213623650;

class CheckboxControlTest : public testing::Test
{
protected:
    void SetUp() override
    {
        halvo_test::PinFusionStyle();
        control.show();
    }

    // Declared before log, which connects to it on construction and so needs it to exist.
    CheckboxControl control{key, QStringLiteral("Show Mask"), QStringLiteral("Shows the mask")};
    ControlSignalLog log{&control};
};

TEST_F(CheckboxControlTest, AnswersToItsOwnKeyOnly)
{
    EXPECT_EQ(control.GetKeys(), QVector<int>{key});
    control.SetValueWithKey(otherKey, true);
    EXPECT_FALSE(control.CheckBox()->isChecked());
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(CheckboxControlTest, BroadcastThatChangesTheStateIsEchoedOnce)
{
    control.SetValueWithKey(key, false);
    EXPECT_TRUE(log.Take().empty()) << "the state it already has";

    control.SetValueWithKey(key, true);
    EXPECT_TRUE(control.CheckBox()->isChecked());
    EXPECT_EQ(log.Take(), (std::vector<std::string>{Bool(key, true)}));

    // Other variant types are converted as variants convert to bool.
    control.SetValueWithKey(key, 0);
    EXPECT_FALSE(control.CheckBox()->isChecked());
    EXPECT_EQ(log.Take(), (std::vector<std::string>{Bool(key, false)}));
}

TEST_F(CheckboxControlTest, MouseAndSpaceReportTheStateThenTheUndoStep)
{
    QCheckBox* box = control.CheckBox();
    // Aimed at the left end, because a check box takes clicks only on its indicator and text, and
    // the middle of a wide box may lie beyond both.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    EXPECT_EQ(log.Take(), (std::vector<std::string>{Bool(key, true), "undo"}));

    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{Bool(key, false), "undo"}));
}

TEST_F(CheckboxControlTest, ToolTipBelongsToTheControl)
{
    EXPECT_EQ(control.toolTip(), QStringLiteral("Shows the mask"));
    EXPECT_TRUE(control.CheckBox()->toolTip().isEmpty());
    EXPECT_EQ(control.CheckBox()->text(), QStringLiteral("Show Mask"));
}

} // namespace
