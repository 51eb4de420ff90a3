/*
 * Moves parameter values between the controls and the live filter's current map, and turns changes
 * into paced preview runs. A control's change is written to the map and restarts the redraw clock;
 * a loaded setting goes the other way through PushParametersToControls. The flags
 * pushingParameters and applyingUndo keep programmatic changes from being recorded as the user's.
 * Undo and redo walk a list of whole map copies and load the chosen one into the filter.
 */
#include "dialog/FilterDialog.h"

#include "dialog/FilterDialogInternals.h"
#include "dialog/Preview.h"
#include "dialog/PreviewView.h"
#include "dialog/ThumbnailWidget.h"
#include "settings/SettingsTreeWidget.h"

#include <QApplication>

// FilterDialog: the parameter traffic between the controls and the live filter's current map, the redraw
// clock that paces the preview, and the undo list of whole maps.

namespace
{

// The redraw clock: the first preview step 10 ms after the last change, the second 500 ms after it.
constexpr qint64 kStep1Ms = 10;
constexpr qint64 kStep2Ms = 500;

// Qt keeps the current item and the selection apart, so both are reset.
void ClearTree(SettingsTreeWidget* tree)
{
    if (tree != nullptr)
    {
        tree->setCurrentItem(nullptr);
        tree->clearSelection();
    }
}

} // namespace

using namespace halvo::filterdialog;

void FilterDialog::RestartRedraw()
{
    redrawClock.restart();
    step1Emitted = false;
    step2Emitted = false;
    // A running timer is left alone: restarting it with each change of a dragged slider would keep
    // putting off the tick.
    if (!redrawTimer.isActive())
    {
        redrawTimer.start(kRedrawTickMs);
    }
}

// The first change after a load marks the setting as modified and clears both trees, as the values
// no longer match a listed setting. While parameters are being pushed, neither happens.
void FilterDialog::OnUIParameterChanged(int key, QVariant value)
{
    ParameterMap& map = CurrentMap();
    if (!map.value(SettingModifiedKey).toBool())
    {
        if (!pushingParameters)
        {
            map.insert(SettingModifiedKey, true);
            ClearTree(factoryTree);
            ClearTree(userTree);
        }
        UpdateWindowTitle();
    }
    map.insert(key, value);
    SetValueWithKey(key, value);
    RestartRedraw();
}

void FilterDialog::PushParametersToControls()
{
    // While this is set, a control that answers with ValueChanged does not mark the setting as
    // modified, and AddStepToUndoStack records nothing.
    pushingParameters = true;
    // A copy: a control's answer may change the map while it is walked.
    const ParameterMap map = CurrentMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
    {
        emit CurrentParametersChanged(it.key(), it.value());
        SetValueWithKey(it.key(), it.value());
    }
    pushingParameters = false;
}

void FilterDialog::OnNewSettingLoaded()
{
    PushParametersToControls();
    RestartRedraw();
    // Cleared after the push, which leaves the freshly loaded setting unmodified whatever the
    // controls answered.
    CurrentMap().insert(SettingModifiedKey, false);
    UpdateWindowTitle();
}

// The newest step is last in undoList, and undoPosition counts the steps back from it; -1 means
// nothing was recorded yet. With A, B, C and position 1, B is shown (index 3 - 1 - 1 = 1). A new
// step D then removes C and leaves A, B, D at position 0, so C can no longer be redone.
void FilterDialog::AddStepToUndoStack()
{
    if (applyingUndo || pushingParameters)
    {
        return;
    }
    const ParameterMap& map = CurrentMap();
    if (undoPosition == -1)
    {
        undoPosition = 0;
        undoList.append(map);
        return;
    }
    // A map equal to the step now shown adds nothing and keeps the redo steps.
    if (map == undoList.at(undoList.size() - 1 - undoPosition))
    {
        return;
    }
    for (int i = 0; i < undoPosition && undoList.size() > 1; ++i)
    {
        undoList.removeLast();
    }
    undoPosition = 0;
    undoList.append(map);
}

void FilterDialog::ApplyUndoStep()
{
    applyingUndo = true;
    const ParameterMap snapshot = undoList.at(undoList.size() - 1 - undoPosition);
    // Read from the snapshot and written back after SetParameters, so the step returns with the
    // modified state it was recorded with.
    const bool modified = snapshot.value(SettingModifiedKey).toBool();
    if (Live() != nullptr)
    {
        VlResult result;
        Live()->SetParameters(result, snapshot);
    }
    CurrentMap().insert(SettingModifiedKey, modified);
    UpdateWindowTitle();
    applyingUndo = false;
    ReselectCurrentSetting();
}

void FilterDialog::ReselectCurrentSetting()
{
    const ParameterMap& map = CurrentMap();
    SettingsTreeWidget* tree = map.value(SettingIsUserKey).toBool() ? userTree : factoryTree;
    const bool modified = map.value(SettingModifiedKey).toBool();
    if (tree != nullptr)
    {
        tree->RequestSelectSetting(map.value(SettingCategoryKey).toString(), map.value(SettingNameKey).toString(),
                                   !modified, modified);
    }
}

void FilterDialog::Undo()
{
    // With three steps the last reachable position is 2, where 2 + 1 >= 3 ends in a beep. An empty
    // list at position -1 beeps as well.
    if (undoPosition + 1 >= undoList.size())
    {
        QApplication::beep();
        return;
    }
    ++undoPosition;
    ApplyUndoStep();
}

void FilterDialog::Redo()
{
    if (undoPosition < 1)
    {
        QApplication::beep();
        return;
    }
    --undoPosition;
    ApplyUndoStep();
}

// Each step is emitted once per restart of the clock. After a change at 0 ms, step 1 follows at
// the first tick from 10 ms on and step 2 from 500 ms on; another change at 300 ms moves step 2 to
// 800 ms.
void FilterDialog::TriggerRedraw(RedrawReason reason)
{
    switch (reason)
    {
    case RedrawTimerTick:
        if (!step1Emitted && redrawClock.elapsed() >= kStep1Ms)
        {
            step1Emitted = true;
            emit FilterStep1();
        }
        if (!step2Emitted && redrawClock.elapsed() >= kStep2Ms)
        {
            step2Emitted = true;
            emit FilterStep2();
        }
        break;
    case RedrawViewChanged:
        // Up to 10 ms after a restart step 1 is not yet overdue, so the abort signal is saved for
        // later changes.
        if (redrawClock.elapsed() > kStep1Ms)
        {
            emit rerunFilterComingSoon();
        }
        step1Emitted = false;
        step2Emitted = false;
        redrawClock.restart();
        break;
    case RedrawContentChanged:
        RestartRedraw();
        break;
    default:
        break;
    }
}

void FilterDialog::RedrawTimerTimeout()
{
    TriggerRedraw(RedrawTimerTick);
}

void FilterDialog::UpdateView()
{
    TriggerRedraw(RedrawContentChanged);
}

void FilterDialog::ForceReloadOfImages()
{
    TriggerRedraw(RedrawViewChanged);
    if (thumbnail != nullptr)
    {
        thumbnail->NewImage();
    }
}

void FilterDialog::UpdatePreview()
{
    if (previewView != nullptr)
    {
        previewView->update();
    }
    if (preview != nullptr)
    {
        preview->update();
    }
}

void FilterDialog::originalPressed()
{
    if (preview != nullptr)
    {
        preview->setShowOriginal(true);
    }
}

void FilterDialog::originalReleased()
{
    if (preview != nullptr)
    {
        preview->setShowOriginal(false);
    }
}
