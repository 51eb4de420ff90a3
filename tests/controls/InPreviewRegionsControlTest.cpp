/*
 * Drives a region overlay that is both a widget in a panel and an item in a graphics scene, and
 * checks the region list, the reported signals, the cursor feedback and the painting. The fixture
 * builds both homes for the control and writes its signals to one shared log in order of arrival.
 * A test usually loads a list as text through SetValueWithKey, which reports nothing, then sends
 * clicks, keys or scene events and compares the log with the list the control now holds. Input
 * goes through real widgets where routing matters and straight to the event handlers where exact
 * image coordinates or the accepted flag matter.
 */
#include "controls/InPreviewRegionsControl.h"

#include "render/RadialRegion.h"

#include "ControlTestSupport.h"
#include "LiveFilter.h"

#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QPainter>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

using halvo_test::Int;
using halvo_test::String;

namespace
{
// The region list text travels under key, while the display mode travels under displayModeKey with
// one of the two display values, so a log entry shows which of the two settings an action touched.
constexpr int key = FourCharCode("HVre");
constexpr int displayModeKey = FourCharCode("HVpm");
constexpr int normalDisplay = FourCharCode("HVpp");
constexpr int maskDisplay = FourCharCode("HVpd");
constexpr int imageWidth = 400;
constexpr int imageHeight = 300;

// The region list text of count radial regions at their defaults, the last one current.
QString Radials(int count)
{
    // Adding a region also makes it current, so Radials(3) gives a list whose current index is 2.
    RegionList list;
    for (int i = 0; i < count; ++i)
    {
        list.AddRegion(SingleRegion::RadialType);
    }
    return list.ToString();
}

// A control on a scene with a "zoom" property, seen through a view scaled by it, with its panel in a window
// of its own; the live filter's host has a 400 x 300 image.
class RegionsFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion here ends SetUp, and googletest then skips the test body, so no test
        // runs with control still null.
        ASSERT_NE(filter.entry, nullptr);
        halvo_test::PinFusionStyle();
        control = new InPreviewRegionsControl(key, nullptr, QColor(255, 255, 255), nullptr, displayModeKey,
                                              normalDisplay, maskDisplay);
        // The layout gives the control a widget parent, which the button clicks and keyboard focus
        // need. The same object joins the scene below, where it is painted and receives mouse
        // events.
        auto* column = new QVBoxLayout(&panel);
        column->addWidget(control);
        panel.show();
        scene.setSceneRect(0, 0, imageWidth, imageHeight);
        scene.addItem(control);
        SetZoom(1.0);
        // The extra 40 pixels let the whole image fit in the view at zoom 1, so a point of the
        // image maps to a visible viewport point.
        view.resize(imageWidth + 40, imageHeight + 40);
        view.show();
        // Connected last, so that nothing the control emits while it is being set up gets into a
        // test's log.
        connect();
    }

    // The control reads its zoom from the scene property, while mouse positions are mapped by the
    // view's transform. The two must agree, or an event through the view would be judged at
    // another scale than the one drawn.
    void SetZoom(double zoom)
    {
        scene.setProperty("zoom", zoom);
        view.setTransform(QTransform::fromScale(zoom, zoom));
    }

    void connect()
    {
        // Each value is logged as key=type:value, so a value sent under the right key but with
        // another type fails the comparison too. The panel is the context object, which ends the
        // connections when it is destroyed.
        QObject::connect(control, &ParameterControl::ValueChanged, &panel, [this](int k, QVariant value) {
            log.push_back(std::to_string(k) + "=" + value.typeName() + ":" + value.toString().toStdString());
        });
        QObject::connect(control, &InPreviewRegionsControl::AddUndoStep, &panel, [this]() { log.push_back("undo"); });
        QObject::connect(control, &InPreviewRegionsControl::ActionExecuted, &panel,
                         [this]() { log.push_back("action"); });
    }

    // Hands over the log and leaves it empty, so the next check sees just what happened since this
    // call.
    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        taken.swap(log);
        return taken;
    }

    // Builds the expected entries from the list the control holds now, so it must be called after
    // the action. It thus checks that the reported text equals the control's own state and that
    // the value comes before the undo step and the action.
    std::vector<std::string> ActionReport() const
    {
        return {String(key, control->Regions().ToString().toStdString()), "undo", "action"};
    }

    VlRect Image() const { return VlRect(0, 0, imageWidth, imageHeight); }
    // Needs a current region, so tests call it only while the list has at least one.
    QPointF CurrentCentre() const
    {
        return control->Regions().At(control->Regions().currentIndex)->GetCentrePixels(Image());
    }
    // The result is rounded to whole viewport pixels, so tests that drag through the view allow
    // for an error of a pixel.
    QPoint ViewPoint(QPointF imagePoint) const { return view.mapFromScene(imagePoint); }

    // The order of these members matters because they are destroyed from last to first. The view
    // goes before its scene, and the scene deletes the control while the panel still exists. The
    // control then leaves its parent widget by itself, and the panel does not delete it a second
    // time.
    LiveFilter filter{imageWidth, imageHeight};
    QWidget panel;
    QGraphicsScene scene;
    QGraphicsView view{&scene};
    InPreviewRegionsControl* control = nullptr;
    std::vector<std::string> log;
};

