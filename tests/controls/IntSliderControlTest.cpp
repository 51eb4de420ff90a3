/*
 * Checks that a slider and a spin box joined in one control stay in step and that the control
 * reports edits in the agreed order. A helper window shows the control above a second focusable
 * widget and logs its signals. Values set by key must move both parts without a log entry, while
 * user input gives value entries and then one undo entry when the edit ends. Most tests therefore
 * set a start value silently, act through keys, mouse or wheel, and take the log. The last two
 * press just beyond the slider's ends, through the window, where another widget lies under the
 * pointer.
 */
#include "controls/IntSliderControl.h"

#include "controls/CustomSlider.h"
#include "controls/IntLineEdit.h"
#include "controls/IntSpinBox.h"

#include "ControlTestSupport.h"

#include <QLineEdit>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <memory>

using halvo_test::ControlSignalLog;
using halvo_test::Int;

namespace
{
constexpr int key = 1213623650; // "HVmb"
// A key the control was not built with, used to show that values meant for others are ignored.
constexpr int otherKey = 1213624176;

// Counts the wheel events that the controls inside it leave to it, as a scrolling panel would get them.
class Panel : public QWidget
{
public:
    int wheelEvents = 0;

protected:
    void wheelEvent(QWheelEvent* e) override
    {
        ++wheelEvents;
        // Accepting stops the event here, so each wheel turn that arrives is counted once.
        e->accept();
    }
};

// A shown, active window holding one slider control and a line edit to move the focus to.
class SliderWindow
{
public:
    SliderWindow(int minimum, int maximum)
    {
        // Set before any widget is built, because the groove, handle and arrow positions used
        // below come from the style.
        halvo_test::PinFusionStyle();
        control = new IntSliderControl(key, QStringLiteral("Amount"), QStringLiteral("How much"), minimum, maximum);
        other = new QLineEdit;
        auto* column = new QVBoxLayout(&panel);
        column->addWidget(control);
        column->addWidget(other);
        panel.resize(320, 100);
        panel.show();
        panel.activateWindow();
        // Stored instead of asserted, since googletest's fatal assertions cannot be used in a
        // constructor. Tests that depend on keyboard focus assert this flag themselves.
        active = QTest::qWaitForWindowActive(&panel);
        // Created last, so the log holds nothing from building and showing the window.
        log = std::make_unique<ControlSignalLog>(control);
    }

    CustomSlider* Slider() const { return control->Slider(); }
    IntSpinBox* SpinBox() const { return control->SpinBox(); }

    // The slider pixel at the centre of the handle's travel for value.
    QPoint PointOf(int value) const
    {
        const QRect groove = Slider()->GrooveRect();
        // The handle's centre cannot reach the groove's ends, so its travel is shorter by half a
        // handle on each side. With 200 pixels of travel and a range of 0 to 100, value 75 lies
        // 150 pixels after first. Positions are whole pixels, hence the tolerance of 1 in the
        // tests.
        const int half = Slider()->HandleRect().width() / 2;
        const int first = groove.left() + half;
        const int last = groove.right() - half;
        const int x = first + QStyle::sliderPositionFromValue(Slider()->minimum(), Slider()->maximum(), value,
                                                              last - first);
        return {x, groove.center().y()};
    }

