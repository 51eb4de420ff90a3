#pragma once

#include <QString>

// What the registry knows of one parameter key. `type` is the variant type id of its values (1 bool, 2 int,
// 6 double, 8 map, 10 text); `name` the display name, empty for keys that are not shown. Integer keys edited
// by a control carry the control's limits, to which values from outside are clamped.
struct ParameterInfo
{
    int type = 0;
    QString name;
    bool hasRange = false;
    int minimum = 0;
    int maximum = 0;
};
