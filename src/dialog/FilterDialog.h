#pragma once

#include "dialog/RedrawClock.h"
#include "dialog/RedrawReason.h"
#include "image/ParameterMap.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QTimer>
#include <QVariant>

#include <functional>

class CheckboxControl;
class CustomButton;
class InPreviewParameterControl;
class InPreviewRegionsControl;
class ParameterControl;
class Preview;
class PreviewView;
class QAction;
class QComboBox;
class QGroupBox;
class QMenu;
class QPushButton;
class QRect;
class QShortcut;
class QSplitter;
class QTabWidget;
class QToolBar;
class QUrl;
class SettingsTreeWidget;
class TabWidget;
class ThumbnailWidget;
class TovarelWidget;
class ZoomLineEdit;

// The generic modal filter dialog. A derived dialog adds only its parameter controls
// (CreateParameterControls) and the rules between them (SetValueWithKey); the shell builds and owns the rest:
// the control panel with the settings trees, the preview scene and view with the navigator, the tool bar, the
// OK and Cancel buttons (or the multi-image buttons), the message notifier, the redraw clock that paces the
// preview, the undo list of whole parameter maps, and the table of registered controls.
//
// Parameter traffic: a control's edit arrives at OnUIParameterChanged and goes into the live filter's current
// map; a whole new map reaches every control by the CurrentParametersChanged broadcast. GUI thread only.
class FilterDialog : public QDialog
{
    Q_OBJECT

public:
    explicit FilterDialog(QWidget* parent = nullptr);
    // Stops the preview first, while the dialog is whole.
    ~FilterDialog() override;

    // The placement operations for CreateParameterControls of a derived dialog; titles come translated.
    TabWidget* AddControlTab(const QString& title);
    QGroupBox* AddSection(const QString& title, TabWidget* tab);
    ParameterControl* AddControlToTab(ParameterControl* control, TabWidget* tab);
    ParameterControl* AddControlToSection(ParameterControl* control, QWidget* section);
    // Registers the control, puts its panel into the section and its overlay onto the preview scene.
    InPreviewRegionsControl* AddInPreviewControl(InPreviewRegionsControl* control, QWidget* section);
    void RegisterControl(ParameterControl* control);
    void AddBaseControls(TabWidget* tab);

    // Builders of the start-up sequence.
    void CreateButtonBox();
    void CreateSettingsTabs();
    void CreateShortcuts();
    QToolBar* CreateToolBar();

    // Every key of the current map to every control, in ascending key order; a push marks nothing modified
    // and adds no undo step.
    void PushParametersToControls();

    // Brings back the window placement, the splitter, the tab and the split mode of the last close, and
    // starts from the host's parameters or the last used ones.
    void RestoreDialogState();
    // The stored placement only while every screen recorded at the last close still fits its screen now.
    void RestoreDialogGeometry();
    // The index of the current control tab, or -1 without tabs.
    int CurrentTabIndex();

    // Opens a web page or a local file and answers at once whether it could; unless replaced (tests), the
    // desktop's program is started through xdg-open (DesktopLauncher), which answers when it has ended. An
    // empty opener goes back to the desktop's.
    using DesktopOpener = std::function<bool(const QUrl&)>;
    static void SetDesktopOpener(DesktopOpener opener);
    // The desktop's screen rectangles in index order; QGuiApplication's unless replaced (tests).
    using ScreenGeometrySource = std::function<QList<QRect>()>;
    static void SetScreenGeometrySource(ScreenGeometrySource source);

    virtual void CreateParameterControls();
    virtual void SetValueWithKey(int key, QVariant value);
    virtual void UpdateWindowTitle();
    virtual int GetControlPanelWidth();

