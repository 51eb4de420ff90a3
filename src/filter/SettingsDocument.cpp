/*
 * Converts parameter maps to and from XML setting documents, held in files or in strings. Writing
 * builds the whole text in memory first, and the file form then encodes and saves it; reading
 * walks the tokens once and converts each parameter by the type registered for its key, so the
 * filter's keys must be registered beforehand. Names, categories and descriptions travel as one
 * element per language, and after reading, the plain name and category are derived from them for
 * the current locale. A separate header reader takes only these texts, after checking product and
 * filter.
 */
#include "filter/SettingsDocument.h"

#include "filter/ExcludedParameterKeys.h"
#include "filter/GeneralFilter.h"
#include "filter/ParameterRegistry.h"
#include "filter/SettingNumber.h"
#include "image/app/BaseGraphicsApplication.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QStringEncoder>
#include <QVariantMap>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

namespace
{

// These equal the codes in SettingIdentityKeys.h and have to stay equal, or code using those
// constants would no longer find what is read here.
constexpr int kName = FourCharCode("SEna");
constexpr int kCategory = FourCharCode("SEca");
constexpr int kUser = FourCharCode("SEus");
constexpr int kModified = FourCharCode("SEmo");
constexpr int kNames = FourCharCode("SEls");
constexpr int kCategories = FourCharCode("SElc");
constexpr int kDescriptions = FourCharCode("SEld");

// Depends on the live filter entry object; without one the document is written with an empty
// filter attribute.
QString FilterShortName()
{
    GeneralFilter* live = CurrentGeneralFilter;
    if (live == nullptr || !live->filter)
    {
        return QString();
    }
    return live->filter->GetShortName();
}

// The text of a "param" by the value's own type; false for types a document cannot carry.
bool ValueText(const QVariant& value, QString& text)
{
    switch (value.typeId())
    {
    case QMetaType::Bool:
        text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        return true;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::LongLong:
        text = QString::number(value.toLongLong());
        return true;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULongLong:
        text = QString::number(value.toULongLong());
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        // Fifteen significant digits write 0.1 as "0.1", but a double that needs more digits comes
        // back slightly rounded. The decimal separator is a point in every locale, which
        // ReadSettingNumber accepts through its neutral notation.
        text = QString::number(value.toDouble(), 'g', 15);
        return true;
    case QMetaType::QString:
        text = value.toString();
        return true;
    default:
        return false;
    }
}

// The value of a "param" converted by the key's registered type; false when it is to be skipped.
bool ConvertParam(int key, const QString& text, QVariant& value)
{
    // The registered type decides, not the look of the text. An unregistered key has type 0 and
    // ends in the default branch, so parameters unknown to the registry are dropped without
    // failing the document.
    switch (ParameterRegistry::GetType(key))
    {
    case QMetaType::QString:
        value = text;
        return true;
    case QMetaType::Int:
    {
        int number = 0;
        if (!halvo::ReadSettingInteger(text, number))
        {
            return false;
        }
        // Truncation comes before clamping: with a maximum of 100, "150.9" becomes 150 and then
        // 100.
        value = ParameterRegistry::Clamped(key, number);
        return true;
    }
    case QMetaType::Double:
    {
        double number = 0.0;
        if (!halvo::ReadSettingNumber(text, number))
        {
            return false;
        }
        // An overflowing text such as "1e999" reads as infinity and becomes 0 before the limits
        // apply. For a key with a range, a clamped result is an int variant, even though the key's
        // type is double.
        value = ParameterRegistry::Clamped(key, std::isfinite(number) ? number : 0.0);
        return true;
    }
    case QMetaType::Bool:
        // The comparison is exact, so "True" and "1" both store false instead of being skipped.
        value = text == QLatin1String("true");
        return true;
    default:
        return false;
    }
}

// The "lang" element's attributes into the three language maps; false when it names no locale or no name.
bool ReadLanguage(const QXmlStreamAttributes& attributes, ParameterMap& map)
{
    const QString locale = attributes.value(QLatin1String("locale")).toString();
    const QString name = attributes.value(QLatin1String("name")).toString();
    if (locale.isEmpty() || name.isEmpty())
    {
        return false;
    }
    const QString category = attributes.value(QLatin1String("category")).toString();
    const QString description = attributes.value(QLatin1String("desc")).toString();
    const std::pair<int, QString> entries[] = {
        {kNames, name}, {kCategories, category}, {kDescriptions, description}};
    for (const auto& [key, text] : entries)
    {
        // toMap gives a copy, so the extended map has to be inserted again. A second element for
        // the same locale replaces the first one's texts, and a missing category or description is
        // stored as an empty string.
        QVariantMap languages = map.value(key).toMap();
        languages.insert(locale, text);
        map.insert(key, languages);
    }
    return true;
}

// False for a text holding a character XML cannot carry that Qt's writer and reader let through: a lone
// surrogate (a half of a pair) or one of the two non-characters U+FFFE and U+FFFF.
bool IsXmlText(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        const char16_t c = text[i].unicode();
        if (c == 0xfffe || c == 0xffff || QChar::isLowSurrogate(c))
        {
            return false;
        }
        if (QChar::isHighSurrogate(c))
        {
            if (i + 1 == text.size() || !QChar::isLowSurrogate(text[i + 1].unicode()))
            {
                return false;
            }
            // Steps over the low half of a valid pair, which the next round would otherwise reject
            // as a lone surrogate.
            ++i;
        }
    }
    return true;
}

