/*
 * Tests ColorControl with a live filter whose host answers for the colour picker. A colour can
 * come from the picker, the menu, the eyedropper or a broadcast; the first three emit the value as
 * text and then an undo step, while a broadcast only changes what is shown. Picks and eyedropper
 * samples also go to the front of sharedHistory, the six entries that the controls share, which is
 * read from the settings for the first control and written back when the last one goes.
 */
#include "controls/ColorControl.h"

#include "controls/ColorControlSwatch.h"
#include "controls/ColorHistory.h"

#include "ControlTestSupport.h"
#include "LiveFilter.h"

#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

using halvo_test::ControlSignalLog;
using halvo_test::String;

namespace
{
constexpr int key = 2;

// Null when the menu has no such entry. The menu is searched afresh on every call, because the
// control replaces it when it is opened.
QAction* ActionNamed(ColorControl& control, const QString& text)
{
    for (QAction* action : control.Menu()->actions())
    {
        if (action->text() == text)
        {
            return action;
        }
    }
    return nullptr;
}

// At (8, 8) the 16 by 16 icon shows its colour, well inside the black border and the white ring,
// which take up the outer two pixels.
QColor IconCentre(const QAction* action)
{
    return action->icon().pixmap(16, 16).toImage().pixelColor(8, 8);
}

class ColorControlTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(filter.entry, nullptr);
        halvo_test::PinFusionStyle();
    }

    // A unique_ptr lets a test end the control at a chosen moment, which is what writes the shared
    // history and releases the eyedropper.
    std::unique_ptr<ColorControl> MakeControl(bool withEyedropper = false)
    {
        auto control = std::make_unique<ColorControl>(key, QStringLiteral("Matte"), QStringLiteral("tip"),
                                                      withEyedropper);
        control->show();
        return control;
    }

    // The host's picker answers (r, g, b) and the swatch is clicked.
    void Pick(ColorControl& control, short r, short g, short b)
    {
        const short picked[4] = {r, g, b, 0};
        // The first argument 0 makes the pick count; with 1 or -1 the control ignores the colour.
        // It must be set before the click, which asks the host at once.
        filter.host.SetPickedColor(0, 0, picked);
        QTest::mouseClick(control.Swatch(), Qt::LeftButton);
    }

    static std::vector<std::string> Report(const char* text) { return {String(key, text), "undo"}; }

    LiveFilter filter;
};

TEST_F(ColorControlTest, FreshStoreGivesSixGreyHistoryEntries)
{
    auto control = MakeControl();
    ASSERT_TRUE(sharedHistory);
    ASSERT_EQ(sharedHistory->entries.size(), 6);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(sharedHistory->entries[i], VlColor(192, 192, 192));
        QAction* action = ActionNamed(*control, QStringLiteral("History %1").arg(i));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(control->HistoryActions()[i], action);
        EXPECT_EQ(action->data().toInt(), i);
        EXPECT_EQ(IconCentre(action), QColor(192, 192, 192));
    }
}

TEST_F(ColorControlTest, PicksGoFirstWithoutDuplicateCheckAndTheOldestDrops)
{
    auto control = MakeControl();
    ControlSignalLog log(control.get());
    Pick(*control, 10, 20, 30);
    EXPECT_EQ(log.Take(), Report("RGB: 10 20 30 "));
    EXPECT_EQ(control->GetColor(), VlColor(10, 20, 30));
    EXPECT_EQ(sharedHistory->entries[0], VlColor(10, 20, 30));
    EXPECT_EQ(IconCentre(control->HistoryActions()[0]), QColor(10, 20, 30)) << "the open menu's icons follow";

    Pick(*control, 10, 20, 30);
    EXPECT_EQ(sharedHistory->entries[0], VlColor(10, 20, 30));
    EXPECT_EQ(sharedHistory->entries[1], VlColor(10, 20, 30));
    // VlColor() is the grey 192 192 192 of a fresh history, so just two picks have gone in.
    EXPECT_EQ(sharedHistory->entries[2], VlColor());

    for (short c = 1; c <= 5; ++c)
    {
        Pick(*control, c, c, c);
    }
    // The two equal picks and the five greys make seven colours for six places, so the older 10 20
    // 30 has dropped out along with the initial greys.
    const QVector<VlColor> expected = {VlColor(5, 5, 5), VlColor(4, 4, 4), VlColor(3, 3, 3),
                                       VlColor(2, 2, 2), VlColor(1, 1, 1), VlColor(10, 20, 30)};
    EXPECT_EQ(sharedHistory->entries, expected);
}

