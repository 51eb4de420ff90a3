/*
 * Runs the filter dialog, from building its controls and preview to storing its state when it
 * closes. InitializeFilterDialog completes a constructed dialog: widgets first, then the stored
 * state and the first parameters. A change in a control goes through OnUIParameterChanged into the
 * live filter's parameter map and restarts the redraw clock, whose ticks make the preview run its
 * two steps. Loaded settings travel the other way, from the map to the controls, under flags that
 * keep them from counting as edits or undo steps.
 */
#include "dialog/FilterDialog.h"

#include "controls/CheckboxControl.h"
#include "controls/InPreviewParameterControl.h"
#include "controls/InPreviewRegionsControl.h"
#include "controls/IntSliderControl.h"
#include "controls/ParameterControl.h"
#include "dialog/CustomButton.h"
#include "dialog/HandleDialogKey.h"
#include "dialog/Preview.h"
#include "dialog/PreviewView.h"
#include "dialog/TabWidget.h"
#include "dialog/ThumbnailWidget.h"
#include "dialog/ZoomLineEdit.h"
#include "filter/GeneralFilter.h"
#include "filter/SettingsDocument.h"
#include "image/IHostAdapter.h"
#include "image/SettingsKeys.h"
#include "image/app/BaseGraphicsApplication.h"
#include "platform/DesktopLauncher.h"
#include "platform/IPrompt.h"
#include "settings/AboutBox.h"
#include "settings/PreferencesDialog.h"
#include "settings/SettingsPrompt.h"
#include "settings/SettingsTreeWidget.h"
#include "settings/TovarelWidget.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDataStream>
#include <QDoubleValidator>
#include <QFileInfo>
#include <QGraphicsItem>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace
{

// Keys of the bookkeeping entries that share the parameter map with the filter's values: the
// modified mark, whether the setting belongs to the user tree, its category and its name. Since
// they lie in the map, undo snapshots and the stored "last used" text are made from them too.
constexpr int kSEmo = FourCharCode("SEmo");
constexpr int kSEus = FourCharCode("SEus");
constexpr int kSEca = FourCharCode("SEca");
constexpr int kSEna = FourCharCode("SEna");
// The redraw clock: the first preview step 10 ms after the last change, the second 500 ms after it.
constexpr qint64 kStep1Ms = 10;
constexpr qint64 kStep2Ms = 500;
// A step can come up to about one tick late: the first preview step falls roughly 10 to 20 ms
// after the last change.
constexpr int kRedrawTickMs = 10;
// The stream form of the stored screen list; fixed, so that a later framework reads what this one wrote.
constexpr QDataStream::Version kStateStreamVersion = QDataStream::Qt_6_0;

// The static lives inside the function, so it exists at the first call whatever the order of
// static initialisation. The reference lets SetDesktopOpener replace it; an empty function means
// that DesktopLauncher is used.
FilterDialog::DesktopOpener& Opener()
{
    static FilterDialog::DesktopOpener opener;
    return opener;
}

FilterDialog::ScreenGeometrySource& ScreenSource()
{
    static FilterDialog::ScreenGeometrySource source;
    return source;
}

// The order of the list matters: SaveDialogState stores it and RestoreDialogGeometry compares the
// stored and present screens index by index.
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

// Read anew on each call instead of being kept in the dialog. It can be null, so the helpers below
// and their callers test for that.
GeneralFilter* Live()
{
    return CurrentGeneralFilter;
}

IHostAdapter* Host()
{
    return Live() != nullptr ? Live()->host : nullptr;
}

Filter* LiveFilter()
{
    return Live() != nullptr ? Live()->filter.get() : nullptr;
}

// Gives a reference to the live filter's own map, so an insert through it changes the filter's
// parameters directly. Code that needs a stable state has to copy the map first.
ParameterMap& CurrentMap()
{
    static ParameterMap none;
    return Live() != nullptr ? Live()->currentParameters : none;
}

QString ShortName()
{
    return LiveFilter() != nullptr ? LiveFilter()->GetShortName() : QString();
}

// Just the Off state gets images; QIcon falls back to them for a checked button, so checked and
// unchecked tools share their pictures.
QIcon ToolIcon(const char* normal, const char* active)
{
    QIcon icon;
    icon.addFile(QString::fromLatin1(normal), QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(QString::fromLatin1(active), QSize(), QIcon::Active, QIcon::Off);
    return icon;
}

// Qt keeps the current item apart from the selection, so both have to be cleared for the tree to
// show no chosen setting.
void ClearTree(SettingsTreeWidget* tree)
{
    if (tree != nullptr)
    {
        tree->setCurrentItem(nullptr);
        tree->clearSelection();
    }
}

} // namespace

// Sets up what needs no widgets: signals, the redraw timer and the application-wide event filter.
// Child widgets wait for InitializeFilterDialog, so many members have no widget to point to until
// then.
FilterDialog::FilterDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FilterDialog"));
    setWindowIcon(BaseGraphicsApplication::ApplicationIcon());
    if (Live() != nullptr)
    {
        connect(Live(), &GeneralFilter::newSettingLoaded, this, &FilterDialog::OnNewSettingLoaded);
    }
    connect(&redrawTimer, &QTimer::timeout, this, &FilterDialog::RedrawTimerTimeout);
    // No preview step before the first change restarts the clock.
    step1Emitted = true;
    step2Emitted = true;
    redrawTimer.start(kRedrawTickMs);
    // Installed on the application, not on the dialog, so that eventFilter sees key events before
    // whichever child widget has the focus. The destructor has to remove it again.
    qApp->installEventFilter(this);
    currentTool = 0;
}