// False when the reader's current token carries such a character in its text or its attributes.
bool TokenIsXmlText(const QXmlStreamReader& reader)
{
    if (!IsXmlText(reader.text()))
    {
        return false;
    }
    const QXmlStreamAttributes attributes = reader.attributes();
    for (const QXmlStreamAttribute& attribute : attributes)
    {
        if (!IsXmlText(attribute.value()))
        {
            return false;
        }
    }
    return true;
}

bool IsVersionOne(const QXmlStreamAttributes& attributes)
{
    // Compared as a number, so "1" and "1.0" both pass, while a missing attribute reads as empty
    // text and fails.
    double version = 0.0;
    return halvo::ReadSettingNumber(attributes.value(QLatin1String("vlxml_version")).toString(), version) &&
           version == 1.0;
}

} // namespace

// Appends to out and does so even when it returns false, so a caller has to discard the text on
// failure.
bool WriteSettingDocument(QString& out, const ParameterMap& map, bool skipStateKeys, SettingDocumentForm form)
{
    // The writer cannot be told which declaration to write into a text, so the declaration is written here
    // and the writer starts with the root element, on a new line of its own.
    out += form == SettingDocumentForm::File ? QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>")
                                             : QStringLiteral("<?xml version=\"1.0\"?>");
    QString body;
    QXmlStreamWriter writer(&body);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);

    writer.writeStartElement(QStringLiteral("setting"));
    writer.writeAttribute(QStringLiteral("set"), BaseGraphicsApplication::ProductName());
    writer.writeAttribute(QStringLiteral("filter"), FilterShortName());
    writer.writeAttribute(QStringLiteral("vlxml_version"), QString::number(1));

    writer.writeStartElement(QStringLiteral("languages"));
    const QVariantMap names = map.value(kNames).toMap();
    const QVariantMap categories = map.value(kCategories).toMap();
    const QVariantMap descriptions = map.value(kDescriptions).toMap();
    // The names decide which languages are written; a category or description whose locale has no
    // name is left out.
    for (auto entry = names.cbegin(); entry != names.cend(); ++entry)
    {
        writer.writeEmptyElement(QStringLiteral("lang"));
        writer.writeAttribute(QStringLiteral("locale"), entry.key());
        writer.writeAttribute(QStringLiteral("name"), entry.value().toString());
        writer.writeAttribute(QStringLiteral("category"), categories.value(entry.key()).toString());
        writer.writeAttribute(QStringLiteral("desc"), descriptions.value(entry.key()).toString());
    }
    writer.writeEndElement();

    writer.writeStartElement(QStringLiteral("parameters"));
    for (auto entry = map.cbegin(); entry != map.cend(); ++entry)
    {
        const int key = entry.key();
        if (ExcludedParameterKeys.contains(key))
        {
            continue;
        }
        // The three maps are already written as language elements, and the plain name and category
        // are derived from them again on reading.
        if (key == kName || key == kCategory || key == kNames || key == kCategories || key == kDescriptions)
        {
            continue;
        }
        if (skipStateKeys && (key == kModified || key == kUser))
        {
            continue;
        }
        QString text;
        if (!ValueText(entry.value(), text))
        {
            continue;
        }
        const QString displayName = ParameterRegistry::GetName(key);
        if (!displayName.isEmpty())
        {
            // For human readers only: reading identifies a parameter by its keyid and passes over
            // comments.
            writer.writeComment(displayName);
        }
        writer.writeStartElement(QStringLiteral("param"));
        // Written unsigned because the key id reader accepts digits only. A key of -1 goes out as
        // 4294967295 and the cast on reading turns it back into -1.
        writer.writeAttribute(QStringLiteral("keyid"), QString::number(quint32(key)));
        writer.writeCharacters(text);
        writer.writeEndElement();
    }
    writer.writeEndElement();

    writer.writeEndElement();
    writer.writeEndDocument();
    out += body;
    return !writer.hasError() && IsXmlText(body);
}

