/*
 * Keeps one static hash from parameter key to entry; the setters write to it and the getters hand
 * out copies, so an entry already fetched does not follow later registrations. A range can only be
 * attached to an existing entry, so Register has to run before SetRange for the same key.
 */
#include "filter/ParameterRegistry.h"

#include <QHash>

#include <cmath>

namespace
{

// Built on first use and released at exit; filled only while a filter is made.
QHash<int, ParameterInfo>& Table()
{
    static QHash<int, ParameterInfo> table;
    return table;
}

} // namespace

void ParameterRegistry::Register(int key, int type, const QString& name)
{
    ParameterInfo info;
    info.type = type;
    info.name = name;
    Table().insert(key, info);
}

void ParameterRegistry::SetRange(int key, int minimum, int maximum)
{
    auto found = Table().find(key);
    if (found == Table().end())
    {
        return;
    }
    found->hasRange = true;
    found->minimum = minimum;
    found->maximum = maximum;
}

int ParameterRegistry::GetType(int key)
{
    return Table().value(key).type;
}

QString ParameterRegistry::GetName(int key)
{
    return Table().value(key).name;
}

ParameterInfo ParameterRegistry::GetInfo(int key)
{
    return Table().value(key);
}

QVariant ParameterRegistry::Clamped(int key, const QVariant& value)
{
    const ParameterInfo info = Table().value(key);
    if (!info.hasRange)
    {
        return value;
    }
    double number = 0.0;
    switch (value.typeId())
    {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        number = value.toDouble();
        break;
    default:
        return value;
    }
    if (!std::isfinite(number))
    {
        // Zero still goes through the limit tests below: with limits 10 to 100 a NaN becomes 10,
        // with limits 0 to 100 it becomes 0.
        number = 0.0;
    }
    if (number < info.minimum)
    {
        return info.minimum;
    }
    if (number > info.maximum)
    {
        return info.maximum;
    }
    if (!std::isfinite(value.toDouble()))
    {
        return 0;
    }
    // The original variant is returned, so a double inside the limits keeps its type and fraction.
    return value;
}
