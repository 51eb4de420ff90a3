/*
 * Creates the actions, keys and tool bar through which the user steers the preview, and carries
 * out the tool and split mode choices. CreateShortcuts has to run before CreateToolBar, which
 * places its actions; the zoom and fit actions get their targets later, in CreatePreview. The tool
 * buttons all end in SelectTool, which keeps buttons, currentTool and the view in step. The split
 * mode box works by position: the index of an entry is the mode number given to the preview.
 */
#include "dialog/FilterDialog.h"

#include "controls/InPreviewParameterControl.h"
#include "dialog/CustomButton.h"
#include "dialog/FilterDialogInternals.h"
#include "dialog/Preview.h"
#include "dialog/PreviewView.h"
#include "dialog/ZoomLineEdit.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleValidator>
#include <QGraphicsItem>
#include <QShortcut>
#include <QToolBar>
#include <QToolButton>

// FilterDialog: the tool bar, the dialog's shortcuts, the preview's tools and split mode.

using namespace halvo::filterdialog;

// Actions and shortcuts are children of the dialog and go away with it. Only those whose target is
// the dialog itself are connected here, because the preview view does not exist yet.
void FilterDialog::CreateShortcuts()
{
    actualPixelsAction = new QAction(tr("1:1"), this);
    actualPixelsAction->setShortcut(QKeySequence(tr("CTRL+ALT+0")));
    actualPixelsAction->setToolTip(tr("Zoom to the actual pixels."));

    fitAction = new QAction(tr("Fit"), this);
    fitAction->setShortcut(QKeySequence(tr("CTRL+0")));
    fitAction->setToolTip(tr("Shrink the image to fit in the preview window."));

    // The two zoom step actions get no keys here; CreatePreview sets up the zoom keys as separate
    // shortcuts.
    zoomInAction = new QAction(tr("Zoom In"), this);
    zoomInAction->setToolTip(tr("Zoom into the image by one zoom step."));
    zoomInAction->setIcon(ToolIcon(":/icons/magnifying_glass_zoom_in_24_normal.png",
                                   ":/icons/magnifying_glass_zoom_in_24_active.png"));

    zoomOutAction = new QAction(tr("Zoom Out"), this);
    zoomOutAction->setToolTip(tr("Zoom out by one zoom step."));
    zoomOutAction->setIcon(ToolIcon(":/icons/magnifying_glass_zoom_out_24_normal.png",
                                    ":/icons/magnifying_glass_zoom_out_24_active.png"));

    filterHelpAction = new QAction(tr("Filter Help..."), this);
    filterHelpAction->setShortcut(QKeySequence(QKeySequence::HelpContents));
    connect(filterHelpAction, &QAction::triggered, this, &FilterDialog::Help);

    preferencesAction = new QAction(tr("Preferences..."), this);
    preferencesAction->setShortcut(QKeySequence(tr("Ctrl+K")));
    connect(preferencesAction, &QAction::triggered, this, &FilterDialog::ShowPreferences);

    // The second argument of tr is a note that tells translators apart what the key is for; it is
    // not shown. Undo and redo react only while the focus is in the dialog or one of its children,
    // whereas the shortcuts below work for the whole window.
    undoShortcut = new QShortcut(QKeySequence(tr("Ctrl+Z", "Undo")), this);
    undoShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(undoShortcut, &QShortcut::activated, this, &FilterDialog::Undo);
    redoShortcut = new QShortcut(QKeySequence(tr("Ctrl+Y", "Redo")), this);
    redoShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(redoShortcut, &QShortcut::activated, this, &FilterDialog::Redo);
    neutralSettingsShortcut = new QShortcut(QKeySequence(tr("F5", "Load Neutral Settings")), this);
    neutralSettingsShortcut->setContext(Qt::WindowShortcut);
    connect(neutralSettingsShortcut, &QShortcut::activated, this, &FilterDialog::LoadNeutralSettings);
    // Runs the same loading as the start of the dialog, so it brings back the parameters stored
    // under "last used" and drops the current ones.
    lastSettingsShortcut = new QShortcut(QKeySequence(tr("Ctrl+L", "Load Last Settings")), this);
    lastSettingsShortcut->setContext(Qt::WindowShortcut);
    connect(lastSettingsShortcut, &QShortcut::activated, this, &FilterDialog::LoadLastSettings);
    saveShortcut = new QShortcut(QKeySequence(tr("Ctrl+S", "Save Current Setting")), this);
    saveShortcut->setContext(Qt::WindowShortcut);
    connect(saveShortcut, &QShortcut::activated, this, &FilterDialog::Save);
}