bool WriteSettingFile(const QString& path, const ParameterMap& map)
{
    QString text;
    // State keys are skipped, so a file does not record whether the setting was modified or
    // belongs to the user; the string form keeps both.
    if (!WriteSettingDocument(text, map, true, SettingDocumentForm::File))
    {
        return false;
    }
    // The byte order mark tells a reader which byte order the declared UTF-16 has.
    QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
    {
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so an existing
    // document survives any earlier return.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
    {
        return false;
    }
    // Small writes stay in the file's buffer until commit, whose closing flush does not report a failure
    // (a full disk): flushed here, a failed write keeps the old document instead of a truncated one.
    if (file.write(bytes) != bytes.size() || !file.flush())
    {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool WriteSettingString(QString& out, const ParameterMap& map)
{
    return WriteSettingDocument(out, map, false, SettingDocumentForm::Text);
}

// Merges into the map: keys absent from the document keep the caller's values, and so do languages
// it does not mention. Of repeated parameters the last convertible one wins.
bool ReadSettingDocument(QXmlStreamReader& reader, ParameterMap& map)
{
    // Read into a copy so that a document that fails leaves the caller's parameters as they were.
    ParameterMap read = map;
    bool seenSetting = false;
    bool badKey = false;
    while (!reader.atEnd() && !reader.hasError() && !badKey)
    {
        reader.readNext();
        if (!TokenIsXmlText(reader))
        {
            return false;
        }
        if (!reader.isStartElement())
        {
            continue;
        }
        const QStringView element = reader.name();
        if (element == QLatin1String("setting"))
        {
            if (!IsVersionOne(reader.attributes()))
            {
                return false;
            }
            seenSetting = true;
        }
        else if (element == QLatin1String("lang"))
        {
            // The result is ignored on purpose: an element without locale or name is skipped,
            // whereas a malformed keyid below fails the whole document.
            ReadLanguage(reader.attributes(), read);
        }
        else if (element == QLatin1String("param"))
        {
            quint32 key = 0;
            if (!halvo::ReadSettingKeyId(reader.attributes().value(QLatin1String("keyid")).toString(), key))
            {
                badKey = true;
                continue;
            }
            reader.readNext();
            if (!TokenIsXmlText(reader))
            {
                return false;
            }
            // An element without text leads straight to its end tag, so the key keeps the value it
            // had before.
            if (!reader.isCharacters())
            {
                continue;
            }
            QVariant value;
            if (ConvertParam(int(key), reader.text().toString(), value))
            {
                read.insert(int(key), value);
            }
        }
    }
    if (reader.hasError() || badKey || !seenSetting)
    {
        return false;
    }
    // From here on the caller's map is changed, even if the result is false because no language is
    // present; the name and category are then empty.
    map = read;
    return ApplyLocalizedNames(map);
}

bool ReadSettingFile(const QString& path, ParameterMap& map)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        return false;
    }
    // Given the device, the reader detects the encoding itself, so files in UTF-8 can be read as
    // well as the UTF-16 ones written here.
    QXmlStreamReader reader(&file);
    return ReadSettingDocument(reader, map);
}

bool ReadSettingString(const QString& text, ParameterMap& map)
{
    // The reader takes a text as UTF-8, which would turn a lone surrogate into "?" before it is seen.
    if (!IsXmlText(text))
    {
        return false;
    }
    QXmlStreamReader reader(text);
    return ReadSettingDocument(reader, map);
}

// Runs to the end of the document although parameters are ignored, so an XML error after the
// header also refuses it. The description is assigned only on success.
bool ReadSettingHeader(QXmlStreamReader& reader, const QString& filterName, QString& name, QString& category,
                       QString& description)
{
    ParameterMap languages;
    bool seenSetting = false;
    while (!reader.atEnd() && !reader.hasError())
    {
        reader.readNext();
        if (!TokenIsXmlText(reader))
        {
            name.clear();
            category.clear();
            return false;
        }
        if (!reader.isStartElement())
        {
            continue;
        }
        if (reader.name() == QLatin1String("setting"))
        {
            const QXmlStreamAttributes attributes = reader.attributes();
            if (!IsVersionOne(attributes))
            {
                return false;
            }
            // Both must match exactly; ReadSettingDocument makes no such check and accepts a
            // document of another filter.
            if (attributes.value(QLatin1String("set")) != BaseGraphicsApplication::ProductName() ||
                attributes.value(QLatin1String("filter")) != filterName)
            {
                name.clear();
                category.clear();
                return false;
            }
            seenSetting = true;
        }
        else if (reader.name() == QLatin1String("lang"))
        {
            ReadLanguage(reader.attributes(), languages);
        }
    }
    name.clear();
    category.clear();
    if (reader.hasError() || !seenSetting || !ApplyLocalizedNames(languages))
    {
        return false;
    }
    name = languages.value(kName).toString();
    category = languages.value(kCategory).toString();
    // Unlike the name, the description has no fallback language: a de_DE user with an en_US-only
    // document gets the English name and an empty description.
    description = languages.value(kDescriptions).toMap().value(QLocale().name()).toString();
    return true;
}

bool ReadSettingHeaderFromFile(const QString& path, const QString& filterName, QString& name,
                               QString& category, QString& description)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        return false;
    }
    QXmlStreamReader reader(&file);
    return ReadSettingHeader(reader, filterName, name, category, description);
}

bool ApplyLocalizedNames(ParameterMap& map)
{
    // Cleared first, so that without any language no name from an earlier setting remains.
    map.insert(kName, QString());
    map.insert(kCategory, QString());
    const QVariantMap names = map.value(kNames).toMap();
    const QVariantMap categories = map.value(kCategories).toMap();

    QString locale = QLocale().name();
    if (!names.contains(locale))
    {
        locale = QStringLiteral("en_US");
    }
    if (!names.contains(locale))
    {
        if (names.isEmpty())
        {
            return false;
        }
        // QVariantMap is sorted by key, so the choice is repeatable: for a fr_FR user and names in
        // it_IT and de_DE, de_DE is taken.
        locale = names.firstKey();
    }
    map.insert(kName, names.value(locale).toString());
    // Taken from the name's locale so that both are in one language; it is empty if that locale
    // has no category, even when others do.
    map.insert(kCategory, categories.value(locale).toString());
    return true;
}
