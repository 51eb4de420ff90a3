/*
 * Builds the two parameter tabs and keeps their controls in line with the live filter's values.
 * CreateParameterControls makes the controls and both region editors; a changed value then arrives
 * at SetValueWithKey, which picks a rule by its key, reads the current map and enables or disables
 * the controls that depend on it. A change of vignette mode also goes on to
 * ManageinPreviewControlVisibility, which shows at most one editor and gives or takes its keyboard
 * focus. With no live filter, values read as empty or 0.
 */
#include "dialog/HalvoDialog.h"

#include "blur/ApertureShapeIds.h"
#include "controls/CheckboxControl.h"
#include "controls/InPreviewRegionsControl.h"
#include "controls/IntSliderControl.h"
#include "controls/KernelControl.h"
#include "controls/RadioGroupControl.h"
#include "controls/RotationControl.h"
#include "dialog/TabWidget.h"
#include "filter/GeneralFilter.h"
#include "image/IHostAdapter.h"

#include <QColor>
#include <QGroupBox>
#include <QTabWidget>

namespace
{

constexpr int kHVas = FourCharCode("HVas");
constexpr int kHVbc = FourCharCode("HVbc");
constexpr int kHVcr = FourCharCode("HVcr");
constexpr int kHVea = FourCharCode("HVea");
constexpr int kHVgr = FourCharCode("HVgr");
constexpr int kHVgs = FourCharCode("HVgs");
constexpr int kHVht = FourCharCode("HVht");
constexpr int kHVmb = FourCharCode("HVmb");
constexpr int kHVpd = FourCharCode("HVpd");
constexpr int kHVpm = FourCharCode("HVpm");
constexpr int kHVpp = FourCharCode("HVpp");
constexpr int kHVpv = FourCharCode("HVpv");
constexpr int kHVre = FourCharCode("HVre");
constexpr int kHVro = FourCharCode("HVro");
constexpr int kHVse = FourCharCode("HVse");
constexpr int kHVsf = FourCharCode("HVsf");
constexpr int kHVst = FourCharCode("HVst");
constexpr int kHVtw = FourCharCode("HVtw");
constexpr int kHVva = FourCharCode("HVva");
constexpr int kHVvf = FourCharCode("HVvf");
constexpr int kHVvm = FourCharCode("HVvm");
constexpr int kHVvn = FourCharCode("HVvn");
constexpr int kHVvo = FourCharCode("HVvo");
constexpr int kHVvp = FourCharCode("HVvp");
constexpr int kHVvr = FourCharCode("HVvr");
constexpr int kHVvs = FourCharCode("HVvs");
constexpr int kHVvu = FourCharCode("HVvu");

// Both numbers are compared with CurrentTabIndex, so they hold only while the tabs keep their
// order. CreateParameterControls adds Halvo and then Vignette; a tab put in before Vignette would
// need a new number here.
constexpr int kVignetteTab = 2;
constexpr int kSettingsTab = 0;

const ParameterMap& CurrentMap()
{
    // Being static, the empty map outlives the call, so the returned reference stays valid when
    // there is no live filter.
    static const ParameterMap none;
    return CurrentGeneralFilter != nullptr ? CurrentGeneralFilter->currentParameters : none;
}

QString TextOf(int key)
{
    return CurrentMap().value(key).toString();
}

// Absent or not convertible reads as 0.
int IntegerOf(int key)
{
    bool ok = false;
    const int value = CurrentMap().value(key).toInt(&ok);
    return ok ? value : 0;
}

// False without a filter or a host, so Invert Selection is then disabled as if nothing were
// selected.
bool HostHasSelection()
{
    IHostAdapter* host = CurrentGeneralFilter != nullptr ? CurrentGeneralFilter->host : nullptr;
    return host != nullptr && host->HasSelection();
}

void ShowEditor(InPreviewRegionsControl* control, bool shown)
{
    if (control != nullptr)
    {
        control->SetVisible(shown);
    }
}

} // namespace

HalvoDialog::HalvoDialog(QWidget* parent) : FilterDialog(parent)
{
    blurRegionsControl = nullptr;
    vignetteRegionsControl = nullptr;
}

int HalvoDialog::GetControlPanelWidth()
{
    return 282;
}

