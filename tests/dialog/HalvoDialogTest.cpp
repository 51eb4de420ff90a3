// The product's dialog over a fake host with the live Halvo filter: its tabs, controls and rules, and the
// dialog's single keys.
#include "PreviewTestPhoto.h"

#include "blur/ApertureShapeIds.h"
#include "controls/CheckboxControl.h"
#include "controls/CustomSlider.h"
#include "controls/InPreviewRegionsControl.h"
#include "controls/IntSliderControl.h"
#include "controls/IntSpinBox.h"
#include "controls/KernelControl.h"
#include "controls/RadioGroupControl.h"
#include "controls/RotationControl.h"
#include "dialog/CreateHalvoDialog.h"
#include "dialog/CustomButton.h"
#include "dialog/HalvoDialog.h"
#include "dialog/Preview.h"
#include "dialog/PreviewView.h"
#include "dialog/ZoomLineEdit.h"
#include "filter/GeneralFilter.h"
#include "filter/SettingsDocument.h"
#include "image/app/FilterResources.h"
#include "settings/SettingsTestSupport.h"
#include "settings/SettingsTreeWidget.h"
#include "support/TemporaryAppDataFolders.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace
{

// The four-character code of a table's text.
int Code(const char* text)
{
    // Five zeroed bytes hold the four characters and a terminator, so "HVmb" becomes "HVmb" plus a
    // zero byte. Exactly four characters are read, so text must have at least that many; anything
    // after the fourth is ignored.
    char code[5] = {};
    std::copy_n(text, 4, code);
    return FourCharCode(code);
}

// Runs the event loop for about ms milliseconds, for work that gives no signal to wait on. Events
// are handled in slices of at most 5 ms with the deadline checked between them, so a slow handler
// can make the call overrun.
void Serve(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// The live Halvo filter over a small photo on temporary settings folders and an empty settings store, with
// the message check set to never and every box answered by a recording prompt.
class HalvoDialogFixture : public testing::Test
{
protected:
    // Only host is named here, but members are built in declaration order, so the temporary
    // folders, the settings store and the prompt already stand when the photo host is made.
    HalvoDialogFixture() : host(preview_test::MakePhotoHost(64, 48))
    {
        RegisterFilterResources();
        // Stored before CreateFilter, so that the filter and the dialogs made later start with the
        // value in place.
        QSettings().setValue(QStringLiteral("Tovarel/Message Check Frequency"), 4);
        entry = CreateFilter(host.get(), 0);
    }
    // Runs before the members are destroyed, so the filter goes while its host, settings and
    // folders still exist. A dialog held in a test body is a local there and is gone before this.
    ~HalvoDialogFixture() override { DeleteGeneralFilter(entry); }

    // Creates the dialog for index 0 and initializes it; the tabs and controlTable are used
    // straight after this call. Setting files a test needs in the trees are written before it. The
    // caller holds the only reference it is given, so the dialog lives as long as that pointer.
    std::shared_ptr<HalvoDialog> Make()
    {
        auto dialog = std::dynamic_pointer_cast<HalvoDialog>(CreateHalvoDialog(nullptr, 0));
        InitializeFilterDialog(dialog.get());
        return dialog;
    }

    // A reference into the running filter's own map, not a copy. Writing to it changes what the
    // dialog's rules read but runs no rule and moves no control; a test must follow it with a push
    // or SetValueWithKey.
    ParameterMap& Current() { return CurrentGeneralFilter->currentParameters; }

    // A stored setting of the Halvo filter with the blur amount, as file name under folder.
    void WriteSetting(const QString& folder, const QString& name, int amount)
    {
        ParameterMap map;
        map.insert(Code("SEna"), name);
        map.insert(Code("SEca"), QStringLiteral("Looks"));
        // The texts are given for en_US and for the locale the test runs under, so that the tree
        // shows the same name on any machine. Where the two are the same locale, the key occurs
        // twice with equal text and one entry remains.
        map.insert(Code("SEls"), QVariantMap{{QStringLiteral("en_US"), name}, {QLocale().name(), name}});
        map.insert(Code("SElc"), QVariantMap{{QStringLiteral("en_US"), QStringLiteral("Looks")},
                                             {QLocale().name(), QStringLiteral("Looks")}});
        map.insert(Code("SEld"), QVariantMap{{QStringLiteral("en_US"), QString()}});
        map.insert(Code("HVmb"), amount);
        // Creates missing parent folders too and succeeds when the folder is already there, so
        // several settings can go into one folder.
        QDir().mkpath(folder);
        // The category is part of the file name: Alpha becomes Looks__Alpha.f1s. A failed
        // assertion here leaves this helper and marks the test as failed, but the calling test
        // goes on.
        ASSERT_TRUE(
            WriteSettingFile(folder + QStringLiteral("/Looks__") + name + QStringLiteral(".f1s"), map));
    }
    // Settings written here appear in the dialog's factoryTree, those under UserFolder in its
    // userTree. Both paths lie below the root handed to appData, so no real settings folder is
    // touched.
    QString FactoryFolder() { return root.filePath(QStringLiteral("common/Vorlund/Halvo 2/Halvo")); }
    QString UserFolder() { return root.filePath(QStringLiteral("user/Vorlund/Halvo 2/Halvo")); }

    // Stands first because appData takes its path. Destruction runs the other way round, so the
    // directory is removed after everything that may still use files in it.
    QTemporaryDir root;
    halvo_test::TemporaryAppDataFolders appData{root.path()};
    halvo_test::TemporarySettingsStore settings;
    settings_test::RecordingPrompt prompt;
    std::unique_ptr<FakeHostAdapter> host;
    // A plain pointer from CreateFilter; the destructor gives it back through DeleteGeneralFilter.
    IGeneralFilter* entry = nullptr;
};

// The tab and the section (empty at the top of a tab) that hold widget.
std::pair<QString, QString> PlaceOf(FilterDialog& dialog, QWidget* widget)
{
    // Filled by the nearest group box on the way up; boxes further out are then ignored, so a
    // nested section reports its innermost title.
    QString section;
    for (QWidget* w = widget->parentWidget(); w != nullptr; w = w->parentWidget())
    {
        // A box that sits directly in a parameter control is that control's own frame, not a
        // section. Without this test, a control nested in a radio group would report the group's
        // title as its section.
        if (auto* box = qobject_cast<QGroupBox*>(w);
            box != nullptr && section.isEmpty() &&
            qobject_cast<ParameterControl*>(box->parentWidget()) == nullptr)
        {
            section = box->title();
        }
        // The pages are not direct children of the tab widget's public interface, so each ancestor
        // is compared with every page. The climb ends at the page, which keeps group boxes outside
        // the tabs from counting.
        for (int i = 0; i < dialog.settingsTabs->count(); ++i)
        {
            if (dialog.settingsTabs->widget(i) == w)
            {
                return {dialog.settingsTabs->tabText(i), section};
            }
        }
    }
    // Reached when no ancestor is a page of settingsTabs; both texts are then empty and match no
    // row of the table.
    return {};
}

// What a control shows as its label and tooltip, by its kind.
std::pair<QString, QString> TextsOf(ParameterControl* control)
{
    // The label belongs to the inner slider while the tooltip is set on the control around it, so
    // the two are read from different objects.
    if (auto* slider = qobject_cast<SliderControl*>(control))
    {
        return {slider->Slider()->label, slider->toolTip()};
    }
    if (auto* box = qobject_cast<CheckboxControl*>(control))
    {
        return {box->CheckBox()->text(), box->toolTip()};
    }
    if (auto* group = qobject_cast<RadioGroupControl*>(control))
    {
        // Here both texts sit on the group box, not on the control itself.
        return {group->GroupBox()->title(), group->GroupBox()->toolTip()};
    }
    if (auto* rotation = qobject_cast<RotationControl*>(control))
    {
        // The control offers no accessor for its caption, so the first label found below it is
        // taken; without any label the text is empty.
        const auto labels = rotation->findChildren<QLabel*>();
        return {labels.isEmpty() ? QString() : labels.first()->text(), rotation->toolTip()};
    }
    if (auto* selector = qobject_cast<KernelControl*>(control))
    {
        QString label;
        // Only direct children are searched, which leaves out labels inside nested controls. The
        // label that names the current shape is skipped, and what remains is the caption.
        for (QLabel* l : selector->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        {
            if (l != selector->NameLabel())
            {
                label = l->text();
            }
        }
        return {label, selector->toolTip()};
    }
    // Any other kind, such as the region editors, has no caption to read and yields an empty label
    // with the control's own tooltip.
    return {QString(), control->toolTip()};
}

} // namespace

// Index 0 must give the three-tab product dialog with both region editors. Index 1 must give a
// plain FilterDialog that still initializes, with a single tab and no parameter controls.
TEST_F(HalvoDialogFixture, FactoryGivesTheProductDialogForIndexZeroOnly)
{
    auto dialog = Make();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->settingsTabs->count(), 3);
    EXPECT_EQ(dialog->settingsTabs->tabText(0), QStringLiteral("Settings"));
    EXPECT_EQ(dialog->settingsTabs->tabText(1), QStringLiteral("Halvo"));
    EXPECT_EQ(dialog->settingsTabs->tabText(2), QStringLiteral("Vignette"));
    // Minimum and maximum are equal, which fixes the panel's width at 282.
    EXPECT_EQ(dialog->settingsTabs->minimumWidth(), 282);
    EXPECT_EQ(dialog->settingsTabs->maximumWidth(), 282);
    EXPECT_NE(dialog->inPreviewButton, nullptr);
    ASSERT_NE(dialog->blurRegionsControl, nullptr);
    ASSERT_NE(dialog->vignetteRegionsControl, nullptr);
    // The region editors are parameter controls and graphics items at once; both must live in the
    // preview's scene to be drawn over the photo.
    EXPECT_EQ(dialog->blurRegionsControl->scene(), dialog->preview);
    EXPECT_EQ(dialog->vignetteRegionsControl->scene(), dialog->preview);

    std::shared_ptr<FilterDialog> plain = CreateHalvoDialog(nullptr, 1);
    EXPECT_EQ(dynamic_cast<HalvoDialog*>(plain.get()), nullptr);
    InitializeFilterDialog(plain.get());
    EXPECT_EQ(plain->settingsTabs->count(), 1);
    EXPECT_EQ(plain->settingsTabs->maximumWidth(), 300);
    EXPECT_TRUE(plain->controlTable.isEmpty());
}

// Compares the built panel with a table, position by position: key, place, label, tooltip and
// slider range. A control added, removed or moved in the dialog needs the same change in the
// table.
TEST_F(HalvoDialogFixture, ControlsFollowTheTableInOrder)
{
    struct Row
    {
        const char* key;
        const char* tab;
        // An empty section means that the control stands directly on its tab page, outside any
        // group box.
        const char* section;
        const char* label;
        // A null tooltip is not checked at all, whereas an empty one demands that the control has
        // none. Output On New Layer uses the first, the region editors the second.
        const char* toolTip;
        int minimum;
        int maximum;
    };
    // In the order they stand in the panel; a control shown inside another follows it. Ranges only for
    // sliders (minimum > maximum: not a slider).
    const Row rows[] = {
        {"NLnl", "Halvo", "", "Output On New Layer", nullptr, 1, 0},
        {"HVre", "Halvo", "Focus Region", "", "", 1, 0},
        {"HVse", "Halvo", "Focus Region", "Invert Selection",
         "Invert the selection mask. This does not affect the built-in shapes.", 1, 0},
        {"HVmb", "Halvo", "Lens", "Halvo Amount", "Amount of blur", 0, 100},
        {"HVsf", "Halvo", "Lens", "Zoom",
         "Create a zooming motion seen in high-end tilt-shift lenses. This effect can be turned into a spin "
         "by "
         "adjusting the Twist slider.",
         0, 100},
        {"HVtw", "Halvo", "Lens", "Twist",
         "Twist the zooming effect to create spiral and spinning motion effects.", -100, 100},
        {"HVas", "Halvo", "Lens", "",
         "Shape of the aperture opening. This shape will be most noticeable in the highlights.", 1, 0},
        {"HVro", "Halvo", "Lens", "Rotation (°)", "Rotation of the aperture opening", 1, 0},
        {"HVcr", "Halvo", "Lens", "Creamy",
         "Positive values create smooth and creamy halvo. Negative values create hollow-shaped halvo.", -100,
         100},
        {"HVbc", "Halvo", "Lens", "Blade Curvature",
         "Positive values make the shape more round. Negative values make the shape more star-like.", -100,
         100},
        {"HVht", "Halvo", "Highlights", "Threshold", "Higher thresholds cause more pixels to be brightened.",
         0, 100},
        {"HVea", "Halvo", "Highlights", "Boost Amount", "Brighten highlights by this amount.", 0, 100},
        {"HVgr", "Halvo", "Grain Matching", "Strength",
         "Strength of the grain to be added to the blurred areas. Adjust this slider so that the grain "
         "strength "
         "matches that of the non-blurred areas.",
         0, 100},
        {"HVgs", "Halvo", "Grain Matching", "Size",
         "Adjust the grain size until it matches the grain in the non-blurred areas.", 0, 100},
        {"HVvm", "Vignette", "", "Shape",
         "The vignette can follow the Halvo region, a natural lens shape or a custom region.", 1, 0},
        {"HVva", "Vignette", "Style", "Amount",
         "Positive values make the vignette brighter. Negative values make the vignette darker.", -100, 100},
        {"HVst", "Vignette", "Style", "Bleach", "Remove the color in the vignette area.", 0, 100},
        {"HVvs", "Vignette", "Natural", "Size", "Change the size of the vignette.", 0, 100},
        {"HVvo", "Vignette", "Natural", "Roundness",
         "Positive values make the vignette more round. Negative values make the vignette follow the "
         "rectangular "
         "shape of the image.",
         -100, 100},
        {"HVvf", "Vignette", "Natural", "Feather", "Soften the vignette edge.", 0, 100},
        {"HVvp", "Vignette", "Custom Region", "", "", 1, 0},
    };
    auto dialog = Make();

    // Every control of the two pages, in the panel's order.
    QList<ParameterControl*> found;
    // Starts at 1 to leave out the Settings page, which holds the setting trees and not rows of
    // this table.
    for (int tab = 1; tab < dialog->settingsTabs->count(); ++tab)
    {
        // The search visits a parent before its children and siblings in the order they stand,
        // which is why a nested control comes right after the one that contains it.
        found += dialog->settingsTabs->widget(tab)->findChildren<ParameterControl*>();
    }
    // Must stop the test on a mismatch, because the loop below uses the position in found as an
    // index into rows.
    ASSERT_EQ(found.size(), int(std::size(rows)));
    // The table of controls has one entry per key, so an equal size also rules out a keyed control
    // outside the two pages.
    EXPECT_EQ(dialog->controlTable.size(), int(std::size(rows)));
    for (int i = 0; i < found.size(); ++i)
    {
        const Row& row = rows[i];
        SCOPED_TRACE(row.key);
        ParameterControl* control = found[i];
        EXPECT_EQ(control->GetKeys(), QVector<int>{Code(row.key)});
        EXPECT_EQ(dialog->controlTable.value(Code(row.key)), control);
        const auto [tab, section] = PlaceOf(*dialog, control);
        EXPECT_EQ(tab, QString::fromUtf8(row.tab));
        EXPECT_EQ(section, QString::fromUtf8(row.section));
        const auto [label, toolTip] = TextsOf(control);
        EXPECT_EQ(label, QString::fromUtf8(row.label));
        if (row.toolTip != nullptr)
        {
            EXPECT_EQ(toolTip, QString::fromUtf8(row.toolTip));
        }
        auto* slider = qobject_cast<IntSliderControl*>(control);
        // Checks both directions: a row with a range must be an integer slider, and a row marked
        // 1, 0 must not be one. The rotation control is such a row, although it also edits a
        // number.
        EXPECT_EQ(slider != nullptr, row.minimum <= row.maximum);
        if (slider != nullptr)
        {
            EXPECT_EQ(slider->Slider()->minimum(), row.minimum);
            EXPECT_EQ(slider->Slider()->maximum(), row.maximum);
        }
    }

    // The vignette shape's three buttons, one column, in order.
    auto* shape = qobject_cast<RadioGroupControl*>(dialog->controlTable.value(Code("HVvm")));
    ASSERT_NE(shape, nullptr);
    const char* const buttons[][2] = {
        {"HVvr", "Halvo Region"}, {"HVvn", "Natural"}, {"HVvu", "Custom Region"}};
    auto* grid = qobject_cast<QGridLayout*>(shape->GroupBox()->layout());
    ASSERT_NE(grid, nullptr);
    for (int row = 0; row < 3; ++row)
    {
        const auto& [value, text] = buttons[row];
        QRadioButton* button = shape->Button(Code(value));
        ASSERT_NE(button, nullptr) << value;
        EXPECT_EQ(button->text(), QString::fromUtf8(text));
        // Starts at -1 so that a button missing from the grid fails: its index is then -1,
        // getItemPosition leaves the outputs alone, and the row comparison sees -1.
        int r = -1, c = -1, rs = 0, cs = 0;
        grid->getItemPosition(grid->indexOf(button), &r, &c, &rs, &cs);
        EXPECT_EQ(r, row) << value;
        EXPECT_EQ(c, 0) << value;
    }
    auto* selector = qobject_cast<KernelControl*>(dialog->controlTable.value(Code("HVas")));
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->ThumbnailSize(), QSize(60, 60));
}

