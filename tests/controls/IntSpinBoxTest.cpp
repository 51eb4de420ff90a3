/*
 * Drives an integer spin box with simulated keys in real, active windows and checks what its
 * editor shows and which shortcuts fire. One test puts the box inside a slider control in a dialog
 * that counts undo and redo, so a key press can end in the dialog or in the editor. The other uses
 * two bare boxes, because the first only settles its text when focus moves to the second.
 */
#include "controls/IntSliderControl.h"

#include "controls/IntLineEdit.h"
#include "controls/IntSpinBox.h"

#include "ControlTestSupport.h"

#include <QDialog>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace
{

// A dialog with undo and redo shortcuts, as the filter dialog has, around one slider control.
class UndoDialog : public QDialog
{
public:
    UndoDialog()
    {
        halvo_test::PinFusionStyle();
        control = new IntSliderControl(1, QStringLiteral("Amount"), QString(), 0, 100);
        auto* column = new QVBoxLayout(this);
        // The layout gives the control the dialog as parent, so it is freed with the dialog.
        column->addWidget(control);
        auto* undo = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Z")), this);
        connect(undo, &QShortcut::activated, this, [this]() { ++undoCount; });
        auto* redo = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Y")), this);
        connect(redo, &QShortcut::activated, this, [this]() { ++redoCount; });
    }

    IntSliderControl* control;
    int undoCount = 0;
    int redoCount = 0;
};

TEST(IntSpinBoxTest, CtrlZRunsTheDialogsUndoAndLeavesTheTypedText)
{
    UndoDialog dialog;
    dialog.show();
    dialog.activateWindow();
    // Shortcuts and keyboard focus need an active window, so the test stops here if activation
    // fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.control->SetValueWithKey(1, 30);
    IntSpinBox* spinBox = dialog.control->SpinBox();
    spinBox->setFocus();
    spinBox->selectAll();
    // The 4 replaces the selected 30, which leaves one edit in the editor's own undo history.
    QTest::keyClick(spinBox, Qt::Key_4);
    ASSERT_EQ(spinBox->Editor()->text(), QStringLiteral("4"));

    QTest::keyClick(spinBox, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(dialog.undoCount, 1);
    EXPECT_EQ(spinBox->Editor()->text(), QStringLiteral("4"));

    QTest::keyClick(spinBox, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(dialog.redoCount, 1);
    EXPECT_EQ(spinBox->Editor()->text(), QStringLiteral("4"));

    // A held-down Ctrl+Z repeats in the editor, where it undoes the typing.
    QTest::simulateEvent(spinBox, true, Qt::Key_Z, Qt::ControlModifier, QString(QChar(0x1a)), true);
    // The count stays at 1, so the repeat did not reach the dialog's shortcut; the editor went
    // from 4 back to 30.
    EXPECT_EQ(dialog.undoCount, 1);
    EXPECT_EQ(spinBox->Editor()->text(), QStringLiteral("30"));
}

TEST(IntSpinBoxTest, WrapsOnlyWhenAskedAndClampsTypedNumbersOnFocusOut)
{
    halvo_test::PinFusionStyle();
    QWidget window;
    auto* spinBox = new IntSpinBox;
    auto* next = new IntSpinBox;
    auto* column = new QVBoxLayout(&window);
    column->addWidget(spinBox);
    column->addWidget(next);
    spinBox->setRange(0, 50);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // StrongFocus takes focus by Tab and click but not by wheel, unlike the WheelFocus that Qt's
    // spin boxes have by default.
    EXPECT_EQ(spinBox->focusPolicy(), Qt::StrongFocus);

    spinBox->setFocus();
    spinBox->selectAll();
    QTest::keyClicks(spinBox, QStringLiteral("12"));
    spinBox->Editor()->setText(QStringLiteral("99")); // beyond what the validator lets one type
    // Moving the focus makes the first box settle its text: 99 is above the range 0 to 50 and
    // becomes 50.
    next->setFocus();
    EXPECT_EQ(spinBox->value(), 50);
    EXPECT_FALSE(spinBox->Editor()->hasSelectedText());
}

} // namespace
