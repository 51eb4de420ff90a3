/*
 * Supplies the base behaviour of filters and reads older settings documents. ImportSetting begins
 * with the concrete filter's defaults and overwrites them while streaming through the XML. Those
 * defaults also act as the schema: they decide which key ids are accepted and as which type a text
 * is read. Names, categories and descriptions are collected in maps from locale to text.
 */
#include "filter/Filter.h"

#include "filter/HalvoParameterTable.h"
#include "filter/SettingIdentityKeys.h"
#include "filter/SettingNumber.h"

#include <QLocale>
#include <QVariantMap>
#include <QXmlStreamReader>

#include <cmath>

void Filter::GetDefaultParameters(ParameterMap& parameters)
{
    halvo::InsertSettingIdentityDefaults(parameters);
}

void Filter::GetSourceRect(const VlRect& area, const ParameterMap& parameters, VlRect& source)
{
    (void)parameters;
    source = area;
}

void Filter::RegisterBaseParameters()
{
    // Both queries are virtual, so the concrete filter's answers decide which optional keys are
    // registered.
    halvo::RegisterBaseParameterKeys(GetNewLayerMode(), HasOutputIntensity());
}

namespace
{

// The map is taken out as a copy, changed and stored back. A key without a map starts an empty
// one, and a locale that is already there is overwritten.
void AddToLanguageMap(ParameterMap& parameters, int key, const QString& locale, const QString& text)
{
    QVariantMap languages = parameters.value(key).toMap();
    languages.insert(locale, text);
    parameters.insert(key, languages);
}

// Stores a "param" element's text under key as the type of the key's default; false, with the reason in log,
// when the text is not a number of that type.
bool StoreParameterText(ParameterMap& parameters, int key, quint32 keyId, const QString& text, QString& log)
{
    // The value already in the map fixes the type, and each case stores that same type again. A
    // key that occurs twice is therefore read alike both times, and the last text wins.
    switch (parameters.value(key).typeId())
    {
    case QMetaType::Int:
    {
        int value = 0;
        if (!halvo::ReadSettingInteger(text, value))
        {
            log += QStringLiteral("could not convert \"%1\" to int for key %2\n")
                       .arg(text, QString::number(keyId));
            return false;
        }
        parameters.insert(key, value);
        break;
    }
    case QMetaType::Double:
    {
        double value = 0.0;
        if (!halvo::ReadSettingNumber(text, value))
        {
            log += QStringLiteral("could not convert \"%1\" to double for key %2\n")
                       .arg(text, QString::number(keyId));
            return false;
        }
        // Infinity and NaN do not fail the import but are stored as 0, so that no such value
        // reaches the parameters.
        parameters.insert(key, std::isfinite(value) ? value : 0.0);
        break;
    }
    case QMetaType::QString:
        parameters.insert(key, text);
        break;
    case QMetaType::Bool:
        // Empty text, "0" and "false" in any letter case mean false; any other text, even "no",
        // means true.
        parameters.insert(key, !(text.isEmpty() || text == QLatin1String("0") ||
                                 text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0));
        break;
    default:
        // The language maps come from "lang" elements, never from a "param".
        break;
    }
    return true;
}

} // namespace

bool Filter::ImportSetting(const QString& document, ParameterMap& parameters, QString& log)
{
    parameters.clear();
    ParameterMap defaults;
    // The virtual call brings in the concrete filter's whole table, which the key check below
    // depends on.
    GetDefaultParameters(defaults);
    parameters = defaults;

    QXmlStreamReader reader(document);
    while (!reader.atEnd())
    {
        reader.readNext();
        // Malformed XML ends the import, although elements read before the error have already
        // changed the map.
        if (reader.hasError())
        {
            log += QStringLiteral("Error found while trying to read setting\n");
            return false;
        }
        if (!reader.isStartElement())
        {
            continue;
        }
        const QXmlStreamAttributes attributes = reader.attributes();
        if (reader.name() == QLatin1String("setting"))
        {
            double version = 0.0;
            if (!halvo::ReadSettingNumber(attributes.value(QLatin1String("vlxml_version")).toString(),
                                          version))
            {
                // A missing or unreadable version counts as 0 and so as the old format.
                version = 0.0;
            }
            // Documents before format 1 named the setting on the root element, in the user's language.
            if (version == 0.0)
            {
                const QString locale = QLocale().name();
                AddToLanguageMap(parameters, SettingNamesKey, locale,
                                 attributes.value(QLatin1String("name")).toString());
                AddToLanguageMap(parameters, SettingCategoriesKey, locale,
                                 attributes.value(QLatin1String("category")).toString());
            }
        }
        else if (reader.name() == QLatin1String("lang"))
        {
            const QString locale = attributes.value(QLatin1String("locale")).toString();
            const QString name = attributes.value(QLatin1String("name")).toString();
            // An entry without a locale or a name is passed over whole and without a log line, so
            // its category and description are not stored either.
            if (!locale.isEmpty() && !name.isEmpty())
            {
                AddToLanguageMap(parameters, SettingNamesKey, locale, name);
                AddToLanguageMap(parameters, SettingCategoriesKey, locale,
                                 attributes.value(QLatin1String("category")).toString());
                AddToLanguageMap(parameters, SettingDescriptionsKey, locale,
                                 attributes.value(QLatin1String("desc")).toString());
            }
        }
        else if (reader.name() == QLatin1String("param"))
        {
            const QString keyText = attributes.value(QLatin1String("keyid")).toString();
            quint32 keyId = 0;
            if (!halvo::ReadSettingKeyId(keyText, keyId))
            {
                log += QStringLiteral("keyid \"%1\" was not a number\n").arg(keyText);
                return false;
            }
            const int key = int(keyId);
            // An unknown key is logged and skipped rather than failing the import, so a document
            // with parameters this filter lacks still loads.
            if (!parameters.contains(key))
            {
                log += QStringLiteral("keyid %1 does not exist in the new settings\n").arg(keyId);
                continue;
            }
            // The text must follow the start tag directly. An empty element yields its end tag
            // here and fails the import, even for a text parameter.
            reader.readNext();
            if (!reader.isCharacters())
            {
                log += QStringLiteral("There were no characters for keyid \"%1\" \n").arg(keyText);
                return false;
            }
            if (!StoreParameterText(parameters, key, keyId, reader.text().toString(), log))
            {
                return false;
            }
        }
    }
    // Success can still come with log lines, namely for the unknown keys that were skipped.
    return true;
}
