#include "PreviewTestPhoto.h"

#include "dialog/Preview.h"
#include "filter/GeneralFilter.h"
#include "filter/Halvo.h"
#include "filter/HalvoStages.h"
#include "image/app/FilterResources.h"
#include "support/TemporarySettingsStore.h"
#include "support/WindowChecks.h"
#include "support/filter/TestFilter.h"
#include "support/render/TestRenderStage.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QGraphicsView>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace preview_test;
using halvo_test::ColourShare;
using halvo_test::DistinctColours;

namespace
{

int Grey(QRgb p)
{
    return qGreen(p);
}

// A scene over a fake host in a plain view without frame or scroll bars, scaled by the scene's zoom, the way
// the preview view shows it. The pipeline holds one test stage that inverts the colours.
class SceneRig
{
public:
    SceneRig(std::unique_ptr<FakeHostAdapter> fake, QSize viewSize)
        : registered((RegisterFilterResources(), true)), host(std::move(fake)), live(host.get()),
          scene(nullptr, host.get()), view(&scene)
    {
        live.filter->pipeline8.stages.clear();
        auto& invert = live.filter->pipeline8.AddTestStage();
        invert.inputMargin = 0;
        invert.work = testsupport::MapSourceWork<unsigned char>([](unsigned char v) { return 255 - v; });
        view.setFrameShape(QFrame::NoFrame);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setTransformationAnchor(QGraphicsView::NoAnchor);
        view.resize(viewSize);
        // The progress bar's linger runs on a clock of the test's own, which stands still until Settle: what
        // a picture shows never depends on how long the machine took to get there.
        scene.progressClock.source = [this] { return progressNow; };
        scene.progressClock.restart();
    }
    ~SceneRig() { scene.WaitForRenderer(); }

