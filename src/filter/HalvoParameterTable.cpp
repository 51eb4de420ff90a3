/*
 * Holds the Halvo filter's parameters as one constant table and derives both registration and
 * factory defaults from it. Registration passes each row to ParameterRegistry and adds the limits
 * where a row has them; the defaults pass turns each row into a variant of its registered type.
 * The keys shared by filters are handled apart from the table, by one function that registers them
 * and one that supplies the identity defaults. A new row in the table is picked up by both passes
 * without further code.
 */
#include "filter/HalvoParameterTable.h"

#include "filter/ExcludedParameterKeys.h"
#include "filter/ParameterRegistry.h"
#include "image/VlColor.h"
#include "render/ParameterRange.h"
#include "render/RegionList.h"

#include <QMetaType>
#include <QVariantMap>

#include <array>

namespace halvo
{

namespace
{

// Plain int copies of the type ids, because the rows store the type as an int and DefaultOf uses
// these names as case labels.
constexpr int kBool = QMetaType::Bool;
constexpr int kInt = QMetaType::Int;
constexpr int kText = QMetaType::QString;
constexpr int kMap = QMetaType::QVariantMap;

// A row without limits: hasRange is false, so its zero minimum and maximum are never registered as
// a range.
constexpr HalvoParameter Value(int key, const char* name, int type, int value)
{
    return {key, name, type, DefaultSource::Row, value, nullptr, false, 0, 0};
}

// The limits come from the engine's range table, which clamps every read of the key to them.
constexpr HalvoParameter Ranged(const ParameterRange& range, const char* name, int value)
{
    return {range.key, name, kInt, DefaultSource::Row, value, nullptr, true, range.minimum, range.maximum};
}

// The text pointer stays null for rows whose default is computed; DefaultOf returns for those
// sources before it would read it.
constexpr HalvoParameter Text(int key, const char* name, DefaultSource source, const char* value = nullptr)
{
    return {key, name, kText, source, 0, value, false, 0, 0};
}

// Registration order is part of the contract: readers list the keys in this order.
constexpr std::array kTable{
    Ranged(kAmountRange, "Halvo Amount", 20),
    Text(FourCharCode("HVas"), "Aperture Shape", DefaultSource::Row, "Internal&Circle"),
    Ranged(kCreamyRange, "Creamy", 10),
    Ranged(kRotationRange, "Aperture Rotation", 0),
    Ranged(kTwistRange, "Twist", 0),
    Ranged(kCurvatureRange, "Aperture Curvature", 0),
    Value(FourCharCode("HVse"), "Inverted Selection", kBool, 0),
    Value(FourCharCode("HVpm"), "Preview Display Mode", kInt, FourCharCode("HVpp")),
    Value(FourCharCode("HVco"), "Sharpen Selection Edge", kInt, 100),
    Value(FourCharCode("HVaa"), "Smooth Blending", kInt, 20),
    Value(FourCharCode("HVqb"), "Use Halvo 1 Kernels", kBool, 0),
    Ranged(kZoomRange, "Zoom", 0),
    Ranged(kHighlightThresholdRange, "Highlight Selection Threshold", 20),
    Ranged(kHighlightBoostRange, "Highlight Boost Amount", 0),
    Ranged(kGrainStrengthRange, "Grain Strength", 0),
    Ranged(kGrainSizeRange, "Grain Size", 0),
    Text(FourCharCode("HVre"), "Blur In-Preview Regions", DefaultSource::DefaultRegionList),
    Value(FourCharCode("HVvm"), "Vignette Shape", kInt, FourCharCode("HVvr")),
    Text(FourCharCode("HVvp"), "Vignette In-Preview Regions", DefaultSource::DefaultRegionList),
    Ranged(kVignetteSizeRange, "Vignette Size", 90),
    Ranged(kVignetteRoundnessRange, "Vignette Roundness", 80),
    Ranged(kVignetteFeatherRange, "Vignette Feather", 50),
    Value(FourCharCode("HVsy"), "Vignette Style", kInt, FourCharCode("HVlb")),
    Text(FourCharCode("HVvc"), "Vignette Color", DefaultSource::WhiteColor),
    Ranged(kVignetteAmountRange, "Vignette Color Intensity", 0),
    Ranged(kVignetteDesaturationRange, "Vignette Desaturation Amount", 0),
    Value(FourCharCode("HVvh"), "Vignette Highlight Recovery Amount", kInt, 0),
};

// The source is decided first and the type second. A computed default returns from the first
// switch; a Row default leaves it and is built from the row's own fields, so "Zoom" gives the int
// 0 and "Aperture Shape" its text.
QVariant DefaultOf(const HalvoParameter& row)
{
    switch (row.source)
    {
    case DefaultSource::DefaultRegionList:
        return DefaultRegionListText();
    case DefaultSource::WhiteColor:
        return VlColor(255, 255, 255).ToString();
    case DefaultSource::Row:
        break;
    }
    switch (row.type)
    {
    case kBool:
        // The comparison makes the variant hold a bool; returning the number itself would store an
        // int under a key registered as bool.
        return row.intDefault != 0;
    case kText:
        return QString::fromUtf8(row.textDefault);
    default:
        return row.intDefault;
    }
}

} // namespace

std::span<const HalvoParameter> HalvoParameterTable()
{
    // The table is a constant with static lifetime, so the span stays valid for as long as the
    // program runs.
    return kTable;
}

void RegisterHalvoParameterTable()
{
    for (const HalvoParameter& row : kTable)
    {
        // A row is registered before its range is set, and rows go in table order, which readers
        // of the registry rely on.
        ParameterRegistry::Register(row.key, row.type, QString::fromUtf8(row.name));
        if (row.hasRange)
        {
            ParameterRegistry::SetRange(row.key, row.minimum, row.maximum);
        }
        // CreateHalvoFilter registers the parameters each time it makes a filter, while the
        // excluded list is shared, so the key is looked up first to avoid a second copy.
        // GeneralFilter::GetParameters leaves out the keys on this list.
        if (row.key == FourCharCode("HVpm") && !ExcludedParameterKeys.contains(row.key))
        {
            ExcludedParameterKeys.append(row.key);
        }
    }
}

void InsertHalvoParameterDefaults(ParameterMap& parameters)
{
    for (const HalvoParameter& row : kTable)
    {
        // Replaces a value already stored under the key, so calling this on a used map resets the
        // table's parameters.
        parameters.insert(row.key, DefaultOf(row));
    }
}

void RegisterBaseParameterKeys(int newLayerMode, bool hasOutputIntensity)
{
    // The output intensity depends on the new layer: mode 0 registers neither key even if
    // hasOutputIntensity is true, while mode 4 without an intensity registers "NLnl" alone.
    if (newLayerMode != 0)
    {
        ParameterRegistry::Register(FourCharCode("NLnl"), kBool, QStringLiteral("Create New Layer"));
        if (hasOutputIntensity)
        {
            ParameterRegistry::Register(FourCharCode("Intn"), kInt, QStringLiteral("Output Intensity"));
            ParameterRegistry::SetRange(FourCharCode("Intn"), 20, 100);
        }
    }
    // The identity keys are registered with empty display names and without ranges.
    ParameterRegistry::Register(FourCharCode("SEna"), kText, QString());
    ParameterRegistry::Register(FourCharCode("SEca"), kText, QString());
    ParameterRegistry::Register(FourCharCode("SEus"), kBool, QString());
    ParameterRegistry::Register(FourCharCode("SEmo"), kBool, QString());
    // The map type matters for input that arrives as text: GeneralFilter::SetParameters decodes a
    // text value into a map only when the key is registered with this type.
    ParameterRegistry::Register(FourCharCode("SEls"), kMap, QString());
    ParameterRegistry::Register(FourCharCode("SElc"), kMap, QString());
    ParameterRegistry::Register(FourCharCode("SEld"), kMap, QString());
}

void InsertSettingIdentityDefaults(ParameterMap& parameters)
{
    // Each default has the type its key is registered with above; a type changed in one place must
    // be changed in the other.
    parameters.insert(FourCharCode("SEmo"), false);
    parameters.insert(FourCharCode("SEus"), false);
    parameters.insert(FourCharCode("SEca"), QString());
    parameters.insert(FourCharCode("SEna"), QString());
    parameters.insert(FourCharCode("SEls"), QVariantMap());
    parameters.insert(FourCharCode("SElc"), QVariantMap());
    parameters.insert(FourCharCode("SEld"), QVariantMap());
}

QString DefaultRegionListText()
{
    RegionList regions;
    // Cleared first, so the text describes the one region added next and nothing the list may have
    // started with.
    regions.Clear();
    regions.AddRegion(1);
    return regions.ToString();
}

} // namespace halvo
