// Checks of the parameter controls on a real X server: what their windows show, with pictures of them for a
// person to look at.
#include "controls/CheckboxControl.h"
#include "controls/ColorControl.h"
#include "controls/ColorControlSwatch.h"
#include "controls/InPreviewRegionsControl.h"
#include "controls/IntSliderControl.h"
#include "controls/KernelControl.h"
#include "controls/RadioGroupControl.h"
#include "controls/RotationControl.h"

#include "blur/ApertureShapeIds.h"

#include "ControlTestSupport.h"
#include "LiveFilter.h"
#include "support/WhenShown.h"
#include "support/WindowChecks.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsView>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

using halvo_test::ControlSignalLog;
using halvo_test::String;

namespace
{

// Creates the folder on each call, which does nothing if it exists. The result of mkpath is not
// looked at; a missing folder shows up when the picture is saved.
QString PicturePath(const QString& name)
{
    const QString folder = QStringLiteral(HALVO_CONTROLS_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

// Waits until the X server holds what the shown window draws: until the screen's pixels of it are those of
// the window's own rendering.
bool Settle(QWidget& window)
{
    if (!QTest::qWaitForWindowExposed(&window))
    {
        return false;
    }
    const auto drawn = [&]
    {
        // Both pictures are converted to RGB32, so the comparison is about colours and not about
        // differing pixel formats.
        const QImage own = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32) ==
               own;
    };
    // Polls for up to 20 seconds and handles events between tries, so pending paints can reach the
    // screen. Gives false when the pictures still differ at the end.
    return QTest::qWaitFor(drawn, 20000);
}

bool ShowAndSettle(QWidget& window)
{
    window.show();
    return Settle(window);
}

// The window as the screen shows it, also saved under name for a person to look at.
QImage Screenshot(QWidget& window, const QString& name)
{
    // Reads the screen, not the widget, so call it after Settle; before that the X server may
    // still hold an older or half-drawn state.
    const QImage shot =
        window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    // A failed save is reported but does not stop the test, and the caller still gets the picture.
    EXPECT_TRUE(shot.save(PicturePath(name))) << name.toStdString();
    return shot;
}

// The area of widget inside window.
QRect AreaIn(const QWidget& window, const QWidget& widget)
{
    return QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size());
}

// The darkest and the lightest grey level inside area.
std::pair<int, int> GreyRange(const QImage& image, const QRect& area)
{
    // Starts inverted so that the first pixel sets both ends. An area wholly outside the image
    // returns (255, 0), which makes Darkest 255 and Lightest 0.
    std::pair<int, int> range(255, 0);
    // Clipped because reading a pixel outside the image is invalid. QRect's bottom and right are
    // the last row and column inside, hence the <= in the loops.
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
    {
        for (int x = inside.left(); x <= inside.right(); ++x)
        {
            const int grey = qGray(image.pixel(x, y));
            range = {std::min(range.first, grey), std::max(range.second, grey)};
        }
    }
    return range;
}

// Text and outlines are drawn darkest.
int Darkest(const QImage& image, const QRect& area)
{
    return GreyRange(image, area).first;
}

int Lightest(const QImage& image, const QRect& area)
{
    return GreyRange(image, area).second;
}

// Brings up a live filter and the pinned style for each test, and skips the test on platforms
// other than xcb, where there is no X server to read the screen from.
class OnScreenTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        {
            // Leaves SetUp at once, and the test body is then not run.
            GTEST_SKIP() << "needs an X server (run under tests/support/with-xvfb)";
        }
        ASSERT_NE(filter.entry, nullptr);
        halvo_test::PinFusionStyle();
    }

    LiveFilter filter;
};

// Two flat patches side by side.
class Patches : public QWidget
{
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(0, 0, width() / 2, height(), QColor(200, 30, 40));
        // The right patch takes what the left one leaves, so an odd width has no bare column at
        // the edge. At width 200 the patches cover 0 to 99 and 100 to 199.
        painter.fillRect(width() / 2, 0, width() - width() / 2, height(), QColor(12, 200, 34));
    }
};

