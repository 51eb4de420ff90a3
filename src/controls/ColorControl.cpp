/*
 * Shows one colour and turns choices made in the swatch, the menu and on the screen into reports.
 * The swatch holds the current colour: SetSwatch changes it silently, Report announces it, and the
 * slots for the choices combine the two. eventFilter has two jobs: it rebuilds the menu when its
 * button is pressed and, while the eyedropper is armed and the filter sits on the application, it
 * follows the mouse. The controls share one ColorHistory, made when a control finds none and let
 * go by the last control or on the application's quit.
 */
#include "controls/ColorControl.h"

#include "controls/ColorControlSwatch.h"
#include "controls/ColorHistory.h"
#include "filter/GeneralFilter.h"
#include "image/IHostAdapter.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QToolButton>

namespace
{
// BuildColorMenu indexes the history's entries up to this count without a check, so ColorHistory
// must hold at least as many.
constexpr int historyLength = 6;

// The colour of the screen pixel at a global position, from a 1 x 1 grab of the screen there; black where
// nothing can be grabbed.
QRgb ScreenColorAt(QPoint position)
{
    QScreen* screen = QGuiApplication::screenAt(position);
    if (screen == nullptr)
    {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr)
    {
        return qRgb(0, 0, 0);
    }
    // grabWindow takes coordinates relative to the screen: on a screen whose left edge lies at
    // 1920, global x 2000 becomes 80.
    const QPoint onScreen = position - screen->geometry().topLeft();
    const QImage pixel = screen->grabWindow(0, onScreen.x(), onScreen.y(), 1, 1).toImage();
    return pixel.isNull() ? qRgb(0, 0, 0) : pixel.pixel(0, 0);
}

// Where the pointer is for a mouse event: its global position, which is what the cursor reports for the
// window system's events and what test events carry.
QPoint PointerOf(QEvent* event)
{
    // The cast is unchecked, so only mouse events may be passed in.
    return static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
}

// Writes the history when an application quits, while its names still say where the store is, and lets go
// of it: it then lives on only in the controls that still hold it. Each application object gets its own
// hook, since the plug-in makes a new one for every run.
void WriteHistoryOnQuit()
{
    // A QPointer turns null when its application is destroyed, so a new application at the same
    // address still gets its hook.
    static QPointer<QCoreApplication> hooked;
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || hooked == application)
    {
        return;
    }
    hooked = application;
    QObject::connect(application, &QCoreApplication::aboutToQuit,
                     []
                     {
                         if (sharedHistory)
                         {
                             // Written explicitly because controls may still hold the history, in
                             // which case the reset below does not destroy it and so writes
                             // nothing.
                             sharedHistory->Write();
                             sharedHistory.reset();
                         }
                     });
}
} // namespace

ColorControl::ColorControl(int key, const QString& label, const QString& toolTip, bool withEyedropper)
    : key(key),
      historyActions(historyLength, nullptr),
      withEyedropper(withEyedropper)
{
    ++liveColorControls;
    if (!sharedHistory)
    {
        sharedHistory = std::make_shared<ColorHistory>();
    }
    history = sharedHistory;
    WriteHistoryOnQuit();
    whiteColor = VlColor(255, 255, 255);
    blackColor = VlColor(0, 0, 0);
    if (CurrentGeneralFilter != nullptr && CurrentGeneralFilter->host != nullptr)
    {
        VlResult result;
        // The host's colours are read once, here; menus built later show these same values.
        CurrentGeneralFilter->host->GetForegroundColor(result, foregroundColor);
        CurrentGeneralFilter->host->GetBackgroundColor(result, backgroundColor);
    }

    setToolTip(toolTip);
    this->label = new QLabel(label);
    swatch = new ColorControlSwatch;
    swatch->setFixedSize(32, 24);
    connect(swatch, &ColorControlSwatch::ColorPicked, this, &ColorControl::SwatchColorPicked);

    menuButton = new QToolButton;
    menuButton->setObjectName(QStringLiteral("colorControlButton"));
    menuButton->setIcon(QIcon(QStringLiteral(":/icons/color_picker_menu_16_normal.png")));
    // Building the menu reads the history and the host's colours, so both are set up above. The
    // menu has no parent and the button does not own it; the destructor deletes it.
    menuButton->setMenu(BuildColorMenu());
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setStyleSheet(QStringLiteral("QToolButton#colorControlButton {padding-left:9px;padding-right:11px;"
                                             "padding-top:3px;padding-bottom:3px;}"));
    menuButton->installEventFilter(this);

    auto* row = new QHBoxLayout;
    row->addWidget(this->label);
    row->addWidget(swatch);
    row->addWidget(menuButton);
    row->setAlignment(Qt::AlignLeft);
    setLayout(row);

    connect(this, &ColorControl::colorSelected, this, &ColorControl::EyeDropperColorSelected);
}

