/*
 * Stores the dialog's state when it closes and restores it for the next run. Screens, geometry and
 * splitter are shared by all filters, while tab, split mode and last used parameters lie in a
 * group named after the filter. Accepting stores the parameters too; rejecting leaves the earlier
 * ones in place. On restore, script parameters from the host take precedence over the stored ones,
 * and without either the factory default is loaded.
 */
#include "dialog/FilterDialog.h"

#include "controls/CheckboxControl.h"
#include "dialog/FilterDialogInternals.h"
#include "dialog/Preview.h"
#include "filter/SettingsDocument.h"
#include "image/IHostAdapter.h"
#include "image/SettingsKeys.h"
#include "image/app/BaseGraphicsApplication.h"
#include "settings/PreferencesDialog.h"
#include "settings/SettingsTreeWidget.h"

#include <QComboBox>
#include <QDataStream>
#include <QGuiApplication>
#include <QIODevice>
#include <QRect>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>

// FilterDialog: the state stored at the end of a run and brought back at the start of the next (placement,
// splitter, tab, split mode and the last used parameters), the ways the dialog ends, the settings it loads by
// itself, and the preferences.

namespace
{

// The stream form of the stored screen list; fixed, so that a later framework reads what this one wrote.
constexpr QDataStream::Version kStateStreamVersion = QDataStream::Qt_6_0;

// The static local holds one source for the whole process. It is returned by reference so that
// SetScreenGeometrySource can replace it, and it starts empty.
FilterDialog::ScreenGeometrySource& ScreenSource()
{
    static FilterDialog::ScreenGeometrySource source;
    return source;
}

// A source that was set replaces the real screens entirely, for saving and restoring alike.
QList<QRect> ScreenGeometries()
{
    if (ScreenSource())
    {
        return ScreenSource()();
    }
    QList<QRect> geometries;
    for (const QScreen* screen : QGuiApplication::screens())
    {
        geometries.append(screen->geometry());
    }
    return geometries;
}

} // namespace

using namespace halvo::filterdialog;

// Setting an empty source brings back the screens reported by Qt.
void FilterDialog::SetScreenGeometrySource(ScreenGeometrySource source)
{
    ScreenSource() = std::move(source);
}

// lastUsed decides whether the current parameters are written as well; everything else is stored
// in both cases.
void FilterDialog::SaveDialogState(bool lastUsed)
{
    QSettings settings;
    settings.beginGroup(QString::fromLatin1(FilterDialogGroupKey));
    QByteArray screens;
    {
        QDataStream out(&screens, QIODevice::WriteOnly);
        out.setVersion(kStateStreamVersion);
        const QList<QRect> geometries = ScreenGeometries();
        // The count goes first and with a fixed width, followed by the rectangles.
        // RestoreDialogGeometry reads them back in the same order and with the same stream
        // version.
        out << qint32(geometries.size());
        for (const QRect& geometry : geometries)
        {
            out << geometry;
        }
    }
    settings.setValue(QStringLiteral("screens"), screens);
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    if (settingsSplitter != nullptr)
    {
        settings.setValue(QStringLiteral("SettingsTabSplitter"), settingsSplitter->saveState());
    }
    settings.beginGroup(ShortName());
    settings.setValue(QStringLiteral("last tab"), settingsTabs != nullptr ? settingsTabs->currentIndex() : 0);
    settings.setValue(QStringLiteral("split mode"),
                      splitModeCombo != nullptr ? splitModeCombo->currentIndex() : 0);
    if (lastUsed)
    {
        QString text;
        WriteSettingString(text, CurrentMap());
        settings.setValue(QStringLiteral("last used"), text);
    }
    settings.endGroup();
    settings.endGroup();
}

void FilterDialog::OnOk()
{
    FinishAccepted();
}

// Stops the preview's rendering first, then stores state and parameters while the dialog still has
// its final placement, and only then closes.
void FilterDialog::FinishAccepted()
{
    emit rerunFilterComingSoon();
    SaveDialogState(true);
    QDialog::accept();
}

void FilterDialog::OnCancel()
{
    emit rerunFilterComingSoon();
    reject();
}

// Overrides QDialog's virtual method, so Escape comes through here as well as the Cancel button,
// and the placement is stored either way.
void FilterDialog::reject()
{
    SaveDialogState(false);
    QDialog::reject();
}

// Needs the finished layout: it sets the tab, the splitter and the split mode, and
// HandleSplitModeChange uses the preview unchecked.
void FilterDialog::RestoreDialogState()
{
    QSettings settings;
    settings.beginGroup(QString::fromLatin1(FilterDialogGroupKey));
    RestoreDialogGeometry();
    if (settingsSplitter != nullptr)
    {
        settingsSplitter->restoreState(settings.value(QStringLiteral("SettingsTabSplitter")).toByteArray());
    }
    settings.beginGroup(ShortName());
    const int tab = settings.value(QStringLiteral("last tab"), 0).toInt();
    // The stored index may not fit the present tabs; then the current tab stays.
    if (settingsTabs != nullptr && tab >= 0 && tab < settingsTabs->count())
    {
        settingsTabs->setCurrentIndex(tab);
    }
    if (splitModeCombo != nullptr)
    {
        splitModeCombo->setCurrentIndex(settings.value(QStringLiteral("split mode"), 0).toInt());
        // setCurrentIndex signals only a real change. If the stored mode is 0 and the box already
        // shows 0, this call is what hands the mode to the preview.
        HandleSplitModeChange();
    }

    IHostAdapter* host = Host();
    // Parameters from a script are already in the current map, so they are pushed to the controls,
    // and the early return keeps LoadLastSettings from replacing them.
    if (host != nullptr && host->HasScriptParameters())
    {
        const bool modified = CurrentMap().value(SettingModifiedKey).toBool();
        PushParametersToControls();
        TriggerRedraw(RedrawContentChanged);
        CurrentMap().insert(SettingModifiedKey, modified);
        UpdateWindowTitle();
        // Has to follow the push, as nothing is recorded while pushingParameters is set. It makes
        // the script's parameters the first undo step.
        AddStepToUndoStack();
        settings.endGroup();
        settings.endGroup();
        ReselectCurrentSetting();
        return;
    }
    settings.endGroup();
    settings.endGroup();
    LoadLastSettings();
}

