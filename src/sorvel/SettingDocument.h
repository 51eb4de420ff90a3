#pragma once

#include "sorvel/ResultCode.h"

#include <QByteArray>
#include <QString>

// Reading settings documents (".f1s"): UTF-16 XML whose root is "setting" (new style, filed as it is) or
// "oldstyle_setting" (old style, whose first CDATA section holds the bytes of the file to write).

// Decodes a whole file: a byte-order mark (FE FF big-endian, FF FE little-endian) and UTF-16 units in
// that order. Fails on fewer than 4 bytes, a missing mark or an odd byte count.
ResultCode DecodeUtf16WithBom(const QByteArray& bytes, QString* text);

// Reads the document at path and works out where it belongs. "set", "filter" and, in an old-style
// document, "name" must each be usable as one folder or file name (no "/", "\" or ":", not "." or
// ".."). For the product "Prismel 4000" the destination is left empty and needsProductFolder set: the
// user must locate that product's folder. For any other product the destination is the per-user
// application-data folder + "/Vorlund/" + set + "/" + filter, made level by level when missing.
ResultCode DecodeSettingDocument(const QString& path, QString* destination, QString* name, QString* set,
                                 QString* filter, bool* oldStyle, bool* needsProductFolder);

// Makes (when missing) and answers <per-user application data>/Vorlund/<set>/<filter>. Fails when the
// application-data folder is unknown, when set or filter is empty, or when a level cannot be made. An
// existing file of a level's name counts as found.
ResultCode MakeProductSettingsFolder(const QString& set, const QString& filter, QString* folder);

// Unpacks an old-style document into destination: the file named by its "name" attribute receives one
// byte per UTF-16 unit of the payload (the unit's low 8 bits), replacing any file of that name. The
// payload is the raw text of the root's first CDATA section, so its line breaks survive byte for byte;
// a root without CDATA gives an empty file.
ResultCode ExtractOldStyleSetting(const QString& path, const QString& destination, QString* newPath);

// Whether a text may be used as a single folder or file name.
bool IsSingleName(const QString& text);
