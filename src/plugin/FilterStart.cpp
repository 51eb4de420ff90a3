/*
 * Takes a filter run from the host's start call to its first pixel request, or ends it early with
 * a nonzero code. Control passes through one function in a fixed order: mask, parameters, checks,
 * dialog, new-layer decision, request. The checks compare the document with the mask and the
 * filter held in gGlobals, so both must be in place before them. What later calls need, such as
 * the mask and the new-layer choice, is left in gGlobals. The host's answer about the new-layer
 * event is kept in two file-level flags that outlast a run.
 */
#include "plugin/FilterStart.h"

#include "plugin/FilterGlobals.h"
#include "plugin/FilterRecordAccess.h"
#include "plugin/PhotoshopHostAdapter.h"
#include "plugin/PluginMain.h"
#include "plugin/PluginPrompt.h"
#include "plugin/ReadSelectionMask.h"
#include "plugin/RepeatParameters.h"
#include "plugin/ScriptingDescriptor.h"

#include "filter/IGeneralFilter.h"
#include "image/SettingsKeys.h"
#include "image/VlImageBuffer.h"
#include "image/app/BaseGraphicsApplication.h"
#include "platform/IPrompt.h"

#include <QCoreApplication>
#include <QSettings>

namespace
{
constexpr int kCreateNewLayer = FourCharCode("NLnl");

// Whether the first call has asked the host, and what it found.
bool newLayerAsked = false;
bool newLayerKnown = false;

void ShowCheckMessage(const QString& text)
{
    // Without an adapter the box is shown with no parent.
    QWidget* parent = gGlobals->adapter != nullptr ? gGlobals->adapter->GetParentWidget() : nullptr;
    PluginPrompt().ShowMessageFor(parent, BaseGraphicsApplication::ProductName(), text, PromptIcon::Critical,
                                  PromptButtons::Ok, PromptAnswer::Ok);
}

QString Translated(const char* text)
{
    // The context string is part of the lookup key: if it differs from the one in the translation
    // files, the English source text is returned.
    return QCoreApplication::translate("PhotoshopSelectorHandler", text);
}

// The first failing check's message (empty for the checks that have none), or nothing when all pass.
bool FailedCheck(QString& message)
{
    IGeneralFilter& filter = *gGlobals->filter;
    const int mode = gFilterRecord->imageMode;
    const VlRect maskRect = gGlobals->mask != nullptr ? gGlobals->mask->rect : VlRect();
    message.clear();
    // An unsupported colour mode fails with an empty message, so the run ends without telling the
    // user why.
    if ((mode == vlModeCMYK || mode == vlModeCMYK64) && !filter.SupportsCMYK())
    {
        return true;
    }
    if ((mode == vlModeGrayScale || mode == vlModeGray16 || mode == vlModeGray32) && !filter.SupportsGrayscale())
    {
        return true;
    }
    const QSize minimum = filter.GetMinimumSize();
    // A minimum below 1 in either direction turns the check off. With a minimum of 64 x 64, a mask
    // rectangle of 200 x 40 fails because 40 < 64; the rectangle counts, not how many pixels in it
    // are selected.
    if (minimum.width() >= 1 && minimum.height() >= 1 &&
        (maskRect.Width() < minimum.width() || maskRect.Height() < minimum.height()))
    {
        message = Translated("This filter requires the selection to be at least %1 x %2 pixels.  Please make a "
                             "larger selection and run the filter again.")
                      .arg(minimum.width())
                      .arg(minimum.height());
        return true;
    }
    if (filter.RequiresSelection() && !RecordHasSelection())
    {
        message = Translated("This filter requires a selection.");
        return true;
    }
    if (filter.RequiresSelectionOrTransparency() && !RecordHasSelection() && !RecordHasTransparencyWithoutSelection())
    {
        message = Translated("This filter requires a selection or a layer with transparency.  The selection or the "
                             "object in a layer should not take up the entire layer.");
        return true;
    }
    // The check above is content once a selection exists; this one also refuses a mask that is
    // full and leaves nothing of the image out.
    if (filter.RequiresSelectionOrTransparency() && RecordImageRect().IsInside(maskRect) && gGlobals->maskIsFull)
    {
        message = Translated("Please make a selection or an object in a layer that does not take up the entire "
                             "layer.");
        return true;
    }
    const int filterCase = gFilterRecord->filterCase;
    if (filterCase == vlFilterCaseProtectedTransparencyNoSelection ||
        filterCase == vlFilterCaseProtectedTransparencyWithSelection ||
        InputHasTransparency() != OutputHasTransparency())
    {
        message = Translated("This filter requires editable transparency.  Please turn off Lock Transparent Pixels "
                             "in the Layers palette.");
        return true;
    }
    if (gFilterRecord->isFloating != 0 || filterCase == vlFilterCaseFloatingSelection)
    {
        message = Translated("This filter requires a selection or some opaque pixels in the current layer.");
        return true;
    }
    return false;
}
} // namespace