    void Zoom(double zoom)
    {
        scene.SetZoom(zoom);
        view.setTransform(QTransform::fromScale(scene.zoom, scene.zoom));
    }
    QImage Grab() { return view.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // The stage passes the pixels through unchanged (alpha included).
    void PassThrough()
    {
        static_cast<TestRenderStage<unsigned char>&>(*live.filter->pipeline8.stages.front()).work =
            testsupport::MapSourceWork<unsigned char>([](unsigned char v) { return v; });
    }
    // Lets ms pass on the progress bar's clock, then paints.
    QImage After(qint64 ms)
    {
        progressNow += ms;
        return Grab();
    }
    // Lets the progress bar's linger (500 ms after the renderer went idle) pass, then paints.
    QImage Settle() { return After(500); }
    // Paints once (which places the tiles), renders, and paints the result.
    QImage Render()
    {
        Grab();
        scene.RunFilterStep1();
        const QDeadlineTimer deadline(30000);
        while ((scene.renderer.IsBusy() || scene.renderer.pollTimer.isActive() ||
                scene.renderer.lowResPending || scene.renderer.fullResTile.resultInvalid) &&
               !deadline.hasExpired())
        {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        }
        return Grab();
    }

    // The dialog's pictures (the shadow corner), as the filter entry object registers them.
    bool registered;
    halvo_test::TemporarySettingsStore settings;
    std::unique_ptr<FakeHostAdapter> host;
    LiveTestFilter live;
    Preview scene;
    QGraphicsView view;
    // Milliseconds on the progress bar's clock.
    qint64 progressNow = 0;
};

std::unique_ptr<FakeHostAdapter> ConstantHost(int w, int h, int value, bool alpha = false,
                                              int alphaValue = 255)
{
    auto host = std::make_unique<FakeHostAdapter>(w, h, 3, 1);
    if (alpha)
    {
        host->AddAlphaChannel();
    }
    host->FillSource([=](int, int, int c) { return c == 3 ? alphaValue : value; });
    return host;
}

} // namespace

TEST(PreviewScene, ZoomStaysWithinItsLimits)
{
    struct Case
    {
        int w, h;
        double requested, expected;
    };
    for (const Case& c :
         {Case{1000, 1000, 100, 32}, Case{1000, 1000, 0.001, 0.01}, Case{100, 100, 0.001, 0.03},
          Case{1, 1, 0.5, 3}, Case{1, 1, 2.9, 3}, Case{300, 3, 0.5, 1}})
    {
        SceneRig rig(ConstantHost(c.w, c.h, 100), QSize(200, 200));
        QSignalSpy changes(&rig.scene, &Preview::CurrentZoomChanged);
        rig.scene.SetZoom(c.requested);
        EXPECT_DOUBLE_EQ(rig.scene.zoom, c.expected) << c.w << " x " << c.h << " at " << c.requested;
        ASSERT_EQ(changes.count(), 1);
        EXPECT_DOUBLE_EQ(changes[0][0].toDouble(), c.expected);
    }
}

TEST(PreviewScene, NothingIsPaintedBeforeTheFirstZoom)
{
    SceneRig rig(ConstantHost(40, 30, 100), QSize(100, 80));
    const QImage image = rig.Grab();
    EXPECT_NE(image.pixel(5, 5), qRgb(191, 191, 191));
    EXPECT_FALSE(rig.scene.renderStarted);
}

TEST(PreviewScene, RenderedImageIsCentredOnTheSurround)
{
    SceneRig rig(ConstantHost(60, 45, 100), QSize(200, 150));
    rig.Zoom(1.0);
    const QImage image = rig.Render();
    // 60 x 45 centred in 200 x 150: at (70, 52); inverted by the stage.
    EXPECT_EQ(rig.scene.pixmapOrigin, QPoint(70, 52));
    EXPECT_EQ(image.pixel(2, 2), qRgb(191, 191, 191));
    EXPECT_EQ(image.pixel(70, 52), qRgb(155, 155, 155));
    EXPECT_EQ(image.pixel(129, 96), qRgb(155, 155, 155));
}

TEST(PreviewScene, CheckerboardShowsThroughTransparency)
{
    SceneRig rig(ConstantHost(96, 96, 100, true, 0), QSize(96, 96));
    rig.PassThrough();
    rig.Zoom(1.0);
    const QImage image = rig.Render();
    // Size 8: a 16 x 16 tile from the viewport origin, colour 2 (white) in its top-right and bottom-left
    // squares, colour 1 (204) elsewhere.
    for (int y = 0; y < 32; y += 3)
    {
        for (int x = 0; x < 32; x += 3)
        {
            const bool second = ((x % 16) >= 8) != ((y % 16) >= 8);
            EXPECT_EQ(Grey(image.pixel(x, y)), second ? 255 : 204) << x << ", " << y;
        }
    }
}

TEST(PreviewScene, MatteSettingChoosesTheFillBehindTransparency)
{
    struct Case
    {
        int matte;
        QRgb expected;
    };
    for (const Case& c : {Case{1, qRgb(0, 0, 0)}, Case{2, qRgb(160, 160, 164)}, Case{3, qRgb(255, 255, 255)},
                          Case{4, qRgb(0, 255, 255)}, Case{7, qRgb(191, 191, 191)}})
    {
        SceneRig rig(ConstantHost(40, 40, 100, true, 0), QSize(40, 40));
        rig.PassThrough();
        QSettings().setValue(QStringLiteral("FilterDialog/Preview Matte"), c.matte);
        rig.Zoom(1.0);
        const QImage image = rig.Render();
        EXPECT_EQ(image.pixel(20, 20), c.expected) << "matte " << c.matte;
    }
}

TEST(PreviewScene, ShadowRingsSurroundTheImage)
{
    SceneRig rig(ConstantHost(240, 240, 100), QSize(300, 300));
    rig.Zoom(1.0);
    const QImage image = rig.Render();
    const QPoint o = rig.scene.pixmapOrigin;
    ASSERT_EQ(o, QPoint(30, 30));
    const int rings[14] = {144, 151, 157, 163, 168, 173, 177, 180, 183, 185, 187, 188, 189, 190};
    for (int i = 0; i < 14; ++i)
    {
        // Left of the progress bar.
        EXPECT_EQ(Grey(image.pixel(o.x() + 30, o.y() + 240 + i)), rings[i]) << "bottom ring " << i;
        EXPECT_EQ(Grey(image.pixel(o.x() + 120, o.y() - 1 - i)), rings[i]) << "top ring " << i;
        EXPECT_EQ(Grey(image.pixel(o.x() - 1 - i, o.y() + 120)), rings[i]) << "left ring " << i;
        EXPECT_EQ(Grey(image.pixel(o.x() + 240 + i, o.y() + 120)), rings[i]) << "right ring " << i;
    }
    EXPECT_EQ(Grey(image.pixel(o.x() + 30, o.y() + 254)), 191);
    if (rig.scene.cornerBottomRight.isNull())
    {
        GTEST_SKIP() << "the corner picture is not registered in this build";
    }
    // Round the corners the rings continue without a seam: beside the edge lines, the corner piece carries
    // the same ring.
    for (int i = 0; i < 14; i += 3)
    {
        const int edge = Grey(image.pixel(o.x() + 240 + i, o.y() + 240 - 16));
        const int corner = Grey(image.pixel(o.x() + 240 + i, o.y() + 240 - 14));
        EXPECT_NEAR(corner, edge, 3) << "ring " << i;
    }
}

TEST(PreviewScene, SmallImagesHaveAFaintOrNoShadow)
{
    struct Case
    {
        int side;
        int ring0;
    };
    for (const Case& c : {Case{114, 167}, Case{28, 191}})
    {
        SceneRig rig(ConstantHost(c.side, c.side, 100), QSize(c.side + 60, c.side + 60));
        rig.Zoom(1.0);
        const QImage image = rig.Render();
        const QPoint o = rig.scene.pixmapOrigin;
        const int ring0 = Grey(image.pixel(o.x() + c.side / 2, o.y() - 1));
        EXPECT_NEAR(ring0, c.ring0, 1) << "side " << c.side;
    }
}

TEST(PreviewScene, SplitModeShowsTheOriginalOverOneHalf)
{
    // 40 x 24 at zoom 2.525: a 101 x 61 pixmap centred in 120 x 80.
    SceneRig rig(ConstantHost(40, 24, 100), QSize(120, 80));
    rig.Zoom(2.525);
    rig.scene.setSplitMode(SPLIT_ORIGINAL_RIGHT);
    const QImage image = rig.Render();
    ASSERT_EQ(rig.scene.renderer.GetDisplayPixmap()->width(), 101);
    EXPECT_EQ(rig.scene.pixmapOrigin, QPoint(9, 9));
    const int x = rig.scene.pixmapOrigin.x();
    const int y = rig.scene.pixmapOrigin.y() + 30;
    EXPECT_EQ(Grey(image.pixel(x + 49, y)), 155);
    EXPECT_EQ(image.pixel(x + 50, y), qRgb(160, 160, 164));
    EXPECT_EQ(Grey(image.pixel(x + 51, y)), 100);
    EXPECT_EQ(Grey(image.pixel(x + 100, y)), 100);

    rig.scene.setSplitMode(SPLIT_ORIGINAL_TOP);
    const QImage top = rig.Grab();
    EXPECT_EQ(Grey(top.pixel(x + 10, rig.scene.pixmapOrigin.y() + 10)), 100);
    EXPECT_EQ(Grey(top.pixel(x + 10, rig.scene.pixmapOrigin.y() + 50)), 155);
}

TEST(PreviewScene, DocumentNameHidesOnceTheImageReachesItsLine)
{
    const auto blackPixelsInBottomRows = [](const QImage& image, int rows)
    {
        int count = 0;
        for (int y = image.height() - rows; y < image.height(); ++y)
        {
            for (int x = 0; x < image.width(); ++x)
            {
                count += qRed(image.pixel(x, y)) < 40 ? 1 : 0;
            }
        }
        return count;
    };
    SceneRig rig(ConstantHost(60, 40, 35), QSize(200, 200));
    const int nameHeight = rig.scene.NameHeight();
    ASSERT_GT(nameHeight, 0);
    rig.Zoom(1.0);
    rig.Render();
    EXPECT_GT(blackPixelsInBottomRows(rig.Settle(), nameHeight + 1), 0);

    // 200 high, image 190 high: its bottom is far below the name's line.
    SceneRig tall(ConstantHost(60, 190, 35), QSize(200, 200));
    tall.Zoom(1.0);
    tall.Render();
    EXPECT_EQ(blackPixelsInBottomRows(tall.Settle(), nameHeight + 1), 0);
}

TEST(PreviewScene, FailingRenderShowsOneBoxAndIsNotRestartedByRepaints)
{
    SceneRig rig(ConstantHost(60, 45, 100), QSize(200, 150));
    rig.Zoom(1.0);
    int boxes = 0;
    bool paintingWhenShown = false;
    // Every box that opens is counted and closed; while the first is open a second error arrives.
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout,
                     [&]
                     {
                         for (QWidget* w : QApplication::topLevelWidgets())
                         {
                             auto* box = qobject_cast<QMessageBox*>(w);
                             if (box == nullptr || !box->isVisible())
                             {
                                 continue;
                             }
                             paintingWhenShown = paintingWhenShown || rig.scene.painting;
                             if (++boxes == 1)
                             {
                                 rig.scene.showError(PreviewErrorException(VlResult::Failure));
                             }
                             box->done(QMessageBox::Ok);
                         }
                     });
    watch.start();
    // The paint's source fetch fails, and again after a change of view before the box could show: one box,
    // once the paints have returned, never from inside one.
    rig.host->FailGetPreviewSource(VlResult::OutOfMemory);
    rig.Grab();
    rig.scene.GeometryHasChanged();
    rig.Grab();
    const QDeadlineTimer deadline(20000);
    while (boxes == 0 && !deadline.hasExpired())
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    // Whatever else was queued has run by now.
    QCoreApplication::processEvents();
    watch.stop();
    EXPECT_EQ(boxes, 1);
    EXPECT_FALSE(paintingWhenShown);
    EXPECT_TRUE(rig.scene.paintSuppressed);
    EXPECT_FALSE(rig.scene.errorBoxOpen);