// The shape id decides which of three controls are enabled. A circle looks the same at any angle,
// so it has no rotation; of the internal shapes tried, only the bladed one has curvature; a custom
// or absent shape leaves rotation alone.
TEST_F(HalvoDialogFixture, ShapeEnablesRotationCreamyAndCurvature)
{
    struct Case
    {
        QVariant shape; // invalid: absent
        bool rotation;
        bool creamy;
        bool curvature;
    };
    const Case cases[] = {
        {QStringLiteral("Internal&Circle"), false, true, false},
        {QStringLiteral("Internal&Heart"), true, true, false},
        {QStringLiteral("Internal&5 Blades"), true, true, true},
        {QStringLiteral("Custom&Star"), true, false, false},
        {QVariant(), true, false, false},
    };
    auto dialog = Make();
    // Each case runs twice, first as a single value change and then as a push of the whole map,
    // since the rule must hold on both paths.
    for (const bool push : {false, true})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.shape.toString().toStdString() + (push ? " push" : " change"));
            // From the opposite states first, so that each state is set by the rule.
            dialog->controlTable.value(Code("HVro"))->setEnabled(!c.rotation);
            dialog->controlTable.value(Code("HVcr"))->setEnabled(!c.creamy);
            dialog->controlTable.value(Code("HVbc"))->setEnabled(!c.curvature);
            // The selector answers a pushed id it does not know with one of its own; the rule is then
            // run for the map as it stands.
            if (push && !IsInternalShapeId(c.shape.toString()))
            {
                continue;
            }
            // Three ways in: a push stores the shape in the map and pushes everything; an absent
            // shape is removed from the map and the rule is run by hand; a valid change goes
            // through OnUIParameterChanged alone.
            if (push || !c.shape.isValid())
            {
                // The casts to void give both arms one type, since insert and remove return
                // different things.
                c.shape.isValid() ? void(Current().insert(Code("HVas"), c.shape))
                                  : void(Current().remove(Code("HVas")));
                if (push)
                {
                    dialog->PushParametersToControls();
                }
                else
                {
                    // The key has just been removed, so the empty value serves only to run the
                    // rule for HVas against the map.
                    dialog->SetValueWithKey(Code("HVas"), QVariant());
                }
            }
            else
            {
                // Nothing is written to the map here: the call itself has to carry the new shape
                // to the rule.
                dialog->OnUIParameterChanged(Code("HVas"), c.shape);
            }
            EXPECT_EQ(dialog->controlTable.value(Code("HVro"))->isEnabled(), c.rotation);
            EXPECT_EQ(dialog->controlTable.value(Code("HVcr"))->isEnabled(), c.creamy);
            EXPECT_EQ(dialog->controlTable.value(Code("HVbc"))->isEnabled(), c.curvature);
        }
    }
}

