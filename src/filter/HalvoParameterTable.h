#pragma once

#include "image/ParameterMap.h"

#include <QString>

#include <span>

namespace halvo
{

// Where a row's factory default comes from: the row itself, or a value made by the engine's own types so
// that the default always reads back the way the render reads it.
enum class DefaultSource
{
    Row,               // intDefault for bool and int rows, textDefault for text rows
    DefaultRegionList, // the text form of a region list holding one default radial region, current
    WhiteColor,        // the text form of the colour RGB 255, 255, 255
};

// One parameter of the Halvo filter: key, display name, variant type id (1 bool, 2 int, 10 text), factory
// default and, for keys the dialog edits with a slider or dial, the control's limits.
struct HalvoParameter
{
    int key;
    const char* name;
    int type;
    DefaultSource source;
    int intDefault;
    const char* textDefault;
    bool hasRange;
    int minimum;
    int maximum;
};

// The Halvo filter's parameters in registration order, "HVmb" to "HVvh". The single source for the
// registry, the factory defaults, clamping and the import of older settings.
std::span<const HalvoParameter> HalvoParameterTable();

// Registers every row with its name, type and range, and puts "HVpm" on the excluded list (once).
void RegisterHalvoParameterTable();

// Inserts the factory default of every row into the map; other keys are left alone.
void InsertHalvoParameterDefaults(ParameterMap& parameters);

// The host-level and setting-identity keys every filter registers after its own table: "NLnl" when the
// filter can put its result on a new layer, "Intn" when it also has an output intensity, then the "SE" keys.
void RegisterBaseParameterKeys(int newLayerMode, bool hasOutputIntensity);

// The setting-identity defaults: "SEmo" and "SEus" false, "SEca" and "SEna" empty, "SEls", "SElc" and
// "SEld" empty maps. The map is not cleared.
void InsertSettingIdentityDefaults(ParameterMap& parameters);

// "1 0 1 0 0 0.2 0.2 0 0.4": one default radial region that is current.
QString DefaultRegionListText();

} // namespace halvo
