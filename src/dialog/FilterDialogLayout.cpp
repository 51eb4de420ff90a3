/*
 * Builds the whole dialog in one pass and gives derived dialogs the helpers that place their
 * parameter controls. CreateButtonBox drives it: buttons, actions and tool bar first, then the
 * navigator rows, the preview with its view, and last the tabbed panel on the left. The steps talk
 * through member pointers such as zoomEdit, thumbnail and preview, so a step can only wire up what
 * an earlier one has created. Controls join through RegisterControl, which connects them in both
 * directions to the dialog's parameter traffic and enters them in controlTable.
 */
#include "dialog/FilterDialog.h"

#include "controls/CheckboxControl.h"
#include "controls/InPreviewRegionsControl.h"
#include "controls/IntSliderControl.h"
#include "controls/ParameterControl.h"
#include "dialog/CustomButton.h"
#include "dialog/FilterDialogInternals.h"
#include "dialog/Preview.h"
#include "dialog/PreviewView.h"
#include "dialog/TabWidget.h"
#include "dialog/ThumbnailWidget.h"
#include "dialog/ZoomLineEdit.h"
#include "image/IHostAdapter.h"
#include "image/SettingsKeys.h"
#include "settings/SettingsTreeWidget.h"
#include "settings/TovarelWidget.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

// FilterDialog: the layout of the whole dialog and the placement of a derived dialog's controls.

using namespace halvo::filterdialog;

// Widgets are created without a parent here and get one when CreateControlPanel installs the
// outermost layout with setLayout. Until then the returned layouts are the only link between the
// steps.
void FilterDialog::CreateButtonBox()
{
    // The order is the order of the first run: each step uses what the earlier ones made (the preview wires
    // itself to the tool bar's actions, the controls register with the preview).
    QVBoxLayout* buttonColumn = CreateDialogButtons();
    CreateShortcuts();
    QToolBar* toolBar = CreateToolBar();
    QVBoxLayout* previewColumn = CreateNavigatorRows(buttonColumn, toolBar);
    CreatePreview(previewColumn);
    CreateControlPanel(previewColumn);

    // The widget is created in CreateNavigatorRows, so this call has to stay behind that step.
    tovarelWidget->CheckForNewMessages();

    // Choosing a tool comes last because SelectTool uses the tool buttons and the preview view
    // without null checks. The condition is the same one under which CreateToolBar makes the
    // adjustment button, so setInPreviewTool finds it and does not return early.
    if (LiveFilter() != nullptr && LiveFilter()->UsesInPreviewTool())
    {
        setInPreviewTool();
    }
    else
    {
        setHandDrag();
    }
}

