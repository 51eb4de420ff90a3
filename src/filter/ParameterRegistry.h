#pragma once

#include "filter/ParameterInfo.h"

#include <QString>
#include <QVariant>

// The process-wide table of parameter keys, through which code that knows nothing of a particular filter
// converts, names and clamps parameters (settings documents, the filter entry object). A filter fills it
// when it is made; registration adds or replaces and nothing removes entries.
//
// GUI thread only and without a lock: render tasks read parameter maps, never the registry.
class ParameterRegistry
{
public:
    // Adds the key, or replaces its type and name (and drops any range) when it is registered already.
    static void Register(int key, int type, const QString& name);
    // Gives a registered integer key the limits its values are clamped to. Unregistered keys are ignored.
    static void SetRange(int key, int minimum, int maximum);

    // The registered variant type id; 0 for a key that is not registered.
    static int GetType(int key);
    // The registered display name; empty for a key that is not registered.
    static QString GetName(int key);
    // The whole entry; a default (type 0, no name, no range) for a key that is not registered.
    static ParameterInfo GetInfo(int key);

    // The value as it may be stored under the key: a number outside the key's range becomes the nearest
    // limit (as an int), a number that is not finite becomes 0 first. Values of keys without a range, values
    // within the range and values that are not numbers are returned unchanged.
    static QVariant Clamped(int key, const QVariant& value);
};