TEST_F(RegionsFixture, TwentiethRegionDisablesTheAddButtonsAndADeleteEnablesThem)
{
    EXPECT_EQ(control->GetKeys(), QVector<int>{key});
    // Starts one region below the limit: the click makes 20 and turns the add buttons off, and the
    // delete returns to 19 and turns them on again. Loading the list adds no log entry, so each
    // Take sees one click alone.
    control->SetValueWithKey(key, Radials(19));
    EXPECT_TRUE(control->RadialButton()->isEnabled());
    QTest::mouseClick(control->RadialButton(), Qt::LeftButton);
    EXPECT_EQ(control->Regions().Count(), 20);
    EXPECT_EQ(Take(), ActionReport());
    EXPECT_FALSE(control->RadialButton()->isEnabled());
    EXPECT_FALSE(control->PlanarButton()->isEnabled());
    EXPECT_FALSE(control->HalfPlanarButton()->isEnabled());
    EXPECT_TRUE(control->DeleteButton()->isEnabled());

    QTest::mouseClick(control->DeleteButton(), Qt::LeftButton);
    EXPECT_EQ(control->Regions().Count(), 19);
    EXPECT_EQ(Take(), ActionReport());
    EXPECT_TRUE(control->RadialButton()->isEnabled());
    EXPECT_TRUE(control->HalfPlanarButton()->isEnabled());
}

TEST_F(RegionsFixture, ValueOfTwentyFiveRegionsIsShownSilently)
{
    // A value under a foreign key must leave the list untouched, here still empty.
    control->SetValueWithKey(key + 1, Radials(3));
    EXPECT_EQ(control->Regions().Count(), 0);
    // The limit of 20 binds the add buttons and not a loaded value: all 25 regions are kept,
    // adding is off and deleting stays possible.
    control->SetValueWithKey(key, Radials(25));
    EXPECT_EQ(control->Regions().Count(), 25);
    EXPECT_FALSE(control->RadialButton()->isEnabled());
    EXPECT_TRUE(control->DeleteButton()->isEnabled());
    control->SetValueWithKey(key, QStringLiteral("0"));
    EXPECT_FALSE(control->DeleteButton()->isEnabled());
    EXPECT_TRUE(control->RadialButton()->isEnabled());
    EXPECT_TRUE(log.empty());
}

TEST_F(RegionsFixture, ResetGivesOneDefaultRegionOfTheCurrentTypeOrByTheSelection)
{
    control->SetValueWithKey(key, QStringLiteral("0"));
    // With neither a current region nor a selection mask to go by, Reset creates a radial region
    // at its defaults.
    QTest::mouseClick(control->ResetButton(), Qt::LeftButton);
    EXPECT_EQ(control->Regions().ToString(), QStringLiteral("1 0 1 0 0 0.2 0.2 0 0.4"));
    EXPECT_EQ(Take(), ActionReport());

    // A mask on the host now decides the type for an empty list: the third number of the text
    // becomes 2 where it was 1. Just the start of the text is compared, which leaves the region's
    // geometry open.
    filter.host.SetMask(Image(), 1);
    control->SetValueWithKey(key, QStringLiteral("0"));
    control->ResetButtonClicked(false);
    EXPECT_TRUE(control->Regions().ToString().startsWith(QStringLiteral("1 0 2 "))) << control->Regions().ToString().toStdString();

    RegionList half;
    half.AddRegion(SingleRegion::RadialType);
    // Moved off its default centre so that merely dropping the other region would not pass: Reset
    // must also restore the defaults. The mask from the step above is still set, yet the expected
    // type is that of the current region.
    half.AddRegion(SingleRegion::HalfPlanarType)->SetCentrePixels(QPointF(10, 10), Image());
    control->SetValueWithKey(key, half.ToString());
    control->ResetButtonClicked(false);
    RegionList expected;
    expected.AddRegion(SingleRegion::HalfPlanarType);
    EXPECT_EQ(control->Regions().ToString(), expected.ToString());
}