// With several images the dialog gets three buttons, and OK becomes the button that applies and
// moves on. With one image, or without a host, it gets OK and Cancel. Cancel leads to OnCancel in
// both cases.
QVBoxLayout* FilterDialog::CreateDialogButtons()
{
    IHostAdapter* host = Host();
    const bool several = host != nullptr && host->HasMultipleImages();

    okButton = new QPushButton(tr("OK"));
    auto* cancelButton = new QPushButton(tr("Cancel"));
    QPushButton* restButton = nullptr;
    if (several)
    {
        // In button text "&&" shows one ampersand; a single one would turn the next character into
        // a keyboard mnemonic.
        okButton->setText(tr("Apply && Next"));
        cancelButton->setText(tr("Cancel"));
        okButton->setToolTip(
            tr("Applies the current setting to the current image and loads the next image."));
        cancelButton->setToolTip(
            tr("Cancels the filter and closes the preview window.  All previous work will be lost."));
        restButton = new QPushButton(tr("Apply to Rest"));
        restButton->setToolTip(tr("Apply the current setting to this and the rest of the images."));
        okButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        cancelButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        restButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(okButton, &QPushButton::clicked, this, &FilterDialog::ApplyAndNext);
        connect(cancelButton, &QPushButton::clicked, this, &FilterDialog::OnCancel);
        connect(restButton, &QPushButton::clicked, this, &FilterDialog::ApplyToRest);
    }
    else
    {
        okButton->setToolTip(tr("Applies the filter with the current settings."));
        cancelButton->setToolTip(tr("Cancels the filter and closes the preview window."));
        connect(okButton, &QPushButton::clicked, this, &FilterDialog::OnOk);
        connect(cancelButton, &QPushButton::clicked, this, &FilterDialog::OnCancel);
        okButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        cancelButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The default button is the one that Enter presses in a dialog, whichever of the two meanings
    // it has here.
    okButton->setDefault(true);

    auto* buttonColumn = new QVBoxLayout;
    buttonColumn->addWidget(okButton);
    if (restButton != nullptr)
    {
        buttonColumn->addWidget(restButton);
    }
    buttonColumn->addWidget(cancelButton);
    buttonColumn->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    return buttonColumn;
}

// Returns the column with the navigator and tool rows only. CreatePreview appends the view to it,
// so the rows stay above the picture.
QVBoxLayout* FilterDialog::CreateNavigatorRows(QVBoxLayout* buttonColumn, QToolBar* toolBar)
{
    tovarelWidget = new TovarelWidget();
    auto* toolColumn = new QVBoxLayout;
    toolColumn->addWidget(tovarelWidget);
    toolColumn->addStretch();

    // Created before the preview because CreatePreview connects the two in both directions: the
    // preview reports its visible rectangle, and the thumbnail asks the view to recenter.
    thumbnail = new ThumbnailWidget(Host());
    thumbnail->setToolTip(
        tr("Movable red box shows how much of your image is visible in the preview window."));
    auto* topRow = new QHBoxLayout;
    topRow->addWidget(thumbnail);
    topRow->addLayout(toolColumn);
    topRow->addStretch();
    topRow->addLayout(buttonColumn);

    // The tool bar has a row of its own under the navigator: beside the navigator and the buttons it would
    // make the dialog wider than the 800 pixels of a first run.
    auto* toolRow = new QHBoxLayout;
    toolRow->addWidget(toolBar);
    toolRow->addStretch();

    auto* previewColumn = new QVBoxLayout;
    previewColumn->addLayout(topRow);
    previewColumn->addLayout(toolRow);
    return previewColumn;
}

// Needs the actions, zoomEdit, zoomButton and thumbnail from the earlier steps. A connect with a
// null object only prints a warning at run time, so a wrong order would show up as dead buttons
// and not as a build error.
void FilterDialog::CreatePreview(QVBoxLayout* previewColumn)
{
    IHostAdapter* host = Host();
    preview = new Preview(this, host);
    // TriggerRedraw emits these three signals: the two steps when their delay has passed, and
    // rerunFilterComingSoon to stop a rendering that is about to be outdated. The ways out of the
    // dialog emit the last one too.
    connect(this, &FilterDialog::FilterStep1, preview, &Preview::RunFilterStep1);
    connect(this, &FilterDialog::FilterStep2, preview, &Preview::RunFilterStep2);
    connect(this, &FilterDialog::rerunFilterComingSoon, preview, &Preview::abortRendering);
    connect(preview, &Preview::CurrentRectangleChanged, thumbnail, &ThumbnailWidget::setCurrentRectangle);
    connect(preview, &Preview::CurrentZoomChanged, zoomEdit, &ZoomLineEdit::newZoomValue);
    // A rerun asked for by the preview goes through UpdateView and so waits for the redraw clock
    // like a changed parameter does.
    connect(preview, &Preview::forcePipelineRerun, this, &FilterDialog::UpdateView);

    previewView = new PreviewView(host, preview);
    // Stretch 1 gives the view the spare height; the rows above it have stretch 0.
    previewColumn->addWidget(previewView, 1);

    connect(zoomInAction, &QAction::triggered, previewView, &PreviewView::ZoomIn);
    // Zoom in has two key sequences, so the keys are separate QShortcut objects and the zoom
    // actions carry none. Ctrl+= spares the user the Shift key on keyboards where plus shares a
    // key with the equals sign.
    const auto zoomShortcut = [&](const QKeySequence& keys, void (PreviewView::*slot)())
    {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, previewView, slot);
    };
    zoomShortcut(QKeySequence(QStringLiteral("Ctrl+=")), &PreviewView::ZoomIn);
    zoomShortcut(QKeySequence(QKeySequence::ZoomIn), &PreviewView::ZoomIn);
    zoomShortcut(QKeySequence(QKeySequence::ZoomOut), &PreviewView::ZoomOut);
    connect(zoomOutAction, &QAction::triggered, previewView, &PreviewView::ZoomOut);
    connect(fitAction, &QAction::triggered, previewView, &PreviewView::ZoomFit);
    connect(actualPixelsAction, &QAction::triggered, previewView, &PreviewView::ZoomOneToOne);
    connect(zoomButton, &CustomButton::doubleClicked, previewView, &PreviewView::ZoomOneToOne);
    connect(thumbnail, &ThumbnailWidget::viewRecentered, previewView, &PreviewView::recenterView);
    // The signal passes its own argument on as the redraw reason, which decides in TriggerRedraw
    // whether a running rendering is aborted.
    connect(previewView, &PreviewView::geometryChanged, this, &FilterDialog::TriggerRedraw);
    // The counterpart of CurrentZoomChanged above: a level entered in the edit goes to the view,
    // and a level reached by other means comes back to the edit.
    connect(zoomEdit, &ZoomLineEdit::NewZoomLevel, previewView, &PreviewView::setZoomLevel);

    // The menu shares the tool bar's action objects, so the connections made above serve both
    // places.
    zoomMenu = new QMenu(this);
    zoomMenu->addAction(fitAction);
    zoomMenu->addAction(actualPixelsAction);
    zoomMenu->addAction(zoomInAction);
    zoomMenu->addAction(zoomOutAction);
    previewView->contextMenu = zoomMenu;
}

