#pragma once

// What the files that define SettingsTreeWidget share (SettingsTreeWidget.cpp and
// SettingsTreeWidget<Part>.cpp): where an item keeps its document, the live filter's folders and the
// messages. Nothing else includes it.

#include "filter/GeneralFilter.h"
#include "filter/SettingIdentityKeys.h"
#include "image/ParameterMap.h"

#include <QString>
#include <QTreeWidgetItem>

class QWidget;

namespace halvo::settingstree
{

// The role that holds a setting item's document path: the framework's first user role.
inline constexpr int kPathRole = Qt::UserRole;

// The 10 ms delay of a requested selection: the dialog asks while it is still rearranging itself.
inline constexpr int kSelectDelayMs = 10;

inline bool IsCategoryItem(const QTreeWidgetItem* item)
{
    return item->childCount() > 0;
}

// The language every edited or moved setting is stored under: the default locale's name (en_US, say).
QString CurrentLocaleName();
// The description of the current language.
QString DescriptionOf(const ParameterMap& map);

GeneralFilter* LiveFilter();
QString LiveShortName();
// A settings folder of the live filter: <root>/<short name>; empty without a root, which would otherwise
// put the settings at the top of the file system.
QString SettingsFolderUnder(const QString& root, const QString& shortName);

void ShowCritical(QWidget* owner, const QString& text);

} // namespace halvo::settingstree