void HalvoDialog::CreateParameterControls()
{
    const auto slider = [this](int key, const QString& label, const QString& toolTip, int minimum,
                               int maximum, QWidget* section)
    { AddControlToSection(new IntSliderControl(key, label, toolTip, minimum, maximum), section); };

    TabWidget* halvoTab = AddControlTab(tr("Halvo"));
    AddBaseControls(halvoTab);

    // Section titles are shown as they stand, untranslated.
    QGroupBox* focus = AddSection(QStringLiteral("Focus Region"), halvoTab);
    // The checkbox is passed to the region editor instead of being added to a section, so it is
    // registered on its own; EnableControl can then find it under its key. The rotation control
    // below is treated the same way for the aperture selector.
    auto* invert =
        new CheckboxControl(kHVse, tr("Invert Selection"),
                            tr("Invert the selection mask. This does not affect the built-in shapes."));
    RegisterControl(invert);
    blurRegionsControl =
        new InPreviewRegionsControl(kHVre, this, QColor(255, 255, 255, 255), invert, kHVpm, kHVpp, kHVpd);
    connect(blurRegionsControl, &InPreviewRegionsControl::ActionExecuted, this,
            &HalvoDialog::setInPreviewTool);
    AddInPreviewControl(blurRegionsControl, focus);

    QGroupBox* lens = AddSection(QStringLiteral("Lens"), halvoTab);
    slider(kHVmb, tr("Halvo Amount"), tr("Amount of blur"), 0, 100, lens);
    slider(kHVsf, tr("Zoom"),
           tr("Create a zooming motion seen in high-end tilt-shift lenses. This effect can be turned into a "
              "spin by adjusting the Twist slider."),
           0, 100, lens);
    slider(kHVtw, tr("Twist"), tr("Twist the zooming effect to create spiral and spinning motion effects."),
           -100, 100, lens);
    auto* rotation = new RotationControl(kHVro, tr("Rotation (°)"), tr("Rotation of the aperture opening"));
    RegisterControl(rotation);
    AddControlToSection(
        new KernelControl(
            kHVas, QString(),
            tr("Shape of the aperture opening. This shape will be most noticeable in the highlights."),
            QSize(60, 60), rotation),
        lens);
    slider(kHVcr, tr("Creamy"),
           tr("Positive values create smooth and creamy halvo. Negative values create hollow-shaped halvo."),
           -100, 100, lens);
    slider(kHVbc, tr("Blade Curvature"),
           tr("Positive values make the shape more round. Negative values make the shape more star-like."),
           -100, 100, lens);

    QGroupBox* highlights = AddSection(QStringLiteral("Highlights"), halvoTab);
    slider(kHVht, tr("Threshold"), tr("Higher thresholds cause more pixels to be brightened."), 0, 100,
           highlights);
    slider(kHVea, tr("Boost Amount"), tr("Brighten highlights by this amount."), 0, 100, highlights);

    QGroupBox* grain = AddSection(QStringLiteral("Grain Matching"), halvoTab);
    slider(kHVgr, tr("Strength"),
           tr("Strength of the grain to be added to the blurred areas. Adjust this slider so that the grain "
              "strength matches that of the non-blurred areas."),
           0, 100, grain);
    slider(kHVgs, tr("Size"),
           tr("Adjust the grain size until it matches the grain in the non-blurred areas."), 0, 100, grain);

    TabWidget* vignetteTab = AddControlTab(tr("Vignette"));
    auto* shape = new RadioGroupControl(
        kHVvm, tr("Shape"),
        tr("The vignette can follow the Halvo region, a natural lens shape or a custom region."), 1, 3);
    // The button keys are the values HVvm takes. SetValueWithKey and
    // ManageinPreviewControlVisibility compare against them, so a new button has to be considered
    // in both.
    shape->AddButton(kHVvr, tr("Halvo Region"));
    shape->AddButton(kHVvn, tr("Natural"));
    shape->AddButton(kHVvu, tr("Custom Region"));
    AddControlToTab(shape, vignetteTab);

    QGroupBox* style = AddSection(QStringLiteral("Style"), vignetteTab);
    slider(kHVva, tr("Amount"),
           tr("Positive values make the vignette brighter. Negative values make the vignette darker."), -100,
           100, style);
    slider(kHVst, tr("Bleach"), tr("Remove the color in the vignette area."), 0, 100, style);

    QGroupBox* natural = AddSection(QStringLiteral("Natural"), vignetteTab);
    slider(kHVvs, tr("Size"), tr("Change the size of the vignette."), 0, 100, natural);
    slider(kHVvo, tr("Roundness"),
           tr("Positive values make the vignette more round. Negative values make the vignette follow the "
              "rectangular shape of the image."),
           -100, 100, natural);
    slider(kHVvf, tr("Feather"), tr("Soften the vignette edge."), 0, 100, natural);

    QGroupBox* custom = AddSection(QStringLiteral("Custom Region"), vignetteTab);
    // The second editor shares HVpm and HVpp with the blur editor but has its own region key and
    // last key, and takes no invert checkbox.
    vignetteRegionsControl =
        new InPreviewRegionsControl(kHVvp, this, QColor(180, 205, 255, 255), nullptr, kHVpm, kHVpp, kHVpv);
    AddInPreviewControl(vignetteRegionsControl, custom);
    connect(vignetteRegionsControl, &InPreviewRegionsControl::ActionExecuted, this,
            &HalvoDialog::setInPreviewTool);
}