TEST_F(RegionsFixture, DeleteOnAnEmptyListStillReportsInOrder)
{
    control->SetValueWithKey(key, QStringLiteral("0"));
    // Nothing can be removed, but the click still sends the unchanged list, then the undo step,
    // then the action.
    control->DeleteButtonClicked(false);
    EXPECT_EQ(Take(), (std::vector<std::string>{String(key, "0"), "undo", "action"}));

    // Delete and Backspace releases act alike; their presses and auto-repeats do nothing.
    control->SetValueWithKey(key, Radials(2));
    // Widget and graphics item both have a setFocus, so the call must name the base class it
    // means. The same holds for toolTip and cursor in the tests below.
    control->QWidget::setFocus();
    QTest::keyPress(control, Qt::Key_Delete);
    EXPECT_TRUE(log.empty());
    QTest::keyRelease(control, Qt::Key_Backspace);
    EXPECT_EQ(control->Regions().Count(), 1);
    EXPECT_EQ(Take(), ActionReport());
}

TEST_F(RegionsFixture, AddedRegionsLandWithinThirtyScreenPixelsOfTheDefaultCentre)
{
    for (double zoom : {2.0, 0.5})
    {
        SetZoom(zoom);
        // The scatter is bounded in screen pixels, so the bound in image pixels shrinks as the
        // zoom grows: 30 / 2.0 = 15 at zoom 2, and 30 / 0.5 = 60 at zoom 0.5.
        const float limit = float(30.0 / zoom);
        const QPointF home = RegionList::CreateRegion(SingleRegion::PlanarType)->GetCentrePixels(Image());
        // One region could land on the default centre by chance, so the test asks only that at
        // least one of the 40 lies off it horizontally.
        bool moved = false;
        for (int i = 0; i < 40; ++i)
        {
            // Emptying the list first makes each round start alike, with the new region as the
            // sole and current one.
            control->SetValueWithKey(key, QStringLiteral("0"));
            control->PlanarButtonClicked(false);
            const QPointF offset = CurrentCentre() - home;
            EXPECT_LT(std::abs(offset.x()), limit) << zoom;
            EXPECT_LT(std::abs(offset.y()), limit) << zoom;
            moved = moved || std::abs(offset.x()) > 0.01;
        }
        EXPECT_TRUE(moved) << "new regions are scattered";
    }
}

TEST_F(RegionsFixture, ArrowKeysMoveOneScreenPixelAndThreeOnRepeatWithoutAnUndoStep)
{
    SetZoom(2.0);
    control->SetValueWithKey(key, Radials(1));
    control->QWidget::setFocus();
    const QPointF start = CurrentCentre();
    QTest::keyPress(control, Qt::Key_Right);
    // At zoom 2 one screen pixel is 1 / 2 = 0.5 image pixels.
    EXPECT_NEAR(CurrentCentre().x() - start.x(), 0.5, 1e-4);
    // The last argument marks the press as an auto-repeat, which moves three screen pixels, or 1.5
    // image pixels. Together with the first 0.5 that makes the 2.0 expected below.
    QTest::simulateEvent(control, true, Qt::Key_Right, Qt::NoModifier, QString(), true);
    EXPECT_NEAR(CurrentCentre().x() - start.x(), 2.0, 1e-4);
    QTest::keyPress(control, Qt::Key_Up);
    EXPECT_NEAR(CurrentCentre().y() - start.y(), -0.5, 1e-4);
    const std::vector<std::string> entries = Take();
    // One value for each of the three presses and nothing else: an undo step or an action would
    // raise the count.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries.back(), String(key, control->Regions().ToString().toStdString()));

    // Hidden, the overlay takes the arrows but moves nothing.
    control->SetVisible(false);
    // A key event starts out accepted, so this one stays accepted unless the handler ignores it.
    // The handler is called directly to make that flag readable afterwards.
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    control->keyPressEvent(&left);
    EXPECT_TRUE(left.isAccepted());
    EXPECT_NEAR(CurrentCentre().y() - start.y(), -0.5, 1e-4);
    EXPECT_TRUE(log.empty());

    // Without a current region an arrow is left to the parents.
    control->SetValueWithKey(key, QStringLiteral("0"));
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    control->keyPressEvent(&right);
    // False here proves that the handler called ignore(), which is what lets Qt offer the key to
    // the parent widgets.
    EXPECT_FALSE(right.isAccepted());
}

