#pragma once

#include "image/ParameterMap.h"

#include <QString>

class QXmlStreamReader;

// Settings documents: one named set of filter parameters with the setting's name, category and description
// per language, as XML. The file form (".f1s") is UTF-16 little-endian with a byte-order mark and an
// encoding in its declaration; the text form (the dialog's "last used" parameters in the settings store) is
// the same document without the encoding. Layout:
//
//   <?xml version="1.0" encoding="UTF-16"?>
//   <setting set="Halvo 2" filter="Halvo" vlxml_version="1">
//       <languages>
//           <lang locale="en_US" name="..." category="..." desc="..."/>
//       </languages>
//       <parameters>
//           <!--Halvo Amount-->
//           <param keyid="1213623650">20</param>
//       </parameters>
//   </setting>
//
// Parameters go in ascending key order, each after a comment with its display name when it has one; the
// "SE" identity keys travel as "lang" attributes ("SEna" and "SEca" are derived on reading), "SEmo" and
// "SEus" only in the text form, and ExcludedParameterKeys never. Readers accept format version 1 only.
//
// Free functions without state of their own, for the GUI thread: they read the ParameterRegistry,
// ExcludedParameterKeys and, for the "filter" attribute, the live filter entry object.

enum class SettingDocumentForm
{
    File, // declaration with encoding="UTF-16"
    Text, // declaration without an encoding
};

// Appends one whole document to `out`. False when a text in the map holds a character XML cannot carry
// (a control character, a lone surrogate); `out` is then unusable.
bool WriteSettingDocument(QString& out, const ParameterMap& map, bool skipStateKeys,
                          SettingDocumentForm form);

// Writes the file form without "SEmo" and "SEus", through a temporary file renamed over the target: false
// when the file cannot be written or the document cannot be formed, and then an existing file stays whole.
bool WriteSettingFile(const QString& path, const ParameterMap& map);

// Appends the text form, with "SEmo" and "SEus", to `out` (callers pass empty text). False as for
// WriteSettingDocument.
bool WriteSettingString(QString& out, const ParameterMap& map);

// Merges a document into `map`: its parameters, converted by their registered types and clamped to their
// ranges, replace equal keys; keys it does not mention keep their values; "SEls", "SElc" and "SEld" gain its
// languages and "SEna" and "SEca" are set for the current language (ApplyLocalizedNames). Values that do not
// convert are skipped one by one.
//
// False, with the map exactly as it was, for XML that is malformed or truncated, a document that is no
// "setting" of version 1, a "keyid" that is not an unsigned 32-bit decimal number, or a text holding a
// character XML cannot carry (a lone surrogate). False with the values read kept when the document names
// the setting in no language.
bool ReadSettingDocument(QXmlStreamReader& reader, ParameterMap& map);
// ReadSettingDocument over a file; false, with the map untouched, when it cannot be opened.
bool ReadSettingFile(const QString& path, ParameterMap& map);
// ReadSettingDocument over a text form.
bool ReadSettingString(const QString& text, ParameterMap& map);

// Reads only a document's identity, for lists: true when it is a version-1 "setting" of this product and of
// `filterName` that names the setting in some language. Then name and category are those of the current
// language (else en_US, else the first language) and description that of the current language alone.
bool ReadSettingHeader(QXmlStreamReader& reader, const QString& filterName, QString& name, QString& category,
                       QString& description);
// ReadSettingHeader over a file; false when it cannot be opened.
bool ReadSettingHeaderFromFile(const QString& path, const QString& filterName, QString& name,
                               QString& category, QString& description);

// Sets "SEna" and "SEca" from "SEls" and "SElc" for the current locale, else en_US, else the first locale
// in ascending order. False, with both empty, when "SEls" names no locale.
bool ApplyLocalizedNames(ParameterMap& map);