TEST_F(ColorControlTest, MenuChoicesReportTheColourAndLeaveTheHistoryAlone)
{
    auto control = MakeControl();
    Pick(*control, 1, 2, 3);
    // A copy, so that the entries can be compared after each menu choice; choosing History 1 must
    // not move it to the front.
    const QVector<VlColor> history = sharedHistory->entries;
    ControlSignalLog log(control.get());
    struct Case
    {
        const char* entry;
        const char* text;
    };
    for (const Case& c : {Case{"Foreground Color", "RGB: 170 170 170 "}, Case{"Background Color", "RGB: 85 85 85 "},
                          Case{"Black", "RGB: 0 0 0 "}, Case{"White", "RGB: 255 255 255 "},
                          Case{"History 0", "RGB: 1 2 3 "}, Case{"History 1", "RGB: 192 192 192 "}})
    {
        QAction* action = ActionNamed(*control, QString::fromLatin1(c.entry));
        ASSERT_NE(action, nullptr) << c.entry;
        action->trigger();
        EXPECT_EQ(log.Take(), Report(c.text)) << c.entry;
        EXPECT_EQ(control->GetColor().ToString(), QString::fromLatin1(c.text));
        EXPECT_EQ(sharedHistory->entries, history);
    }
    // Not from a menu entry: nothing.
    control->ColorHistorySelected();
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(ColorControlTest, CancelledPickAndRightClickEmitNothing)
{
    auto control = MakeControl();
    ControlSignalLog log(control.get());
    const short picked[4] = {40, 50, 60, 0};
    filter.host.SetPickedColor(1, 0, picked);
    QTest::mouseClick(control->Swatch(), Qt::LeftButton);
    filter.host.SetPickedColor(-1, 0, picked);
    QTest::mouseClick(control->Swatch(), Qt::LeftButton);
    // The host would now accept the pick, so it is the swatch and not the host that turns the
    // right click down.
    filter.host.SetPickedColor(0, 0, picked);
    QTest::mouseClick(control->Swatch(), Qt::RightButton);
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(control->GetColor(), VlColor());
    EXPECT_EQ(sharedHistory->entries[0], VlColor());

    // After a cancel the swatch opens the picker again; a press on it opens it even when released elsewhere.
    QTest::mousePress(control->Swatch(), Qt::LeftButton);
    // (200, 200) lies outside the 32 by 24 swatch, where a click would not count; the report shows
    // that the press alone opened the picker.
    QTest::mouseRelease(control->Swatch(), Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_EQ(log.Take(), Report("RGB: 40 50 60 "));
}

TEST_F(ColorControlTest, BroadcastShowsTheColourSilently)
{
    auto control = MakeControl();
    ControlSignalLog log(control.get());
    EXPECT_EQ(control->GetKeys(), QVector<int>{key});
    control->SetValueWithKey(key, QStringLiteral("RGB: 1 2 3 "));
    EXPECT_EQ(control->GetColor(), VlColor(1, 2, 3));
    control->SetValueWithKey(key + 1, QStringLiteral("RGB: 9 9 9 "));
    EXPECT_EQ(control->GetColor(), VlColor(1, 2, 3));
    // An empty value shows the default grey rather than keeping 1 2 3.
    control->SetValueWithKey(key, QString());
    EXPECT_EQ(control->GetColor(), VlColor(192, 192, 192));
    control->SetValueWithKey(key, QStringLiteral("Purple: 1 "));
    EXPECT_EQ(control->GetColor(), VlColor(192, 192, 192));
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(sharedHistory->entries[0], VlColor());
}

TEST_F(ColorControlTest, HistoryIsWrittenWhenTheLastControlGoesAndReadByTheNext)
{
    auto first = MakeControl();
    auto second = MakeControl();
    Pick(*first, 7, 8, 9);
    first.reset();
    EXPECT_TRUE(sharedHistory) << "the second control still holds it";
    second.reset();
    EXPECT_FALSE(sharedHistory);
    QSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("ColorHistory/0")).toString(), QStringLiteral("RGB: 7 8 9 "));
    EXPECT_EQ(settings.value(QStringLiteral("ColorHistory/5")).toString(), QStringLiteral("RGB: 192 192 192 "));

    // Text that is no colour reads back as the default grey for that entry alone; entry 0 keeps
    // its pick.
    settings.setValue(QStringLiteral("ColorHistory/3"), QStringLiteral("not a colour"));
    settings.sync();
    auto later = MakeControl();
    EXPECT_EQ(sharedHistory->entries[0], VlColor(7, 8, 9));
    EXPECT_EQ(sharedHistory->entries[3], VlColor());
}