TEST_F(RegionsFixture, MKeyHoldsTheMaskDisplay)
{
    control->QWidget::setFocus();
    QTest::keyPress(control, Qt::Key_M);
    EXPECT_EQ(Take(), (std::vector<std::string>{Int(displayModeKey, maskDisplay)}));
    EXPECT_TRUE(control->ShowMaskButton()->isDown());
    // A held key sends repeated presses, and on some platforms repeated releases too. Reacting to
    // either would switch the display back and forth while M is still down.
    QTest::simulateEvent(control, true, Qt::Key_M, Qt::NoModifier, QStringLiteral("m"), true);
    QTest::simulateEvent(control, false, Qt::Key_M, Qt::NoModifier, QStringLiteral("m"), true);
    EXPECT_TRUE(log.empty());
    QTest::keyRelease(control, Qt::Key_M);
    EXPECT_EQ(Take(), (std::vector<std::string>{Int(displayModeKey, normalDisplay)}));
    EXPECT_FALSE(control->ShowMaskButton()->isDown());

    // Holding the button with the mouse sends the same pair of values as holding the key.
    QTest::mousePress(control->ShowMaskButton(), Qt::LeftButton);
    QTest::mouseRelease(control->ShowMaskButton(), Qt::LeftButton);
    EXPECT_EQ(Take(), (std::vector<std::string>{Int(displayModeKey, maskDisplay), Int(displayModeKey, normalDisplay)}));
}

TEST_F(RegionsFixture, OverlayIsOpaqueOnlyWhileThePanelHasTheKeyboard)
{
    panel.activateWindow();
    // A widget gains keyboard focus only in an active window, so without this wait the opacity
    // checks would depend on timing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    control->QWidget::setFocus();
    EXPECT_DOUBLE_EQ(control->opacity(), 1.0);
    control->QWidget::clearFocus();
    EXPECT_DOUBLE_EQ(control->opacity(), 0.3);
    // Adding a region makes the overlay opaque again without a further call to setFocus from the
    // test.
    control->RadialButtonClicked(false);
    EXPECT_DOUBLE_EQ(control->opacity(), 1.0);
}

// Builds a scene mouse event for a direct call to a handler. Item and scene position are set
// alike, as the tests use image pixels for both. The button is the one that changed, so a move has
// none, while buttons holds those still down: a release therefore passes NoButton.
std::unique_ptr<QGraphicsSceneMouseEvent> MouseEvent(QEvent::Type type, QPointF at,
                                                     Qt::MouseButtons buttons = Qt::LeftButton)
{
    auto event = std::make_unique<QGraphicsSceneMouseEvent>(type);
    event->setPos(at);
    event->setScenePos(at);
    event->setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
    event->setButtons(buttons);
    // Accepted beforehand, so a handler that lets the event pass must say so by ignoring it.
    event->setAccepted(true);
    return event;
}

TEST_F(RegionsFixture, PressOutsideEveryRegionPassesAndFadesTheOverlay)
{
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    control->SetValueWithKey(key, Radials(1));
    control->QWidget::setFocus();
    // A point near the image corner, clear of the default region, so the press finds nothing to
    // select or drag.
    const auto press = MouseEvent(QEvent::GraphicsSceneMousePress, QPointF(5, 5));
    control->mousePressEvent(press.get());
    EXPECT_FALSE(press->isAccepted());
    EXPECT_DOUBLE_EQ(control->opacity(), 0.3);
    EXPECT_TRUE(log.empty());
}