// Covers three rules: a non-zero amount enables the grain sliders, a non-zero zoom enables Twist,
// and a selection on the host enables Invert Selection.
TEST_F(HalvoDialogFixture, AmountZoomAndSelectionEnableTheirDependants)
{
    auto dialog = Make();
    auto enabled = [&](const char* key) { return dialog->controlTable.value(Code(key))->isEnabled(); };
    const struct
    {
        int amount;
        bool grain;
    } amounts[] = {{0, false}, {-5, true}, {40, true}, {0, false}};
    // The sequence 0, -5, 40, 0 shows that the rule asks for non-zero, not for positive: -5 lies
    // outside the slider's range and still enables the grain. The closing 0 checks that it is
    // switched off again.
    for (const auto& a : amounts)
    {
        dialog->OnUIParameterChanged(Code("HVmb"), a.amount);
        EXPECT_EQ(enabled("HVgr"), a.grain) << a.amount;
        EXPECT_EQ(enabled("HVgs"), a.grain) << a.amount;
    }
    for (const int zoom : {0, 30, 0})
    {
        dialog->OnUIParameterChanged(Code("HVsf"), zoom);
        EXPECT_EQ(enabled("HVtw"), zoom != 0) << zoom;
    }
    // The value given is not consulted: the map's is.
    Current().insert(Code("HVsf"), 12);
    dialog->SetValueWithKey(Code("HVsf"), 0);
    EXPECT_TRUE(enabled("HVtw"));

    // No selection on the host: Invert Selection stays off after pushes and changes alike.
    EXPECT_FALSE(enabled("HVse"));
    // Enabled by force first, otherwise the check after the push would pass even if the push did
    // nothing.
    dialog->controlTable.value(Code("HVse"))->setEnabled(true);
    dialog->PushParametersToControls();
    EXPECT_FALSE(enabled("HVse"));
    dialog->controlTable.value(Code("HVse"))->setEnabled(true);
    dialog->OnUIParameterChanged(Code("HVse"), true);
    EXPECT_FALSE(enabled("HVse"));
    // Gives the host a mask over the whole 64 by 48 photo. The control is off from the check
    // before, so the next push has to be what enables it.
    host->SetMask(VlRect(0, 0, 64, 48), 1);
    dialog->PushParametersToControls();
    EXPECT_TRUE(enabled("HVse"));
}