// Returned without a parent; CreateNavigatorRows puts it in a row of its own.
QToolBar* FilterDialog::CreateToolBar()
{
    auto* toolBar = new QToolBar(tr("ToolBar"));
    toolBar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    toolBar->setIconSize(QSize(24, 24));

    // The buttons are checkable but not grouped, so nothing here makes them exclusive; SelectTool
    // does that.
    const auto toolButton = [&](const char* normal, const char* active, const QString& tip, bool checked)
    {
        auto* button = new CustomButton;
        button->setIcon(ToolIcon(normal, active));
        button->setCheckable(true);
        button->setChecked(checked);
        button->setToolTip(tip);
        // Without focus on click, the keyboard stays with the control the user was working in.
        button->setFocusPolicy(Qt::NoFocus);
        toolBar->addWidget(button);
        return button;
    };
    handButton =
        toolButton(":/icons/hand_24_normal.png", ":/icons/hand_24_active.png",
                   tr("Switches to the Move tool; moves the image within the preview window."), true);
    connect(handButton, &CustomButton::clicked, this, &FilterDialog::setHandDrag);
    zoomButton =
        toolButton(":/icons/magnifying_glass_24_normal.png", ":/icons/magnifying_glass_24_active.png",
                   tr("Switches to the Zoom tool; zooms in or out of the preview window."), false);
    connect(zoomButton, &CustomButton::clicked, this, &FilterDialog::setZoomTool);
    // For other filters the button is not created, and SelectTool and setInPreviewTool test the
    // pointer for that case.
    if (LiveFilter() != nullptr && LiveFilter()->UsesInPreviewTool())
    {
        inPreviewButton = toolButton(":/icons/inpreview_24_normal.png", ":/icons/inpreview_24_active.png",
                                     tr("Switches to the Adjustment Tool; used to adjust the controls in the "
                                        "preview that are specific to this filter"),
                                     false);
        connect(inPreviewButton, &CustomButton::clicked, this, &FilterDialog::setInPreviewTool);
    }
    toolBar->addSeparator();
    // These actions bring their shortcuts along, and they appear again in the view's context menu.
    toolBar->addAction(actualPixelsAction);
    toolBar->addAction(fitAction);

    toolBar->addWidget(CreateZoomCombo());
    toolBar->addSeparator();

    splitModeCombo = new QComboBox;
    // The order of the icons is fixed by the split mode numbers, as HandleSplitModeChange uses the
    // index as the mode. A new entry in the middle would shift the modes after it and the indexes
    // already stored.
    for (const char* icon :
         {":/icons/split_none_24_normal.png", ":/icons/split_horizontal_AB_24_normal.png",
          ":/icons/split_vertical_BA_24_normal.png", ":/icons/split_horizontal_BA_24_normal.png",
          ":/icons/split_vertical_AB_24_normal.png"})
    {
        splitModeCombo->addItem(QIcon(QString::fromLatin1(icon)), QString());
    }
    splitModeCombo->setFocusPolicy(Qt::NoFocus);
    splitModeCombo->setToolTip(tr("Selects split mode for the preview"));
    // Connected after the entries were added: the first addItem moves the index from -1 to 0, and
    // the slot would then use a preview that CreatePreview has yet to make.
    connect(splitModeCombo, &QComboBox::currentIndexChanged, this, &FilterDialog::HandleSplitModeChange);
    toolBar->addWidget(splitModeCombo);

    auto* original = new QToolButton(this);
    original->setText(tr("Original"));
    original->setToolTip(tr("Press to show original image"));
    // The original is shown only while the button is held down.
    connect(original, &QToolButton::pressed, this, &FilterDialog::originalPressed);
    connect(original, &QToolButton::released, this, &FilterDialog::originalReleased);
    toolBar->addWidget(original);
    toolBar->addSeparator();

    toolBar->addWidget(CreateHelpButton());
    return toolBar;
}

