#pragma once

#include <QMap>
#include <QVariant>

// A filter's parameters: four-character key to value. Values are bool, int, double, text, or a map from text
// to value (the localised names, categories and descriptions of a stored setting, keyed by locale name).
// Keys iterate in ascending numeric order. Render code only reads copies of the current map.
using ParameterMap = QMap<int, QVariant>;

// The key or enumerated value of a four-character code, its characters read most significant byte first:
// FourCharCode("HVmb") is 1213623650.
constexpr int FourCharCode(const char (&code)[5])
{
    return static_cast<int>((static_cast<unsigned>(static_cast<unsigned char>(code[0])) << 24) |
                            (static_cast<unsigned>(static_cast<unsigned char>(code[1])) << 16) |
                            (static_cast<unsigned>(static_cast<unsigned char>(code[2])) << 8) |
                            static_cast<unsigned>(static_cast<unsigned char>(code[3])));
}