// A key without a control is passed over, so the rules may name controls that have not been
// created.
void HalvoDialog::EnableControl(int key, bool enabled)
{
    if (ParameterControl* control = controlTable.value(key, nullptr))
    {
        control->setEnabled(enabled);
    }
}

void HalvoDialog::SetValueWithKey(int key, QVariant value)
{
    (void)value; // the rules read the current map, which holds the value already
    switch (key)
    {
    case kHVas:
    {
        const QString shape = TextOf(kHVas);
        const bool internal = IsInternalShapeId(shape);
        const QString circle = ApertureShapeIds[0].toString();
        const QString heart = ApertureShapeIds[1].toString();
        // The id at index 0 turns Rotation and Blade Curvature off; the id at index 1 keeps
        // Rotation but loses Blade Curvature; any other shape that is not internal keeps Rotation
        // and loses both Creamy and Blade Curvature.
        EnableControl(kHVro, shape != circle);
        EnableControl(kHVcr, internal);
        EnableControl(kHVbc, internal && shape != circle && shape != heart);
        break;
    }
    case kHVbc:
    case kHVcr:
    case kHVro:
        // The selector redraws its thumbnail shortly after it is shown its own id again.
        if (ParameterControl* selector = controlTable.value(kHVas, nullptr))
        {
            selector->SetValueWithKey(kHVas, TextOf(kHVas));
        }
        break;
    case kHVmb:
    {
        // Grain goes over the blurred areas, so at amount 0 both grain sliders are disabled; a
        // value from 1 to 100 enables them.
        const bool blurred = IntegerOf(kHVmb) != 0;
        EnableControl(kHVgr, blurred);
        EnableControl(kHVgs, blurred);
        break;
    }
    case kHVse:
        EnableControl(kHVse, HostHasSelection());
        break;
    case kHVsf:
        // Twist bends the zoom effect, so at Zoom 0 it has nothing to act on.
        EnableControl(kHVtw, IntegerOf(kHVsf) != 0);
        break;
    case kHVvm:
    {
        // The three natural-shape sliders and the custom editor exclude each other. In Halvo
        // Region mode, or when the value is absent and reads as 0, all four are disabled.
        const int mode = IntegerOf(kHVvm);
        EnableControl(kHVvp, mode == kHVvu);
        EnableControl(kHVvs, mode == kHVvn);
        EnableControl(kHVvo, mode == kHVvn);
        EnableControl(kHVvf, mode == kHVvn);
        // Both of these modes take their shape from a region editor, and the editors show only
        // with the in-preview tool, so it is chosen at once.
        if (mode == kHVvr || mode == kHVvu)
        {
            setInPreviewTool();
        }
        // Needed for Natural too, which leaves the tool alone: an editor shown for the earlier
        // mode must be hidden.
        ManageinPreviewControlVisibility();
        break;
    }
    default:
        break;
    }
}

void HalvoDialog::ManageinPreviewControlVisibility()
{
    const int tab = CurrentTabIndex();
    const int mode = IntegerOf(kHVvm);
    // Both stay hidden unless currentTool is 1. On the Vignette tab the mode picks one or neither,
    // on other tabs the blur editor shows; the two are never shown together.
    bool blurShown = false;
    bool vignetteShown = false;
    if (currentTool == 1)
    {
        if (tab == kVignetteTab)
        {
            blurShown = mode == kHVvr;
            vignetteShown = mode == kHVvu;
        }
        else
        {
            blurShown = true;
        }
    }

    ShowEditor(blurRegionsControl, blurShown);
    ShowEditor(vignetteRegionsControl, vignetteShown);
    const std::pair<InPreviewRegionsControl*, bool> editors[] = {{blurRegionsControl, blurShown},
                                                                 {vignetteRegionsControl, vignetteShown}};
    for (const auto& [control, shown] : editors)
    {
        if (control == nullptr)
        {
            continue;
        }
        if (!shown)
        {
            // The QWidget prefix names the widget's own focus function, even if the control has
            // another of that name. A hidden editor must not keep taking keys.
            control->QWidget::clearFocus();
        }
        else if (tab != kSettingsTab)
        {
            // On tab 0 the editor is shown but not given the focus.
            control->QWidget::setFocus(Qt::MouseFocusReason);
        }
    }
    UpdatePreview();
}