// The default size and position are applied first, so each early return below leaves a usable
// window. The stored geometry is used only if the screens still offer the room they had.
void FilterDialog::RestoreDialogGeometry()
{
    resize(800, 600);
    move(100, 100);
    QSettings settings;
    settings.beginGroup(QString::fromLatin1(FilterDialogGroupKey));
    if (!settings.contains(QStringLiteral("screens")))
    {
        return;
    }
    const QByteArray screens = settings.value(QStringLiteral("screens")).toByteArray();
    QDataStream in(screens);
    in.setVersion(kStateStreamVersion);
    qint32 count = 0;
    in >> count;
    const QList<QRect> geometries = ScreenGeometries();
    // Fewer screens than stored means the window may lie on a missing one. The check also keeps
    // the index in the loop below within the list.
    if (in.status() != QDataStream::Ok || count < 0 || geometries.size() < count)
    {
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        QRect stored;
        in >> stored;
        // Screens are compared in list order, and each must cover its stored rectangle. A stored
        // 1920x1080 at 0,0 fits a screen of 2560x1440 at 0,0 and passes; the reverse keeps the
        // defaults.
        if (in.status() != QDataStream::Ok || !geometries.at(i).contains(stored))
        {
            return;
        }
    }
    if (settings.contains(QStringLiteral("geometry")))
    {
        restoreGeometry(settings.value(QStringLiteral("geometry")).toByteArray());
    }
}

int FilterDialog::CurrentTabIndex()
{
    return settingsTabs != nullptr ? settingsTabs->currentIndex() : -1;
}

// The filter's defaults are put into the map before the stored text is read into it. Without
// stored text, as on a filter's first run, the neutral settings are loaded.
void FilterDialog::LoadLastSettings()
{
    QSettings settings;
    settings.beginGroup(QString::fromLatin1(FilterDialogGroupKey));
    settings.beginGroup(ShortName());
    ParameterMap map;
    if (LiveFilter() != nullptr)
    {
        LiveFilter()->GetDefaultParameters(map);
    }
    const QString text = settings.value(QStringLiteral("last used")).toString();
    if (!text.isEmpty())
    {
        ReadSettingString(text, map);
        // Text without the mark counts as unmodified.
        if (!map.contains(SettingModifiedKey))
        {
            map.insert(SettingModifiedKey, false);
        }
        const bool modified = map.value(SettingModifiedKey).toBool();
        if (Live() != nullptr)
        {
            VlResult result;
            Live()->SetParameters(result, map);
        }
        // Written again after SetParameters, so that settings edited in the last run still show as
        // modified.
        CurrentMap().insert(SettingModifiedKey, modified);
        ReselectCurrentSetting();
        if (modified)
        {
            AddStepToUndoStack();
        }
    }
    else
    {
        LoadNeutralSettings();
    }
    UpdateWindowTitle();
    settings.endGroup();
    settings.endGroup();
}

// Selects the factory default in its tree if it is listed there. Otherwise the map stays as it is
// and only the controls are brought in line with it.
void FilterDialog::LoadNeutralSettings()
{
    if (factoryTree != nullptr &&
        factoryTree->HasSetting(BaseGraphicsApplication::FactoryDefaultSettingCategory(),
                                BaseGraphicsApplication::FactoryDefaultSettingName()))
    {
        factoryTree->RequestSelectSetting(BaseGraphicsApplication::FactoryDefaultSettingCategory(),
                                          BaseGraphicsApplication::FactoryDefaultSettingName(), true, false);
        return;
    }
    PushParametersToControls();
}

void FilterDialog::Save()
{
    // The mark goes only when a document was written: after a cancelled or failed save the edits are still
    // not stored anywhere.
    emit SaveCurrentSettings();
    // A missing user tree counts as a save that did not happen.
    const bool saved = userTree != nullptr && userTree->onSaveCurrentSetting();
    if (!saved)
    {
        return;
    }
    CurrentMap().insert(SettingModifiedKey, false);
    UpdateWindowTitle();
}

void FilterDialog::onSaveCurrentSettings()
{
    Save();
}

// The inner block destroys the preferences dialog before the refresh below, which covers what may
// depend on the preferences: the scene rectangle, the new layer box and the preview itself.
void FilterDialog::ShowPreferences()
{
    {
        PreferencesDialog preferences(this);
        if (userTree != nullptr)
        {
            connect(&preferences, &PreferencesDialog::newUserSettingsAdded, userTree,
                    &SettingsTreeWidget::PopulateList);
        }
        preferences.exec();
    }
    if (preview != nullptr)
    {
        preview->UpdateSceneRect();
    }
    if (newLayerControl != nullptr)
    {
        newLayerControl->setEnabled(Host() != nullptr && Host()->CanOutputOnNewLayer());
    }
    RestartRedraw();
}

void FilterDialog::runUserSettingsImport()
{
    // The importer is never run as a dialog here. It serves doUpdate and reports new settings to
    // the user tree, and it lives only until this call returns.
    PreferencesDialog importer(nullptr);
    if (userTree != nullptr)
    {
        connect(&importer, &PreferencesDialog::newUserSettingsAdded, userTree,
                &SettingsTreeWidget::PopulateList);
    }
    importer.doUpdate();
}
