#pragma once

#include <QString>
#include <QStringView>

#include <array>

// The aperture-shape ids, the values of the "Aperture Shape" parameter, in the order the shape selector
// offers them. The kernel factory relies on the order: entry k >= 2 is a shape of k + 1 blades.
// Constant-initialised, so it is usable from any static initialiser.
inline constexpr std::array<QStringView, 11> ApertureShapeIds = {
    u"Internal&Circle",   u"Internal&Heart",     u"Internal&3 Blades",  u"Internal&4 Blades",
    u"Internal&5 Blades", u"Internal&6 Blades",  u"Internal&7 Blades",  u"Internal&8 Blades",
    u"Internal&9 Blades", u"Internal&10 Blades", u"Internal&11 Blades",
};

// Whether id names a built-in shape: ids are "category&name", and the built-in category is "Internal". Only the
// prefix is compared, case-sensitively.
inline bool IsInternalShapeId(const QString& id)
{
    return id.startsWith(QStringLiteral("Internal"), Qt::CaseSensitive);
}