// Each round arms the eyedropper from the menu, moves the pointer over a patch, then presses and
// releases there. Moving only previews the colour; the release reports it, followed by one undo
// step. The second round also shows that the eyedropper can be armed again after a pick.
TEST_F(OnScreenTest, EyedropperPicksTheColourOfTheScreenPixelReleasedOn)
{
    Patches patches;
    patches.setGeometry(300, 300, 200, 100);
    ASSERT_TRUE(ShowAndSettle(patches));
    ColorControl control(7, QStringLiteral("Colour"), QString(), true);
    // Kept apart from the patches at (300, 300): the colour comes from the screen, so a window on
    // top of them would be picked instead.
    control.move(40, 40);
    ASSERT_TRUE(ShowAndSettle(control));
    ControlSignalLog log(&control);

    struct Case
    {
        QPoint at;
        const char* text;
    };
    // The patches are 200 wide, so x = 40 lies in the left colour and x = 160 in the right one.
    // The space at the end belongs to the colour's text and is compared too.
    for (const Case& c : {Case{QPoint(40, 50), "RGB: 200 30 40 "}, Case{QPoint(160, 50), "RGB: 12 200 34 "}})
    {
        // The test relies on the eyedropper being the first menu entry; the assertion on its text
        // stops the test if the order changes.
        QAction* eyedropper = control.Menu()->actions().first();
        ASSERT_EQ(eyedropper->text(), QStringLiteral("Eyedropper"));
        eyedropper->trigger();
        ASSERT_TRUE(control.IsEyedropperArmed());
        // The pointer really moves here, so the window system sends the move: the swatch previews the colour.
        QTest::mouseMove(&patches, c.at);
        // The move arrives through the window system some time later, so the preview is waited
        // for, up to 2 seconds.
        EXPECT_TRUE(QTest::qWaitFor([&]() { return control.GetColor().ToString() == QLatin1String(c.text); }, 2000));
        // The control already returns the previewed colour here, yet it must not have sent a
        // signal.
        EXPECT_TRUE(log.entries.empty());
        // Press and release are addressed to the patches, not to the control, which must catch
        // them all the same while it is armed.
        QTest::mousePress(&patches, Qt::LeftButton, {}, c.at);
        QTest::mouseRelease(&patches, Qt::LeftButton, {}, c.at);
        EXPECT_EQ(log.Take(), (std::vector<std::string>{String(7, c.text), "undo"}));
        EXPECT_EQ(control.GetColor().ToString(), QString::fromLatin1(c.text));
    }
}

