/*
 * Drives a rotation control with synthetic mouse and key events and checks three things together:
 * the angle on the dial, the number in the spin box and the ordered log of signals. The fixture
 * puts the control beside a widget that counts mouse events, in one shown window, so that a drag
 * can leave the dial. Values set through SetValueWithKey must stay out of the log, while a user's
 * edit logs its values and then one "undo". Reading the log with Take after the last event checks
 * content and order at once.
 */
#include "controls/RotationControl.h"

#include "controls/IntSpinBox.h"
#include "controls/RotationCanvas.h"

#include "ControlTestSupport.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using halvo_test::ControlSignalLog;
using halvo_test::Int;

namespace
{
constexpr int key = 1213624943; // "HVro"

// A widget that counts the mouse events it sees.
class MouseWitness : public QWidget
{
public:
    int moves = 0;
    int releases = 0;

protected:
    void mouseMoveEvent(QMouseEvent* e) override
    {
        ++moves;
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        ++releases;
        e->accept();
    }
};

// The window is declared before the log, so it is destroyed after it: the log goes before the
// control it listens to. The control and the witness belong to the window once its layout holds
// them.
class RotationControlTest : public testing::Test
{
protected:
    void SetUp() override
    {
        halvo_test::PinFusionStyle();
        control = new RotationControl(key, QStringLiteral("Rotation"), QStringLiteral("Turns the aperture"));
        witness = new MouseWitness;
        witness->setMinimumSize(200, 200);
        auto* row = new QHBoxLayout(&window);
        row->addWidget(control);
        row->addWidget(witness);
        window.show();
        window.activateWindow();
        // Kept instead of asserted here, so that tests needing no active window still run where
        // the platform grants none.
        active = QTest::qWaitForWindowActive(&window);
        log = std::make_unique<ControlSignalLog>(control);
    }

    RotationCanvas* Canvas() const { return control->Canvas(); }
    // The dial's centre pixel plus an offset, in the dial's pixels.
    static QPoint FromCentre(int dx, int dy) { return {29 + dx, 29 + dy}; }

