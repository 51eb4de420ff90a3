/*
 * Turns setting text into numbers by trying the user's notation before the neutral one. The
 * integer reader builds on the double reader and then limits the result, while key ids have their
 * own exact digit loop. On a false return the output argument is left untouched.
 */
#include "filter/SettingNumber.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace halvo
{

bool ReadSettingNumber(const QString& text, double& value)
{
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
    {
        return false;
    }

    QLocale user;
    // Without this, a German locale would take "1.500" as 1500; rejected here, it falls through to
    // the neutral reading and gives 1.5.
    user.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double local = user.toDouble(text, &ok);
    // The locale reader also takes "inf" and "nan"; only finite readings count as the locale's notation.
    if (ok && std::isfinite(local))
    {
        value = local;
        return true;
    }

    static const QRegularExpression neutral(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!neutral.match(text).hasMatch())
    {
        return false;
    }
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    // A well-formed number that over- or underflows is reported as not ok, with infinity or 0 as its value.
    value = c.toDouble(text, &ok);
    return true;
}

bool ReadSettingInteger(const QString& text, int& value)
{
    double number = 0.0;
    if (!ReadSettingNumber(text, number))
    {
        return false;
    }
    if (!std::isfinite(number))
    {
        value = 0;
    }
    else if (number <= double(std::numeric_limits<int>::min()))
    {
        value = std::numeric_limits<int>::min();
    }
    else if (number >= double(std::numeric_limits<int>::max()))
    {
        value = std::numeric_limits<int>::max();
    }
    else
    {
        // The cast is reached only inside the int range, since converting a larger double is
        // undefined: 3e9 has already become 2147483647, and -2.7 becomes -2 here.
        value = int(std::trunc(number));
    }
    return true;
}

bool ReadSettingKeyId(const QString& text, quint32& key)
{
    // The largest id, 4294967295, has ten digits, so this bound also keeps the 64-bit sum from
    // overflowing.
    if (text.isEmpty() || text.size() > 10)
    {
        return false;
    }
    quint64 number = 0;
    for (QChar c : text)
    {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
        {
            return false;
        }
        number = number * 10 + quint64(c.unicode() - '0');
    }
    if (number > std::numeric_limits<quint32>::max())
    {
        return false;
    }
    key = quint32(number);
    return true;
}

} // namespace halvo
