/*
 * Finds a message text by id in one of two parallel switches, one per language, and puts a
 * run-time argument into a text. A caller takes the text first and then passes it to Format if it
 * holds a "%s". The functions keep no state between calls. A new id needs a case in both switches,
 * or one language shows nothing for it.
 */
#include "sorvel/SorvelStrings.h"

#include <QLocale>

SorvelStrings::Language SorvelStrings::UserLanguage()
{
    return QLocale::system().language() == QLocale::Japanese ? Language::Japanese : Language::English;
}

QString SorvelStrings::Text(Id id, Language language)
{
    // The English texts keep their two blanks after each inner full stop.
    if (language == Language::Japanese)
    {
        switch (id)
        {
        case UnableToProcess:
            return QStringLiteral(u"この設定を処理できません。ファイルが破損している可能性があります。");
        case UnableToImport:
            return QStringLiteral(u"設定をインポートできません。同じ名前のファイルが既に存在するか、"
                                  u"保存先に書き込む権限がない可能性があります。");
        case ImportSucceeded:
            return QStringLiteral(u"設定は '%s' に正常にインポートされました。");
        case RegistrationFailed:
            return QStringLiteral(
                u"拡張子 .F1S のファイルを処理するためのこのプログラムの登録中に問題が発生しました。"
                u"プログラムをインストールするアカウントにコンピューターの管理者権限があることを"
                u"確認してください。");
        case ReplaceExisting:
            return QStringLiteral(u"設定ファイル '%s' は既に存在します。置き換えますか?");
        case SameFolder:
            return QStringLiteral(
                u"設定をインポートできません。保存先のフォルダーがインポート元と同じです。");
        case Title:
            return QStringLiteral(u"ソーベル");
        }
        // An id without a case ends here with an empty string; it does not fall back to the
        // English text.
        return QString();
    }
    switch (id)
    {
    case UnableToProcess:
        return QStringLiteral("Unable to process this setting.  The file may be corrupted.");
    case UnableToImport:
        return QStringLiteral(
            "Unable to import the setting.  There may be a file already there, or you may not "
            "have the correct permissions to write in the target location.");
    case ImportSucceeded:
        return QStringLiteral("The setting was successfully imported to '%s'.");
    case RegistrationFailed:
        return QStringLiteral(
            "There was a problem registering this program to handle files with the extension "
            ".F1S.  Please make sure the account installing the program has administrative "
            "access to the computer.");
    case ReplaceExisting:
        return QStringLiteral("The setting file '%s' already exists.  Would you like to replace it?");
    case SameFolder:
        return QStringLiteral(
            "Unable to import the setting.  The destination folder is the same as the source.");
    case Title:
        return QStringLiteral("Sorvel");
    }
    return QString();
}

QString SorvelStrings::Format(const QString& text, const QString& argument)
{
    // The argument itself is not searched: with "to '%s'." the marker is at 4, so the result is
    // "to '", the argument, then the text from 6 on.
    const qsizetype place = text.indexOf(QLatin1String("%s"));
    if (place < 0)
    {
        // Without a marker the argument is dropped.
        return text;
    }
    return text.left(place) + argument + text.mid(place + 2);
}