    // The panel parents both widgets through its layout and deletes them. It is declared before
    // the log, so the log is destroyed first, while the control it watches still exists.
    Panel panel;
    IntSliderControl* control;
    QLineEdit* other;
    bool active = false;
    std::unique_ptr<ControlSignalLog> log;
};

TEST(IntSliderControlTest, BroadcastMovesSliderAndSpinBoxSilently)
{
    SliderWindow window(-100, 100);
    ASSERT_TRUE(window.active);
    window.other->setFocus();
    // Discards whatever the focus change may have logged, so the empty log checked below speaks
    // for the two values alone.
    window.log->Take();
    EXPECT_EQ(window.control->GetKeys(), QVector<int>{key});

    window.control->SetValueWithKey(otherKey, 40);
    EXPECT_EQ(window.Slider()->value(), 0);
    EXPECT_EQ(window.SpinBox()->value(), 0);

    window.control->SetValueWithKey(key, -35);
    EXPECT_EQ(window.Slider()->value(), -35);
    EXPECT_EQ(window.SpinBox()->value(), -35);
    EXPECT_TRUE(window.log->entries.empty());
    EXPECT_TRUE(window.other->hasFocus()) << "a broadcast must not take the keyboard focus";
}

TEST(IntSliderControlTest, TypedDigitsMoveTheSliderAndReturnReportsTheValueOnce)
{
    SliderWindow window(0, 100);
    ASSERT_TRUE(window.active);
    window.control->SetValueWithKey(key, 30);
    window.SpinBox()->setFocus();
    // With the old text selected, the first digit replaces 30 instead of being added to it.
    window.SpinBox()->selectAll();

    QTest::keyClick(window.SpinBox(), Qt::Key_5);
    EXPECT_EQ(window.Slider()->value(), 5);
    QTest::keyClick(window.SpinBox(), Qt::Key_7);
    EXPECT_EQ(window.Slider()->value(), 57);
    EXPECT_TRUE(window.log->entries.empty()) << "typing alone reports nothing";

    QTest::keyClick(window.SpinBox(), Qt::Key_Return);
    // The slider has followed each digit already, yet the value is reported only now, once, with
    // the undo step after it.
    EXPECT_EQ(window.log->Take(), (std::vector<std::string>{Int(key, 57), "undo"}));
    EXPECT_EQ(window.SpinBox()->value(), 57);
}

TEST(IntSliderControlTest, DoubleClickReturnsToZeroClampedIntoTheRange)
{
    struct Case
    {
        int minimum, maximum, expected;
    };
    // Zero is the target wherever the range has it. In 20 to 100 it is clamped to 20, the nearest
    // end.
    for (const Case& c : {Case{-100, 100, 0}, Case{0, 100, 0}, Case{20, 100, 20}})
    {
        SliderWindow window(c.minimum, c.maximum);
        const QPoint point = window.PointOf(c.maximum - 10);
        QTest::mouseClick(window.Slider(), Qt::LeftButton, {}, point);
        // The first click must have moved the value away from the expected one, or the
        // double-click could pass without doing anything.
        ASSERT_NE(window.Slider()->value(), c.expected);
        QTest::mouseDClick(window.Slider(), Qt::LeftButton, {}, point);
        QTest::mouseRelease(window.Slider(), Qt::LeftButton, {}, point);
        EXPECT_EQ(window.Slider()->value(), c.expected) << c.minimum << ".." << c.maximum;
        EXPECT_EQ(window.SpinBox()->value(), c.expected);
    }
}

TEST(IntSliderControlTest, ClickJumpsToThePointerAndReleaseEndsTheEdit)
{
    SliderWindow window(0, 100);
    ASSERT_TRUE(window.active);
    const QPoint point = window.PointOf(75);
    QTest::mousePress(window.Slider(), Qt::LeftButton, {}, point);
    EXPECT_NEAR(window.Slider()->value(), 75, 1);
    const int value = window.Slider()->value();
    // The press reports its value at once but no undo step, because the edit lasts until the
    // button is released.
    EXPECT_EQ(window.log->Take(), (std::vector<std::string>{Int(key, value)}));
    EXPECT_EQ(window.SpinBox()->value(), value);
    EXPECT_TRUE(window.SpinBox()->hasFocus()) << "the spin box takes the keyboard for a typed replacement";
    EXPECT_EQ(window.SpinBox()->Editor()->selectedText(), QString::number(value));

    // The drag continues from the jump.
    QTest::mouseMove(window.Slider(), window.PointOf(40));
    EXPECT_NEAR(window.Slider()->value(), 40, 1);
    // Drops the values of the drag, so the check below shows that a release at the same point adds
    // the undo step and no further value.
    window.log->Take();
    QTest::mouseRelease(window.Slider(), Qt::LeftButton, {}, window.PointOf(40));
    EXPECT_EQ(window.log->Take(), (std::vector<std::string>{"undo"}));
}

TEST(IntSliderControlTest, DragNearTheCentreHoldsZeroOnlyOnSymmetricRanges)
{
    SliderWindow symmetric(-100, 100);
    const QRect groove = symmetric.Slider()->GrooveRect();
    const int centre = (groove.left() + groove.right()) / 2;
    const int y = groove.center().y();
    QTest::mousePress(symmetric.Slider(), Qt::LeftButton, {}, symmetric.PointOf(60));
    // Within 4 pixels on either side of the middle the value stays exactly 0, although a pixel is
    // worth a fraction of the range there. At 30 pixels the handle follows the pointer again.
    for (int offset : {4, -4, 3, 0})
    {
        QTest::mouseMove(symmetric.Slider(), QPoint(centre + offset, y));
        EXPECT_EQ(symmetric.Slider()->value(), 0) << "offset " << offset;
    }
    QTest::mouseMove(symmetric.Slider(), QPoint(centre + 30, y));
    EXPECT_GT(symmetric.Slider()->value(), 0);
    QTest::mouseRelease(symmetric.Slider(), Qt::LeftButton, {}, QPoint(centre + 30, y));

    SliderWindow positive(0, 100);
    QTest::mousePress(positive.Slider(), Qt::LeftButton, {}, positive.PointOf(90));
    // The middle measured in the first window is used again here, which relies on both windows
    // laying out their sliders alike. On a range from 0 the handle keeps following, so the value
    // is near 50 and does not jump to 0.
    QTest::mouseMove(positive.Slider(), QPoint(centre + 3, y));
    EXPECT_NEAR(positive.Slider()->value(), 50, 2);
    QTest::mouseRelease(positive.Slider(), Qt::LeftButton, {}, QPoint(centre + 3, y));
}

TEST(IntSliderControlTest, CentreTickIsPaintedOnSymmetricRangesOnly)
{
    for (int minimum : {-100, 0})
    {
        SliderWindow window(minimum, 100);
        window.control->SetValueWithKey(key, 100); // the handle away from the tick
        // The picture is read at widget coordinates, which match its pixels at a device pixel
        // ratio of 1.
        const QImage picture = window.Slider()->grab().toImage();
        const int x = window.Slider()->width() / 2 - 1;
        // The lower end of the tick depends on the slider's height. At 33 pixels, for example, y2
        // is (33 - 13) / 4 + 7 = 12, and rows 10 to 12 make three black pixels.
        const int y2 = (window.Slider()->height() - 13) / 4 + 7;
        int black = 0;
        for (int y = 10; y <= y2; ++y)
        {
            black += picture.pixelColor(x, y) == QColor(Qt::black) ? 1 : 0;
        }
        if (minimum == -100)
        {
            EXPECT_EQ(black, y2 - 10 + 1) << "the tick from y 10 to " << y2;
        }
        else
        {
            EXPECT_EQ(black, 0);
        }
    }
}

TEST(IntSliderControlTest, ArrowKeysStepByOneOrTenWithShiftAndEachReleaseEndsTheEdit)
{
    SliderWindow window(0, 100);
    ASSERT_TRUE(window.active);
    window.SpinBox()->setFocus();

    window.control->SetValueWithKey(key, 95);
    // 95 + 10 would pass the maximum, so the step stops at 100 and that clamped value is the one
    // reported.
    QTest::keyClick(window.SpinBox(), Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(window.log->Take(), (std::vector<std::string>{Int(key, 100), "undo"}));
    EXPECT_EQ(window.Slider()->value(), 100);

    window.control->SetValueWithKey(key, 50);
    // keyClick sends a press and a release: the press brings the value, the release brings the
    // undo step.
    QTest::keyClick(window.SpinBox(), Qt::Key_Up);
    EXPECT_EQ(window.log->Take(), (std::vector<std::string>{Int(key, 51), "undo"}));

    window.control->SetValueWithKey(key, 15);
    QTest::keyClick(window.SpinBox(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(window.log->Take(), (std::vector<std::string>{Int(key, 5), "undo"}));
    EXPECT_EQ(window.Slider()->value(), 5);
}

TEST(IntSliderControlTest, ErasedTextLeftByTabBecomesZeroClampedIntoTheRange)
{
    struct Case
    {
        int minimum, expected;
    };
    // Empty text counts as 0 and is then clamped: 20 in the range from 20, and 0 in the other two.
    // Starting at 60 makes each outcome a change that has to be reported.
    for (const Case& c : {Case{0, 0}, Case{20, 20}, Case{-100, 0}})
    {
        SliderWindow window(c.minimum, 100);
        ASSERT_TRUE(window.active);
        window.control->SetValueWithKey(key, 60);
        window.SpinBox()->setFocus();
        window.SpinBox()->selectAll();
        QTest::keyClick(window.SpinBox(), Qt::Key_Backspace);
        ASSERT_TRUE(window.SpinBox()->Editor()->text().isEmpty());
        // Tab moves the focus away, and losing it is what completes the edit here, without Return.
        QTest::keyClick(window.SpinBox(), Qt::Key_Tab);
        EXPECT_FALSE(window.SpinBox()->hasFocus());
        EXPECT_EQ(window.SpinBox()->value(), c.expected);
        EXPECT_EQ(window.Slider()->value(), c.expected);
        EXPECT_EQ(window.log->Take(), (std::vector<std::string>{Int(key, c.expected), "undo"})) << c.minimum;
    }
}

TEST(IntSliderControlTest, WheelChangesNothingAndScrollsThePanel)
{
    SliderWindow window(0, 100);
    window.control->SetValueWithKey(key, 50);
    const QList<QWidget*> targets = {window.Slider(), window.SpinBox(), window.control};
    for (QWidget* target : targets)
    {
        const QPointF at = QPointF(target->rect().center());
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // Spontaneous, as from the window system: only those travel on to the parents.
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        // notify is called directly because sendEvent would clear the spontaneous mark set just
        // above.
        qApp->notify(target, &wheel);
    }
    EXPECT_EQ(window.Slider()->value(), 50);
    EXPECT_EQ(window.SpinBox()->value(), 50);
    EXPECT_TRUE(window.log->entries.empty());
    // One event for each of the three targets: the slider, the spin box and the control itself all
    // pass the wheel on.
    EXPECT_EQ(window.panel.wheelEvents, 3);
}

TEST(IntSliderControlTest, ClickOnTheSpinBoxArrowStepsAndEndsTheEditOnRelease)
{
    SliderWindow window(0, 100);
    window.control->SetValueWithKey(key, 50);
    IntSpinBox* spinBox = window.SpinBox();
    // Five pixels in from the right edge and a quarter of the way down, which is inside the upper
    // of the two step arrows.
    const QPoint upArrow(spinBox->width() - 5, spinBox->height() / 4);
    QTest::mouseClick(spinBox, Qt::LeftButton, {}, upArrow);
    EXPECT_EQ(window.log->Take(), (std::vector<std::string>{Int(key, 51), "undo"}));
    EXPECT_EQ(window.Slider()->value(), 51);
}

// After a press that went to the slider: the handle follows the drag back onto the groove, at 50, and the
// release ends the edit.
void DragBackToFiftyAndRelease(SliderWindow& window)
{
    const QPoint back = window.Slider()->mapTo(&window.panel, window.PointOf(50));
    QTest::mouseMove(window.panel.windowHandle(), back);
    EXPECT_NEAR(window.Slider()->value(), 50, 1);
    window.log->Take();
    QTest::mouseRelease(window.panel.windowHandle(), Qt::LeftButton, {}, back);
    EXPECT_EQ(window.log->Take(), (std::vector<std::string>{"undo"}));
}

} // namespace

TEST(IntSliderControlTest, ClickJustPastTheSliderEndSetsTheEndValueAndDragsOn)
{
    // The click goes to the window as the windowing system delivers it, to whatever widget lies under the
    // pointer: the slider's own rectangle ends at the groove's end, and the row goes on to the spin box.
    for (const int minimum : {0, -100})
    {
        for (const int past : {1, 2, 3})
        {
            SliderWindow window(minimum, 100);
            ASSERT_TRUE(window.active);
            CustomSlider* slider = window.Slider();
            // Gives 10 for the range from 0 and -40 for the range from -100. Both differ from 100,
            // so the press must report a change.
            window.control->SetValueWithKey(key, minimum / 2 + 10);
            const QPoint end(slider->GrooveRect().right() + past, slider->GrooveRect().center().y());
            const QPoint inWindow = slider->mapTo(&window.panel, end);
            // Confirms that the point belongs to some other widget. Otherwise the slider would
            // handle the press itself and the case would show nothing new.
            ASSERT_NE(window.panel.childAt(inWindow), slider) << "the point must lie past the slider";
            QTest::mousePress(window.panel.windowHandle(), Qt::LeftButton, {}, inWindow);
            EXPECT_EQ(slider->value(), 100) << minimum << "..100, " << past << " px past the end";
            EXPECT_EQ(window.SpinBox()->value(), 100);
            EXPECT_EQ(window.log->Take(), (std::vector<std::string>{Int(key, 100)}));
            DragBackToFiftyAndRelease(window);
        }
    }
}

TEST(IntSliderControlTest, PressJustPastEitherEndSetsThatEndsValueAndDragsOn)
{
    // Both ends alike: a press one to three pixels beyond either end of the slider sets that end's value, the
    // handle follows the drag from there, and the release ends the edit. Delivered to the window, as the
    // windowing system delivers it, to whatever widget lies under the pointer.
    struct Case
    {
        bool left;
        int past;
    };
    const Case cases[] = {{true, 1}, {true, 2}, {true, 3}, {false, 1}, {false, 2}, {false, 3}};
    for (const int minimum : {0, -100})
    {
        for (const Case& c : cases)
        {
            // Twelve runs share the checks below and those in the helper, so this names the range,
            // distance and side of a failing one.
            SCOPED_TRACE(testing::Message() << minimum << "..100, " << c.past << " px past the "
                                            << (c.left ? "left" : "right") << " end");
            SliderWindow window(minimum, 100);
            ASSERT_TRUE(window.active);
            CustomSlider* slider = window.Slider();
            window.control->SetValueWithKey(key, minimum / 2 + 10);
            // Pixel 0 is the first inside the slider and width - 1 the last. So -1 is one pixel
            // past the left end, and for a slider 200 pixels wide x = 200 is one pixel past the
            // right end.
            const int x = c.left ? -c.past : slider->width() - 1 + c.past;
            const QPoint inWindow = slider->mapTo(&window.panel, QPoint(x, slider->GrooveRect().center().y()));
            QTest::mousePress(window.panel.windowHandle(), Qt::LeftButton, {}, inWindow);
            const int end = c.left ? minimum : 100;
            EXPECT_EQ(slider->value(), end);
            EXPECT_EQ(window.SpinBox()->value(), end);
            // One value entry and no undo step yet: the edit stays open for the drag that the
            // helper continues.
            EXPECT_EQ(window.log->Take(), (std::vector<std::string>{Int(key, end)}));
            DragBackToFiftyAndRelease(window);
        }
    }
}
