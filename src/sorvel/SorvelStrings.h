#pragma once

#include <QString>

// Sorvel's string table: every text it shows, in English and in Japanese under the same ids. The table
// of the user's interface language is used, English for every language but Japanese.
class SorvelStrings
{
public:
    enum Id
    {
        UnableToProcess = 104,
        UnableToImport = 105,
        ImportSucceeded = 107,
        RegistrationFailed = 108,
        ReplaceExisting = 110,
        SameFolder = 111,
        Title = 57344,
    };

    enum class Language
    {
        English,
        Japanese,
    };

    // The language of the user's interface (QLocale::system()).
    static Language UserLanguage();

    // The text of an id in a language; empty for an unknown id.
    static QString Text(Id id, Language language);
    static QString Text(Id id) { return Text(id, UserLanguage()); }

    // Fills the first "%s" of a text with an argument, printf style: the argument is taken literally, so
    // a "%" in a path stays as it is.
    static QString Format(const QString& text, const QString& argument);
};