TEST_F(RegionsFixture, DragThroughTheViewReportsEveryMoveAndOneUndoStep)
{
    control->SetValueWithKey(key, Radials(1));
    const QPointF centre = CurrentCentre();
    QWidget* viewport = view.viewport();
    // A graphics view takes mouse input through its viewport, and the scene then routes the events
    // to the control. The press lands on the marker of the current region, which starts a drag at
    // once.
    QTest::mousePress(viewport, Qt::LeftButton, {}, ViewPoint(centre));
    EXPECT_TRUE(control->IsDragging());
    for (int i = 1; i <= 3; ++i)
    {
        QTest::mouseMove(viewport, ViewPoint(centre + QPointF(10 * i, 5 * i)));
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, ViewPoint(centre + QPointF(30, 15)));
    const std::vector<std::string> entries = Take();
    // Three moves give three values and the release adds the undo step. The release is at the
    // point of the last move, (30, 15) from the start, so it brings no fourth value, and
    // entries[2] already holds the final list.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[2], String(key, control->Regions().ToString().toStdString()));
    EXPECT_EQ(entries[3], "undo");
    EXPECT_NEAR(CurrentCentre().x() - centre.x(), 30, 1.0);
    EXPECT_FALSE(control->IsDragging());

    // A press and release without a move adds the undo step alone.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, ViewPoint(CurrentCentre()));
    EXPECT_EQ(Take(), (std::vector<std::string>{"undo"}));
}

TEST_F(RegionsFixture, PressOnAnotherMarkerSelectsItSilently)
{
    RegionList two;
    two.AddRegion(SingleRegion::RadialType)->SetCentrePixels(QPointF(60, 60), Image());
    two.AddRegion(SingleRegion::RadialType)->SetCentrePixels(QPointF(300, 200), Image());
    control->SetValueWithKey(key, two.ToString());
    ASSERT_EQ(control->Regions().currentIndex, 1);
    // One pixel beside the first region's marker, while the second region is current. The press
    // only changes the selection: no drag starts, so the move that follows must neither shift the
    // region nor report a value.
    const auto press = MouseEvent(QEvent::GraphicsSceneMousePress, QPointF(61, 60));
    control->mousePressEvent(press.get());
    EXPECT_TRUE(press->isAccepted());
    EXPECT_EQ(control->Regions().currentIndex, 0);
    EXPECT_FALSE(control->IsDragging());
    const auto move = MouseEvent(QEvent::GraphicsSceneMouseMove, QPointF(80, 80));
    control->mouseMoveEvent(move.get());
    EXPECT_TRUE(log.empty());
}

TEST_F(RegionsFixture, HomeDuringADragEndsIt)
{
    control->SetValueWithKey(key, Radials(1));
    const QPointF centre = CurrentCentre();
    const auto press = MouseEvent(QEvent::GraphicsSceneMousePress, centre);
    control->mousePressEvent(press.get());
    ASSERT_TRUE(control->IsDragging());
    control->QWidget::setFocus();
    QTest::keyRelease(control, Qt::Key_Home);
    EXPECT_FALSE(control->IsDragging());
    // Drops whatever the drag's start and the Home key reported, since only what follows is of
    // interest.
    Take();
    const auto move = MouseEvent(QEvent::GraphicsSceneMouseMove, centre + QPointF(20, 0));
    control->mouseMoveEvent(move.get());
    // A release normally closes a drag with an undo step. The drag has already ended here, so even
    // that entry must not appear.
    const auto release = MouseEvent(QEvent::GraphicsSceneMouseRelease, centre, Qt::NoButton);
    control->mouseReleaseEvent(release.get());
    EXPECT_TRUE(log.empty());
}

