/*
 * Lets failed assertions show Qt values as text; GoogleTest finds these overloads through
 * argument-dependent lookup, hence the global namespace.
 */
#pragma once

#include <QString>
#include <QVariant>

#include <ostream>

// Readable GoogleTest output for Qt values.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// The type name tells apart values with equal text: int 5 prints as int(5), a string as
// QString(5).
inline void PrintTo(const QVariant& value, std::ostream* os)
{
    *os << value.typeName() << "(" << value.toString().toStdString() << ")";
}