    QWidget window;
    RotationControl* control;
    MouseWitness* witness;
    bool active = false;
    std::unique_ptr<ControlSignalLog> log;
};

TEST_F(RotationControlTest, DialGivesTheFourDirectionsAndNever360)
{
    EXPECT_EQ(Canvas()->size(), QSize(60, 60));
    QTest::mousePress(Canvas(), Qt::LeftButton, {}, FromCentre(20, 0));
    EXPECT_EQ(Canvas()->angle, 0);
    QTest::mouseMove(Canvas(), FromCentre(0, -20));
    EXPECT_EQ(Canvas()->angle, 90);
    QTest::mouseMove(Canvas(), FromCentre(-20, 0));
    EXPECT_EQ(Canvas()->angle, 180);
    QTest::mouseMove(Canvas(), FromCentre(0, 20));
    EXPECT_EQ(Canvas()->angle, 270);
    QTest::mouseMove(Canvas(), FromCentre(1, 0));
    EXPECT_EQ(Canvas()->angle, 0);
    QTest::mouseMove(Canvas(), FromCentre(20, -20));
    EXPECT_EQ(Canvas()->angle, 45);
    // One pixel below the axis at 20 to the right is about 2.9 degrees clockwise, and 360 - 2.9
    // gives 357. The release still reports its angle before the step.
    QTest::mouseRelease(Canvas(), Qt::LeftButton, {}, FromCentre(20, 1));
    EXPECT_EQ(Canvas()->angle, 357);
    EXPECT_EQ(control->SpinBox()->value(), 357);
    EXPECT_EQ(log->Take(), (std::vector<std::string>{Int(key, 0), Int(key, 90), Int(key, 180), Int(key, 270),
                                                     Int(key, 0), Int(key, 45), Int(key, 357), "undo"}));
}

TEST_F(RotationControlTest, PressOnTheCentreTakesNoAngleButTheReleaseEndsTheEdit)
{
    control->SetValueWithKey(key, 120);
    // The centre has no direction, so the 120 must survive both press and release.
    QTest::mousePress(Canvas(), Qt::LeftButton, {}, FromCentre(0, 0));
    EXPECT_EQ(Canvas()->angle, 120);
    QTest::mouseRelease(Canvas(), Qt::LeftButton, {}, FromCentre(0, 0));
    EXPECT_EQ(Canvas()->angle, 120);
    EXPECT_EQ(log->Take(), (std::vector<std::string>{"undo"}));
}

TEST_F(RotationControlTest, DragOverOtherWidgetsTurnsOnlyTheDial)
{
    ASSERT_TRUE(active);
    QTest::mousePress(Canvas(), Qt::LeftButton, {}, FromCentre(20, 0));
    // The witness lies to the right of the dial, so moves over it point right of the centre.
    QTest::mouseMove(witness, QPoint(50, 10));
    QTest::mouseMove(witness, QPoint(50, 150));
    QTest::mouseRelease(witness, Qt::LeftButton, {}, QPoint(60, 150));
    EXPECT_EQ(witness->moves, 0);
    EXPECT_EQ(witness->releases, 0);
    const std::vector<std::string> entries = log->Take();
    // Press, two moves and release give four values, then comes the step.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries.back(), "undo");
    EXPECT_GT(Canvas()->angle, 270);

    // After the release the dial lets go of the application's events.
    QTest::mousePress(witness, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseMove(witness, QPoint(55, 50));
    QTest::mouseRelease(witness, Qt::LeftButton, {}, QPoint(55, 50));
    EXPECT_EQ(witness->moves, 1);
    EXPECT_EQ(witness->releases, 1);
    EXPECT_TRUE(log->entries.empty());
}

TEST_F(RotationControlTest, BroadcastShowsTheAngleModulo360Silently)
{
    control->SetValueWithKey(key + 1, 45);
    EXPECT_EQ(Canvas()->angle, 0);
    control->SetValueWithKey(key, 725);
    // 725 is two full turns plus 5.
    EXPECT_EQ(Canvas()->angle, 5);
    EXPECT_EQ(control->SpinBox()->value(), 5);
    control->SetValueWithKey(key, -30);
    // The remainder keeps its sign, so the dial holds -30 and not 330.
    EXPECT_EQ(Canvas()->angle, -30);
    EXPECT_EQ(control->SpinBox()->value(), 0) << "the spin box clamps";
    EXPECT_TRUE(log->entries.empty());
    EXPECT_EQ(control->GetKeys(), QVector<int>{key});
}

TEST_F(RotationControlTest, TypingReportsEveryDigitAndLeavingEndsTheEdit)
{
    ASSERT_TRUE(active);
    IntSpinBox* spinBox = control->SpinBox();
    spinBox->setFocus();
    // With the old text selected, the 4 replaces it instead of being added to it.
    spinBox->selectAll();
    QTest::keyClick(spinBox, Qt::Key_4);
    EXPECT_EQ(Canvas()->angle, 4);
    QTest::keyClick(spinBox, Qt::Key_5);
    EXPECT_EQ(Canvas()->angle, 45);
    witness->setFocusPolicy(Qt::StrongFocus);
    witness->setFocus();
    EXPECT_EQ(log->Take(), (std::vector<std::string>{Int(key, 4), Int(key, 45), "undo"}));
}

TEST_F(RotationControlTest, UpAt359WrapsTo0)
{
    control->SetValueWithKey(key, 359);
    control->SpinBox()->setFocus();
    QTest::keyClick(control->SpinBox(), Qt::Key_Up);
    EXPECT_EQ(Canvas()->angle, 0);
    // A key step ends its own edit: the step is logged without the focus leaving.
    EXPECT_EQ(log->Take(), (std::vector<std::string>{Int(key, 0), "undo"}));
}

TEST_F(RotationControlTest, DisabledDialIsDrawnInGray)
{
    control->SetValueWithKey(key, 0);
    auto darkest = [this]() {
        const QImage picture = Canvas()->grab().toImage();
        // Starts at white, the largest gray value, so a pixel can only lower it.
        int least = 255;
        for (int y = 0; y < picture.height(); ++y)
        {
            for (int x = 0; x < picture.width(); ++x)
            {
                least = std::min(least, qGray(picture.pixel(x, y)));
            }
        }
        return least;
    };
    EXPECT_EQ(darkest(), 0);
    control->setEnabled(false);
    EXPECT_GT(darkest(), 100);
}

} // namespace
