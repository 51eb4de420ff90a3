/*
 * Exercises a preview view, its scene and a navigator thumbnail against a fake host, mostly by
 * sending real Qt events to the widgets and reading their state back. Two small rigs build the
 * objects in dependency order, so a test body holds just steps and checks. The view turns keys,
 * clicks, bands and wheel notches into zoom and scroll changes and reports them through
 * geometryChanged; the thumbnail fetches a reduced source, draws a box for the visible part and
 * emits fractions to recentre on. The last test wires the three together and saves screenshots.
 * Some state is global to the process (a property on qApp, sourceFetchDepth, the pixel memory
 * source), so tests that change it have to put it back.
 */
#include "PreviewTestPhoto.h"

#include "dialog/Preview.h"
#include "dialog/PreviewView.h"
#include "dialog/SourceFetchDepth.h"
#include "dialog/ThumbnailWidget.h"
#include "filter/Halvo.h"
#include "filter/HalvoStages.h"
#include "image/AllocatePixels.h"
#include "image/app/FilterResources.h"
#include "support/TemporarySettingsStore.h"
#include "support/filter/TestFilter.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

using namespace preview_test;

namespace
{

// A scene and its view over a fake host, at a fixed size, without showing a window.
class ViewRig
{
public:
    // The comma expression runs RegisterFilterResources() while the first member is initialised,
    // which puts it ahead of the settings store, the host, the scene and the view.
    ViewRig(int imageWidth, int imageHeight, QSize viewSize)
        : registered((RegisterFilterResources(), true)),
          host(std::make_unique<FakeHostAdapter>(imageWidth, imageHeight, 3, 1)), live(host.get()),
          scene(nullptr, host.get()), view(host.get(), &scene)
    {
        view.resize(viewSize);
        // Shown (on the offscreen platform) so that the viewport and its scroll bars have their real sizes.
        view.show();
        // Delivers the pending show and layout events now, so that a test's first coordinate
        // mapping works on the final viewport.
        QCoreApplication::processEvents();
    }
    ~ViewRig()
    {
        // The property sits on the application and outlives the rig. Clearing it here covers a
        // test that returns early with Space still marked as held.
        qApp->setProperty("isSpacePressed", false);
        // Runs before any member is destroyed, so a render still in progress cannot outlast the
        // scene or the host it works with.
        scene.WaitForRenderer();
    }

    // QRect::center() rounds down: a viewport 400 wide gives x = 199, half a pixel short of the
    // true middle. The tolerances in the centring checks absorb this.
    QPoint Centre() const { return view.viewport()->rect().center(); }

