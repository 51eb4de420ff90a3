/*
 * Shows the stored preferences in editors and writes them back only when the user presses OK. The
 * constructor creates the editors, places them in group boxes, connects the signals and then loads
 * the values, in that order, since loading sends the colours through those signals. UpdateUI
 * redraws the style icons and shows the matching page after a change of colour or style. Apart
 * from that, doUpdate imports settings files from the previous version's folder, reports the
 * outcome and stores its flag at once, whether the dialog is later accepted or cancelled.
 */
#include "settings/PreferencesDialog.h"

#include "controls/ColorControl.h"
#include "controls/IntSpinBox.h"
#include "filter/GeneralFilter.h"
#include "filter/SettingsDocument.h"
#include "image/SettingsKeys.h"
#include "image/VlColor.h"
#include "image/app/BaseGraphicsApplication.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTextStream>
#include <QVBoxLayout>

#include <algorithm>

namespace
{

constexpr int kFavorSpeedDefault = 50;
// An index into the frequency list, so without a stored value Weekly is shown.
constexpr int kFrequencyDefault = 1;
// An index into the style list: 0 is "None", the style whose page holds the checkerboard.
constexpr int kMatteDefault = 0;
constexpr int kCheckerboardSizeDefault = 8;
constexpr int kCheckerboardSizeMinimum = 2;
constexpr int kCheckerboardSizeMaximum = 30;
// Colours are kept as text, so a default and a stored value can travel through the same signal.
const char kColor1Default[] = "RGB: 204 204 204 ";
const char kColor2Default[] = "RGB: 255 255 255 ";
const char kMatteColorDefault[] = "RGB: 0 255 255 ";

// The colour controls' keys: numbers of this dialog, no parameter keys.
constexpr int kColor1Key = 1;
// One signal reaches all three controls and carries the key of the one it is meant for, so the
// keys must stay distinct.
constexpr int kColor2Key = 2;
constexpr int kMatteColorKey = 3;

// The position of "Custom Matte" in the style list and of its page in the stack; both must change
// together.
constexpr int kCustomMatte = 4;
constexpr int kReportMinimumWidth = 450;

QString ShortName()
{
    // Empty when no filter is live. The name serves both as a settings group and as a folder name,
    // so loading, saving and importing must all take it from here.
    GeneralFilter* live = CurrentGeneralFilter;
    return live != nullptr && live->filter ? live->filter->GetShortName() : QString();
}

QColor RgbOf(const ColorControl* control)
{
    unsigned char r = 0;
    unsigned char g = 0;
    unsigned char b = 0;
    control->GetColor().GetRGB(r, g, b);
    return QColor(r, g, b);
}

// Fills the inclusive pixel rectangle (x0, y0)-(x1, y1).
void FillInclusive(QImage& image, int x0, int y0, int x1, int y1, const QColor& color)
{
    QPainter painter(&image);
    painter.fillRect(QRect(QPoint(x0, y0), QPoint(x1, y1)), color);
}

// Restores the cursor however the import ends.
class WaitCursor
{
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. Copying is
    // deleted because a second destructor would take away a cursor that someone else had set.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

PreferencesDialog::ReportHook& Hook()
{
    // Created on first use and shared by all dialogs of the process; empty until SetReportHook
    // fills it.
    static PreferencesDialog::ReportHook hook;
    return hook;
}

// The tooltip of the transparency style, on the list and on its label.
QString StyleToolTip()
{
    // A free function has no tr of its own; the qualified call keeps the text in the dialog's
    // translation context.
    return PreferencesDialog::tr("Changes the way the background is drawn on images with transparency");
}

QString Heading(const QString& words)
{
    // The words are inserted as rich text without escaping, so pass only fixed texts here.
    return QStringLiteral("<p style=\"font-size : large;\">") + words + QStringLiteral("</p><br>");
}

} // namespace

PreferencesDialog::PreferencesDialog(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    setWindowTitle(tr("Preferences"));

    // Comes first because the boxes below place these widgets. They are made without a parent and
    // get one when their layout belongs to a widget.
    CreateEditors();

    auto* left = new QVBoxLayout;
    left->addWidget(CreatePerformanceBox());
    left->addWidget(CreateTransparencyBox());
    left->addWidget(CreateTovarelBox());
    left->addWidget(CreateMiscellaneousBox());

    auto* okButton = new QPushButton(tr("OK"));
    okButton->setDefault(true);
    okButton->setToolTip(tr("Close the dialog and apply changes"));
    auto* cancelButton = new QPushButton(tr("Cancel"));
    cancelButton->setToolTip(tr("Close the dialog and discard changes"));
    auto* right = new QVBoxLayout;
    right->addWidget(okButton);
    right->addWidget(cancelButton);
    right->addStretch();

    auto* top = new QHBoxLayout(this);
    top->addLayout(left);
    top->addLayout(right);
    top->setSizeConstraint(QLayout::SetFixedSize);

    connect(okButton, &QPushButton::clicked, this, &PreferencesDialog::OnOk);
    connect(cancelButton, &QPushButton::clicked, this, &PreferencesDialog::reject);
    // Every control hears the dialog's colour signal, and a change in any of them redraws the
    // icons that show its colour.
    for (ColorControl* control : {colorControl1, colorControl2, matteColorControl})
    {
        connect(this, &PreferencesDialog::setBackgroundColor, control, &ColorControl::SetValueWithKey);
        connect(control, &ColorControl::ValueChanged, this, &PreferencesDialog::UpdateUI);
    }

    // Must follow the connections: the stored colours reach the controls only through
    // setBackgroundColor.
    LoadPreferences();
}

void PreferencesDialog::CreateEditors()
{
    progressivePreviewCheck = new QCheckBox(tr("Use progressive preview"));
    progressivePreviewCheck->setToolTip(
        tr("Uncheck this box if you want to disable the progressive refinement in the preview"));
    disableNewLayerCheck = new QCheckBox(tr("Disable Output On New Layer"));
    disableNewLayerCheck->setToolTip(tr("Disable the feature that renders the results of the filter on a new layer"));
    promptBeforeConnectingCheck = new QCheckBox(tr("Ask me before making a network connection"));

    speedSlider = new QSlider(Qt::Horizontal);
    speedSlider->setRange(0, 100);
    speedSlider->setTickInterval(25);
    speedSlider->setTickPosition(QSlider::TicksBelow);
    speedSlider->setToolTip(tr("Favor Memory or Speed"));

    checkerboardSizeBox = new IntSpinBox;
    checkerboardSizeBox->setRange(kCheckerboardSizeMinimum, kCheckerboardSizeMaximum);
    checkerboardSizeBox->setToolTip(tr("Size of squares in checkerboard pattern"));
    // Taken after the range is set, because the size hint depends on the widest value.
    checkerboardSizeBox->setFixedSize(checkerboardSizeBox->sizeHint());

    colorControl1 = new ColorControl(kColor1Key, tr("Color 1"), tr("Color 1"), false);
    colorControl2 = new ColorControl(kColor2Key, tr("Color 2"), tr("Color 2"), false);
    matteColorControl = new ColorControl(kMatteColorKey, tr("Color"), tr("Custom Matte Color"), false);
    for (ColorControl* control : {colorControl1, colorControl2, matteColorControl})
    {
        control->layout()->setContentsMargins(3, 1, 3, 1);
    }

    frequencyList = new QComboBox;
    // The position of an entry is what gets stored, so a new entry in the middle would change the
    // meaning of saved values.
    frequencyList->addItems({tr("Daily"), tr("Weekly"), tr("Monthly"), tr("Every 6 months"), tr("Never")});
    styleList = new QComboBox;
    // The order is shared with the stacked pages, the icons in FillBackgroundStyleImages and the
    // stored index.
    styleList->addItems({tr("None"), tr("Black Matte"), tr("Gray Matte"), tr("White Matte"), tr("Custom Matte")});
    styleList->setToolTip(StyleToolTip());
    importStatusLabel = new QLabel;

    // The two boxes are members because UpdateUI shows, hides and enables them by style.
    checkerboardBox = new QGroupBox(tr("Checkerboard"));
    matteBox = new QGroupBox(tr("Matte Color"));
}

QGroupBox* PreferencesDialog::CreatePerformanceBox()
{
    auto* performance = new QGroupBox(tr("Performance"));
    auto* performanceLayout = new QVBoxLayout(performance);
    auto* sliderRow = new QHBoxLayout;
    sliderRow->addWidget(new QLabel(tr("Memory")));
    sliderRow->addWidget(speedSlider);
    sliderRow->addWidget(new QLabel(tr("Speed")));
    performanceLayout->addLayout(sliderRow);
    performanceLayout->addWidget(progressivePreviewCheck);
    return performance;
}

QGroupBox* PreferencesDialog::CreateTransparencyBox()
{
    // The style row, then the page of the chosen style.
    auto* checkerboardGrid = new QGridLayout(checkerboardBox);
    checkerboardGrid->addWidget(colorControl1, 0, 0);
    checkerboardGrid->addWidget(colorControl2, 1, 0);
    auto* sizeRow = new QHBoxLayout;
    auto* sizeLabel = new QLabel(tr("Grid Size (pixels)"));
    sizeLabel->setToolTip(tr("Size of squares in checkerboard pattern"));
    sizeRow->addWidget(sizeLabel);
    sizeRow->addWidget(checkerboardSizeBox);
    sizeRow->addStretch();
    checkerboardGrid->addLayout(sizeRow, 0, 2);
    auto* resetButton = new QPushButton(tr("Reset to Default"));
    resetButton->setToolTip(tr("Reset the checkerboard parameters to the factory default"));
    resetButton->setFixedSize(resetButton->sizeHint());
    checkerboardGrid->addWidget(resetButton, 1, 2);
    checkerboardGrid->setColumnMinimumWidth(1, 30);

    auto* matteLayout = new QVBoxLayout(matteBox);
    matteLayout->addWidget(matteColorControl);
    matteLayout->addStretch();

    // One page for each style, in the order of the style list. The plain mattes at 1 to 3 have
    // nothing to set, but need empty pages so that "Custom Matte" at 4 finds its box.
    auto* pages = new QStackedWidget;
    pages->addWidget(checkerboardBox);
    pages->addWidget(new QWidget);
    pages->addWidget(new QWidget);
    pages->addWidget(new QWidget);
    pages->addWidget(matteBox);

    auto* transparency = new QGroupBox(tr("Transparency Settings"));
    auto* transparencyLayout = new QVBoxLayout(transparency);
    auto* styleRow = new QHBoxLayout;
    auto* styleLabel = new QLabel(tr("Style: "));
    styleLabel->setToolTip(StyleToolTip());
    styleRow->addWidget(styleLabel);
    styleRow->addWidget(styleList);
    styleRow->addStretch();
    transparencyLayout->addLayout(styleRow);
    transparencyLayout->addWidget(pages);

    // Both connections exist before the preferences are loaded, so restoring a saved style of 4
    // also turns to page 4.
    connect(styleList, &QComboBox::currentIndexChanged, this, &PreferencesDialog::UpdateUI);
    connect(styleList, &QComboBox::currentIndexChanged, pages, &QStackedWidget::setCurrentIndex);
    connect(resetButton, &QPushButton::clicked, this, &PreferencesDialog::ResetCheckerboardToDefaults);
    return transparency;
}

QGroupBox* PreferencesDialog::CreateTovarelBox()
{
    auto* tovarel = new QGroupBox(tr("Tovarel"));
    tovarel->setToolTip(
        tr("This program can use an internet connection to check\n for product updates and special offers."));
    auto* tovarelLayout = new QVBoxLayout(tovarel);
    auto* frequencyRow = new QHBoxLayout;
    frequencyRow->addWidget(new QLabel(tr("Message checking frequency: ")));
    frequencyRow->addWidget(frequencyList);
    tovarelLayout->addLayout(frequencyRow);
    tovarelLayout->addWidget(promptBeforeConnectingCheck);
    return tovarel;
}

QGroupBox* PreferencesDialog::CreateMiscellaneousBox()
{
    auto* miscellaneous = new QGroupBox(tr("Miscellaneous"));
    auto* miscellaneousLayout = new QVBoxLayout(miscellaneous);
    miscellaneousLayout->addWidget(disableNewLayerCheck);
    auto* runRow = new QHBoxLayout;
    auto* runButton = new QPushButton(tr("Run"));
    runButton->setToolTip(tr("The user settings from the old version are imported automatically.\nUse this "
                             "button if you want to force the process to run again."));
    runRow->addWidget(runButton);
    runRow->addWidget(importStatusLabel);
    miscellaneousLayout->addLayout(runRow);
    // The import runs at once, independent of OK and Cancel.
    connect(runButton, &QPushButton::clicked, this, &PreferencesDialog::doUpdate);
    return miscellaneous;
}

// Reads the same keys in the same groups as OnOk writes; a key added to one belongs in the other
// as well. Missing keys give the defaults from the top, so a first start shows a complete dialog.
void PreferencesDialog::LoadPreferences()
{
    QSettings store;
    // The slider clamps to its range, so a stored 150 shows as 100.
    speedSlider->setValue(store.value(QLatin1String(FavorSpeedFactorKey), kFavorSpeedDefault).toInt());
    disableNewLayerCheck->setChecked(store.value(QLatin1String(DisableOutputOnNewLayerKey), false).toBool());

    store.beginGroup(QLatin1String(TovarelGroupKey));
    frequencyList->setCurrentIndex(store.value(QLatin1String(MessageCheckFrequencyKey), kFrequencyDefault).toInt());
    promptBeforeConnectingCheck->setChecked(store.value(QLatin1String(PromptBeforeConnectingKey), false).toBool());
    store.endGroup();

    const QString shortName = ShortName();
    store.beginGroup(QLatin1String(FilterDialogGroupKey));
    // Only the progressive preview and the import flag are kept for each filter. The colours,
    // style and grid size, read after the inner endGroup, lie in the outer group and are shared by
    // filters with different names.
    store.beginGroup(shortName);
    progressivePreviewCheck->setChecked(store.value(QLatin1String(UseProgressivePreviewKey), true).toBool());
    // The flag is written at the end of doUpdate and only changes wording; the button works either
    // way.
    if (store.value(QLatin1String(UserSettingsImportedKey), false).toBool())
    {
        importStatusLabel->setText(shortName + tr(" user settings have already been imported.\nPress this button "
                                                  "if you want to do it again."));
    }
    else
    {
        importStatusLabel->setText(tr("Please press the button to import \n") + shortName + tr(" user settings."));
    }
    store.endGroup();

    emit setBackgroundColor(kMatteColorKey, store.value(QLatin1String(CustomMatteColorKey),
                                                        QLatin1String(kMatteColorDefault)));
    emit setBackgroundColor(kColor1Key, store.value(QLatin1String(PreviewCheckerboardColor1Key),
                                                    QLatin1String(kColor1Default)));
    emit setBackgroundColor(kColor2Key, store.value(QLatin1String(PreviewCheckerboardColor2Key),
                                                    QLatin1String(kColor2Default)));
    // The list starts at 0, so a stored 0 is no change and emits no signal; the explicit UpdateUI
    // at the end covers that case.
    styleList->setCurrentIndex(store.value(QLatin1String(PreviewMatteKey), kMatteDefault).toInt());
    checkerboardSizeBox->setValue(
        store.value(QLatin1String(PreviewCheckerboardSizeKey), kCheckerboardSizeDefault).toInt());
    store.endGroup();

    UpdateUI();
}

// Draws one icon of 16 by 16 pixels for each style. All share a black outer ring and a white ring
// inside it; the remaining 12 by 12 pixels, 2 to 13 in both directions, show the style's
// background. It is drawn anew on each call because three colours come from the controls.
void PreferencesDialog::FillBackgroundStyleImages()
{
    styleList->setIconSize(QSize(16, 16));
    const QColor gray(160, 160, 164);

    QImage base(16, 16, QImage::Format_RGB32);
    // Three nested fills make the rings: black leaves pixels 0 and 15 as the frame, white leaves 1
    // and 14, and the last black fills the middle.
    FillInclusive(base, 0, 0, 15, 15, Qt::black);
    FillInclusive(base, 1, 1, 14, 14, Qt::white);
    FillInclusive(base, 2, 2, 13, 13, Qt::black);
    auto inner = [&base](const QColor& color)
    {
        // Works on a copy, so base keeps its black middle and can itself serve as the "Black
        // Matte" icon.
        QImage image = base.copy();
        FillInclusive(image, 2, 2, 13, 13, color);
        return image;
    };

    // The middle starts in colour 1, then two squares of 6 by 6 pixels, 2 to 7 and 8 to 13, get
    // colour 2 at the upper left and lower right. That leaves a checkerboard of four fields.
    QImage checkerboard = inner(RgbOf(colorControl1));
    const QColor color2 = RgbOf(colorControl2);
    FillInclusive(checkerboard, 2, 2, 7, 7, color2);
    FillInclusive(checkerboard, 8, 8, 13, 13, color2);

    // In the order of the style list: None, Black, Gray, White and Custom Matte.
    const QImage icons[] = {checkerboard, base, inner(gray), inner(Qt::white), inner(RgbOf(matteColorControl))};
    for (int i = 0; i < 5 && i < styleList->count(); ++i)
    {
        styleList->setItemIcon(i, QIcon(QPixmap::fromImage(icons[i])));
    }
}

// Recomputes everything from the controls, so it may be called at any time after the editors
// exist. It reads the colours and the index but sets neither, and so does not trigger the signals
// that lead back here.
void PreferencesDialog::UpdateUI()
{
    FillBackgroundStyleImages();
    const int style = styleList->currentIndex();
    // Styles 1 to 3 match neither test, so both boxes are hidden and disabled.
    checkerboardBox->setEnabled(style == 0);
    checkerboardBox->setVisible(style == 0);
    matteBox->setEnabled(style == kCustomMatte);
    matteBox->setVisible(style == kCustomMatte);
}

// Changes only the editors; the stored values stay until OK, so Cancel still undoes a reset. The
// matte colour and the style are left alone.
void PreferencesDialog::ResetCheckerboardToDefaults()
{
    emit setBackgroundColor(kColor1Key, QLatin1String(kColor1Default));
    emit setBackgroundColor(kColor2Key, QLatin1String(kColor2Default));
    checkerboardSizeBox->setValue(kCheckerboardSizeDefault);
    UpdateUI();
}

void PreferencesDialog::OnOk()
{
    QSettings store;
    store.setValue(QLatin1String(FavorSpeedFactorKey), speedSlider->value());
    store.setValue(QLatin1String(DisableOutputOnNewLayerKey), disableNewLayerCheck->isChecked());

    store.beginGroup(QLatin1String(TovarelGroupKey));
    // The index is stored instead of the text, so the value survives a change of language.
    store.setValue(QLatin1String(MessageCheckFrequencyKey), frequencyList->currentIndex());
    store.setValue(QLatin1String(PromptBeforeConnectingKey), promptBeforeConnectingCheck->isChecked());
    store.endGroup();

    store.beginGroup(QLatin1String(FilterDialogGroupKey));
    // Opened and closed around the one value kept for each filter. The endGroup must come before
    // the colours, or they would be saved where LoadPreferences does not look.
    store.beginGroup(ShortName());
    store.setValue(QLatin1String(UseProgressivePreviewKey), progressivePreviewCheck->isChecked());
    store.endGroup();
    store.setValue(QLatin1String(CustomMatteColorKey), matteColorControl->GetColor().ToString());
    store.setValue(QLatin1String(PreviewCheckerboardColor1Key), colorControl1->GetColor().ToString());
    store.setValue(QLatin1String(PreviewCheckerboardColor2Key), colorControl2->GetColor().ToString());
    store.setValue(QLatin1String(PreviewMatteKey), styleList->currentIndex());
    store.setValue(QLatin1String(PreviewCheckerboardSizeKey), checkerboardSizeBox->value());
    store.endGroup();
    // Writes the values out before the dialog closes, so code that reads the settings after
    // acceptance finds them.
    store.sync();

    accept();
}

void PreferencesDialog::SetReportHook(ReportHook hook)
{
    // An empty hook brings back the dialog of ShowImportReport.
    Hook() = std::move(hook);
}

// Blocks until the user closes the window. The report is shown as HTML, so file names in it must
// already be escaped, as doUpdate does.
void PreferencesDialog::ShowImportReport(QWidget* parent, const QString& report)
{
    QDialog dialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    dialog.setWindowTitle(BaseGraphicsApplication::ProductName());
    auto* layout = new QVBoxLayout(&dialog);
    auto* ok = new QPushButton(tr("OK"));
    connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
    auto* text = new QTextEdit;
    text->setReadOnly(true);
    text->setMinimumWidth(kReportMinimumWidth);
    text->setHtml(report);
    layout->addWidget(text);
    dialog.exec();
}

// Copies the previous version's "*.f1s" files into the current filter's user folder, converting
// each through the filter. Each file ends in one of three ways: skipped because the target exists,
// listed as upgraded, or listed as failed; one failure does not stop the rest. After the loop come
// the report, the signal and the flag, in that order.
void PreferencesDialog::doUpdate()
{
    QString upgraded;
    QString failed;
    bool alreadyImported = false;
    const QString shortName = ShortName();
    {
        // Lives only as long as this block, so the normal cursor is back before the report waits
        // for the user.
        const WaitCursor waiting;
        QSettings store;
        store.beginGroup(QLatin1String(FilterDialogGroupKey));
        store.beginGroup(shortName);
        // Read before the flag is set below. It selects the wording of the report and does not
        // prevent another run.
        alreadyImported = store.value(QLatin1String(UserSettingsImportedKey), false).toBool();
        store.endGroup();
        store.endGroup();

        GeneralFilter* live = CurrentGeneralFilter;
        // Without a live filter the source folder is empty, hence no names are collected and the
        // loop does not run. This is why the loop can use live->filter without testing it.
        const QString sourceFolder = live != nullptr && live->filter ? live->filter->GetPreviousSettingsFolder()
                                                                     : QString();
        // Without the user's settings folder there is nowhere to put the documents: the path would otherwise
        // name a folder at the top of the file system.
        const QString userFolder = live != nullptr ? live->GetUserSettingsFolder() : QString();
        // The user folder "/u/settings" and the short name "Abc" give "/u/settings/Abc".
        const QString targetFolder =
            userFolder.isEmpty() || shortName.isEmpty() ? QString() : userFolder + QLatin1Char('/') + shortName;

        QStringList names;
        // QDir takes an empty path as the current directory, so without this test the files of the
        // working directory would be listed.
        if (!sourceFolder.isEmpty())
        {
            names = QDir(sourceFolder).entryList({QStringLiteral("*.f1s")}, QDir::Files);
            // Gives the report a fixed order, independent of the file system.
            std::sort(names.begin(), names.end());
        }
        const QString sourcePath = QDir(sourceFolder).absolutePath();
        // File names go into rich text as they are written: escaped, so "<" shows as "<".
        auto append = [](QString& list, const QString& name)
        { list += QLatin1Char(' ') + name.toHtmlEscaped() + QStringLiteral("<br>"); };

        for (const QString& name : std::as_const(names))
        {
            const QString target = targetFolder.isEmpty() ? QString() : targetFolder + QLatin1Char('/') + name;
            // An existing document is never overwritten, so the user's later changes to it survive
            // another run. It counts neither as upgraded nor as failed.
            if (!target.isEmpty() && QFileInfo::exists(target))
            {
                continue;
            }
            QFile source(sourcePath + QLatin1Char('/') + name);
            // Without a target folder each file found is reported as failed instead of being
            // dropped silently.
            if (target.isEmpty() || !source.open(QIODevice::ReadOnly | QIODevice::Text))
            {
                append(failed, name);
                continue;
            }
            // Settings documents are UTF-16 with a byte-order mark, which the stream recognises.
            QTextStream stream(&source);
            const QString text = stream.readAll();
            // A new map for each file keeps the parameters of one setting out of the next.
            ParameterMap map;
            QString log;
            // The log is not passed on; the report names only the file.
            if (!live->filter->ImportSetting(text, map, log))
            {
                append(failed, name);
                continue;
            }
            // A document counts as upgraded only after it has been written.
            if (WriteSettingFile(target, map))
            {
                append(upgraded, name);
            }
            else
            {
                append(failed, name);
            }
        }
    }

    // On a first run that finds nothing the report stays empty and no window appears. A later run
    // that finds nothing says that there are no new settings, and if files failed and none was
    // upgraded, it says so below the list of failures.
    QString report;
    if (!failed.isEmpty())
    {
        report += Heading(alreadyImported ? tr("The following settings could not be upgraded:")
                                          : tr("The automated settings upgrader failed on the following settings:"));
        report += failed + QStringLiteral("<br>");
    }
    if (!upgraded.isEmpty())
    {
        report += Heading(alreadyImported ? tr("The following settings were upgraded successfully:")
                                          : tr("The following settings were automatically upgraded:"));
        report += upgraded + QStringLiteral("<br>");
    }
    else if (alreadyImported)
    {
        report += Heading(tr("No new settings were found."));
    }

    if (!report.isEmpty())
    {
        // A hook takes the place of the modal window, so the import can run without waiting for a
        // click.
        if (Hook())
        {
            Hook()(this, report);
        }
        else
        {
            ShowImportReport(this, report);
        }
    }
    // Sent after the report has been closed, and only if at least one new file was written.
    if (!upgraded.isEmpty())
    {
        emit newUserSettingsAdded();
    }

    // A new object, since the one above ended with its block. The flag is set whatever the
    // outcome, so the next run uses the wording for a repeated import even if files failed in this
    // one.
    QSettings store;
    store.beginGroup(QLatin1String(FilterDialogGroupKey));
    store.beginGroup(shortName);
    store.setValue(QLatin1String(UserSettingsImportedKey), true);
    store.endGroup();
    store.endGroup();
    store.sync();
}