// Pairs a list of fixed levels with a ZoomLineEdit for typed ones. CreatePreview connects the
// edit, and not the box, to the preview and its view.
QComboBox* FilterDialog::CreateZoomCombo()
{
    zoomCombo = new QComboBox;
    zoomEdit = new ZoomLineEdit;
    zoomEdit->setAlignment(Qt::AlignRight);
    // Installing the edit already makes the box editable, so setEditable below keeps this one and
    // does not create a plain line edit.
    zoomCombo->setLineEdit(zoomEdit);
    zoomCombo->setMinimumContentsLength(7);
    zoomCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    zoomCombo->setEditable(true);
    // Typed levels are not added to the list.
    zoomCombo->setInsertPolicy(QComboBox::NoInsert);
    zoomCombo->addItems({QStringLiteral("12.5%"), QStringLiteral("25%"), QStringLiteral("50%"),
                         QStringLiteral("75%"), QStringLiteral("100%"), QStringLiteral("200%"),
                         QStringLiteral("400%"), QStringLiteral("800%"), QStringLiteral("1600%"),
                         QStringLiteral("3200%")});
    // The limits are the first and last entries of the list. Two decimals are allowed, and
    // standard notation rules out exponents such as 1e3.
    auto* validator = new QDoubleValidator(12.5, 3200.0, 2, zoomCombo);
    validator->setNotation(QDoubleValidator::StandardNotation);
    zoomCombo->setValidator(validator);
    zoomCombo->setToolTip(tr("Type to set a new zoom level or choose one from the menu."));
    // activated comes only from a choice by the user, so zoom changes made by the program do not
    // come back as new requests.
    connect(zoomCombo, &QComboBox::activated, zoomEdit, &ZoomLineEdit::textModified);
    return zoomCombo;
}

// ---- tools and split mode

void FilterDialog::SelectTool(int tool)
{
    // Tool 0 is the hand, 1 the adjustment tool and 2 the zoom. All states are set on every call:
    // clicking the button of the active tool unchecks it, and this checks it again.
    handButton->setChecked(tool == 0);
    zoomButton->setChecked(tool == 2);
    if (inPreviewButton != nullptr)
    {
        inPreviewButton->setChecked(tool == 1);
    }
    // Stored before the next call, which reads it to decide what is visible.
    currentTool = tool;
    ManageinPreviewControlVisibility();
    // Removes the previous tool's cursor before the new tool sets up the view.
    previewView->viewport()->unsetCursor();
    switch (tool)
    {
    case 0:
        previewView->useHandDrag();
        break;
    case 1:
        previewView->useInPreviewTool();
        break;
    default:
        previewView->useZoomTool();
        break;
    }
}

void FilterDialog::setHandDrag()
{
    SelectTool(0);
}

void FilterDialog::setZoomTool()
{
    SelectTool(2);
}

void FilterDialog::setInPreviewTool()
{
    // Without an adjustment button the filter has no in-preview tool to switch to.
    if (inPreviewButton == nullptr)
    {
        return;
    }
    SelectTool(1);
}

void FilterDialog::HandleSplitModeChange()
{
    const int index = splitModeCombo->currentIndex();
    // An index outside the known modes, such as -1 when nothing is selected, falls back to no
    // split.
    const int mode = index >= SPLIT_NONE && index <= SPLIT_ORIGINAL_RIGHT ? index : SPLIT_NONE;
    preview->setSplitMode(mode);
    // The changed mode restarts the redraw clock, so both preview steps run again.
    RestartRedraw();
}

void FilterDialog::currentTabChanged()
{
    ManageinPreviewControlVisibility();
}

// Shows the adjustment controls in the preview only while tool 1 is active. It is called on each
// change of tool or tab.
void FilterDialog::ManageinPreviewControlVisibility()
{
    if (preview == nullptr)
    {
        return;
    }
    for (QGraphicsItem* item : preview->items())
    {
        // The preview holds other items too; the cast picks out the adjustment controls and leaves
        // the rest untouched.
        if (dynamic_cast<InPreviewParameterControl*>(item) != nullptr)
        {
            item->setVisible(currentTool == 1);
        }
    }
}