    rig.host->FailGetPreviewSource(0);
    const int fetches = rig.host->PreviewSourceCalls();
    rig.Grab();
    rig.Grab();
    EXPECT_EQ(rig.host->PreviewSourceCalls(), fetches);
    EXPECT_TRUE(rig.scene.paintSuppressed);

    // A geometry change paints again; so does a changed parameter.
    rig.scene.paintSuppressed = true;
    rig.scene.GeometryHasChanged();
    rig.Grab();
    EXPECT_FALSE(rig.scene.paintSuppressed);
    rig.scene.paintSuppressed = true;
    rig.live.entry.currentParameters.insert(FourCharCode("HVmb"), 50);
    rig.Grab();
    EXPECT_FALSE(rig.scene.paintSuppressed);
}

TEST(PreviewScene, StepBeforeAnyPaintWaitsForThePaint)
{
    SceneRig rig(ConstantHost(60, 45, 100), QSize(200, 150));
    rig.Zoom(1.0);
    rig.view.show();
    rig.scene.RunFilterStep1();
    EXPECT_FALSE(rig.scene.renderer.IsBusy());
    const QDeadlineTimer deadline(30000);
    while (rig.scene.renderer.fullResTile.resultInvalid && !deadline.hasExpired())
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    EXPECT_TRUE(rig.scene.renderStarted);
    EXPECT_FALSE(rig.scene.renderer.fullResTile.resultInvalid);
}