// Tool, tab and vignette shape together decide which region editor is on the preview and whether
// it has the keyboard. The window must be active, because a widget in an inactive window never
// reports focus.
TEST_F(HalvoDialogFixture, VignetteShapeChoosesTheLiveRegionEditor)
{
    auto dialog = Make();
    dialog->show();
    QApplication::setActiveWindow(dialog.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    HalvoDialog& d = *dialog;
    // The editor inherits from both a widget and a graphics item, and both have isVisible. The
    // qualified call asks for the item's visibility in the scene.
    auto blurShown = [&] { return d.blurRegionsControl->QGraphicsItem::isVisible(); };
    auto vignetteShown = [&] { return d.vignetteRegionsControl->QGraphicsItem::isVisible(); };
    const int vr = Code("HVvr");
    const int vn = Code("HVvn");
    const int vu = Code("HVvu");

    // Enable rules and the tool switch of each shape, from the hand tool.
    const struct
    {
        int mode;
        bool custom;
        bool natural;
        int tool;
    } modes[] = {{vn, false, true, 0}, {vu, true, false, 1}, {vr, false, false, 1}};
    for (const auto& m : modes)
    {
        // Each shape starts from the hand tool, so a result of 1 is a switch made by the shape.
        // Natural has no region to edit and leaves the tool at 0; the other two go to the
        // in-preview tool.
        d.handButton->click();
        ASSERT_EQ(d.currentTool, 0);
        d.OnUIParameterChanged(Code("HVvm"), m.mode);
        EXPECT_EQ(d.currentTool, m.tool) << m.mode;
        EXPECT_EQ(d.controlTable.value(Code("HVvp"))->isEnabled(), m.custom);
        for (const char* key : {"HVvs", "HVvo", "HVvf"})
        {
            EXPECT_EQ(d.controlTable.value(Code(key))->isEnabled(), m.natural) << key;
        }
    }

    // An editor shows only with the in-preview tool. On the Vignette tab the shape picks it: Halvo
    // region the blur editor, custom the vignette editor, natural neither. On the other tabs the
    // blur editor shows whatever the shape, as in the row with tool 1, tab 1 and vu.
    const struct
    {
        int tool; // 0 hand, 1 in-preview, 2 zoom
        int tab;
        int mode;
        bool blur;
        bool vignette;
    } cases[] = {
        {1, 2, vr, true, false},  {1, 2, vu, false, true},  {1, 2, vn, false, false},
        {1, 1, vr, true, false},  {1, 1, vu, true, false},  {1, 1, vn, true, false},
        {1, 0, vu, true, false},  {0, 2, vu, false, false}, {2, 1, vr, false, false},
        {0, 0, vn, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "tool " << c.tool << " tab " << c.tab << " mode " << c.mode);
        d.settingsTabs->setCurrentIndex(c.tab);
        d.OnUIParameterChanged(Code("HVvm"), c.mode);
        (c.tool == 0 ? d.handButton : c.tool == 1 ? d.inPreviewButton : d.zoomButton)->click();
        ASSERT_EQ(d.currentTool, c.tool);
        EXPECT_EQ(blurShown(), c.blur);
        EXPECT_EQ(vignetteShown(), c.vignette);
        // A shown editor takes the keyboard, except on the Settings tab.
        EXPECT_EQ(d.blurRegionsControl->QWidget::hasFocus(), c.blur && c.tab != 0);
        EXPECT_EQ(d.vignetteRegionsControl->QWidget::hasFocus(), c.vignette && c.tab != 0);
    }

    // A region action selects the in-preview tool.
    d.handButton->click();
    emit d.vignetteRegionsControl->ActionExecuted();
    EXPECT_EQ(d.currentTool, 1);
}

// A change to creamy, curvature or rotation must redraw the shape thumbnails a moment later, yet
// count as no change of the shape itself: no value signal and no undo step from the selector.
TEST_F(HalvoDialogFixture, ShapeValuesRedrawTheThumbnailWithoutUndoStep)
{
    auto dialog = Make();
    auto* selector = qobject_cast<KernelControl*>(dialog->controlTable.value(Code("HVas")));
    ASSERT_NE(selector, nullptr);
    // Lets the drawing begun by opening the dialog finish, so that the timer checks below concern
    // only the change made in the loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !selector->RefreshTimer().isActive(); }, 10000));
    for (const char* key : {"HVcr", "HVbc", "HVro"})
    {
        SCOPED_TRACE(key);
        const int steps = dialog->undoList.size();
        QSignalSpy values(selector, &ParameterControl::ValueChanged);
        QSignalSpy undo(selector, SIGNAL(AddUndoStep()));
        // Attached before the change, so that no tick of the timer can slip by uncounted.
        QSignalSpy redraws(&selector->RefreshTimer(), &QTimer::timeout);
        dialog->OnUIParameterChanged(Code(key), 30);
        EXPECT_TRUE(selector->RefreshTimer().isActive());
        EXPECT_EQ(selector->RefreshTimer().interval(), 10);
        // The redraw comes with the timer's first tick, which stops it.
        EXPECT_TRUE(redraws.count() > 0 || redraws.wait(10000));
        EXPECT_FALSE(selector->RefreshTimer().isActive());
        EXPECT_EQ(values.count(), 0);
        EXPECT_EQ(undo.count(), 0);
        EXPECT_EQ(dialog->undoList.size(), steps);
    }
}

// ---- keys

namespace
{

// A widget outside the dialog that counts the key events that reach it.
class KeyProbe : public QWidget
{
public:
    // Counts repeats as well as first presses, so a swallowed key shows as an unchanged number.
    int presses = 0;
    int releases = 0;

protected:
    // The base class is not called, so the event stays accepted and ends here.
    void keyPressEvent(QKeyEvent*) override { ++presses; }
    void keyReleaseEvent(QKeyEvent*) override { ++releases; }
};

// Delivers one key event at once, without the window system, so the tests need no focus for it. It
// passes the application's event filters before the widget, which is how a dialog can act on keys
// sent to a widget outside it. Text is filled in for period and Space only; a comma arrives with
// its key code alone.
void Send(QWidget* to, QEvent::Type type, int key, bool repeat = false, Qt::KeyboardModifiers modifiers = {})
{
    const QString text = key == Qt::Key_Period  ? QStringLiteral(".")
                         : key == Qt::Key_Space ? QStringLiteral(" ")
                                                : QString();
    QKeyEvent event(type, key, modifiers, text, repeat);
    QApplication::sendEvent(to, &event);
}

// The held state is a property on the application object, shared by everything in the process.
// While it has never been set, the result is false.
bool SpacePressed()
{
    return qApp->property("isSpacePressed").toBool();
}

} // namespace

TEST_F(HalvoDialogFixture, SpaceShowsTheSourceUnlessATextFieldHasIt)
{
    auto dialog = Make();
    auto* slider = qobject_cast<IntSliderControl*>(dialog->controlTable.value(Code("HVmb")));
    ASSERT_NE(slider, nullptr);
    dialog->zoomButton->click();
    // Remembered to check that the release restores it. It must differ from 1, the move tool, or
    // the switch during the hold could not be seen.
    const int zoomTool = dialog->previewView->activeTool;
    ASSERT_NE(zoomTool, 1);

    // Held over a slider: one press shows the source and the move tool, the repeats are swallowed, the
    // release ends both.
    Send(slider->Slider(), QEvent::KeyPress, Qt::Key_Space);
    EXPECT_TRUE(dialog->preview->showOriginal);
    EXPECT_TRUE(SpacePressed());
    EXPECT_EQ(dialog->previewView->activeTool, 1);
    KeyProbe probe;
    for (int i = 0; i < 3; ++i)
    {
        // Mimics a held key, which some platforms report as pairs of release and press marked as
        // repeats. These releases must not end the hold, and none of the six events may reach the
        // probe.
        Send(&probe, QEvent::KeyRelease, Qt::Key_Space, true);
        Send(&probe, QEvent::KeyPress, Qt::Key_Space, true);
    }
    EXPECT_EQ(probe.presses + probe.releases, 0);
    EXPECT_TRUE(dialog->preview->showOriginal);
    Send(slider->Slider(), QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_FALSE(dialog->preview->showOriginal);
    EXPECT_FALSE(SpacePressed());
    EXPECT_EQ(dialog->previewView->activeTool, zoomTool);
    // The hold changes only the view's active tool; the dialog's chosen tool stays at zoom
    // throughout.
    EXPECT_EQ(dialog->currentTool, 2);

    // In the zoom field, Space and period are the field's.
    Send(dialog->zoomEdit, QEvent::KeyPress, Qt::Key_Space);
    EXPECT_FALSE(dialog->preview->showOriginal);
    EXPECT_FALSE(SpacePressed());
    Send(dialog->zoomEdit, QEvent::KeyRelease, Qt::Key_Space);
    // A repeat whose first press went to the text field must not start the source view either.
    Send(dialog->zoomEdit, QEvent::KeyPress, Qt::Key_Space, true);
    EXPECT_FALSE(SpacePressed());
}

TEST_F(HalvoDialogFixture, KeysThroughTheWindowKeepTheTextFieldsOwn)
{
    auto dialog = Make();
    dialog->show();
    QApplication::setActiveWindow(dialog.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    dialog->zoomEdit->setFocus();
    dialog->zoomEdit->clear();
    ASSERT_TRUE(dialog->zoomEdit->hasFocus());
    // As the keyboard delivers them: to the window first, which hands them to the focused field.
    QTest::keyClick(dialog->windowHandle(), Qt::Key_5);
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Period);
    // Press and release are sent separately so that the flag and the preview can be checked while
    // the key is down.
    QTest::keyPress(dialog->windowHandle(), Qt::Key_Space);
    EXPECT_FALSE(SpacePressed());
    EXPECT_FALSE(dialog->preview->showOriginal);
    QTest::keyRelease(dialog->windowHandle(), Qt::Key_Space);
    // The field takes the digits and the point; its validator refuses the blank.
    EXPECT_EQ(dialog->zoomEdit->text(), QStringLiteral("5."));
}

TEST_F(HalvoDialogFixture, HeldKeysReachTheWidgetOnce)
{
    // Not addressed again, but it has to stay alive: its key handling is what drops the repeats on
    // their way to the probe.
    auto dialog = Make();
    KeyProbe probe;
    // Of press, repeat, repeat and release, the probe gets the first and the last.
    Send(&probe, QEvent::KeyPress, Qt::Key_M);
    Send(&probe, QEvent::KeyPress, Qt::Key_M, true);
    Send(&probe, QEvent::KeyPress, Qt::Key_M, true);
    Send(&probe, QEvent::KeyRelease, Qt::Key_M);
    EXPECT_EQ(probe.presses, 1);
    EXPECT_EQ(probe.releases, 1);
    // Other repeated keys are not the dialog's business.
    Send(&probe, QEvent::KeyPress, Qt::Key_B, true);
    EXPECT_EQ(probe.presses, 2);
}

// The rows build on each other. A row with a modifier expects the tool left by the row before and
// presses a key that would choose another: Ctrl+H after A must stay at 1, not go to 0. Reordering
// the rows changes what they prove.
TEST_F(HalvoDialogFixture, ToolKeysWithoutModifiersOnly)
{
    auto dialog = Make();
    KeyProbe probe;
    const struct
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        int tool;
    } cases[] = {
        {Qt::Key_Z, {}, 2},
        {Qt::Key_H, {}, 0},
        {Qt::Key_A, {}, 1},
        {Qt::Key_H, Qt::ControlModifier, 1},
        {Qt::Key_Z, Qt::ShiftModifier, 1},
        {Qt::Key_Z, {}, 2},
        {Qt::Key_A, Qt::AltModifier, 2},
    };
    for (const auto& c : cases)
    {
        const int presses = probe.presses;
        Send(&probe, QEvent::KeyPress, c.key, false, c.modifiers);
        EXPECT_EQ(dialog->currentTool, c.tool) << c.key << " " << int(c.modifiers);
        // Consumed when it chose a tool, passed on otherwise.
        EXPECT_EQ(probe.presses - presses, c.modifiers == Qt::NoModifier ? 0 : 1);
    }
    // The last row leaves the zoom tool selected, so the buttons must agree with it: zoom checked,
    // the other two not.
    EXPECT_TRUE(dialog->zoomButton->isChecked());
    EXPECT_FALSE(dialog->handButton->isChecked());
    EXPECT_FALSE(dialog->inPreviewButton->isChecked());
}

TEST_F(HalvoDialogFixture, AltReachesTheViewAndTheFocusedSlider)
{
    auto dialog = Make();
    // Alt has its effect on the zoom tool, so that one is chosen first.
    dialog->zoomButton->click();
    auto* slider = qobject_cast<IntSliderControl*>(dialog->controlTable.value(Code("HVmb")));
    ASSERT_NE(slider, nullptr);
    KeyProbe probe;
    Send(&probe, QEvent::KeyPress, Qt::Key_Alt, false, Qt::AltModifier);
    // Alt changes the view's tool but is not consumed; the widget it was meant for still receives
    // the press and, below, the release.
    EXPECT_EQ(probe.presses, 1);
    EXPECT_EQ(dialog->previewView->activeTool, 3); // zooming out while Alt is held
    Send(&probe, QEvent::KeyRelease, Qt::Key_Alt);
    EXPECT_EQ(probe.releases, 1);
    EXPECT_NE(dialog->previewView->activeTool, 3);
    // Through a slider inside the dialog too; the view's own keys are not sent twice.
    Send(slider->SpinBox(), QEvent::KeyPress, Qt::Key_Alt, false, Qt::AltModifier);
    EXPECT_EQ(dialog->previewView->activeTool, 3);
    // Sent to the view itself this time, which must leave the zoom-out state just as a release
    // elsewhere does.
    Send(dialog->previewView, QEvent::KeyRelease, Qt::Key_Alt);
    EXPECT_NE(dialog->previewView->activeTool, 3);
}

// Period moves to the next setting and comma to the previous one, in the user tree when it has the
// keyboard and otherwise in the factory tree. The files are written before Make so that the trees
// find them.
TEST_F(HalvoDialogFixture, PeriodAndCommaStepTheFocusedTree)
{
    for (const char* name : {"Alpha", "Beta", "Gamma"})
    {
        WriteSetting(FactoryFolder(), QString::fromLatin1(name), 10);
    }
    for (const char* name : {"Mine1", "Mine2"})
    {
        WriteSetting(UserFolder(), QString::fromLatin1(name), 20);
    }
    auto dialog = Make();
    dialog->show();
    QApplication::setActiveWindow(dialog.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    // Gives events queued by showing the window time to run before a tree is asked to select
    // something.
    Serve(50);
    // Gives an empty text while nothing is selected, so the waits below can poll it before the
    // selection has arrived.
    auto name = [](SettingsTreeWidget* tree)
    { return tree->currentItem() != nullptr ? tree->currentItem()->text(0) : QString(); };
    dialog->factoryTree->RequestSelectSetting(QStringLiteral("Looks"), QStringLiteral("Alpha"), true, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return name(dialog->factoryTree) == QStringLiteral("Alpha"); }, 10000));

    KeyProbe probe;
    Send(&probe, QEvent::KeyPress, Qt::Key_Period);
    EXPECT_EQ(name(dialog->factoryTree), QStringLiteral("Beta"));
    // Held: one step only.
    Send(&probe, QEvent::KeyPress, Qt::Key_Period, true);
    Send(&probe, QEvent::KeyPress, Qt::Key_Period, true);
    EXPECT_EQ(name(dialog->factoryTree), QStringLiteral("Beta"));
    Send(&probe, QEvent::KeyPress, Qt::Key_Comma);
    EXPECT_EQ(name(dialog->factoryTree), QStringLiteral("Alpha"));
    // The steps were consumed on the way, repeats included: none of the four presses reached the
    // probe.
    EXPECT_EQ(probe.presses, 0);

    // The split-mode chooser, the zoom field and a slider's number keep their period, also where the
    // field leaves it to its parents.
    Send(dialog->splitModeCombo, QEvent::KeyPress, Qt::Key_Period);
    Send(dialog->zoomEdit, QEvent::KeyPress, Qt::Key_Period);
    auto* slider = qobject_cast<IntSliderControl*>(dialog->controlTable.value(Code("HVmb")));
    ASSERT_NE(slider, nullptr);
    Send(slider->SpinBox(), QEvent::KeyPress, Qt::Key_Period);
    EXPECT_EQ(name(dialog->factoryTree), QStringLiteral("Alpha"));

    // With the keyboard in the user tree, the steps go through the user's settings.
    dialog->settingsTabs->setCurrentIndex(0);
    dialog->userTree->setFocus();
    ASSERT_TRUE(dialog->userTree->hasFocus());
    dialog->userTree->RequestSelectSetting(QStringLiteral("Looks"), QStringLiteral("Mine1"), true, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return name(dialog->userTree) == QStringLiteral("Mine1"); }, 10000));
    Send(dialog->userTree, QEvent::KeyPress, Qt::Key_Period);
    EXPECT_EQ(name(dialog->userTree), QStringLiteral("Mine2"));
    // Mine2 is the last user setting, so another period stays there; it neither wraps round to
    // Mine1 nor leaves the selection empty.
    Send(dialog->userTree, QEvent::KeyPress, Qt::Key_Period);
    EXPECT_EQ(name(dialog->userTree), QStringLiteral("Mine2"));
    Send(dialog->userTree, QEvent::KeyPress, Qt::Key_Comma);
    EXPECT_EQ(name(dialog->userTree), QStringLiteral("Mine1"));
}