    // Members are built in this order and destroyed in reverse. The live filter, the scene and the
    // view take the raw host pointer, so the host has to come before them, and the view needs the
    // scene.
    bool registered;
    halvo_test::TemporarySettingsStore settings;
    std::unique_ptr<FakeHostAdapter> host;
    LiveTestFilter live;
    Preview scene;
    PreviewView view;
};

// An item that takes every press, as a region handle does.
class PressTaker : public QGraphicsRectItem
{
public:
    using QGraphicsRectItem::QGraphicsRectItem;
    int presses = 0;

protected:
    // Accepting without calling the base class makes the item the scene's mouse grabber, so the
    // matching release goes to it as well, and no default selection takes place.
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override
    {
        ++presses;
        event->accept();
    }
};

// Sends one wheel event straight to the viewport, where a scroll area receives its wheel input.
// sendEvent returns after handling, so callers can check the result at once. A delta of 120 is one
// notch of an ordinary wheel; the sign gives the direction.
void Wheel(PreviewView& view, const QPoint& at, int delta)
{
    QWheelEvent event(QPointF(at), QPointF(view.viewport()->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &event);
}

} // namespace

// Walks the zoom step table from values on a step, between steps and at the ends. From 1.5 the
// next step up is 2, and 0.012 goes up to 0.015 or down to 0.01. At 32 and 0.01 the zoom stays
// where it is.
TEST(PreviewView, ZoomStepsGoOneStepUpOrDown)
{
    ViewRig rig(1000, 1000, QSize(400, 400));
    struct Case
    {
        double from;
        bool in;
        double expected;
    };
    for (const Case& c : {Case{1, true, 2}, Case{1.5, true, 2}, Case{0.012, true, 0.015}, Case{32, true, 32},
                          Case{1, false, 0.6667}, Case{0.012, false, 0.01}, Case{0.01, false, 0.01}})
    {
        rig.view.setZoomLevel(c.from);
        // Created after setZoomLevel, so the signal from setting the start value is not counted.
        QSignalSpy changes(&rig.view, &PreviewView::geometryChanged);
        c.in ? rig.view.ZoomIn() : rig.view.ZoomOut();
        EXPECT_DOUBLE_EQ(rig.scene.zoom, c.expected) << c.from << (c.in ? " in" : " out");
        // Holds at the limits too: zooming in at 32 leaves the zoom unchanged but still reports
        // once.
        EXPECT_EQ(changes.count(), 1);
        // The scene's zoom and the view's transform are two copies of one value and must agree on
        // both axes.
        EXPECT_DOUBLE_EQ(rig.view.transform().m11(), rig.scene.zoom);
        EXPECT_DOUBLE_EQ(rig.view.transform().m22(), rig.scene.zoom);
    }
}

TEST(PreviewView, FitNeverEnlarges)
{
    // The image would fit at 2.5 times its size (1000 / 400), so a result of 1 shows the cap at
    // work.
    ViewRig rig(400, 300, QSize(1000, 800));
    rig.view.ZoomFit();
    EXPECT_DOUBLE_EQ(rig.scene.zoom, 1.0);

    ViewRig large(2000, 1000, QSize(420, 300));
    large.view.ZoomFit();
    // The expected value leaves 20 pixels of the width free, and 25 plus the name line of the
    // height. By width this gives 400 / 2000 = 0.2, which decides as long as the name line is no
    // taller than 75 pixels; otherwise the height does.
    EXPECT_DOUBLE_EQ(large.scene.zoom,
                     std::min(400.0 / 2000.0, (300.0 - large.scene.NameHeight() - 25.0) / 1000.0));
}

TEST(PreviewView, EveryChangeIsReportedOnce)
{
    ViewRig rig(1000, 1000, QSize(400, 400));
    rig.view.setZoomLevel(1.0);
    QSignalSpy changes(&rig.view, &PreviewView::geometryChanged);
    // Runs one change and expects exactly one signal from it. The count is read without returning
    // to the event loop, so a signal emitted later would be missed here. The steps below build on
    // each other: each starts from the zoom and scroll position the previous one left.
    const auto once = [&](const char* what, const std::function<void()>& change)
    {
        changes.clear();
        change();
        EXPECT_EQ(changes.count(), 1) << what;
        // EXPECT_EQ does not stop the test, so this keeps a missing signal from turning into an
        // index past the end of the list.
        if (!changes.isEmpty())
        {
            EXPECT_EQ(changes[0][0].value<RedrawReason>(), RedrawViewChanged) << what;
        }
    };
    once("zoom in", [&] { rig.view.ZoomIn(); });
    once("zoom out", [&] { rig.view.ZoomOut(); });
    once("one to one", [&] { rig.view.ZoomOneToOne(); });
    once("zoom level", [&] { rig.view.setZoomLevel(2.0); });
    once("fit", [&] { rig.view.ZoomFit(); });
    // Leaves the fitted zoom again: at 1.0 the 1000 pixel image is larger than the view, which
    // gives the recentring below room to scroll.
    once("zoom level", [&] { rig.view.setZoomLevel(1.0); });
    once("recentre", [&] { rig.view.recenterView(0.25, 0.75); });
    once("area", [&] { rig.view.ZoomInArea(QPoint(10, 10), QPoint(110, 60)); });
    // A scroll bar signals a change of value only when the value really differs, so this step
    // needs the bar to be short of its maximum.
    once("scroll",
         [&] { rig.view.horizontalScrollBar()->setValue(rig.view.horizontalScrollBar()->value() + 30); });
    once("wheel", [&] { Wheel(rig.view, QPoint(50, 60), 120); });
    once("resize", [&] { rig.view.resize(380, 390); });
    // The flag is still set because no render has been run to take up the new geometry.
    EXPECT_TRUE(rig.scene.geometryDirty);
}

TEST(PreviewView, RecentringCentresOnTheGivenFractions)
{
    ViewRig rig(1000, 1000, QSize(400, 400));
    rig.view.setZoomLevel(1.0);
    // Fractions are of the image size: 0.25 and 0.75 of 1000 should put scene point (250, 750) in
    // the middle. Scroll positions are whole pixels, hence the tolerance of 2.
    rig.view.recenterView(0.25, 0.75);
    const QPointF centre = rig.view.mapToScene(rig.Centre());
    EXPECT_NEAR(centre.x(), 250, 2);
    EXPECT_NEAR(centre.y(), 750, 2);
}

TEST(PreviewView, WheelRunKeepsItsFirstPointUnderTheCursor)
{
    ViewRig rig(1000, 1000, QSize(400, 400));
    rig.view.setZoomLevel(1.0);
    const QPoint cursor(120, 90);
    // Taken before the first notch. The later comparison is with this point, so rounding that
    // added up from notch to notch would show as drift.
    const QPointF anchor = rig.view.mapToScene(cursor);
    for (const int delta : {120, 120, -120, 120})
    {
        Wheel(rig.view, cursor, delta);
    }
    // A notch up divides the zoom by 0.9 and a notch down multiplies by it. Three up and one down
    // leave two divisions: 1 / 0.81, about 1.2346. Wheel zoom therefore does not snap to the steps
    // of ZoomIn and ZoomOut.
    EXPECT_NEAR(rig.scene.zoom, 1.0 / 0.9 / 0.9, 1e-9);
    const QPointF now = rig.view.mapToScene(cursor);
    EXPECT_NEAR(now.x(), anchor.x(), 1.5);
    EXPECT_NEAR(now.y(), anchor.y(), 1.5);
}

TEST(PreviewView, ZoomToolClickStepsInAroundThePointAndDragZoomsToTheBand)
{
    ViewRig rig(1000, 1000, QSize(400, 400));
    rig.view.setZoomLevel(1.0);
    rig.view.useZoomTool();
    // Scene points have to be read before the click, since the zoom changes what a viewport
    // position maps to.
    const QPointF clicked = rig.view.mapToScene(QPoint(100, 100));
    QTest::mousePress(rig.view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_TRUE(rig.view.bandActive);
    EXPECT_TRUE(rig.scene.showOriginal);
    // The release lies 5 and 4 pixels from the press, which still counts as a click and not as a
    // band. The view steps from 1 to 2 and centres on the press point.
    QTest::mouseRelease(rig.view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(105, 104));
    EXPECT_FALSE(rig.view.bandActive);
    EXPECT_FALSE(rig.scene.showOriginal);
    EXPECT_DOUBLE_EQ(rig.scene.zoom, 2.0);
    const QPointF centre = rig.view.mapToScene(rig.Centre());
    EXPECT_NEAR(centre.x(), clicked.x(), 1.0);
    EXPECT_NEAR(centre.y(), clicked.y(), 1.0);

    // A band of 200 x 100 viewport pixels at zoom 2 fills the 400 x 400 view at zoom 4.
    const QPointF s = rig.view.mapToScene(QPoint(50, 50));
    // Both band corners are mapped while the zoom is still 2, for the same reason as the clicked
    // point above.
    const QPointF t = rig.view.mapToScene(QPoint(250, 150));
    QTest::mousePress(rig.view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QTest::mouseMove(rig.view.viewport(), QPoint(150, 100));
    QTest::mouseRelease(rig.view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(250, 150));
    // The wider side of the band decides: 400 / 200 = 2 against 400 / 100 = 4. The smaller factor
    // keeps the whole band visible, and 2 * 2 = 4.
    EXPECT_DOUBLE_EQ(rig.scene.zoom, 4.0);
    const QPointF bandCentre = rig.view.mapToScene(rig.Centre());
    EXPECT_NEAR(bandCentre.x(), (s.x() + t.x()) / 2, 1.0);
    EXPECT_NEAR(bandCentre.y(), (s.y() + t.y()) / 2, 1.0);
}

TEST(PreviewView, ZoomBandIsDrawnInBlackAndWhiteDashes)
{
    ViewRig rig(400, 400, QSize(300, 300));
    rig.view.setZoomLevel(1.0);
    rig.view.useZoomTool();
    QTest::mousePress(rig.view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    ASSERT_TRUE(rig.view.bandActive);
    // The band ends at the cursor; put the cursor where the band should end.
    QCursor::setPos(rig.view.viewport()->mapToGlobal(QPoint(200, 160)));
    // grab() paints synchronously, and that paint picks up the cursor position as the band's end.
    // RGB32 has no transparency, so pixels can be compared with qRgb values exactly.
    const QImage shot = rig.view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Compared with the cursor position read back, not with (200, 160), because the paint takes
    // its end point from there.
    EXPECT_EQ(rig.view.bandEnd, rig.view.viewport()->mapFromGlobal(QCursor::pos()));
    int black = 0;
    int white = 0;
    // Samples 150 pixels of the top edge at y = 40. The range stays inside the corners at 40 and
    // 200, so the vertical edges do not disturb the count.
    for (int x = 45; x < 195; ++x)
    {
        const QRgb p = shot.pixel(x, 40);
        black += p == qRgb(0, 0, 0) ? 1 : 0;
        white += p == qRgb(255, 255, 255) ? 1 : 0;
    }
    // Dashes of four, the white ones filling the gaps of the black.
    EXPECT_GT(black, 60);
    // Dashes of four should give about 75 pixels of each colour; 60 leaves slack for where the
    // pattern starts.
    EXPECT_GT(white, 60);
    // The two counts must cover the whole sample, so a blended pixel or one of the image showing
    // through fails here.
    EXPECT_EQ(black + white, 150);
    QTest::mouseRelease(rig.view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(41, 41));
    EXPECT_FALSE(rig.view.bandActive);
    // The timer belongs to the running band and has to stop with it.
    EXPECT_FALSE(rig.view.bandTimer.isActive());
}

// Tool numbers as the calls below produce them: 1 is the hand, 2 zooms in, 3 zooms out while Alt
// is held, and 4 leaves presses to the items in the preview. selectedTool keeps the user's choice
// while activeTool follows the held key, and a release goes back to the choice.
TEST(PreviewView, ModifierKeysSwitchToolsUntilReleased)
{
    ViewRig rig(400, 400, QSize(300, 300));
    rig.view.useHandDrag();
    EXPECT_EQ(rig.view.dragMode(), QGraphicsView::ScrollHandDrag);
    QTest::keyPress(&rig.view, Qt::Key_Control);
    EXPECT_EQ(rig.view.activeTool, 2);
    EXPECT_EQ(rig.view.dragMode(), QGraphicsView::NoDrag);
    QTest::keyRelease(&rig.view, Qt::Key_Control);
    EXPECT_EQ(rig.view.activeTool, 1);
    EXPECT_EQ(rig.view.dragMode(), QGraphicsView::ScrollHandDrag);

    // Alt has to return to whichever tool was chosen, not to a fixed one, so the three selectable
    // tools are tried in turn.
    for (const int tool : {1, 2, 4})
    {
        tool == 1 ? rig.view.useHandDrag() : tool == 2 ? rig.view.useZoomTool() : rig.view.useInPreviewTool();
        QTest::keyPress(&rig.view, Qt::Key_Alt);
        EXPECT_EQ(rig.view.activeTool, 3) << "tool " << tool;
        QTest::keyRelease(&rig.view, Qt::Key_Alt);
        EXPECT_EQ(rig.view.activeTool, tool);
    }

    rig.view.useZoomTool();
    // Control asks for the tool that is already chosen. Its release must not fall back to the
    // hand.
    QTest::keyPress(&rig.view, Qt::Key_Control);
    EXPECT_EQ(rig.view.activeTool, 2);
    QTest::keyRelease(&rig.view, Qt::Key_Control);
    EXPECT_EQ(rig.view.activeTool, 2);
    EXPECT_EQ(rig.view.selectedTool, 2);

    rig.view.useInPreviewTool();
    // Space is passed on by direct calls here, without a key event. It switches to the hand for as
    // long as it is held.
    rig.view.spacePressed();
    EXPECT_EQ(rig.view.activeTool, 1);
    rig.view.spaceReleased();
    EXPECT_EQ(rig.view.activeTool, 4);
}

TEST(PreviewView, AltClickZoomsOutAroundThePoint)
{
    ViewRig rig(1000, 1000, QSize(400, 400));
    rig.view.setZoomLevel(2.0);
    rig.view.useZoomTool();
    QTest::keyPress(&rig.view, Qt::Key_Alt);
    const QPointF clicked = rig.view.mapToScene(QPoint(300, 120));
    // The click itself carries no modifier, so zooming out follows from the tool that the earlier
    // Alt key press made active.
    QTest::mouseClick(rig.view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 120));
    // One step down from 2 is 1, with no step at 1.5 in between.
    EXPECT_DOUBLE_EQ(rig.scene.zoom, 1.0);
    // Within the rounding of the scroll positions (a pixel each way, at either zoom).
    const QPointF centre = rig.view.mapToScene(rig.Centre());
    EXPECT_NEAR(centre.x(), clicked.x(), 2.0);
    EXPECT_NEAR(centre.y(), clicked.y(), 2.0);
    QTest::keyRelease(&rig.view, Qt::Key_Alt);
}

TEST(PreviewView, HoldingTheButtonShowsTheOriginal)
{
    ViewRig rig(400, 400, QSize(300, 300));
    rig.view.setZoomLevel(1.0);
    rig.view.useHandDrag();
    QTest::mousePress(rig.view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_TRUE(rig.scene.showOriginal);
    QTest::mouseRelease(rig.view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_FALSE(rig.scene.showOriginal);

    // With Space held the release does not end it.
    qApp->setProperty("isSpacePressed", true);
    QTest::mousePress(rig.view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseRelease(rig.view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_TRUE(rig.scene.showOriginal);
    // Cleared within the test as well, since the property would otherwise stay set until the rig
    // is destroyed.
    qApp->setProperty("isSpacePressed", false);
}

TEST(PreviewView, InPreviewToolLeavesPressesToTheItems)
{
    ViewRig rig(400, 400, QSize(300, 300));
    rig.view.setZoomLevel(1.0);
    rig.view.useInPreviewTool();
    // Covers the upper half of the 400 x 400 image: scene point (200, 100) lies on the item and
    // (200, 300) below it.
    auto* item = new PressTaker(QRectF(0, 0, 400, 200));
    // The scene takes ownership of the item, so the test does not delete it.
    rig.scene.addItem(item);
    const QPoint onItem = rig.view.mapFromScene(QPointF(200, 100));
    QTest::mousePress(rig.view.viewport(), Qt::LeftButton, Qt::NoModifier, onItem);
    EXPECT_EQ(item->presses, 1);
    // The item accepted the press, so the view must not treat it as a request to show the
    // original.
    EXPECT_FALSE(rig.scene.showOriginal);
    QTest::mouseRelease(rig.view.viewport(), Qt::LeftButton, Qt::NoModifier, onItem);

    const QPoint offItem = rig.view.mapFromScene(QPointF(200, 300));
    QTest::mousePress(rig.view.viewport(), Qt::LeftButton, Qt::NoModifier, offItem);
    EXPECT_TRUE(rig.scene.showOriginal);
    QTest::mouseRelease(rig.view.viewport(), Qt::LeftButton, Qt::NoModifier, offItem);
    EXPECT_FALSE(rig.scene.showOriginal);
}

TEST(PreviewView, CursorsFollowTheTool)
{
    ViewRig rig(400, 400, QSize(300, 300));
    rig.view.useHandDrag();
    EXPECT_EQ(rig.view.viewport()->cursor().shape(), Qt::OpenHandCursor);
    struct Case
    {
        int tool;
        QSize size;
        QPoint hotSpot;
    };
    for (const Case& c : {Case{2, QSize(16, 16), QPoint(6, 5)}, Case{3, QSize(16, 16), QPoint(6, 5)},
                          Case{4, QSize(17, 17), QPoint(8, 8)}})
    {
        // Sets the tool directly and asks for the cursor, which tests the choice of cursor apart
        // from the key handling.
        rig.view.activeTool = c.tool;
        rig.view.UpdateCursor();
        const QCursor cursor = rig.view.viewport()->cursor();
        EXPECT_EQ(cursor.shape(), Qt::BitmapCursor) << "tool " << c.tool;
        EXPECT_EQ(cursor.pixmap().size(), c.size) << "tool " << c.tool;
        // The hot spot is the pixel that counts as the click position. For the 17 x 17 cursor, (8,
        // 8) is the exact middle; the 16 x 16 ones have it off centre at (6, 5).
        EXPECT_EQ(cursor.hotSpot(), c.hotSpot) << "tool " << c.tool;
    }
}

// ---- navigator thumbnail

namespace
{

// Takes a host prepared by the caller, so channels, colour model and pixels can be set before the
// thumbnail first sees them. The pointer is moved into the member first; live and thumb then use
// host.get(), never the emptied parameter.
struct ThumbRig
{
    explicit ThumbRig(std::unique_ptr<FakeHostAdapter> fake)
        : host(std::move(fake)), live(host.get()), thumb(host.get())
    {
    }
    // Reads the built image directly, without the widget's frame. It needs a successful build
    // first, since thumbQImage is null until then.
    QRgb Buffer(int x, int y) const { return thumb.thumbQImage->pixel(x, y); }

    halvo_test::TemporarySettingsStore settings;
    std::unique_ptr<FakeHostAdapter> host;
    LiveTestFilter live;
    ThumbnailWidget thumb;
};

std::unique_ptr<FakeHostAdapter> Host(int w, int h, int channels = 3)
{
    return std::make_unique<FakeHostAdapter>(w, h, channels, 1);
}

// Closes the message box that the next step opens.
void CloseNextMessageBox(int* boxes)
{
    // Has to be called before the step that opens the box. That step blocks in the box's own event
    // loop, and the timer fires inside it. If no box is visible after 20 ms, nothing is closed and
    // the count stays as it was. The counter has to live until the timer has fired.
    QTimer::singleShot(20,
                       [boxes]
                       {
                           for (QWidget* w : QApplication::topLevelWidgets())
                           {
                               if (auto* box = qobject_cast<QMessageBox*>(w);
                                   box != nullptr && box->isVisible())
                               {
                                   ++*boxes;
                                   // Ends the box's event loop, which lets the blocked caller
                                   // continue.
                                   box->done(QMessageBox::Ok);
                               }
                           }
                       });
}

} // namespace

TEST(ThumbnailWidget, PlacesTheReducedImageInTheBuffer)
{
    struct Case
    {
        int w, h;
        QRect area; // x1, y1, x2, y2 as stored
    };
    // A 60 x 40 image is not enlarged but centred: (97 - 60) / 2 gives 18 and (97 - 40) / 2 gives
    // 28, both rounded down. 4000 x 3000 fills the width and gets 72 rows from 12 on. 10000 x 50
    // would shrink to less than half a row, yet it keeps two.
    for (const Case& c : {Case{4000, 3000, QRect(QPoint(0, 12), QPoint(97, 84))},
                          Case{60, 40, QRect(QPoint(18, 28), QPoint(78, 68))},
                          Case{10000, 50, QRect(QPoint(0, 47), QPoint(97, 49))}})
    {
        ThumbRig rig(Host(c.w, c.h)); // black source
        rig.thumb.NewImage();
        ASSERT_TRUE(rig.thumb.thumbQImage);
        EXPECT_EQ(rig.thumb.thumbQImage->size(), QSize(97, 97));
        EXPECT_EQ(rig.thumb.imageArea.left(), c.area.left()) << c.w << " x " << c.h;
        EXPECT_EQ(rig.thumb.imageArea.top(), c.area.top());
        // The stored right and bottom are one past the last image pixel: 97 is outside a buffer
        // whose last column is 96. That is why the checks below expect image at bottom - 1 and
        // grey at bottom.
        EXPECT_EQ(rig.thumb.imageArea.right(), c.area.right());
        EXPECT_EQ(rig.thumb.imageArea.bottom(), c.area.bottom());
        const int x = (c.area.left() + c.area.right()) / 2;
        EXPECT_EQ(rig.Buffer(x, c.area.top()), qRgb(0, 0, 0));
        EXPECT_EQ(rig.Buffer(x, c.area.bottom() - 1), qRgb(0, 0, 0));
        if (c.area.top() > 0)
        {
            EXPECT_EQ(rig.Buffer(x, c.area.top() - 1), qRgb(192, 192, 192));
            EXPECT_EQ(rig.Buffer(x, c.area.bottom()), qRgb(192, 192, 192));
        }
        // The box starts as the whole image.
        EXPECT_EQ(rig.thumb.box, QRectF(c.area.left(), c.area.top(), c.area.right() - c.area.left() + 1,
                                        c.area.bottom() - c.area.top() + 1));
    }
}

TEST(ThumbnailWidget, ShowsGreyTransparentAndOtherModelsAsRgb)
{
    ThumbRig grey(Host(60, 40, 1));
    // The single channel has to appear in red, green and blue alike.
    grey.host->FillSource([](int, int, int) { return 77; });
    grey.thumb.NewImage();
    EXPECT_EQ(grey.Buffer(40, 40), qRgb(77, 77, 77));

    auto clearHost = Host(60, 40);
    clearHost->AddAlphaChannel();
    // Channel 3 is the alpha: the left 30 columns are fully transparent and the rest opaque.
    clearHost->FillSource([](int x, int, int c) { return c == 3 ? (x < 30 ? 0 : 255) : 20; });
    ThumbRig clear(std::move(clearHost));
    clear.thumb.NewImage();
    // The image starts at buffer column 18, so 18 + 5 is image column 5, in the transparent part,
    // which shows as white. 18 + 50 falls in the opaque part.
    EXPECT_EQ(clear.Buffer(18 + 5, 40), qRgb(255, 255, 255));
    EXPECT_EQ(clear.Buffer(18 + 50, 40), qRgb(20, 20, 20));

    auto cmykHost = Host(60, 40);
    cmykHost->ReportColorModel(2);
    cmykHost->FillSource([](int, int, int) { return 20; });
    ThumbRig cmyk(std::move(cmykHost));
    cmyk.thumb.NewImage();
    // With this colour model reported, the source value 20 does not show; the image area has the
    // same grey as the surround.
    EXPECT_EQ(cmyk.Buffer(40, 40), qRgb(192, 192, 192));
}

TEST(ThumbnailWidget, FailedFetchShowsGrey)
{
    ThumbRig rig(Host(60, 40));
    rig.host->FailGetPreviewSource(VlResult::Failure);
    rig.thumb.NewImage();
    EXPECT_EQ(rig.Buffer(40, 40), qRgb(192, 192, 192));
    // A failed fetch still leaves a usable grey image. The flag is for a build that ran out of
    // memory, as a later test shows.
    EXPECT_FALSE(rig.thumb.buildFailed);
}

TEST(ThumbnailWidget, ClicksRecentreOnTheImageFractions)
{
    ThumbRig rig(Host(60, 40));
    rig.thumb.NewImage();
    QSignalSpy recentred(&rig.thumb, &ThumbnailWidget::viewRecentered);
    // imageArea (18, 28) .. (78, 68).
    QTest::mousePress(&rig.thumb, Qt::LeftButton, Qt::NoModifier, QPoint(48, 48));
    QTest::mouseRelease(&rig.thumb, Qt::LeftButton, Qt::NoModifier, QPoint(48, 48));
    // Outside the image on both axes: x = 2 is left of 18 and y = 99 is below 68. The fractions
    // are clamped to 0 and 1. The first click gives (48 - 18) / 60 = 0.5 and (48 - 28) / 40 = 0.5.
    QTest::mousePress(&rig.thumb, Qt::LeftButton, Qt::NoModifier, QPoint(2, 99));
    // Two presses and one release give two signals, so a release emits none. The assertion also
    // guards the indexing below.
    ASSERT_EQ(recentred.count(), 2);
    EXPECT_DOUBLE_EQ(recentred[0][0].toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(recentred[0][1].toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(recentred[1][0].toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(recentred[1][1].toDouble(), 1.0);
}

TEST(ThumbnailWidget, VisibleRectangleMovesTheBoxAndAnEqualOneRepaintsNothing)
{
    ThumbRig rig(Host(60, 40));
    // Before the first build nothing is stored.
    rig.thumb.setCurrentRectangle(QRectF(0, 0, 30, 20));
    EXPECT_TRUE(rig.thumb.box.isNull());

    rig.thumb.show();
    QCoreApplication::processEvents();
    // The first paint builds the image; from here on rectangles are stored.
    ASSERT_TRUE(rig.thumb.built);
    int paints = 0;
    struct Counter : QObject
    {
        int* paints;
        explicit Counter(int* p) : paints(p) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            *paints += e->type() == QEvent::Paint ? 1 : 0;
            // Counts without consuming, so the widget still paints as usual.
            return false;
        }
    } counter(&paints);
    rig.thumb.installEventFilter(&counter);

    rig.thumb.setCurrentRectangle(QRectF(0, 0, 30, 20));
    // kx = (78 - 18 + 1) / 60.
    EXPECT_DOUBLE_EQ(rig.thumb.box.width(), 30 * 61.0 / 60.0);
    // 18 is the left edge of the image in the buffer, and the extra 1 is the offset of the buffer
    // inside the widget.
    EXPECT_DOUBLE_EQ(rig.thumb.box.x(), 18 + 1);
    QCoreApplication::processEvents();
    // At least one, because the platform may add paints of its own.
    EXPECT_GE(paints, 1);

    paints = 0;
    // The same rectangle again must not schedule a paint, which keeps repeated reports from the
    // scene cheap.
    rig.thumb.setCurrentRectangle(QRectF(0, 0, 30, 20));
    QCoreApplication::processEvents();
    EXPECT_EQ(paints, 0);
    rig.thumb.removeEventFilter(&counter);
}

TEST(ThumbnailWidget, PaintsTheImageAndTheRedBox)
{
    ThumbRig rig(Host(60, 40)); // black image
    rig.thumb.show();
    QCoreApplication::processEvents();
    // The right half of the image: 30 image pixels wide, 61 / 60 thumbnail pixels each.
    rig.thumb.setCurrentRectangle(QRectF(30, 0, 30, 40));
    const QImage shot = rig.thumb.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Uses thresholds because an edge at x = 49.5 falls between two columns and its red may be
    // blended with the black image.
    const auto isRed = [&](int x, int y)
    {
        const QRgb p = shot.pixel(x, y);
        return qRed(p) > 200 && qGreen(p) < 120 && qBlue(p) < 120;
    };
    // The box's left edge runs at x = 1 + 18 + 30 * 61 / 60 = 49.5; its top at y = 1 + 28 = 29.
    int redOnLeftEdge = 0;
    // 25 rows, all below the top edge at 29 and above the bottom edge near 70, so just the left
    // edge is hit.
    for (int y = 35; y < 60; ++y)
    {
        redOnLeftEdge += isRed(49, y) || isRed(50, y) ? 1 : 0;
    }
    EXPECT_EQ(redOnLeftEdge, 25);
    EXPECT_FALSE(isRed(35, 45));
    // Inside the box and left of it the image (black) shows; the grey band above it.
    EXPECT_EQ(shot.pixel(35, 45), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(65, 45), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(40, 10), qRgb(192, 192, 192));
}

TEST(ThumbnailWidget, NoFetchWhileATileFetches)
{
    ThumbRig rig(Host(60, 40));
    // Imitates a tile of the preview that is in the middle of fetching from the host. A thumbnail
    // fetch at this moment would be nested inside it.
    sourceFetchDepth = 1;
    rig.thumb.show();
    QCoreApplication::processEvents();
    rig.thumb.repaint();
    // These checks do not stop the test on failure, so the global counter is sure to get back to 0
    // below.
    EXPECT_FALSE(rig.thumb.built);
    EXPECT_EQ(rig.host->PreviewSourceCalls(), 0);
    sourceFetchDepth = 0;
    // The skipped paint asked for another one.
    for (int turn = 0; turn < 20 && !rig.thumb.built; ++turn)
    {
        // Waits briefly for the paint that was asked for; the limit of 20 turns makes a missing
        // request fail the test instead of hanging it.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    EXPECT_TRUE(rig.thumb.built);
    EXPECT_EQ(rig.host->PreviewSourceCalls(), 1);
    // The thumbnail's own fetch has to leave the counter balanced, or later fetches would be held
    // off.
    EXPECT_EQ(sourceFetchDepth, 0);
}

TEST(ThumbnailWidget, OutOfMemoryShowsTheMessageAndThenOnlyTheFrame)
{
    ThumbRig rig(Host(60, 40));
    int boxes = 0;
    CloseNextMessageBox(&boxes);
    // No pixel memory can be had.
    UseHostPixelMemory(nullptr);
    rig.thumb.NewImage();
    // Restored right after the build, since the setting applies beyond this widget and the second
    // build needs memory again.
    UseHeapPixelMemory();
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(rig.thumb.buildFailed);
    EXPECT_FALSE(rig.thumb.thumbQImage);
    // Paints draw the frame only and do not build again.
    rig.thumb.show();
    rig.thumb.repaint();
    // Zero calls cover both parts: the build gave up before asking the host, and the later paints
    // did not try again.
    EXPECT_EQ(rig.host->PreviewSourceCalls(), 0);
    // A new image clears the failure and builds afresh.
    rig.thumb.NewImage();
    EXPECT_FALSE(rig.thumb.buildFailed);
    EXPECT_TRUE(rig.thumb.thumbQImage);
}

// ---- the three together in one window

TEST(PreviewWindowScreenshot, SceneViewAndThumbnail)
{
    RegisterFilterResources();
    halvo_test::TemporarySettingsStore settings;
    auto host = MakePhotoHost(900, 600, 3, true);
    LiveTestFilter live(host.get());
    // Swaps the test filter's stages for the Halvo ones and loads that filter's default
    // parameters, so the window shows a real result.
    live.filter->pipeline8.stages.clear();
    AddHalvoStages(live.filter->pipeline8);
    CreateHalvoFilter(0)->GetDefaultParameters(live.entry.currentParameters);

    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    // Declared after the window, so it is destroyed before the window deletes the view and the
    // thumbnail, which the layout made its children.
    Preview scene(nullptr, host.get());
    auto* view = new PreviewView(host.get(), &scene);
    auto* thumb = new ThumbnailWidget(host.get());
    layout->addWidget(view, 1);
    layout->addWidget(thumb, 0, Qt::AlignTop);
    // These connections close the loop: the scene reports the visible part to the thumbnail, a
    // click there recentres the view, and a change of the view starts a render 20 ms later. The
    // scene is the context object of the last one, so it ends with the scene.
    QObject::connect(&scene, &Preview::CurrentRectangleChanged, thumb, &ThumbnailWidget::setCurrentRectangle);
    QObject::connect(thumb, &ThumbnailWidget::viewRecentered, view, &PreviewView::recenterView);
    QObject::connect(view, &PreviewView::geometryChanged, &scene,
                     [&] { QTimer::singleShot(20, &scene, &Preview::RunFilterStep1); });
    window.resize(820, 560);
    window.show();

    // Keeps the event loop running for at least the given time, and beyond it until the renderer
    // is idle, so a grab does not catch a half finished preview.
    const auto settle = [&](int ms)
    {
        const QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired() || scene.renderer.IsBusy())
        {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    };
    const QString folder = QStringLiteral(HALVO_DIALOG_OUTPUT_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    // Part of the file names, so runs on different platforms do not overwrite each other's
    // pictures.
    const QString platform = QGuiApplication::platformName();

    settle(400); // the fit runs 1 ms after the view is made
    scene.setSplitMode(SPLIT_ORIGINAL_LEFT);
    scene.RunFilterStep1();
    settle(900);
    EXPECT_LE(scene.zoom, 1.0);
    EXPECT_TRUE(window.grab().save(folder + QStringLiteral("/preview-window-fit-") + platform +
                                   QStringLiteral(".png")));

    view->setZoomLevel(2.0);
    view->recenterView(0.5, 0.5);
    settle(900);
    EXPECT_DOUBLE_EQ(scene.zoom, 2.0);
    EXPECT_TRUE(window.grab().save(folder + QStringLiteral("/preview-window-200-") + platform +
                                   QStringLiteral(".png")));
    // Nothing may still be rendering when the scene goes out of scope.
    scene.WaitForRenderer();
}
