#pragma once

#include <QList>

// The keys that the filter entry object leaves out of the parameters it hands to a host and that settings
// documents never store: state of the dialog rather than of the effect ("HVpm", the preview display mode).
// Empty at start; filled when a filter is made, on the GUI thread, and only read afterwards.
extern QList<int> ExcludedParameterKeys;