// Runs after CreatePreview, because the controls created here may put items into the preview. The
// parameter tabs follow the Settings tab, and the finished panel goes to the left of the preview
// column.
void FilterDialog::CreateControlPanel(QVBoxLayout* previewColumn)
{
    auto* outer = new QHBoxLayout;
    outer->setContentsMargins(5, 5, 5, 5);

    settingsTabs = new QTabWidget;
    // Equal minimum and maximum pin the panel's width, so resizing the dialog only changes the
    // preview.
    settingsTabs->setMinimumWidth(GetControlPanelWidth());
    settingsTabs->setMaximumWidth(GetControlPanelWidth());
    settingsTabs->setUsesScrollButtons(false);
    // Added empty and first: CreateSettingsTabs looks the page up as tab 0 and fills it.
    settingsTabs->addTab(new QWidget, tr("Settings"));

    CreateSettingsTabs();
    CreateParameterControls();

    settingsTabs->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Connected after the tabs were added, so the change of current tab that the first addTab
    // causes does not reach the slot.
    connect(settingsTabs, &QTabWidget::currentChanged, this, &FilterDialog::currentTabChanged);

    outer->addWidget(settingsTabs);
    outer->addLayout(previewColumn);
    setLayout(outer);

    // After the controls were built: their own spacings are overruled.
    for (QLayout* layout : settingsTabs->findChildren<QLayout*>())
    {
        // The search goes through all depths, so layouts within tabs and sections are set as well.
        // Margins stay as they were.
        layout->setSpacing(4);
    }
}

// Fills tab 0 with the two setting trees and the Save button. Without that page it returns early
// and the trees are not created, which is why their users check them for null.
void FilterDialog::CreateSettingsTabs()
{
    QWidget* page = settingsTabs != nullptr ? settingsTabs->widget(0) : nullptr;
    if (page == nullptr)
    {
        return;
    }
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(8, 8, 8, 8);

    factoryTree = new SettingsTreeWidget(false);
    factoryTree->setToolTip(tr("Built-in settings for the current filter."));
    userTree = new SettingsTreeWidget(true);
    userTree->setToolTip(tr("Custom settings you have saved."));

    {
        QSettings settings;
        settings.beginGroup(QString::fromLatin1(FilterDialogGroupKey));
        // The second group is the filter's own, so the import mark is read for each filter
        // separately.
        settings.beginGroup(ShortName());
        // A mark that was never stored reads as false and schedules the import.
        if (!settings.value(QString::fromLatin1(UserSettingsImportedKey), false).toBool())
        {
            // The import runs from the event loop, after the construction code has returned. With
            // the dialog as context object the call is dropped if the dialog is destroyed before
            // the 200 ms are over.
            QTimer::singleShot(200, this, &FilterDialog::runUserSettingsImport);
        }
        settings.endGroup();
        settings.endGroup();
    }

    connect(userTree, &SettingsTreeWidget::AddUndoStep, this, &FilterDialog::AddStepToUndoStack);
    connect(factoryTree, &SettingsTreeWidget::AddUndoStep, this, &FilterDialog::AddStepToUndoStack);

    auto* save = new QPushButton(tr("Save"));
    connect(save, &QPushButton::clicked, this, &FilterDialog::onSaveCurrentSettings);
    save->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    save->setToolTip(tr("Save the current filter settings for later use."));

    // SaveDialogState and RestoreDialogState store and restore the division between the two trees
    // through this member.
    settingsSplitter = new QSplitter(Qt::Vertical, page);
    settingsSplitter->addWidget(factoryTree);
    settingsSplitter->addWidget(userTree);
    settingsSplitter->setChildrenCollapsible(false);

    layout->addWidget(settingsSplitter);
    layout->addWidget(save, 0, Qt::AlignHCenter);
}

// ---- placement