bool CanOutputOnNewLayer()
{
    // Read afresh on each call and ahead of the remembered answer, so a changed preference takes
    // effect without reloading the library.
    if (QSettings(QStringLiteral("Vorlund"), BaseGraphicsApplication::ProductName())
            .value(QLatin1String(DisableOutputOnNewLayerKey), false)
            .toBool())
    {
        return false;
    }
    if (gFilterRecord != nullptr && VL_HAS_PROC(gFilterRecord->propertyProcs, getPropertyProc))
    {
        intptr_t value = 0;
        // Only a successful call with a nonzero value refuses; a failed call falls through to the
        // event question.
        if (gFilterRecord->propertyProcs->getPropertyProc(VL_FOURCC('8', 'B', 'I', 'M'), VL_FOURCC('p', 'l', 'i', 'p'),
                                                          0, &value, nullptr) == 0 &&
            value != 0)
        {
            return false;
        }
    }
    if (!newLayerAsked)
    {
        // Set before asking, so a failure or an absent suite is remembered as "no" too, until
        // ForgetNewLayerSupport.
        newLayerAsked = true;
        std::uint32_t type = 0;
        newLayerKnown =
            VL_HAS_PROC(gActionControlSuite, StringIDToTypeID) && gActionDescriptorSuite != nullptr &&
            gActionControlSuite->StringIDToTypeID("97E6EE9C-F28D-478c-82B5-7BBD53C36CE6", &type) == 0 &&
            type != 0;
    }
    return newLayerKnown;
}

void ForgetNewLayerSupport()
{
    newLayerAsked = false;
    newLayerKnown = false;
}

std::int16_t DoFilterStart()
{
    if (!HostProcsPresent())
    {
        return 1;
    }
    // Globals reused after a run that never finished hold that run's mask: it is freed, not lost.
    delete gGlobals->mask;
    // Cleared before the read, so that a read failing early cannot leave a freed pointer for the
    // next run to delete again.
    gGlobals->mask = nullptr;
    VlResult masked;
    ReadSelectionMask(masked, gGlobals->mask, gGlobals->filter->MaskFromTransparency(),
                      gGlobals->maskFromTransparency, gGlobals->maskIsFull);
    if (!masked.IsSuccess())
    {
        return static_cast<std::int16_t>(masked.Code());
    }

    ParameterMap parameters;
    ReadRepeatParameters(parameters);
    // Both readers work on one map, so their order can matter for a key that both supply.
    ReadScriptingDescriptor(parameters);
    VlResult applied;
    gGlobals->filter->SetParameters(applied, parameters);

    // The plug-in applies the selection itself.
    gFilterRecord->autoMask = 0;
    const bool showDialog = IsDialogWanted() && !gGlobals->runFromStratic;

    QString message;
    if (FailedCheck(message))
    {
        if (showDialog && !message.isEmpty())
        {
            ShowCheckMessage(message);
        }
        ResetRequestRects();
        return 1;
    }

    // Starting from success lets a run without a dialog go on as if it had been accepted;
    // saveSettings then keeps its earlier value.
    VlResult dialog = VlResult::Success;
    if (showDialog)
    {
        SetWatchCursor(false);
        gGlobals->filter->RunDialog(dialog);
        gGlobals->saveSettings = dialog == VlResult::Success;
    }

    ParameterMap chosen;
    VlResult fetched;
    // Read back from the filter instead of reusing the map above, since the dialog may have
    // changed the settings.
    gGlobals->filter->GetParameters(fetched, chosen);
    const bool wantsNewLayer = chosen.contains(kCreateNewLayer) && chosen.value(kCreateNewLayer).toBool();
    const bool allowed = CanOutputOnNewLayer();
    gGlobals->newLayer = allowed && dialog == VlResult::Success && wantsNewLayer;

    if (dialog == VlResult::Success)
    {
        RequestFirstPixel();
    }
    else
    {
        ResetRequestRects();
    }
    return static_cast<std::int16_t>(dialog.Code());
}