ColorControl::~ColorControl()
{
    // Without this the eyedropper's override cursor would stay on after the control is gone.
    if (eyedropperArmed)
    {
        DisarmEyedropper();
    }
    if (--liveColorControls == 0)
    {
        // This control's own reference still keeps its history alive. It is released after this
        // body, and if it is the last one, the history's destructor writes the entries.
        sharedHistory.reset();
    }
    delete menu;
}

QVector<int> ColorControl::GetKeys()
{
    return {key};
}

VlColor ColorControl::GetColor() const
{
    // While the eyedropper is armed this can be a previewed screen colour that has not been
    // reported.
    return swatch->color;
}

QPixmap ColorControl::MakeSwatchIcon(const QColor& color)
{
    QPixmap icon(16, 16);
    // Three nested fills, each covering the middle of the one before: 16, 14 and 12 pixels wide.
    icon.fill(Qt::black);
    QPainter painter(&icon);
    painter.fillRect(1, 1, 14, 14, Qt::white);
    painter.fillRect(2, 2, 12, 12, color);
    return icon;
}

QMenu* ColorControl::BuildColorMenu()
{
    auto* built = new QMenu;
    if (withEyedropper)
    {
        built->addAction(QIcon(QStringLiteral(":/icons/eyedropper_16_normal.png")), tr("Eyedropper"), this,
                         &ColorControl::EyedropperSelected);
    }
    built->addSeparator();
    built->addAction(QIcon(MakeSwatchIcon(foregroundColor.ToQColor())), tr("Foreground Color"), this,
                     &ColorControl::ForegroundSelected);
    built->addAction(QIcon(MakeSwatchIcon(backgroundColor.ToQColor())), tr("Background Color"), this,
                     &ColorControl::BackgroundSelected);
    built->addSeparator();
    built->addAction(QIcon(MakeSwatchIcon(QColor(0, 0, 0, 255))), tr("Black"), this, &ColorControl::BlackSelected);
    built->addAction(QIcon(MakeSwatchIcon(QColor(255, 255, 255, 255))), tr("White"), this,
                     &ColorControl::WhiteSelected);
    built->addSeparator();
    const QVector<VlColor>& entries = history->entries;
    for (int i = 0; i < historyLength; ++i)
    {
        QAction* entry = built->addAction(QIcon(MakeSwatchIcon(entries[i].ToQColor())),
                                          tr("History %1").arg(i), this, &ColorControl::ColorHistorySelected);
        // The action carries the position, not the colour; ColorHistorySelected looks the entry up
        // when it is chosen.
        entry->setData(i);
        historyActions[i] = entry;
    }
    // historyActions already points into the new menu, so deleting the old one, which owns the old
    // actions, leaves no dangling pointers there.
    QMenu* previous = menu;
    menu = built;
    delete previous;
    return menu;
}

