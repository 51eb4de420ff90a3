#pragma once

#include "image/ParameterMap.h"

#include <QString>

// The scripting descriptor: the parameter map as the host's action descriptor (bool, long, doub and TEXT items
// keyed by the parameters' codes; map values as one text), plus the host-level "NL" keys for the maker's
// automation component when the run's result goes to a new layer. Host thread, inside a selector call; every
// part that needs a missing suite, descriptor parameters or handle procedures is skipped silently.

// A map value as one text: per inner entry, in ascending key order, key, type name and value, all joined
// with " -=- ".
QString JoinMapValue(const QVariantMap& map);

// Replaces the record's descriptor with one holding map, the filter's parameters as it gives them for saving.
void WriteScriptingDescriptor(const ParameterMap& map);
// Merges the host's descriptor into map: a descriptor with items and without NLap replaces map entirely and
// marks the run as scripted; with NLap it flags a replay by the automation component and changes nothing.
void ReadScriptingDescriptor(ParameterMap& map);
