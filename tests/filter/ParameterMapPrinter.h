/*
 * Makes failed ParameterMap comparisons readable: GoogleTest picks up the PrintTo overload for the
 * type, which writes each key as four characters and hands plain values to the variant printer,
 * while nested maps are written out as text.
 */
#pragma once

#include "image/ParameterMap.h"
#include "support/QtPrinters.h"

#include <QVariantMap>

#include <ostream>

// Readable GoogleTest output for parameter maps: four-character keys and typed values.
inline void PrintTo(const ParameterMap& map, std::ostream* os)
{
    *os << "{";
    for (auto entry = map.cbegin(); entry != map.cend(); ++entry)
    {
        const quint32 key = quint32(entry.key());
        // Highest byte first, the order in which FourCharCode packs them.
        const char code[5] = {char(key >> 24), char(key >> 16), char(key >> 8), char(key), 0};
        *os << " " << code << "=";
        if (entry.value().typeId() == QMetaType::QVariantMap)
        {
            const QVariantMap inner = entry.value().toMap();
            *os << "{";
            for (auto item = inner.cbegin(); item != inner.cend(); ++item)
            {
                *os << item.key().toStdString() << ":" << item.value().toString().toStdString() << ";";
            }
            *os << "}";
        }
        else
        {
            PrintTo(entry.value(), os);
        }
    }
    *os << " }";
}
