#pragma once

#include <QDialog>
#include <QString>
#include <QVariant>

#include <functional>

class ColorControl;
class IntSpinBox;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QSlider;

// "Preferences": the preferences the whole program keeps in the settings store, read when the dialog is made
// and written, every one of them, by OK. Cancel, Escape and closing write nothing. It also runs the import of
// the previous version's user settings (doUpdate), which the filter dialog starts once by itself.
//
// The preferences, their groups ("FilterDialog/Halvo" is the group of the filter's short name inside
// "FilterDialog") and their defaults:
//   "Favor Speed Factor"            top level            int 0..100          50
//   "Disable Output On New Layer"   top level            bool                false
//   "Message Check Frequency"       "Tovarel"            int 0..4            1 (weekly)
//   "Prompt Before Connecting"      "Tovarel"            bool                false
//   "Use Progressive Preview"       "FilterDialog/Halvo" bool                true
//   "User Settings Imported"        "FilterDialog/Halvo" bool                false (written by doUpdate only)
//   "Preview Matte"                 "FilterDialog"       int 0..4            0 (checkerboard)
//   "Preview Checkerboard Color 1"  "FilterDialog"       colour text         "RGB: 204 204 204 "
//   "Preview Checkerboard Color 2"  "FilterDialog"       colour text         "RGB: 255 255 255 "
//   "Preview Checkerboard Size"     "FilterDialog"       int 2..30           8
//   "Custom Matte Color"            "FilterDialog"       colour text         "RGB: 0 255 255 "
// GUI thread only.
class PreferencesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PreferencesDialog(QWidget* parent);

    // Reads every preference into its widget.
    void LoadPreferences();

    // Shows the import's report (rich text) modally over parent. The default builds the report dialog;
    // tests replace it to read the report. An empty hook goes back to the default.
    using ReportHook = std::function<void(QWidget* parent, const QString& report)>;
    static void SetReportHook(ReportHook hook);
    // The default: a "Halvo 2" dialog with an OK button above a read-only text box of the report.
    static void ShowImportReport(QWidget* parent, const QString& report);

    QCheckBox* progressivePreviewCheck = nullptr;
    QCheckBox* disableNewLayerCheck = nullptr;
    QCheckBox* promptBeforeConnectingCheck = nullptr;
    QSlider* speedSlider = nullptr;
    IntSpinBox* checkerboardSizeBox = nullptr;
    ColorControl* colorControl1 = nullptr;
    ColorControl* colorControl2 = nullptr;
    ColorControl* matteColorControl = nullptr;
    QComboBox* frequencyList = nullptr;
    QComboBox* styleList = nullptr;
    QLabel* importStatusLabel = nullptr;
    QGroupBox* checkerboardBox = nullptr;
    QGroupBox* matteBox = nullptr;

signals:
    // The import added documents to the user settings folder.
    void newUserSettingsAdded();
    // A colour for the colour control of that key (1, 2 or 3), as colour text.
    void setBackgroundColor(int key, QVariant value);

public slots:
    // Imports the previous version's user settings that are not here yet, reports the outcome and marks the
    // import as done.
    void doUpdate();
    // Writes every preference, then accepts.
    void OnOk();
    // Redraws the style list's icons.
    void FillBackgroundStyleImages();
    // Redraws the icons and shows the group box of the chosen style.
    void UpdateUI();
    // Puts the checkerboard's colours and size back to their defaults, in the widgets only.
    void ResetCheckerboardToDefaults();

private:
    // The steps of the constructor: the widgets that hold the preferences, then the group boxes that lay
    // them out, each with the buttons it holds connected.
    void CreateEditors();
    QGroupBox* CreatePerformanceBox();
    QGroupBox* CreateTransparencyBox();
    QGroupBox* CreateTovarelBox();
    QGroupBox* CreateMiscellaneousBox();
};