FilterDialog::~FilterDialog()
{
    qApp->removeEventFilter(this);
    // While the dialog is still whole: nothing may call back into it from here on, and the preview is taken
    // down now, since waiting for its renderer serves events, which may run the trees' pending selections.
    redrawTimer.stop();
    if (Live() != nullptr)
    {
        disconnect(Live(), nullptr, this, nullptr);
    }
    if (preview != nullptr)
    {
        // Aborting first keeps the wait short. The view is deleted before the preview it was built
        // on, and both pointers are cleared because slots such as ManageinPreviewControlVisibility
        // test them.
        preview->abortRendering();
        preview->WaitForRenderer();
        delete previewView;
        previewView = nullptr;
        delete preview;
        preview = nullptr;
    }
    // The trees are child widgets and outlive this destructor body; once disconnected, they can't
    // call slots of a dialog that is already partly destroyed.
    for (SettingsTreeWidget* tree : {factoryTree, userTree})
    {
        if (tree != nullptr)
        {
            disconnect(tree, nullptr, this, nullptr);
        }
    }
}

// Has to run once, after construction. A virtual call made inside the constructor would stop at
// FilterDialog's own version even for a derived dialog, so building the controls is a step of its
// own. The widgets come first because restoring fills the tabs, the splitter and the split mode
// box.
void InitializeFilterDialog(FilterDialog* dialog)
{
    dialog->CreateButtonBox();
    dialog->RestoreDialogState();
    dialog->UpdateWindowTitle();
}

// The plain shell adds no parameter controls; CreateButtonBox calls this once the preview and the
// tabs exist, so an implementation may use both.
void FilterDialog::CreateParameterControls() {}

// Called for each value that a control reports or that is pushed to the controls, after the map
// holds it. The plain shell has nothing of its own to update.
void FilterDialog::SetValueWithKey(int key, QVariant value)
{
    (void)key;
    (void)value;
}

// In pixels. CreateButtonBox uses it as both the minimum and the maximum width of the tabs, so the
// panel keeps this width when the dialog is resized.
int FilterDialog::GetControlPanelWidth()
{
    return 300;
}

// Joins the parts that are present. With category "Portrait" and name "Soft" on an edited setting,
// the title ends in " | Portrait | Soft (modified)"; an empty category or name is left out
// together with its separator. It reads the map, so callers change the map first.
void FilterDialog::UpdateWindowTitle()
{
    const int index = LiveFilter() != nullptr ? LiveFilter()->filterIndex : -1;
    // Both names go into one arg() call, which replaces the two markers in a single pass; a
    // percent sign and digit inside the first name can't be taken for the second marker.
    QString title =
        QStringLiteral("Vorlund %1 | %2")
            .arg(BaseGraphicsApplication::ProductName(), BaseGraphicsApplication::ProductFamilyName(index));
    const ParameterMap& map = CurrentMap();
    const QString category = map.value(kSEca).toString();
    if (!category.isEmpty())
    {
        title += QStringLiteral(" | ") + category;
    }
    const QString name = map.value(kSEna).toString();
    if (!name.isEmpty())
    {
        title += QStringLiteral(" | ") + name;
    }
    if (map.value(kSEmo).toBool())
    {
        title += tr(" (modified)");
    }
    setWindowTitle(title);
}