TEST_F(ColorControlTest, AnotherControlsPickShowsWhenTheMenuOpensNext)
{
    auto first = MakeControl();
    auto second = MakeControl();
    Pick(*first, 200, 100, 50);
    QMenu* before = second->Menu();
    // The history is shared but the icons are drawn per menu, so this one is still grey until the
    // menu is built again.
    EXPECT_EQ(IconCentre(second->HistoryActions()[0]), QColor(192, 192, 192));

    // The press pops the menu up; close it as soon as it shows.
    QTimer::singleShot(0, []() {
        if (QWidget* popup = QApplication::activePopupWidget())
        {
            popup->close();
        }
    });
    // With InstantPopup the press opens the menu and returns only once it has closed, so the
    // closing timer has to be queued before it.
    QTest::mousePress(second->MenuButton(), Qt::LeftButton);
    QTest::mouseRelease(second->MenuButton(), Qt::LeftButton);
    EXPECT_NE(second->Menu(), before);
    EXPECT_EQ(second->MenuButton()->menu(), second->Menu());
    EXPECT_EQ(IconCentre(second->HistoryActions()[0]), QColor(200, 100, 50));
}

TEST_F(ColorControlTest, MenuStartsWithForegroundWithoutTheEyedropper)
{
    auto visibleTexts = [](ColorControl& control) {
        QStringList texts;
        for (QAction* action : control.Menu()->actions())
        {
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        return texts;
    };
    auto plain = MakeControl(false);
    // The list starts with a separator because it counts every action; QMenu hides a leading
    // separator by default, so the user sees Foreground Color first.
    EXPECT_EQ(visibleTexts(*plain).join(QLatin1Char(',')),
              QStringLiteral("-,Foreground Color,Background Color,-,Black,White,-,History 0,History 1,History 2,"
                             "History 3,History 4,History 5"));
    auto dropper = MakeControl(true);
    EXPECT_EQ(visibleTexts(*dropper).first(), QStringLiteral("Eyedropper"));
    EXPECT_EQ(plain->MenuButton()->objectName(), QStringLiteral("colorControlButton"));
    EXPECT_EQ(plain->MenuButton()->popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(plain->Swatch()->size(), QSize(32, 24));
}

TEST_F(ColorControlTest, SwatchIconHasABlackBorderAWhiteRingAndTheColour)
{
    // Pixels 0 and 15 are the border, 1 and 14 the ring, and 2 to 13 the colour, a square of 12 by
    // 12.
    const QImage icon = ColorControl::MakeSwatchIcon(QColor(30, 60, 90)).toImage();
    ASSERT_EQ(icon.size(), QSize(16, 16));
    EXPECT_EQ(icon.pixelColor(0, 0), QColor(0, 0, 0));
    EXPECT_EQ(icon.pixelColor(15, 15), QColor(0, 0, 0));
    EXPECT_EQ(icon.pixelColor(1, 1), QColor(255, 255, 255));
    EXPECT_EQ(icon.pixelColor(14, 1), QColor(255, 255, 255));
    EXPECT_EQ(icon.pixelColor(2, 2), QColor(30, 60, 90));
    EXPECT_EQ(icon.pixelColor(13, 13), QColor(30, 60, 90));
}

TEST_F(ColorControlTest, SwatchDrawsTheColourInsideItsOutlineAndOnlyTheOutlineWhenDisabled)
{
    auto control = MakeControl();
    control->SetValueWithKey(key, QStringLiteral("RGB: 250 10 10 "));
    // The colour fills (2, 2) to (29, 21) of the 32 by 24 swatch. The pixel between outline and
    // colour only has to differ from the colour; its own shade is not fixed here.
    QImage picture = control->Swatch()->grab().toImage();
    EXPECT_EQ(picture.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(picture.pixelColor(31, 23), QColor(Qt::black));
    EXPECT_EQ(picture.pixelColor(2, 2), QColor(250, 10, 10));
    EXPECT_EQ(picture.pixelColor(29, 21), QColor(250, 10, 10));
    EXPECT_NE(picture.pixelColor(1, 1), QColor(250, 10, 10));
    control->setEnabled(false);
    picture = control->Swatch()->grab().toImage();
    EXPECT_EQ(picture.pixelColor(0, 0), QColor(Qt::lightGray));
    EXPECT_NE(picture.pixelColor(10, 10), QColor(250, 10, 10));
}

// A widget that counts the mouse presses and releases it sees.
class ClickWitness : public QWidget
{
public:
    int presses = 0;
    int releases = 0;

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        ++presses;
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        ++releases;
        e->accept();
    }
};

TEST_F(ColorControlTest, ArmedEyedropperTakesTheNextReleaseAnywhere)
{
    // The eyedropper has to be asked for here, or ActionNamed() would give null for the trigger
    // below.
    auto control = MakeControl(true);
    ClickWitness witness;
    witness.resize(50, 50);
    witness.show();
    ControlSignalLog log(control.get());
    // The override cursor belongs to the whole application, so one left over from elsewhere would
    // spoil the checks that follow.
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);

    ActionNamed(*control, QStringLiteral("Eyedropper"))->trigger();
    EXPECT_TRUE(control->IsEyedropperArmed());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->hotSpot(), QPoint(0, 15));

    QTest::mousePress(&witness, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&witness, QPoint(12, 12));
    EXPECT_TRUE(log.entries.empty()) << "moves only preview the colour in the swatch";
    QTest::mouseRelease(&witness, Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_EQ(witness.presses, 0);
    EXPECT_EQ(witness.releases, 0);

    // The sampled colour depends on what is drawn under the cursor, so the report is compared with
    // the control's own colour and not with a fixed one.
    const std::vector<std::string> entries = log.Take();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], String(key, control->GetColor().ToString().toStdString()));
    EXPECT_EQ(entries[1], "undo");
    EXPECT_EQ(sharedHistory->entries[0], control->GetColor());
    EXPECT_FALSE(control->IsEyedropperArmed());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // One sample disarms it: the same widget gets its events again.
    QTest::mouseClick(&witness, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(witness.presses, 1);
    EXPECT_TRUE(log.entries.empty());
}

// The control goes without having taken a sample, so its destructor has to undo the arming. The
// cursor and the mouse events concern the whole application, and a leftover would affect widgets
// that have nothing to do with the control.
TEST_F(ColorControlTest, DestroyingAnArmedControlGivesBackTheCursorAndTheEvents)
{
    auto control = MakeControl(true);
    ActionNamed(*control, QStringLiteral("Eyedropper"))->trigger();
    control.reset();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ClickWitness witness;
    witness.show();
    QTest::mouseClick(&witness, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(witness.presses, 1);
}

} // namespace
