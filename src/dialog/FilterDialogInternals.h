#pragma once

// What the files that define FilterDialog share (FilterDialog.cpp and FilterDialog<Part>.cpp): the live
// filter they work on and the redraw clock's tick. Nothing else includes it.

#include "filter/GeneralFilter.h"
#include "filter/SettingIdentityKeys.h"
#include "image/ParameterMap.h"

#include <QIcon>
#include <QString>

class IHostAdapter;

namespace halvo::filterdialog
{

// How often the redraw clock looks whether a preview step is due.
inline constexpr int kRedrawTickMs = 10;

// The live filter entry object and its parts; null without a live filter.
GeneralFilter* Live();
IHostAdapter* Host();
Filter* LiveFilter();
// The live filter's current map; an empty one without a live filter.
ParameterMap& CurrentMap();
// The live filter's short name, which names the dialog's group of stored state.
QString ShortName();
// A tool icon from its normal and its active picture.
QIcon ToolIcon(const char* normal, const char* active);

} // namespace halvo::filterdialog