TEST_F(RegionsFixture, HoverShowsWhatADragWouldDo)
{
    control->SetValueWithKey(key, Radials(1));
    QPainterPath outline;
    QPainterPath feather;
    QPolygonF handles;
    QPointF centre;
    // Asks the region for the very paths it is drawn with, so the hover points lie exactly on the
    // outline and on the marker without repeating the geometry here.
    control->Regions().At(0)->GetOverlayPaths(outline, feather, handles, centre, 1.0f, Image());
    auto hover = [&](QPointF at) {
        QGraphicsSceneHoverEvent event(QEvent::GraphicsSceneHoverMove);
        event.setPos(at);
        event.setScenePos(at);
        control->hoverMoveEvent(&event);
    };
    hover(outline.pointAtPercent(0.1));
    // The tip belongs to the scene item. On the widget side it would appear in the panel instead
    // of over the image.
    EXPECT_TRUE(control->QWidget::toolTip().isEmpty());
    EXPECT_EQ(control->QGraphicsItem::toolTip(), QStringLiteral("Drag to stretch or shrink the region"));
    EXPECT_EQ(control->Regions().At(0)->activeHandle, 3);
    const QCursor turned = control->QGraphicsItem::cursor();
    // The picture must turn about the pointer, so its hot spot has to be in the middle.
    EXPECT_EQ(turned.hotSpot(), QPoint(turned.pixmap().width() / 2, turned.pixmap().height() / 2));

    hover(centre);
    EXPECT_EQ(control->QGraphicsItem::toolTip(), QStringLiteral("Click to drag this region"));
    // Leaving the region must undo all of the feedback: the tip, the drawn cursor and the
    // highlighted handle, where 0 means none.
    hover(QPointF(2, 2));
    EXPECT_TRUE(control->QGraphicsItem::toolTip().isEmpty());
    EXPECT_EQ(control->QGraphicsItem::cursor().hotSpot(), QPoint(0, 0));
    EXPECT_EQ(control->Regions().At(0)->activeHandle, 0);
}

TEST_F(RegionsFixture, HandlesOfSmallRadialRegionsFade)
{
    const float diagonal = SingleRegion::Diagonal(Image());
    RadialRegion region;
    region.feather = 0.0f; // the inner radius is then the whole radius
    // Dividing by the diagonal turns a radius in pixels into the region's own unit, so this is a
    // circle of 25 pixels at scale 1. Its handles are down to an alpha of 0.2, while at 45 pixels
    // they are fully opaque.
    region.rx = region.ry = 25.0f / diagonal;
    EXPECT_NEAR(InPreviewRegionsControl::HandleAlpha(region, Image(), 1.0f), 0.2f, 1e-5);
    region.rx = region.ry = 45.0f / diagonal;
    EXPECT_NEAR(InPreviewRegionsControl::HandleAlpha(region, Image(), 1.0f), 1.0f, 1e-5);
}

TEST_F(RegionsFixture, PensAndFillsFollowTheBaseColour)
{
    InPreviewRegionsControl blue(FourCharCode("HVvp"), nullptr, QColor(180, 205, 255), nullptr, displayModeKey,
                                 normalDisplay, FourCharCode("HVpv"));
    // The shades are fractions of the base colour (180, 205, 255): 0.8 gives (144, 164, 204), 0.4
    // gives (72, 82, 102), and 0.5 gives (90, 102, 127) because the halves of 102.5 and 127.5 are
    // dropped.
    EXPECT_EQ(blue.Pen(0).color(), QColor(144, 164, 204));
    EXPECT_EQ(blue.Pen(1).color(), QColor(180, 205, 255));
    EXPECT_EQ(blue.Pen(2).color(), QColor(72, 82, 102));
    EXPECT_EQ(blue.Pen(3).color(), QColor(90, 102, 127));
    EXPECT_EQ(blue.Pen(4).dashPattern(), (QList<qreal>{10, 10}));
    // Qt counts dash lengths in pen widths, so with a width of 2 these dashes and gaps are 5 * 2 =
    // 10 pixels long.
    EXPECT_EQ(blue.Pen(6).dashPattern(), (QList<qreal>{5, 5}));
    EXPECT_EQ(blue.Pen(6).widthF(), 2.0);
    for (int i = 0; i < 9; ++i)
    {
        // A cosmetic pen keeps its width in screen pixels under a scaled painter, so the lines do
        // not thicken as the view zooms in.
        EXPECT_TRUE(blue.Pen(i).isCosmetic()) << i;
    }
    EXPECT_EQ(blue.Pen(8).capStyle(), Qt::RoundCap);
    EXPECT_EQ(blue.HandleFill().gradient()->stops().first().second, QColor(144, 164, 204));
    EXPECT_EQ(blue.ActiveHandleFill().gradient()->stops().last().second, QColor(90, 102, 127));
}

