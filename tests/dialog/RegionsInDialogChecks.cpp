// The regions control inside a shell dialog: placed with AddInPreviewControl, driven through the preview
// view's viewport, and torn down with the dialog.
#include "controls/InPreviewRegionsControl.h"
#include "dialog/FilterDialog.h"
#include "dialog/Preview.h"
#include "dialog/PreviewTestPhoto.h"
#include "dialog/PreviewView.h"
#include "dialog/TabWidget.h"
#include "image/app/FilterResources.h"
#include "settings/SettingsTestSupport.h"
#include "support/TemporaryAppDataFolders.h"
#include "support/TemporarySettingsStore.h"
#include "support/filter/TestFilter.h"

#include <QDir>
#include <QGroupBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

namespace
{
// Each key serves twice: it finds the control in the dialog's controlTable and its value in the
// filter's current parameters.
constexpr int regionsKey = FourCharCode("HVre");
constexpr int vignetteKey = FourCharCode("HVvp");

// A dialog whose one tab holds a section with the two region controls of the product.
class RegionsDialog : public FilterDialog
{
public:
    // Fills the two pointers below, which are null until it has run. The controls share two of
    // their three further keys and differ in the last one and in colour.
    void CreateParameterControls() override
    {
        TabWidget* tab = AddControlTab(QStringLiteral("Regions"));
        QGroupBox* section = AddSection(QStringLiteral("Focus"), tab);
        focus = AddInPreviewControl(new InPreviewRegionsControl(regionsKey, this, QColor(255, 255, 255),
                                                                nullptr, FourCharCode("HVpm"),
                                                                FourCharCode("HVpp"), FourCharCode("HVpd")),
                                    section);
        vignette = AddInPreviewControl(
            new InPreviewRegionsControl(vignetteKey, this, QColor(180, 205, 255), nullptr,
                                        FourCharCode("HVpm"), FourCharCode("HVpp"), FourCharCode("HVpv")),
            section);
    }

    // Plain pointers for the tests to reach the controls; this class does not delete them.
    InPreviewRegionsControl* focus = nullptr;
    InPreviewRegionsControl* vignette = nullptr;
};

// Member order matters here: appData takes its path from root, and live takes the raw pointer from
// host. The constructor body runs after all of them exist, so its setting is written with the
// settings store in place.
class RegionsInDialog : public testing::Test
{
protected:
    RegionsInDialog() : host(preview_test::MakePhotoHost(160, 120)), live(host.get())
    {
        RegisterFilterResources();
        QSettings().setValue(QStringLiteral("Tovarel/Message Check Frequency"), 4);
        // Replaces whatever stages the test filter has with a single test stage.
        live.filter->pipeline8.stages.clear();
        live.filter->pipeline8.AddTestStage();
    }

    // Works in two steps because the controls come from a virtual method, which can reach the
    // override only once the dialog is fully constructed.
    std::unique_ptr<RegionsDialog> Make()
    {
        auto dialog = std::make_unique<RegionsDialog>();
        InitializeFilterDialog(dialog.get());
        return dialog;
    }

    QTemporaryDir root;
    halvo_test::TemporaryAppDataFolders appData{root.path()};
    halvo_test::TemporarySettingsStore settings;
    settings_test::RecordingPrompt prompt;
    std::unique_ptr<FakeHostAdapter> host;
    LiveTestFilter live;
};

TEST_F(RegionsInDialog, ControlsAreRegisteredPlacedAndOnTheScene)
{
    auto dialog = Make();
    ASSERT_NE(dialog->focus, nullptr);
    EXPECT_EQ(dialog->controlTable.value(regionsKey), dialog->focus);
    EXPECT_EQ(dialog->controlTable.value(vignetteKey), dialog->vignette);
    EXPECT_EQ(dialog->focus->scene(), dialog->preview);
    EXPECT_EQ(dialog->vignette->scene(), dialog->preview);
    // The qualification picks QWidget's parentWidget(), as graphics items have a function of that
    // name too.
    EXPECT_NE(dialog->focus->QWidget::parentWidget(), nullptr);
    // The overlay sizes follow the scene's zoom, read without the dialog's headers.
    EXPECT_DOUBLE_EQ(dialog->preview->property("zoom").toDouble(), dialog->preview->Zoom());
}

TEST_F(RegionsInDialog, EditsReachTheParametersAndADragThroughTheViewAddsOneUndoStep)
{
    auto dialog = Make();
    dialog->resize(900, 600);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    // At zoom 1 a move of 12 viewport pixels is also 12 image pixels.
    dialog->previewView->setZoomLevel(1.0);
    dialog->focus->SetVisible(true);
    // Hidden so that its handles cannot take the press meant for the focus region.
    dialog->vignette->SetVisible(false);

    QTest::mouseClick(dialog->focus->ResetButton(), Qt::LeftButton);
    // A reference to the live map, so the comparison after the drag reads the new value.
    const ParameterMap& current = CurrentGeneralFilter->currentParameters;
    EXPECT_EQ(current.value(regionsKey).toString(), dialog->focus->Regions().ToString());
    // Counted after the reset, so a step added by the reset is not mistaken for the drag's.
    const int stepsBefore = int(dialog->undoList.size());

    const VlRect image = host->GetImageRect();
    const QPointF centre = dialog->focus->Regions().At(0)->GetCentrePixels(image);
    QWidget* viewport = dialog->previewView->viewport();
    // Region centres are in image pixels, which serve as scene coordinates here.
    const QPoint start = dialog->previewView->mapFromScene(centre);
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    // Without a drag under way, the moves below would prove nothing.
    ASSERT_TRUE(dialog->focus->IsDragging());
    QTest::mouseMove(viewport, start + QPoint(6, 0));
    QTest::mouseMove(viewport, start + QPoint(12, 3));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, start + QPoint(12, 3));
    EXPECT_FALSE(dialog->focus->IsDragging());
    EXPECT_EQ(current.value(regionsKey).toString(), dialog->focus->Regions().ToString());
    // The pointer went 12 pixels to the right; asking for more than 5 leaves room for rounding and
    // for a drag threshold.
    EXPECT_GT(dialog->focus->Regions().At(0)->GetCentrePixels(image).x(), centre.x() + 5);
    // Two moves and a release must end up as one step, so that a single undo takes back the whole
    // drag.
    EXPECT_EQ(int(dialog->undoList.size()), stepsBefore + 1);
}

TEST_F(RegionsInDialog, ClosingWithTwoControlsTearsDownCleanly)
{
    // The second round also resets the focus regions before closing, so teardown is tried with and
    // without that edit.
    for (int round = 0; round < 2; ++round)
    {
        auto dialog = Make();
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        dialog->focus->RadialButtonClicked(false);
        dialog->vignette->PlanarButtonClicked(false);
        if (round == 1)
        {
            dialog->focus->ResetButtonClicked(false);
        }
        // Closes the dialog the way Cancel does while both controls still hold fresh regions; the
        // reset after it then destroys dialog, scene and controls.
        dialog->reject();
        dialog.reset();
    }
    // There is no value to check: reaching this line after both teardowns is the result.
    SUCCEED();
}

} // namespace