// Builds the whole window, not just the buttons, and the order counts. The actions must exist
// before the tool bar that shows them, the tool bar's zoom field and buttons before they are
// connected to the preview and its view, and the preview before the parameter controls, since
// AddInPreviewControl puts items into it. Choosing the tool comes last because it touches the
// buttons, the view and those items.
void FilterDialog::CreateButtonBox()
{
    IHostAdapter* host = Host();
    const bool several = host != nullptr && host->HasMultipleImages();

    okButton = new QPushButton(tr("OK"));
    auto* cancelButton = new QPushButton(tr("Cancel"));
    QPushButton* restButton = nullptr;
    if (several)
    {
        // A double ampersand shows as one; a single one would mark a keyboard mnemonic.
        // ApplyAndNext changes this text once the last image is reached.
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
    okButton->setDefault(true);

    auto* buttonColumn = new QVBoxLayout;
    buttonColumn->addWidget(okButton);
    if (restButton != nullptr)
    {
        buttonColumn->addWidget(restButton);
    }
    buttonColumn->addWidget(cancelButton);
    buttonColumn->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    CreateShortcuts();
    QToolBar* toolBar = CreateToolBar();

    tovarelWidget = new TovarelWidget();
    auto* toolColumn = new QVBoxLayout;
    toolColumn->addWidget(tovarelWidget);
    toolColumn->addStretch();

    thumbnail = new ThumbnailWidget(host);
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

    preview = new Preview(this, host);
    // The redraw clock drives the preview through these signals: two filter steps, and a notice
    // that a new run is near, which aborts the rendering under way.
    connect(this, &FilterDialog::FilterStep1, preview, &Preview::RunFilterStep1);
    connect(this, &FilterDialog::FilterStep2, preview, &Preview::RunFilterStep2);
    connect(this, &FilterDialog::rerunFilterComingSoon, preview, &Preview::abortRendering);
    // Thumbnail and zoom field are each linked in both directions: the preview reports its
    // rectangle and zoom to them, and further down their own changes go to the view.
    connect(preview, &Preview::CurrentRectangleChanged, thumbnail, &ThumbnailWidget::setCurrentRectangle);
    connect(preview, &Preview::CurrentZoomChanged, zoomEdit, &ZoomLineEdit::newZoomValue);
    connect(preview, &Preview::forcePipelineRerun, this, &FilterDialog::UpdateView);

    previewView = new PreviewView(host, preview);
    previewColumn->addWidget(previewView, 1);

    connect(zoomInAction, &QAction::triggered, previewView, &PreviewView::ZoomIn);
    // Takes the slot as a member pointer, so several key sequences can share one. Where plus needs
    // Shift, Ctrl+= lets the same key zoom in without it.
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
    connect(previewView, &PreviewView::geometryChanged, this, &FilterDialog::TriggerRedraw);
    connect(zoomEdit, &ZoomLineEdit::NewZoomLevel, previewView, &PreviewView::setZoomLevel);

    // The menu holds the same action objects as the tool bar and the shortcuts, so a change to an
    // action shows in each place that uses it.
    zoomMenu = new QMenu(this);
    zoomMenu->addAction(fitAction);
    zoomMenu->addAction(actualPixelsAction);
    zoomMenu->addAction(zoomInAction);
    zoomMenu->addAction(zoomOutAction);
    previewView->contextMenu = zoomMenu;

    auto* outer = new QHBoxLayout;
    outer->setContentsMargins(5, 5, 5, 5);

    settingsTabs = new QTabWidget;
    settingsTabs->setMinimumWidth(GetControlPanelWidth());
    settingsTabs->setMaximumWidth(GetControlPanelWidth());
    settingsTabs->setUsesScrollButtons(false);
    // This page must be the first tab: CreateSettingsTabs fills the page at index 0, and tabs made
    // by AddControlTab are appended after it.
    settingsTabs->addTab(new QWidget, tr("Settings"));

    CreateSettingsTabs();
    CreateParameterControls();

    settingsTabs->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Connected after the tabs were added, so that adding the first one, which changes the current
    // index, doesn't already call the slot.
    connect(settingsTabs, &QTabWidget::currentChanged, this, &FilterDialog::currentTabChanged);

    outer->addWidget(settingsTabs);
    outer->addLayout(previewColumn);
    setLayout(outer);

    // After the controls were built: their own spacings are overruled.
    for (QLayout* layout : settingsTabs->findChildren<QLayout*>())
    {
        layout->setSpacing(4);
    }

    tovarelWidget->CheckForNewMessages();

    // A filter with an in-preview tool starts with that tool, others with the hand. The call also
    // brings the check marks, the view's mode and the visibility of the in-preview items into
    // agreement for the first time.
    if (LiveFilter() != nullptr && LiveFilter()->UsesInPreviewTool())
    {
        setInPreviewTool();
    }
    else
    {
        setHandDrag();
    }
}

// Fills the first tab with the built-in tree above the user's own and the Save button below them.
// Without a first page it returns early and makes no trees, which is why later code tests the tree
// pointers.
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
        settings.beginGroup(ShortName());
        // The flag is kept per filter, under its short name. While it isn't stored as true, each
        // opening of the dialog schedules the import.
        if (!settings.value(QString::fromLatin1(UserSettingsImportedKey), false).toBool())
        {
            // Delayed so that it runs from the event loop, after the dialog has been built. With
            // the dialog as context object, the timer doesn't call the slot if the dialog is gone
            // by then.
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

    settingsSplitter = new QSplitter(Qt::Vertical, page);
    settingsSplitter->addWidget(factoryTree);
    settingsSplitter->addWidget(userTree);
    // Neither tree can be dragged down to nothing, so both stay reachable.
    settingsSplitter->setChildrenCollapsible(false);

    layout->addWidget(settingsSplitter);
    layout->addWidget(save, 0, Qt::AlignHCenter);
}

// Creates the actions and shortcuts without the preview, which doesn't exist yet. The zoom actions
// therefore get their connections later in CreateButtonBox, while help, preferences, undo and the
// settings shortcuts lead to slots of the dialog and are connected here.
void FilterDialog::CreateShortcuts()
{
    actualPixelsAction = new QAction(tr("1:1"), this);
    actualPixelsAction->setShortcut(QKeySequence(tr("CTRL+ALT+0")));
    actualPixelsAction->setToolTip(tr("Zoom to the actual pixels."));

    fitAction = new QAction(tr("Fit"), this);
    fitAction->setShortcut(QKeySequence(tr("CTRL+0")));
    fitAction->setToolTip(tr("Shrink the image to fit in the preview window."));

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

    // The second argument of tr() is a note that tells translators which command the key belongs
    // to; it isn't shown. Undo and redo react while the focus is in this dialog or a child of it,
    // whereas the WindowShortcut ones below need just the window to be active.
    undoShortcut = new QShortcut(QKeySequence(tr("Ctrl+Z", "Undo")), this);
    undoShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(undoShortcut, &QShortcut::activated, this, &FilterDialog::Undo);
    redoShortcut = new QShortcut(QKeySequence(tr("Ctrl+Y", "Redo")), this);
    redoShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(redoShortcut, &QShortcut::activated, this, &FilterDialog::Redo);
    neutralSettingsShortcut = new QShortcut(QKeySequence(tr("F5", "Load Neutral Settings")), this);
    neutralSettingsShortcut->setContext(Qt::WindowShortcut);
    connect(neutralSettingsShortcut, &QShortcut::activated, this, &FilterDialog::LoadNeutralSettings);
    lastSettingsShortcut = new QShortcut(QKeySequence(tr("Ctrl+L", "Load Last Settings")), this);
    lastSettingsShortcut->setContext(Qt::WindowShortcut);
    connect(lastSettingsShortcut, &QShortcut::activated, this, &FilterDialog::LoadLastSettings);
    saveShortcut = new QShortcut(QKeySequence(tr("Ctrl+S", "Save Current Setting")), this);
    saveShortcut->setContext(Qt::WindowShortcut);
    connect(saveShortcut, &QShortcut::activated, this, &FilterDialog::Save);
}

// Needs the actions from CreateShortcuts. It leaves behind the tool buttons, the zoom field and
// the split mode box, which CreateButtonBox connects to the preview afterwards.
QToolBar* FilterDialog::CreateToolBar()
{
    auto* toolBar = new QToolBar(tr("ToolBar"));
    toolBar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    toolBar->setIconSize(QSize(24, 24));

    const auto toolButton = [&](const char* normal, const char* active, const QString& tip, bool checked)
    {
        auto* button = new CustomButton;
        button->setIcon(ToolIcon(normal, active));
        button->setCheckable(true);
        button->setChecked(checked);
        button->setToolTip(tip);
        // Without focus, a click on a tool doesn't take the keyboard away from the control being
        // edited.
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
    // For other filters the button is not made, and setInPreviewTool takes its absence to mean
    // that there is no such tool.
    if (LiveFilter() != nullptr && LiveFilter()->UsesInPreviewTool())
    {
        inPreviewButton = toolButton(":/icons/inpreview_24_normal.png", ":/icons/inpreview_24_active.png",
                                     tr("Switches to the Adjustment Tool; used to adjust the controls in the "
                                        "preview that are specific to this filter"),
                                     false);
        connect(inPreviewButton, &CustomButton::clicked, this, &FilterDialog::setInPreviewTool);
    }
    toolBar->addSeparator();
    toolBar->addAction(actualPixelsAction);
    toolBar->addAction(fitAction);

    zoomCombo = new QComboBox;
    zoomEdit = new ZoomLineEdit;
    zoomEdit->setAlignment(Qt::AlignRight);
    // The combo box takes ownership of the field. Replacing its line edit is what lets the zoom
    // logic of ZoomLineEdit handle both typed and chosen values.
    zoomCombo->setLineEdit(zoomEdit);
    zoomCombo->setMinimumContentsLength(7);
    zoomCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    zoomCombo->setEditable(true);
    // A typed zoom is used without being added to the list of fixed steps.
    zoomCombo->setInsertPolicy(QComboBox::NoInsert);
    zoomCombo->addItems({QStringLiteral("12.5%"), QStringLiteral("25%"), QStringLiteral("50%"),
                         QStringLiteral("75%"), QStringLiteral("100%"), QStringLiteral("200%"),
                         QStringLiteral("400%"), QStringLiteral("800%"), QStringLiteral("1600%"),
                         QStringLiteral("3200%")});
    // The limits equal the first and last list entries, 12.5 and 3200 percent, with up to two
    // decimals; standard notation rules out input such as 1e3.
    auto* validator = new QDoubleValidator(12.5, 3200.0, 2, zoomCombo);
    validator->setNotation(QDoubleValidator::StandardNotation);
    zoomCombo->setValidator(validator);
    zoomCombo->setToolTip(tr("Type to set a new zoom level or choose one from the menu."));
    connect(zoomCombo, &QComboBox::activated, zoomEdit, &ZoomLineEdit::textModified);
    toolBar->addWidget(zoomCombo);
    toolBar->addSeparator();

    splitModeCombo = new QComboBox;
    // The position in this list is the mode number that HandleSplitModeChange hands to the preview
    // and that is stored as "split mode". Reordering the icons would change the meaning of both.
    for (const char* icon :
         {":/icons/split_none_24_normal.png", ":/icons/split_horizontal_AB_24_normal.png",
          ":/icons/split_vertical_BA_24_normal.png", ":/icons/split_horizontal_BA_24_normal.png",
          ":/icons/split_vertical_AB_24_normal.png"})
    {
        splitModeCombo->addItem(QIcon(QString::fromLatin1(icon)), QString());
    }
    splitModeCombo->setFocusPolicy(Qt::NoFocus);
    splitModeCombo->setToolTip(tr("Selects split mode for the preview"));
    // Connected after the items were added: the first item moves the current index from -1 to 0,
    // and the slot would then use a preview that hasn't been created yet.
    connect(splitModeCombo, &QComboBox::currentIndexChanged, this, &FilterDialog::HandleSplitModeChange);
    toolBar->addWidget(splitModeCombo);

    auto* original = new QToolButton(this);
    original->setText(tr("Original"));
    original->setToolTip(tr("Press to show original image"));
    // Pressed and released are used instead of clicked, so the original shows just as long as the
    // button is held down.
    connect(original, &QToolButton::pressed, this, &FilterDialog::originalPressed);
    connect(original, &QToolButton::released, this, &FilterDialog::originalReleased);
    toolBar->addWidget(original);
    toolBar->addSeparator();

    auto* helpMenu = new QMenu(tr("Help"), this);
    helpMenu->addAction(filterHelpAction);
    // Makes a menu entry without a shortcut whose slot is a member of the dialog.
    const auto entry = [&](const QString& text, void (FilterDialog::*slot)())
    {
        QAction* action = helpMenu->addAction(text);
        action->setShortcut(QKeySequence());
        connect(action, &QAction::triggered, this, slot);
    };
    entry(tr("Video Tutorials..."), &FilterDialog::OnHelpMenuVideoTutorials);
    helpMenu->addSeparator();
    entry(tr("Vorlund Home Page..."), &FilterDialog::OnHelpMenuVorlundHomePage);
    entry(tr("%1 Home Page...").arg(BaseGraphicsApplication::ProductName()),
          &FilterDialog::OnHelpMenuProductHomePage);
    entry(tr("Vorlund Forums..."), &FilterDialog::OnHelpMenuOnlineForum);
    entry(tr("Support..."), &FilterDialog::OnHelpMenuSupportWebPage);
    entry(tr("Tovarel Messages..."), &FilterDialog::OnHelpMenuOpenTovarelMessages);
    helpMenu->addSeparator();
    helpMenu->addAction(preferencesAction);
    entry(tr("About %1...").arg(BaseGraphicsApplication::ProductName()), &FilterDialog::OnHelpMenuAbout);

    auto* help = new QToolButton;
    help->setObjectName(QStringLiteral("toolbarHelpButton"));
    help->setFocusPolicy(Qt::NoFocus);
    help->setPopupMode(QToolButton::InstantPopup);
    help->setIcon(ToolIcon(":/icons/help_24_normal.png", ":/icons/help_24_active.png"));
    help->setToolTip(tr("Configuration and help options."));
    help->setMenu(helpMenu);
    // The rule selects by object name, so the padding reaches this button and not the other tool
    // buttons.
    help->setStyleSheet(QStringLiteral("QToolButton#toolbarHelpButton {padding-left:9px;padding-right:9px;"
                                       "padding-top:3px;padding-bottom:3px;}"));
    toolBar->addWidget(help);
    return toolBar;
}

// ---- placement

TabWidget* FilterDialog::AddControlTab(const QString& title)
{
    auto* tab = new TabWidget;
    tab->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The tab's own frame surrounds the page already; a second one would take two pixels of the panel's
    // width from the sections.
    tab->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(8, 8, 8, 8);
    // The fixed size constraint makes the page follow its layout's size hint, so it grows as
    // sections are added later and the tab scrolls instead of squeezing them.
    row->setSizeConstraint(QLayout::SetFixedSize);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSizeConstraint(QLayout::SetFixedSize);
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
    QWidget* page = tab != nullptr ? tab->widget() : nullptr;
    auto* row = page != nullptr ? qobject_cast<QHBoxLayout*>(page->layout()) : nullptr;
    return row != nullptr && row->count() > 0 ? qobject_cast<QVBoxLayout*>(row->itemAt(0)->layout())
                                              : nullptr;
}

} // namespace

// Sections stack downwards in the order of the calls. If the tab has no such column, the section
// is still returned, but without a parent, and then belongs to the caller.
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

// Registers the control before placing it, so it takes part in the parameter traffic even if the
// tab has no column to hold it.
ParameterControl* FilterDialog::AddControlToTab(ParameterControl* control, TabWidget* tab)
{
    RegisterControl(control);
    if (QVBoxLayout* column = Column(tab))
    {
        column->addWidget(control);
    }
    return control;
}

// Works like AddControlToTab, but relies on the layout that AddSection gave the group box; a
// section without a layout leaves the control registered and unplaced.
ParameterControl* FilterDialog::AddControlToSection(ParameterControl* control, QWidget* section)
{
    RegisterControl(control);
    if (section != nullptr && section->layout() != nullptr)
    {
        section->layout()->addWidget(control);
    }
    return control;
}

// The control appears twice: in the panel's section and as an item in the preview. The preview has
// to exist, so this can't be called before CreateButtonBox has made it.
InPreviewRegionsControl* FilterDialog::AddInPreviewControl(InPreviewRegionsControl* control, QWidget* section)
{
    AddControlToSection(control, section);
    preview->addItem(control);
    return control;
}

// Ties a control to the dialog in both directions. CurrentParametersChanged reaches each
// registered control for each key, so a control has to tell its own values by the key. SIGNAL and
// SLOT match by text at run time: a renamed signal or changed parameter type still compiles and
// then fails to connect.
void FilterDialog::RegisterControl(ParameterControl* control)
{
    connect(control, SIGNAL(ValueChanged(int, QVariant)), this, SLOT(OnUIParameterChanged(int, QVariant)));
    connect(this, SIGNAL(CurrentParametersChanged(int, QVariant)), control,
            SLOT(SetValueWithKey(int, QVariant)));
    // Each concrete control declares its own AddUndoStep(), so the connection goes by name.
    if (control->metaObject()->indexOfSignal("AddUndoStep()") >= 0)
    {
        connect(control, SIGNAL(AddUndoStep()), this, SLOT(AddStepToUndoStack()));
    }
    // A control that reports several keys is entered once under each of them.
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
    newLayerControl = layer;
    // This depends on the host and can change with the preferences, so ShowPreferences evaluates
    // it again through newLayerControl.
    layer->setEnabled(Host() != nullptr && Host()->CanOutputOnNewLayer());
    // Filters without an output intensity get just the layer checkbox.
    if (LiveFilter() != nullptr && LiveFilter()->HasOutputIntensity())
    {
        auto* intensity = new IntSliderControl(FourCharCode("Intn"), tr("Overall Intensity"),
                                               tr("Amount the filter will affect the image."), 20, 100);
        AddControlToTab(intensity, tab);
    }
}

// ---- tools and split mode

void FilterDialog::SelectTool(int tool)
{
    handButton->setChecked(tool == 0);
    zoomButton->setChecked(tool == 2);
    if (inPreviewButton != nullptr)
    {
        inPreviewButton->setChecked(tool == 1);
    }
    // Stored before the next call, which reads it to decide whether the in-preview items are
    // shown.
    currentTool = tool;
    ManageinPreviewControlVisibility();
    // Removes the cursor left by the previous tool before the new one sets up the view.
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

// The list index is the mode. An index outside the known modes, such as -1 when nothing is
// selected, counts as no split. The redraw restarts because a different part of the image may now
// need filtering.
void FilterDialog::HandleSplitModeChange()
{
    const int index = splitModeCombo->currentIndex();
    const int mode = index >= SPLIT_NONE && index <= SPLIT_ORIGINAL_RIGHT ? index : SPLIT_NONE;
    preview->setSplitMode(mode);
    RestartRedraw();
}

void FilterDialog::currentTabChanged()
{
    ManageinPreviewControlVisibility();
}

// In-preview items show just while tool 1 is chosen. The scene also holds other items, so the cast
// picks out those to switch. Derived dialogs may add items at various times, hence the walk
// through the whole scene instead of a kept list.
void FilterDialog::ManageinPreviewControlVisibility()
{
    if (preview == nullptr)
    {
        return;
    }
    for (QGraphicsItem* item : preview->items())
    {
        if (dynamic_cast<InPreviewParameterControl*>(item) != nullptr)
        {
            item->setVisible(currentTool == 1);
        }
    }
}

// ---- parameter traffic, redraw clock and undo

void FilterDialog::RestartRedraw()
{
    redrawClock.restart();
    step1Emitted = false;
    step2Emitted = false;
    if (!redrawTimer.isActive())
    {
        redrawTimer.start(kRedrawTickMs);
    }
}

// Takes a value from a control to the filter. The first edit of an unmodified setting sets the
// modified mark and clears both trees, as the values no longer match a stored setting; later edits
// skip that part. While parameters are being pushed, the controls merely echo loaded values, so
// the mark stays unset.
void FilterDialog::OnUIParameterChanged(int key, QVariant value)
{
    ParameterMap& map = CurrentMap();
    if (!map.value(kSEmo).toBool())
    {
        if (!pushingParameters)
        {
            map.insert(kSEmo, true);
            ClearTree(factoryTree);
            ClearTree(userTree);
        }
        UpdateWindowTitle();
    }
    // The map is written before SetValueWithKey, so that an implementation reading the map there
    // finds the new value.
    map.insert(key, value);
    SetValueWithKey(key, value);
    RestartRedraw();
}

// Sends the whole map to the controls and to the dialog's own SetValueWithKey. The flag tells
// OnUIParameterChanged not to mark the setting as modified and AddStepToUndoStack not to record
// the answers as steps; it has to be cleared again, or later edits would go unrecorded.
void FilterDialog::PushParametersToControls()
{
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

// A loaded setting counts as unmodified, so the mark is cleared once the controls hold its values.
// Code that loads an edited state, such as ApplyUndoStep and LoadLastSettings, puts the mark back
// afterwards.
void FilterDialog::OnNewSettingLoaded()
{
    PushParametersToControls();
    RestartRedraw();
    CurrentMap().insert(kSEmo, false);
    UpdateWindowTitle();
}

// The list runs from oldest to newest, and undoPosition counts the steps back from the newest; -1
// means that nothing was recorded yet. A state equal to the one now in force adds no step.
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
    if (map == undoList.at(undoList.size() - 1 - undoPosition))
    {
        return;
    }
    // A new step after some undos drops the states that could have been redone. With five entries
    // and position 2, the state in force is index 2; the last two entries go, the new one is
    // appended, and four remain.
    for (int i = 0; i < undoPosition && undoList.size() > 1; ++i)
    {
        undoList.removeLast();
    }
    undoPosition = 0;
    undoList.append(map);
}

// Loads the snapshot at undoPosition; Undo and Redo have checked the range before. The flag keeps
// control signals sent during the load from being recorded as new steps.
void FilterDialog::ApplyUndoStep()
{
    applyingUndo = true;
    // A copy, so the snapshot stays whole even if the list changes during the load.
    const ParameterMap snapshot = undoList.at(undoList.size() - 1 - undoPosition);
    const bool modified = snapshot.value(kSEmo).toBool();
    if (Live() != nullptr)
    {
        VlResult result;
        Live()->SetParameters(result, snapshot);
    }
    // If newSettingLoaded arrives during SetParameters, OnNewSettingLoaded clears the modified
    // mark, so the snapshot's own mark is put back here before the title is built.
    CurrentMap().insert(kSEmo, modified);
    UpdateWindowTitle();
    applyingUndo = false;
    ReselectCurrentSetting();
}

// Points the tree at the setting named in the map. The map says which tree that is, and both flags
// follow from the modified mark, so the mark must be right before this is called.
void FilterDialog::ReselectCurrentSetting()
{
    const ParameterMap& map = CurrentMap();
    SettingsTreeWidget* tree = map.value(kSEus).toBool() ? userTree : factoryTree;
    const bool modified = map.value(kSEmo).toBool();
    if (tree != nullptr)
    {
        tree->RequestSelectSetting(map.value(kSEca).toString(), map.value(kSEna).toString(), !modified,
                                   modified);
    }
}

// Beeps at the oldest state. With three entries, two undos reach position 2, and a third is
// refused because 2 + 1 is not less than 3. An empty list is refused as well, since -1 + 1 equals
// its size of 0.
void FilterDialog::Undo()
{
    if (undoPosition + 1 >= undoList.size())
    {
        QApplication::beep();
        return;
    }
    ++undoPosition;
    ApplyUndoStep();
}

// Moves towards the newest state, which is position 0; there, and at -1 before the first step, it
// beeps.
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

// Handles the redraw clock. A tick fires the steps that are due, a changed view also aborts the
// rendering in progress, and changed content simply restarts the wait. After a long block of the
// event loop, both steps can fire in the same tick, the first one first.
void FilterDialog::TriggerRedraw(RedrawReason reason)
{
    switch (reason)
    {
    case RedrawTimerTick:
        if (!step1Emitted && redrawClock.elapsed() >= kStep1Ms)
        {
            // Set before the signal goes out: if a slot serves events, a nested tick finds the
            // step already done and doesn't start it twice.
            step1Emitted = true;
            emit FilterStep1();
        }
        // The clock is read again here, so a change that arrived during the first step postpones
        // the second.
        if (!step2Emitted && redrawClock.elapsed() >= kStep2Ms)
        {
            step2Emitted = true;
            emit FilterStep2();
        }
        break;
    case RedrawViewChanged:
        // While view changes follow one another within 10 ms, as in a quick drag, the abort notice
        // isn't repeated for each of them.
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

// Takes the view-changed path, so a rendering of the old image can be aborted before the new one
// is filtered.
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

// ---- ending the dialog and the stored settings

void FilterDialog::SaveDialogState(bool lastUsed)
{
    QSettings settings;
    settings.beginGroup(QString::fromLatin1(FilterDialogGroupKey));
    QByteArray screens;
    {
        QDataStream out(&screens, QIODevice::WriteOnly);
        out.setVersion(kStateStreamVersion);
        const QList<QRect> geometries = ScreenGeometries();
        // Written with a fixed width, because RestoreDialogGeometry reads the count back as a
        // qint32 before the rectangles.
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

// The common end of OK and both multi-image buttons. Rendering is told to stop first, then the
// state is stored while the widgets still show it, and only then does the dialog close.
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

// QDialog also calls this for Escape and for the window's close button, so the layout is stored on
// those ways out as well.
void FilterDialog::reject()
{
    SaveDialogState(false);
    QDialog::reject();
}

// Brings back the window, then tab and split mode, and at last the parameters. Those come from the
// host if it has script parameters, otherwise from the last use of this filter.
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
    // The number of tabs can differ from the one at the time of saving; an index of 3 with three
    // tabs is ignored and the current tab stays.
    if (settingsTabs != nullptr && tab >= 0 && tab < settingsTabs->count())
    {
        settingsTabs->setCurrentIndex(tab);
    }
    if (splitModeCombo != nullptr)
    {
        splitModeCombo->setCurrentIndex(settings.value(QStringLiteral("split mode"), 0).toInt());
        // Called directly as well, because setCurrentIndex sends no signal when the stored mode is
        // already the current one.
        HandleSplitModeChange();
    }

    IHostAdapter* host = Host();
    if (host != nullptr && host->HasScriptParameters())
    {
        // Kept across the push, so that the host's parameters count as modified exactly if they
        // did before. The state then becomes the first undo step, which lets the user return to
        // it.
        const bool modified = CurrentMap().value(kSEmo).toBool();
        PushParametersToControls();
        TriggerRedraw(RedrawContentChanged);
        CurrentMap().insert(kSEmo, modified);
        UpdateWindowTitle();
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

// Starts from a default place and size, and returns with them as soon as something in the stored
// screen list doesn't fit. The stored geometry is applied just when the present screens can cover
// the earlier ones, so the window isn't put where no screen is.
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
    // More screens than before are fine, fewer are not. The stream status also covers data that is
    // empty or cut short.
    if (in.status() != QDataStream::Ok || count < 0 || geometries.size() < count)
    {
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        QRect stored;
        in >> stored;
        // Each stored screen must lie inside the present one with the same index. A stored 1920 x
        // 1080 screen at the origin passes on a 2560 x 1440 one there, but not on a 1366 x 768
        // one.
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

// Gives -1 while there are no tabs.
int FilterDialog::CurrentTabIndex()
{
    return settingsTabs != nullptr ? settingsTabs->currentIndex() : -1;
}

// Loads the parameters stored at the last accepted use of this filter, or the neutral setting when
// there are none.
void FilterDialog::LoadLastSettings()
{
    QSettings settings;
    settings.beginGroup(QString::fromLatin1(FilterDialogGroupKey));
    settings.beginGroup(ShortName());
    ParameterMap map;
    if (LiveFilter() != nullptr)
    {
        // The defaults go in first, so a parameter that the stored text doesn't set, such as one
        // added to the filter since, keeps its default.
        LiveFilter()->GetDefaultParameters(map);
    }
    const QString text = settings.value(QStringLiteral("last used")).toString();
    if (!text.isEmpty())
    {
        ReadSettingString(text, map);
        if (!map.contains(kSEmo))
        {
            map.insert(kSEmo, false);
        }
        const bool modified = map.value(kSEmo).toBool();
        if (Live() != nullptr)
        {
            VlResult result;
            Live()->SetParameters(result, map);
        }
        // Put back after SetParameters, since OnNewSettingLoaded clears the mark;
        // ReselectCurrentSetting then reads it from the map.
        CurrentMap().insert(kSEmo, modified);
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

// Goes through the factory tree if it has the default setting, so that the tree shows it as
// selected. Otherwise the controls are just filled from the current map.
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
    const bool saved = userTree != nullptr && userTree->onSaveCurrentSetting();
    if (!saved)
    {
        return;
    }
    CurrentMap().insert(kSEmo, false);
    UpdateWindowTitle();
}

void FilterDialog::onSaveCurrentSettings()
{
    Save();
}

// The inner block destroys the preferences dialog before the refresh below. The scene rectangle,
// the layer checkbox and the filtered preview are then brought up to date, since each may depend
// on what was changed there.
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

// Uses a preferences dialog that is never shown, just for its update routine. Connecting the
// signal first lets the user tree list the settings that the update adds.
void FilterDialog::runUserSettingsImport()
{
    PreferencesDialog importer(nullptr);
    if (userTree != nullptr)
    {
        connect(&importer, &PreferencesDialog::newUserSettingsAdded, userTree,
                &SettingsTreeWidget::PopulateList);
    }
    importer.doUpdate();
}

// ---- help menu

void FilterDialog::SetDesktopOpener(DesktopOpener opener)
{
    Opener() = std::move(opener);
}

void FilterDialog::SetScreenGeometrySource(ScreenGeometrySource source)
{
    ScreenSource() = std::move(source);
}

// Opens a page or file and shows a warning on failure. With a replaced opener the answer is known
// at once; with the launcher it arrives later through a signal.
void FilterDialog::OpenOrWarn(const QUrl& url, const QString& shown)
{
    // Captures the text by value, because the launcher's answer can come after this function has
    // returned and its arguments are gone.
    const auto warn = [this, shown]
    {
        SettingsPrompt().ShowMessageFor(this, BaseGraphicsApplication::ProductName(),
                                        tr("Unable to open '%1'.").arg(shown), PromptIcon::Warning,
                                        PromptButtons::Ok, PromptAnswer::Ok);
    };
    // A missing file is caught here, before any program is asked to open it.
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile()))
    {
        warn();
        return;
    }
    if (const DesktopOpener& opener = Opener())
    {
        if (!opener(url))
        {
            warn();
        }
        return;
    }
    // The answer comes when xdg-open has ended; the dialog stays usable meanwhile, and a launcher still
    // running when the dialog closes goes with it without a word.
    DesktopLauncher* launcher = DesktopLauncher::Open(url, this);
    connect(launcher, &DesktopLauncher::Finished, this,
            [warn](bool opened)
            {
                if (!opened)
                {
                    warn();
                }
            });
}

void FilterDialog::OnHelpMenuAbout()
{
    AboutBox box(this);
    box.exec();
}

void FilterDialog::OnHelpMenuVorlundHomePage()
{
    // The address goes through tr(), so a translation can lead to a page in its own language.
    const QString address = tr("https://www.vorlund.com");
    OpenOrWarn(QUrl(address), address);
}

void FilterDialog::OnHelpMenuVideoTutorials()
{
    const QString address = BaseGraphicsApplication::TutorialsPageUrl();
    OpenOrWarn(QUrl(address), address);
}

void FilterDialog::OnHelpMenuProductHomePage()
{
    const QString address = BaseGraphicsApplication::HomePageUrl();
    OpenOrWarn(QUrl(address), address);
}

void FilterDialog::OnHelpMenuOnlineForum()
{
    const QString address = tr("https://www.vorlund.com/forum");
    OpenOrWarn(QUrl(address), address);
}

void FilterDialog::OnHelpMenuSupportWebPage()
{
    const QString address = tr("https://www.vorlund.com/support");
    OpenOrWarn(QUrl(address), address);
}

void FilterDialog::OnHelpMenuOpenTovarelMessages()
{
    if (tovarelWidget != nullptr)
    {
        tovarelWidget->OpenTovarelWebPage(tovarelWidget->BuildShowMessagesUrl());
    }
}

// The manual is a local file below the common data folder, so OpenOrWarn checks that it exists
// and, if not, names the full path in the warning.
void FilterDialog::Help()
{
    const QString path = BaseGraphicsApplication::CommonAppDataFolder() + QStringLiteral("/Vorlund/") +
                         BaseGraphicsApplication::ProductName() + QStringLiteral("/") +
                         BaseGraphicsApplication::ManualFileName();
    OpenOrWarn(QUrl::fromLocalFile(path), path);
}

// ---- multi-image buttons

void FilterDialog::ApplyAndNext()
{
    IHostAdapter* host = Host();
    if (host == nullptr)
    {
        return;
    }
    host->SetImageParameters(CurrentMap());
    bool loaded = false;
    if (host->GetCurrentImageIndex() < host->GetImageCount() - 1)
    {
        if (preview != nullptr)
        {
            // The renderer has to be finished before the host replaces the image it may still be
            // reading.
            preview->WaitForRenderer();
        }
        int index = host->GetCurrentImageIndex();
        while (index < host->GetImageCount())
        {
            // False means that the image didn't load. With four images and the host at 0, a failed
            // call that leaves it at 1 leads to another try from there; a call that leaves it at 0
            // ends the search.
            if (host->AdvanceToNextImage(true))
            {
                loaded = true;
                break;
            }
            // A host that stays on its last image has no further one to offer.
            const int next = host->GetCurrentImageIndex();
            if (next == index)
            {
                break;
            }
            index = next;
        }
    }
    if (!loaded)
    {
        FinishAccepted();
        return;
    }
    if (previewView != nullptr)
    {
        previewView->ResetForNewImage();
    }
    if (thumbnail != nullptr)
    {
        thumbnail->NewImage();
    }
    // The view-changed reason aborts rendering for the previous image and starts both steps anew
    // for this one.
    TriggerRedraw(RedrawViewChanged);
    // Indexes start at 0, so with four images this holds at index 3, where the next press finishes
    // the run.
    if (host->GetCurrentImageIndex() + 1 == host->GetImageCount() && okButton != nullptr)
    {
        okButton->setText(tr("Apply && Done"));
        okButton->setToolTip(
            tr("Apply current setting to this last image and applies the filter to all images."));
    }
}

// Gives the same parameters to the current image and those after it, without showing them, then
// accepts the dialog. The parameters are set before each advance because they go to the image that
// is current at that moment.
void FilterDialog::ApplyToRest()
{
    IHostAdapter* host = Host();
    if (host != nullptr)
    {
        int index = host->GetCurrentImageIndex();
        while (index < host->GetImageCount())
        {
            host->SetImageParameters(CurrentMap());
            if (preview != nullptr)
            {
                preview->WaitForRenderer();
            }
            host->AdvanceToNextImage(false);
            // A host that stays on its last image has no further one to offer.
            const int next = host->GetCurrentImageIndex();
            if (next == index)
            {
                break;
            }
            index = next;
        }
    }
    FinishAccepted();
}

// Sees the events of the whole application, since the filter is installed there. Returning true
// stops an event, so a key that HandleDialogKey takes doesn't reach the focused widget; the rest
// goes on to the base class.
bool FilterDialog::eventFilter(QObject* watched, QEvent* event)
{
    return HandleDialogKey(*this, watched, event) || QDialog::eventFilter(watched, event);
}