bool ColorControl::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == menuButton && type == QEvent::MouseButtonPress)
    {
        // A fresh menu, so it shows the history as it is now; the press then pops it up.
        menuButton->setMenu(BuildColorMenu());
        return false;
    }
    if (!eyedropperArmed)
    {
        return false;
    }
    switch (type)
    {
    case QEvent::MouseMove:
        // A preview only: the swatch follows the pointer, with no report and no history entry.
        swatch->color = VlColor(QColor::fromRgb(ScreenColorAt(PointerOf(event))));
        swatch->update();
        return true;
    case QEvent::MouseButtonRelease:
    {
        // Disarmed before the colour is reported, so events that the handlers cause no longer meet
        // an armed filter.
        DisarmEyedropper();
        const QRgb picked = ScreenColorAt(PointerOf(event));
        // Reaches EyeDropperColorSelected, which shows and reports the colour.
        emit colorSelected(picked);
        history->Add(this, VlColor(QColor::fromRgb(picked)));
        return true;
    }
    case QEvent::MouseButtonPress:
    // Swallowed, so that picking a colour does not also click the widget under the pointer.
    case QEvent::MouseButtonDblClick:
        return true;
    default:
        return false;
    }
}

void ColorControl::DisarmEyedropper()
{
    // Takes back what EyedropperSelected set up. Override cursors form a stack, so each arming
    // needs exactly one restore.
    qApp->removeEventFilter(this);
    eyedropperArmed = false;
    QApplication::restoreOverrideCursor();
}

void ColorControl::SetSwatch(const VlColor& color)
{
    swatch->color = color;
    swatch->update();
}

void ColorControl::Report(const VlColor& color)
{
    emit ValueChanged(key, QVariant(color.ToString()));
    emit AddUndoStep();
}

void ColorControl::SetValueWithKey(int key, QVariant value)
{
    if (key != this->key)
    {
        return;
    }
    VlColor shown;
    shown.FromString(value.toString());
    // No Report here, so a broadcast is neither echoed nor made an undo step.
    SetSwatch(shown);
}

void ColorControl::SwatchColorPicked(const VlColor& color)
{
    // The swatch stored the colour before it sent the signal, so SetSwatch is not needed.
    Report(color);
    history->Add(this, color);
}

void ColorControl::EyedropperSelected()
{
    // Arming twice would push a second cursor, which the single restore in DisarmEyedropper would
    // leave in place.
    if (eyedropperArmed)
    {
        return;
    }
    eyedropperArmed = true;
    qApp->installEventFilter(this);
    // The hot spot (0, 15) is the bottom-left pixel of an image 16 pixels high.
    QApplication::setOverrideCursor(QCursor(QPixmap(QStringLiteral(":/icons/eyedropper_16_normal.png")), 0, 15));
}

void ColorControl::ForegroundSelected()
{
    // Like black, white and the background colour, this choice does not enter the history.
    SetSwatch(foregroundColor);
    Report(foregroundColor);
}

void ColorControl::BackgroundSelected()
{
    SetSwatch(backgroundColor);
    Report(backgroundColor);
}

void ColorControl::WhiteSelected()
{
    SetSwatch(whiteColor);
    Report(whiteColor);
}

void ColorControl::BlackSelected()
{
    SetSwatch(blackColor);
    Report(blackColor);
}

void ColorControl::ColorHistorySelected()
{
    // sender() is the chosen action only while the slot runs from that action's signal; a plain
    // call finds none and returns.
    auto* action = qobject_cast<QAction*>(sender());
    if (action == nullptr)
    {
        return;
    }
    const int index = action->data().toInt();
    if (index < 0 || index >= history->entries.size())
    {
        return;
    }
    // A copy, so a handler of the report that changes the entries cannot alter the colour.
    // Choosing an entry leaves the order of the history alone.
    const VlColor chosen = history->entries[index];
    SetSwatch(chosen);
    Report(chosen);
}

void ColorControl::EyeDropperColorSelected(QRgb rgb)
{
    const VlColor picked(QColor::fromRgb(rgb));
    SetSwatch(picked);
    Report(picked);
}
