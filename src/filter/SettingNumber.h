#pragma once

#include <QString>

namespace halvo
{

// The one number reader of settings documents and of the import of older settings: the text is read in the
// notation of the user's default locale first and, when that fails, in the locale-neutral notation (optional
// sign, digits with an optional decimal point, optional exponent). Group separators, surrounding blanks,
// hexadecimal and the words for infinity and not-a-number are not numbers. A number too large for a double
// reads as infinity of its sign; callers decide what that means.
bool ReadSettingNumber(const QString& text, double& value);

// A number read as above and truncated toward zero to a 32-bit integer. Numbers beyond the 32-bit range
// give its nearest limit; an infinite number gives 0.
bool ReadSettingInteger(const QString& text, int& value);

// A "keyid": an unsigned 32-bit decimal number, digits only.
bool ReadSettingKeyId(const QString& text, quint32& key);

} // namespace halvo
