/*
 * Loads and saves a fixed number of colours under numbered settings keys and pushes new ones in at
 * the front. The destructor saves them, and Write can do so earlier.
 */
#include "controls/ColorHistory.h"

#include "controls/ColorControl.h"

#include <QAction>
#include <QSettings>

namespace
{
const QString groupName = QStringLiteral("ColorHistory");
constexpr int historyLength = 6;
} // namespace

ColorHistory::ColorHistory()
    : entries(historyLength)
{
    QSettings settings;
    settings.beginGroup(groupName);
    for (int i = 0; i < historyLength; ++i)
    {
        // An empty or unreadable text leaves the entry grey.
        entries[i].FromString(settings.value(QString::number(i), QString()).toString());
    }
    settings.endGroup();
}

ColorHistory::~ColorHistory()
{
    Write();
}

void ColorHistory::Write() const
{
    QSettings settings;
    settings.beginGroup(groupName);
    for (int i = 0; i < historyLength; ++i)
    {
        settings.setValue(QString::number(i), entries[i].ToString());
    }
    settings.endGroup();
}

void ColorHistory::Add(ColorControl* control, const VlColor& color)
{
    // One out, one in keeps the length at six: A B C D E F with G added becomes G A B C D E.
    entries.pop_back();
    entries.prepend(color);
    if (control == nullptr)
    {
        return;
    }
    // Only this control's icons are renewed; other controls show the new order once they rebuild
    // their menus.
    const QVector<QAction*>& actions = control->HistoryActions();
    for (int i = 0; i < historyLength && i < actions.size(); ++i)
    {
        if (actions[i] != nullptr)
        {
            actions[i]->setIcon(QIcon(ColorControl::MakeSwatchIcon(entries[i].ToQColor())));
        }
    }
}
