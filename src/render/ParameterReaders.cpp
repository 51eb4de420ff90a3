/*
 * Fetches one value by key and converts it, with floating-point values checked before they become
 * int.
 */
#include "render/ParameterReaders.h"

#include <climits>
#include <cmath>

int ReadIntParameter(const ParameterMap& parameters, int key)
{
    const QVariant value = parameters.value(key);
    const int type = value.typeId();
    if (type == QMetaType::Double || type == QMetaType::Float)
    {
        // The framework's own conversion wraps large values and is undefined for NaN.
        const double d = value.toDouble();
        if (!std::isfinite(d))
        {
            return 0;
        }
        // Both int limits are exact as doubles, so these comparisons clip precisely: 3e9 reads as
        // 2147483647. Values strictly between the limits go on to the ordinary cast below.
        if (d >= double(INT_MAX))
        {
            return INT_MAX;
        }
        if (d <= double(INT_MIN))
        {
            return INT_MIN;
        }
    }
    return qvariant_cast<int>(value);
}

bool ReadBoolParameter(const ParameterMap& parameters, int key)
{
    return qvariant_cast<bool>(parameters.value(key));
}

QString ReadStringParameter(const ParameterMap& parameters, int key)
{
    return qvariant_cast<QString>(parameters.value(key));
}