    QTabWidget* settingsTabs = nullptr;
    Preview* preview = nullptr;
    QMap<int, ParameterControl*> controlTable;
    QSplitter* settingsSplitter = nullptr;
    TovarelWidget* tovarelWidget = nullptr;
    ThumbnailWidget* thumbnail = nullptr;
    PreviewView* previewView = nullptr;
    QMenu* zoomMenu = nullptr;
    QTimer redrawTimer;
    RedrawClock redrawClock;
    bool step1Emitted = true;
    bool step2Emitted = true;
    SettingsTreeWidget* factoryTree = nullptr;
    SettingsTreeWidget* userTree = nullptr;
    CheckboxControl* newLayerControl = nullptr;
    CustomButton* handButton = nullptr;
    CustomButton* zoomButton = nullptr;
    CustomButton* inPreviewButton = nullptr;
    QAction* actualPixelsAction = nullptr;
    QAction* fitAction = nullptr;
    QAction* zoomInAction = nullptr;
    QAction* zoomOutAction = nullptr;
    QAction* filterHelpAction = nullptr;
    QAction* preferencesAction = nullptr;
    QShortcut* undoShortcut = nullptr;
    QShortcut* redoShortcut = nullptr;
    QShortcut* neutralSettingsShortcut = nullptr;
    QShortcut* lastSettingsShortcut = nullptr;
    QShortcut* saveShortcut = nullptr;
    ZoomLineEdit* zoomEdit = nullptr;
    QComboBox* splitModeCombo = nullptr;
    QComboBox* zoomCombo = nullptr;
    bool pushingParameters = false;
    QList<ParameterMap> undoList;
    int undoPosition = -1;
    bool applyingUndo = false;
    QPushButton* okButton = nullptr;
    // 0 hand (move), 1 in-preview (adjustment), 2 zoom.
    int currentTool = 0;

signals:
    void CurrentParametersChanged(int key, QVariant value);
    // A save of the current parameters as a user setting was asked for (Save button, Ctrl+S); the dialog
    // then runs the user tree's save itself, to learn whether a document was written.
    void SaveCurrentSettings();
    void FilterStep1();
    void FilterStep2();
    void rerunFilterComingSoon();

public slots:
    void OnOk();
    void OnCancel();
    void OnNewSettingLoaded();
    void onSaveCurrentSettings();
    void UpdatePreview();
    void TriggerRedraw(RedrawReason reason);
    void OnUIParameterChanged(int key, QVariant value);
    void UpdateView();
    void ForceReloadOfImages();
    void AddStepToUndoStack();
    void Undo();
    void Redo();
    void originalPressed();
    void originalReleased();
    void reject() override;
    virtual void currentTabChanged();
    virtual void ManageinPreviewControlVisibility();

protected slots:
    void setHandDrag();
    void setZoomTool();
    void setInPreviewTool();

private slots:
    void RedrawTimerTimeout();
    void OnHelpMenuAbout();
    void OnHelpMenuVorlundHomePage();
    void OnHelpMenuVideoTutorials();
    void OnHelpMenuProductHomePage();
    void OnHelpMenuOnlineForum();
    void OnHelpMenuSupportWebPage();
    void OnHelpMenuOpenTovarelMessages();
    void HandleSplitModeChange();
    void ShowPreferences();
    void LoadNeutralSettings();
    void LoadLastSettings();
    void Save();
    void Help();
    void runUserSettingsImport();
    void ApplyAndNext();
    void ApplyToRest();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Writes the window placement, splitter, tab and split mode; with lastUsed also the current parameters.
    void SaveDialogState(bool lastUsed);
    // Accepts the dialog after its last image: the preview stops and the state is stored with the parameters.
    void FinishAccepted();
    // Opens address; a warning names it when that fails (once, when the desktop has answered).
    void OpenOrWarn(const QUrl& url, const QString& shown);
    // Restarts the redraw clock after a change of what is to be rendered.
    void RestartRedraw();
    void SelectTool(int tool);
    // Re-selects the current map's setting in its tree: applied again when it was not modified.
    void ReselectCurrentSetting();
    void ApplyUndoStep();
};

// Completes a freshly constructed dialog: its widgets and controls, the state of its last close with the
// starting parameters, then its title.
void InitializeFilterDialog(FilterDialog* dialog);