TEST_F(RegionsFixture, ZoomZeroPaintsNothing)
{
    control->SetValueWithKey(key, Radials(3));
    auto render = [&]() {
        QImage picture(imageWidth, imageHeight, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        control->paint(&painter, nullptr, nullptr);
        return picture;
    };
    QImage blank(imageWidth, imageHeight, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    // Shows first that the same call does paint at zoom 1, without which the blank result at zoom
    // 0 would prove little.
    EXPECT_NE(render(), blank);
    // Only the property changes: a view transform with a scale of 0 could not be inverted to map
    // points back. The bounding rectangle must still cover the image at this zoom.
    scene.setProperty("zoom", 0.0);
    EXPECT_EQ(render(), blank);
    EXPECT_TRUE(control->boundingRect().contains(QRectF(0, 0, imageWidth, imageHeight)));
}

TEST_F(RegionsFixture, NearerMarkerWinsAndTheEarlierOnATie)
{
    RegionList list;
    list.AddRegion(SingleRegion::RadialType)->SetCentrePixels(QPointF(100, 100), Image());
    list.AddRegion(SingleRegion::RadialType)->SetCentrePixels(QPointF(108, 100), Image());
    // A tie: the same centre as the first.
    list.AddRegion(SingleRegion::RadialType)->SetCentrePixels(QPointF(100, 100), Image());
    list.AddRegion(SingleRegion::RadialType)->SetCentrePixels(QPointF(300, 220), Image());
    struct Case
    {
        QPointF at;
        int selected;
    };
    // At (102, 100) regions 0 and 2 are both 2 pixels away and region 1 is 6 away, so the earlier
    // of the tied pair wins. At (107, 100) region 1 is 1 pixel away against 7. At (99, 101)
    // regions 0 and 2 tie again.
    for (const Case& c : {Case{QPointF(102, 100), 0}, Case{QPointF(107, 100), 1}, Case{QPointF(99, 101), 0}})
    {
        // Loaded anew for each case because a press changes the current region. Starting from
        // region 3, which no case expects, makes every result a real change of selection.
        control->SetValueWithKey(key, list.ToString());
        ASSERT_EQ(control->Regions().currentIndex, 3);
        const auto press = MouseEvent(QEvent::GraphicsSceneMousePress, c.at);
        control->mousePressEvent(press.get());
        EXPECT_EQ(control->Regions().currentIndex, c.selected) << c.at.x();
    }
    EXPECT_TRUE(log.empty());
}

TEST_F(RegionsFixture, HoverToolTipsAndCursorsPerHandle)
{
    RegionList list;
    list.AddRegion(SingleRegion::PlanarType)->SetCentrePixels(QPointF(60, 60), Image());
    list.AddRegion(SingleRegion::RadialType)->SetCentrePixels(QPointF(200, 150), Image());
    control->SetValueWithKey(key, list.ToString());
    auto hover = [&](QPointF at) {
        QGraphicsSceneHoverEvent event(QEvent::GraphicsSceneHoverMove);
        event.setPos(at);
        event.setScenePos(at);
        control->hoverMoveEvent(&event);
    };
    // Requires a picture as well as the position: a built-in cursor shape has a null pixmap and
    // the hot spot (0, 0), which would pass the comparison alone, since 0 / 2 is 0.
    auto centred = [](const QCursor& cursor) {
        const QPixmap picture = cursor.pixmap();
        return !picture.isNull() && cursor.hotSpot() == QPoint(picture.width() / 2, picture.height() / 2);
    };

    // The radial region was added last and is current, so the planar one is collapsed and offers
    // just its marker.
    hover(QPointF(60, 60)); // the planar region's marker
    EXPECT_EQ(control->QGraphicsItem::toolTip(), QStringLiteral("Click to expand this collapsed region"));
    EXPECT_TRUE(centred(control->QGraphicsItem::cursor()));
    EXPECT_EQ(control->Regions().At(0)->activeHandle, 1);

    QPainterPath outline;
    QPainterPath feather;
    QPolygonF handles;
    QPointF centre;
    control->Regions().At(1)->GetOverlayPaths(outline, feather, handles, centre, 1.0f, Image());
    ASSERT_EQ(handles.size(), 4);
    hover(handles[1]);
    EXPECT_EQ(control->QGraphicsItem::toolTip(), QStringLiteral("Drag to stretch and rotate this region"));
    EXPECT_EQ(control->QGraphicsItem::cursor().hotSpot(), QPoint(0, 0));
    // Handle numbers are not indices into the polygon: the point handles[1] is reported as active
    // handle 6.
    EXPECT_EQ(control->Regions().At(1)->activeHandle, 6);
    EXPECT_EQ(control->Regions().At(0)->activeHandle, 0) << "every other highlight is cleared";

    hover(feather.pointAtPercent(0.3));
    EXPECT_EQ(control->QGraphicsItem::toolTip(), QStringLiteral("Drag to increase or decrease feathering"));
    EXPECT_TRUE(centred(control->QGraphicsItem::cursor()));

    // The planar region current: its centre line turns the pointer into the rotation cursor.
    list.SetCurrentIndex(0);
    control->SetValueWithKey(key, list.ToString());
    control->Regions().At(0)->GetOverlayPaths(outline, feather, handles, centre, 1.0f, Image());
    hover(outline.pointAtPercent(0.2));
    EXPECT_EQ(control->QGraphicsItem::toolTip(), QStringLiteral("Drag to rotate this region"));
    EXPECT_TRUE(centred(control->QGraphicsItem::cursor()));
    EXPECT_EQ(control->Regions().At(0)->activeHandle, 3);
}

TEST_F(RegionsFixture, MarkersAndHandlesKeepTheirScreenSizeAtEveryZoom)
{
    RegionList list;
    list.AddRegion(SingleRegion::PlanarType)->SetCentrePixels(QPointF(60, 60), Image());
    list.AddRegion(SingleRegion::RadialType)->SetCentrePixels(QPointF(250, 170), Image());
    control->SetValueWithKey(key, list.ToString());
    QPainterPath outline;
    QPainterPath feather;
    QPolygonF handles;
    QPointF centre;
    control->Regions().At(1)->GetOverlayPaths(outline, feather, handles, centre, 1.0f, Image());

    // The width on screen of what is painted in a 40-pixel window round point (in image pixels), over the
    // rows within rowReach of its centre.
    auto paintedWidth = [&](double zoom, QPointF point, int rowReach = 20) {
        scene.setProperty("zoom", zoom);
        QImage picture(240, 240, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        // These three steps put point at the centre of the picture at any zoom. With point (60,
        // 60) and zoom 4, image position (62, 60) lands at 120 + 4 * 2 = 128.
        painter.translate(120, 120);
        painter.scale(zoom, zoom);
        painter.translate(-point);
        control->paint(&painter, nullptr, nullptr);
        painter.end();
        // Start values outside the picture: if nothing is painted the result is -1 - 240 + 1 =
        // -240, which fails the lower bounds below.
        int left = 240;
        int right = -1;
        for (int x = 100; x < 140; ++x)
        {
            for (int y = 120 - rowReach; y < 120 + rowReach; ++y)
            {
                // Ignores faint antialiased edge pixels, so the measured width does not hinge on a
                // trace of colour.
                if (qAlpha(picture.pixel(x, y)) > 64)
                {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        return right - left + 1;
    };
    // 14 (markers) and 11 (handles) screen pixels across, plus the antialiased outline stroke.
    const int marker = paintedWidth(1.0, QPointF(60, 60));
    EXPECT_GE(marker, 14);
    EXPECT_LE(marker, 16);
    // Equal widths at zoom 1 and 4 show that the size is fixed on screen. A marker sized in image
    // pixels would come out about four times as wide.
    EXPECT_EQ(paintedWidth(4.0, QPointF(60, 60)), marker);

    // A handle on the left or right of the outline, where the outline runs across the rows measured.
    QPointF side = handles[0];
    for (const QPointF& handle : handles)
    {
        if (std::abs(handle.x() - centre.x()) > std::abs(side.x() - centre.x()))
        {
            side = handle;
        }
    }
    // With a reach of 2 only rows 118 to 121 are read, so the outline passing through the handle
    // adds no width of its own.
    const int handle = paintedWidth(1.0, side, 2);
    EXPECT_GE(handle, 11);
    EXPECT_LE(handle, 13);
    EXPECT_EQ(paintedWidth(4.0, side, 2), handle);
}

} // namespace