TabWidget* FilterDialog::AddControlTab(const QString& title)
{
    // The nesting is tab, page, row, column. Column() below walks the same path to find where
    // sections and controls go, so a change to the structure has to be made in both places.
    auto* tab = new TabWidget;
    tab->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The tab's own frame surrounds the page already; a second one would take two pixels of the panel's
    // width from the sections.
    tab->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(8, 8, 8, 8);
    // With SetFixedSize a page is held at its layout's size hint, so it grows as sections and
    // controls are added later.
    row->setSizeConstraint(QLayout::SetFixedSize);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSizeConstraint(QLayout::SetFixedSize);
    // The column has to be the first item of the row, since Column() reads item 0.
    row->addLayout(column);
    row->addSpacing(10);
    tab->setWidget(page);
    settingsTabs->addTab(tab, title);
    return tab;
}

namespace
{

// The column of a control page.
QVBoxLayout* Column(TabWidget* tab)
{
    // Each step passes null on, so a null tab, a tab without a page or a page with a different
    // layout gives null. Callers then skip the placement. The count is checked because itemAt(0)
    // of an empty row would be null.
    QWidget* page = tab != nullptr ? tab->widget() : nullptr;
    auto* row = page != nullptr ? qobject_cast<QHBoxLayout*>(page->layout()) : nullptr;
    return row != nullptr && row->count() > 0 ? qobject_cast<QVBoxLayout*>(row->itemAt(0)->layout())
                                              : nullptr;
}

} // namespace

// The box gets its layout here, and AddControlToSection relies on it to place controls. When the
// tab has no column the box is still returned, but it has no parent and the caller must place it.
QGroupBox* FilterDialog::AddSection(const QString& title, TabWidget* tab)
{
    auto* section = new QGroupBox(title);
    if (QVBoxLayout* column = Column(tab))
    {
        column->addWidget(section);
    }
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(8, 8, 8, 8);
    return section;
}

// Registration does not depend on placement: a control without a column to go to still takes part
// in the parameter traffic. The same pointer comes back so that calls can be nested.
ParameterControl* FilterDialog::AddControlToTab(ParameterControl* control, TabWidget* tab)
{
    RegisterControl(control);
    if (QVBoxLayout* column = Column(tab))
    {
        column->addWidget(control);
    }
    return control;
}

ParameterControl* FilterDialog::AddControlToSection(ParameterControl* control, QWidget* section)
{
    RegisterControl(control);
    if (section != nullptr && section->layout() != nullptr)
    {
        section->layout()->addWidget(control);
    }
    return control;
}

// The control is shown in the section and also added to the preview. preview is used unchecked, so
// this may only be called once CreatePreview has run, for instance from CreateParameterControls.
InPreviewRegionsControl* FilterDialog::AddInPreviewControl(InPreviewRegionsControl* control, QWidget* section)
{
    AddControlToSection(control, section);
    preview->addItem(control);
    return control;
}

// Connects a control's changes to OnUIParameterChanged and the dialog's CurrentParametersChanged
// to the control. That signal is a broadcast: a registered control receives each pushed key,
// including those of other controls.
void FilterDialog::RegisterControl(ParameterControl* control)
{
    // Connections by name are matched at run time, so the signature strings have to agree exactly
    // with the declarations; a mismatch only gives a warning.
    connect(control, SIGNAL(ValueChanged(int, QVariant)), this, SLOT(OnUIParameterChanged(int, QVariant)));
    connect(this, SIGNAL(CurrentParametersChanged(int, QVariant)), control,
            SLOT(SetValueWithKey(int, QVariant)));
    // Each concrete control declares its own AddUndoStep(), so the connection goes by name.
    if (control->metaObject()->indexOfSignal("AddUndoStep()") >= 0)
    {
        connect(control, SIGNAL(AddUndoStep()), this, SLOT(AddStepToUndoStack()));
    }
    // A control that serves several keys is entered once under each of them.
    for (const int key : control->GetKeys())
    {
        controlTable.insert(key, control);
    }
}

void FilterDialog::AddBaseControls(TabWidget* tab)
{
    auto* layer =
        new CheckboxControl(FourCharCode("NLnl"), tr("Output On New Layer"),
                            tr("Put the output on a new layer above the current one. Turn this off when "
                               "recording an action! (Photoshop only)."));
    AddControlToTab(layer, tab);
    // Kept as a member because ShowPreferences works out the enabled state again after the
    // preferences were open.
    newLayerControl = layer;
    layer->setEnabled(Host() != nullptr && Host()->CanOutputOnNewLayer());
    // The intensity slider exists only for filters that report an output intensity; the dialog
    // reaches it through the signals and controlTable.
    if (LiveFilter() != nullptr && LiveFilter()->HasOutputIntensity())
    {
        auto* intensity = new IntSliderControl(FourCharCode("Intn"), tr("Overall Intensity"),
                                               tr("Amount the filter will affect the image."), 20, 100);
        AddControlToTab(intensity, tab);
    }
}