// Builds one group box with a control of each kind and sets them all, so the two columns differ
// only in title and enabled state. The box has no parent yet; the caller's layout takes it over.
QWidget* MakeColumn(bool enabled)
{
    auto* column = new QGroupBox(enabled ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
    auto* layout = new QVBoxLayout(column);

    auto* check = new CheckboxControl(1, QStringLiteral("Show Mask"), QString());
    check->SetValueWithKey(1, true);
    layout->addWidget(check);
    auto* amount = new IntSliderControl(2, QStringLiteral("Amount"), QString(), 0, 100);
    amount->SetValueWithKey(2, 65);
    layout->addWidget(amount);
    // This range has zero in the middle and the next one starts at 20, so the panel shows a slider
    // right of its centre and one at its upper end.
    auto* balance = new IntSliderControl(3, QStringLiteral("Curvature"), QString(), -100, 100);
    balance->SetValueWithKey(3, 30);
    layout->addWidget(balance);
    auto* intensity = new IntSliderControl(4, QStringLiteral("Overall Intensity"), QString(), 20, 100);
    intensity->SetValueWithKey(4, 100);
    layout->addWidget(intensity);
    auto* rotation = new RotationControl(5, QStringLiteral("Rotation"), QString());
    rotation->SetValueWithKey(5, 30);
    layout->addWidget(rotation);
    auto* radio = new RadioGroupControl(6, QStringLiteral("Vignette"), QString(), 1, 3);
    radio->AddButton(10, QStringLiteral("Round"));
    radio->AddButton(11, QStringLiteral("Normal"));
    radio->AddButton(12, QStringLiteral("Upward"));
    radio->SetValueWithKey(6, 11);
    layout->addWidget(radio);
    layout->addStretch();

    // Disabling the box disables the controls in it as well, so none needs a call of its own.
    column->setEnabled(enabled);
    return column;
}

// Every control lies whole inside the panel, and a disabled column draws its text paler than an enabled one.
TEST_F(OnScreenTest, PanelOfEachControlEnabledAndDisabled)
{
    QWidget panel;
    panel.setWindowTitle(QStringLiteral("Parameter controls"));
    auto* row = new QHBoxLayout(&panel);
    QWidget* enabled = MakeColumn(true);
    QWidget* disabled = MakeColumn(false);
    row->addWidget(enabled);
    row->addWidget(disabled);
    panel.resize(620, 480);
    ASSERT_TRUE(ShowAndSettle(panel));
    EXPECT_EQ(halvo_test::LayoutFaults(panel), QStringList());
    const QImage shot = Screenshot(panel, QStringLiteral("controls-panel.png"));
    // Each column has one checkbox, with the same label in both, so the darkest pixel of each
    // compares the same text in two states.
    const auto checks = [&](QWidget* column) { return column->findChild<CheckboxControl*>(); };
    const int enabledText = Darkest(shot, AreaIn(panel, *checks(enabled)));
    const int disabledText = Darkest(shot, AreaIn(panel, *checks(disabled)));
    EXPECT_LT(enabledText, 80);
    // The gap is relative: if the enabled text is drawn at grey 20, the disabled text must be
    // lighter than 80.
    EXPECT_GT(disabledText, enabledText + 60);
}

// The aperture-shape selector with its rotation dial, as the lens tab holds it, and a colour control.
struct ShapePanel
{
    ShapePanel()
    {
        auto* column = new QVBoxLayout(&window);
        // Built before the selector, whose constructor takes it. It is not added to the column
        // here; its place comes through the selector.
        rotation = new RotationControl(FourCharCode("HVro"), QStringLiteral("Rotation"), QString());
        shapes = new KernelControl(FourCharCode("HVas"), QStringLiteral("Aperture Shape"), QString(), QSize(60, 60),
                                   rotation);
        column->addWidget(shapes);
        auto* color = new ColorControl(3, QStringLiteral("Custom Matte Color"), QString(), true);
        color->SetValueWithKey(3, QStringLiteral("RGB: 90 140 200 "));
        column->addWidget(color);
        column->addStretch();
    }

    QWidget window;
    RotationControl* rotation;
    KernelControl* shapes;
};

// The panel shows its controls whole, the shape's name and the colour in the swatch; the list of every shape
// opens as "Select Image" with each of its entries whole.
TEST_F(OnScreenTest, ShapeSelectorWithItsDialAndAColourControl)
{
    filter.Parameters()[FourCharCode("HVro")] = 20;
    ShapePanel panel;
    // The angle is set twice on purpose: the parameter above is what the shape is drawn from, and
    // this is what the dial shows. Both say 20, so picture and dial agree.
    panel.rotation->SetValueWithKey(FourCharCode("HVro"), 20);
    panel.shapes->SetValueWithKey(FourCharCode("HVas"), QStringLiteral("Internal&6 Blades"));
    panel.window.resize(320, 260);
    ASSERT_TRUE(ShowAndSettle(panel.window));
    EXPECT_EQ(halvo_test::LayoutFaults(panel.window), QStringList());
    EXPECT_EQ(panel.shapes->NameLabel()->text(), QStringLiteral("6 Blades"));
    const QImage shot = Screenshot(panel.window, QStringLiteral("shape-panel.png"));
    const QRect swatch = AreaIn(panel.window, *panel.window.findChild<ColorControl*>()->Swatch());
    // More than half of the swatch must be the colour set in ShapePanel, so a frame around it does
    // no harm.
    EXPECT_GT(halvo_test::ColourShare(shot, swatch, QColor(90, 140, 200)), 0.5);
    // The shape's picture: a light shape on black.
    const QRect thumbnail = AreaIn(panel.window, *panel.shapes->ThumbnailButton());
    EXPECT_GT(halvo_test::ColourShare(shot, thumbnail, Qt::black, 16), 0.2);
    EXPECT_GT(halvo_test::ColourShare(shot, thumbnail, Qt::white, 16), 0.2);

    QString title;
    QStringList faults;
    // Registered before ShowAll, which returns only after the dialog is closed; the callback does
    // its checks while the dialog is open and then closes it. Title and faults are copied out so
    // they can be checked afterwards.
    halvo_test::WhenShown<QDialog>(
        [&](QDialog* dialog)
        {
            title = dialog->windowTitle();
            // EXPECT rather than ASSERT: a fatal failure would leave the callback before reject()
            // and the dialog would stay open.
            EXPECT_TRUE(Settle(*dialog));
            faults = halvo_test::LayoutFaults(*dialog);
            Screenshot(*dialog, QStringLiteral("select-image.png"));
            dialog->reject();
        });
    panel.shapes->ShowAll();
    // The title starts empty, so this also proves that the callback ran. The empty fault list
    // alone could not show that.
    EXPECT_EQ(title, QStringLiteral("Select Image"));
    EXPECT_EQ(faults, QStringList());
}

// Each shape at each setting draws a picture of its own: a light shape on black, unlike the shape beside it
// and unlike itself at the first setting.
TEST_F(OnScreenTest, ContactSheetOfTheApertureShapes)
{
    struct Setting
    {
        int creamy, curvature, rotation;
    };
    // The first row is what the later ones are compared with. Its creamy of 10 occurs in no other
    // row, so even the circle, which looks the same at any rotation, has something to differ by: a
    // radius of 27.16 against 19.6, 28 or 23.8.
    const Setting settings[] = {{10, 0, 0},  {100, 0, 0},  {-60, 0, 0},
                                {0, 70, 15}, {0, -70, 45}, {50, 35, 90}};
    // This control is never shown; it only supplies names and pictures, and needs no dial.
    KernelControl shapes(FourCharCode("HVas"), QString(), QString(), QSize(60, 60), nullptr);
    // A cell is the 60-pixel picture with 5 pixels of margin on each side.
    const int cell = 70;
    const int labelWidth = 150;
    // The 20 extra pixels on top hold the shape names. Eleven shapes and six settings make a sheet
    // of 150 + 11 * 70 = 920 by 6 * 70 + 20 = 440 pixels.
    QImage sheet(labelWidth + cell * int(ApertureShapeIds.size()), cell * int(std::size(settings)) + 20,
                 QImage::Format_RGB32);
    sheet.fill(QColor(40, 40, 40));
    QPainter painter(&sheet);
    painter.setPen(Qt::white);
    for (std::size_t column = 0; column < ApertureShapeIds.size(); ++column)
    {
        painter.drawText(QRect(labelWidth + int(column) * cell, 0, cell, 18), Qt::AlignCenter,
                         shapes.GetItemDisplayName(ApertureShapeIds[column].toString()));
    }
    for (std::size_t row = 0; row < std::size(settings); ++row)
    {
        const Setting& s = settings[row];
        // Set before the pictures of this row are made, because GetItemImage reads the filter's
        // current parameters at each call.
        filter.Parameters()[FourCharCode("HVcr")] = s.creamy;
        filter.Parameters()[FourCharCode("HVbc")] = s.curvature;
        filter.Parameters()[FourCharCode("HVro")] = s.rotation;
        const int top = 20 + int(row) * cell;
        painter.drawText(QRect(4, top, labelWidth - 8, cell), Qt::AlignVCenter | Qt::AlignLeft,
                         QStringLiteral("creamy %1\ncurvature %2\nrotation %3")
                             .arg(s.creamy)
                             .arg(s.curvature)
                             .arg(s.rotation));
        for (std::size_t column = 0; column < ApertureShapeIds.size(); ++column)
        {
            const auto picture = shapes.GetItemImage(ApertureShapeIds[column].toString());
            painter.drawPixmap(labelWidth + int(column) * cell + 5, top + 5,
                               BaseImageSelector::PictureToPixmap(*picture));
        }
    }
    // Drawing ends here; from now on the sheet is only saved and read.
    painter.end();
    // Saved ahead of the comparisons, so the sheet can be looked at whatever they find.
    EXPECT_TRUE(sheet.save(PicturePath(QStringLiteral("aperture-contact-sheet.png"))));

    // Cuts a picture out of the sheet again and must use the same offsets as the drawing above, or
    // the grey background gets into the comparison. Row 1, column 2 starts at x = 150 + 140 + 5 =
    // 295, y = 20 + 70 + 5 = 95.
    const auto picture = [&](std::size_t row, std::size_t column)
    { return sheet.copy(labelWidth + int(column) * cell + 5, 20 + int(row) * cell + 5, 60, 60); };
    for (std::size_t row = 0; row < std::size(settings); ++row)
    {
        for (std::size_t column = 0; column < ApertureShapeIds.size(); ++column)
        {
            SCOPED_TRACE(testing::Message()
                         << "row " << row << ", " << ApertureShapeIds[column].toString().toStdString());
            const QImage shape = picture(row, column);
            EXPECT_GT(halvo_test::ColourShare(shape, shape.rect(), Qt::black, 24), 0.1);
            EXPECT_GT(Lightest(shape, shape.rect()), 150);
            // The first column has no left neighbour, and below the first row is skipped, as it
            // would be compared with itself.
            if (column > 0)
            {
                EXPECT_NE(shape, picture(row, column - 1));
            }
            if (row > 0)
            {
                EXPECT_NE(shape, picture(0, column));
            }
        }
    }
}

// The regions overlay over a photo-like backdrop at zoom 1 and 4, with the pointer over a handle of the
// current radial region.
TEST(OnScreenRegions, OverlayAtZoomOneAndFourWithAHandleUnderThePointer)
{
    // Repeats the fixture's platform check, because this test does not use the fixture: its filter
    // needs a 400 x 300 host image in place of the default 8 x 8.
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
    {
        GTEST_SKIP() << "needs an X server (run under tests/support/with-xvfb)";
    }
    LiveFilter filter(400, 300);
    ASSERT_NE(filter.entry, nullptr);
    halvo_test::PinFusionStyle();
    const VlRect image(0, 0, 400, 300);
    QImage backdrop(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < 300; ++y)
    {
        for (int x = 0; x < 400; ++x)
        {
            // The gradient stays mid-toned: the brightest pixel, at the bottom right, is (159,
            // 149, 139). White in the screenshot therefore comes from the overlay.
            backdrop.setPixel(x, y, qRgb(60 + x / 4, 90 + y / 5, 70 + (x + y) / 10));
        }
    }

    for (double zoom : {1.0, 4.0})
    {
        QGraphicsScene scene;
        scene.setSceneRect(0, 0, 400, 300);
        // The view is scaled by the same factor further down; the two must agree.
        scene.setProperty("zoom", zoom);
        scene.addPixmap(QPixmap::fromImage(backdrop));

        auto* control = new InPreviewRegionsControl(FourCharCode("HVre"), nullptr, QColor(255, 255, 255), nullptr,
                                                    FourCharCode("HVpm"), FourCharCode("HVpp"), FourCharCode("HVpd"));
        RegionList regions;
        regions.AddRegion(SingleRegion::PlanarType)->SetCentrePixels(QPointF(80, 230), image);
        regions.AddRegion(SingleRegion::HalfPlanarType)->SetCentrePixels(QPointF(330, 60), image);
        // Added last, so the radial region has index 2, which is the one looked up below.
        regions.AddRegion(SingleRegion::RadialType)->SetCentrePixels(QPointF(200, 150), image);
        control->SetValueWithKey(FourCharCode("HVre"), regions.ToString());
        scene.addItem(control);
        // At less than full opacity the white outlines would mix with the backdrop and be missed
        // by the colour count.
        control->setOpacity(1.0);

        QPainterPath outline;
        QPainterPath feather;
        QPolygonF handles;
        QPointF centre;
        // Asks the region itself where its handles are, so the test holds no coordinates that
        // depend on the region's default size.
        control->Regions().At(2)->GetOverlayPaths(outline, feather, handles, centre, 1.0f, image);
        ASSERT_FALSE(handles.isEmpty());
        QGraphicsSceneHoverEvent hover(QEvent::GraphicsSceneHoverMove);
        hover.setPos(handles[0]);
        hover.setScenePos(handles[0]);
        // Called directly instead of moving the pointer, so the handle is already marked as
        // hovered when the view is first drawn.
        control->hoverMoveEvent(&hover);

        QGraphicsView view(&scene);
        view.setTransform(QTransform::fromScale(zoom, zoom));
        view.resize(460, 360);
        // At zoom 4 the scene is 1600 x 1200 pixels, far more than the 460 x 360 view. Centring on
        // the handle keeps it in the screenshot, where its pixel is read.
        view.centerOn(zoom > 1 ? handles[0] : QPointF(200, 150));
        ASSERT_TRUE(ShowAndSettle(view));
        const QImage shot = Screenshot(view, QStringLiteral("regions-overlay-zoom%1.png").arg(int(zoom)));
        // The outlines are drawn in the control's white, which the backdrop never holds.
        EXPECT_GT(halvo_test::ColourShare(shot, shot.rect(), Qt::white, 24), 0.001);
        // The handle under the pointer is drawn lighter than the one across the circle.
        const auto shade = [&](const QPointF& at)
        { return qGray(shot.pixel(view.viewport()->mapTo(&view, view.mapFromScene(at)))); };
        const int hovered = shade(handles[0]);
        EXPECT_GT(hovered, 150);
        // At zoom 4 the opposite handle may lie outside the view and so have no pixel in the
        // screenshot.
        if (zoom == 1.0)
        {
            EXPECT_GT(hovered, shade(handles[2]) + 30);
        }
        // A scene owns the items added to it. removeItem hands the control back to the test, which
        // then has to delete it.
        scene.removeItem(control);
        delete control;
    }
}

} // namespace