TEST(PreviewScene, ProgressBarShowsWhileRendering)
{
    // Tall enough to hide the document name; the bar lies over the shadow below the image.
    SceneRig rig(ConstantHost(60, 120, 100), QSize(200, 150));
    rig.Zoom(1.0);
    const QImage image = rig.Render();
    // Just finished: the bar lingers at 40 % .. 60 % of the width, 90 % down, filled in full.
    EXPECT_EQ(rig.scene.progress, 1.0);
    EXPECT_NEAR(qRed(image.pixel(100, 136)), 160, 2);
    EXPECT_NEAR(qRed(rig.After(499).pixel(100, 136)), 160, 2);
    // Gone 500 ms after the renderer went idle: the second shadow ring shows again (faint: a small image).
    EXPECT_NEAR(Grey(rig.After(1).pixel(100, 136)), 191 + (60 - 28) / 172.0 * (151 - 191), 1);
}

// A transparent photo with the product's stages, split with the original on the left: the photo sits in the
// middle of the view's flat grey, its transparent corners show white and grey checks, the left half is the
// original and the right half the render. The picture is kept for a person to look at.
TEST(PreviewSceneScreenshot, TransparentPhotoWithSplitView)
{
    SceneRig rig(MakePhotoHost(480, 320, 3, true), QSize(640, 480));
    // The product's own stages at its factory settings.
    rig.live.filter->pipeline8.stages.clear();
    AddHalvoStages(rig.live.filter->pipeline8);
    CreateHalvoFilter(0)->GetDefaultParameters(rig.live.entry.currentParameters);
    rig.view.show();
    rig.Zoom(1.0);
    rig.scene.setSplitMode(SPLIT_ORIGINAL_LEFT);
    rig.Render();
    // Past the progress bar's linger.
    const QImage image = rig.Settle();
    const QString folder = QStringLiteral(HALVO_DIALOG_OUTPUT_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(folder + QStringLiteral("/preview-scene-") + QGuiApplication::platformName() +
                           QStringLiteral(".png")));

    // The 480 x 320 photo at zoom 1 in the middle of the 640 x 480 view.
    const QRect photo(80, 80, 480, 320);
    EXPECT_GT(ColourShare(image, QRect(0, 0, 640, 60), QColor(191, 191, 191), 2), 0.99);
    EXPECT_GE(DistinctColours(image, photo), 500);
    for (const QRect& corner : {QRect(84, 84, 30, 30), QRect(526, 84, 30, 30)})
    {
        EXPECT_GT(ColourShare(image, corner, Qt::white, 4), 0.25) << corner.x();
        EXPECT_GT(ColourShare(image, corner, QColor(204, 204, 204), 4), 0.25) << corner.x();
    }
    // The halves against the whole render and the whole original, which differ in each: the right half is the
    // render; the left half is the original, which is drawn over the render and so shows alone where it is
    // opaque (the middle of the photo's ellipse).
    rig.scene.setSplitMode(SPLIT_NONE);
    const QImage rendered = rig.Grab();
    rig.scene.setShowOriginal(true);
    const QImage original = rig.Grab();
    const QRect left(200, 192, 110, 96);
    const QRect right(330, photo.top(), 230, photo.height());
    EXPECT_EQ(image.copy(left), original.copy(left));
    EXPECT_EQ(image.copy(right), rendered.copy(right));
    EXPECT_NE(original.copy(left), rendered.copy(left));
    EXPECT_NE(original.copy(right), rendered.copy(right));
}
