/*
 * Plays the user's part for message boxes and pickers by taking lines from a queue and recording
 * each exchange as one JSON object. Each dialog method takes the same path: pull one line with
 * NextAnswer, decide the result, log it, and only then fill the output argument when something was
 * chosen. All dialog kinds share the one queue, so the lines must stand in the order in which the
 * program opens its dialogs.
 */
#include "platform/ScriptedPrompt.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

namespace
{

QString IconName(PromptIcon icon)
{
    switch (icon)
    {
    case PromptIcon::Information:
        return QStringLiteral("information");
    case PromptIcon::Warning:
        return QStringLiteral("warning");
    case PromptIcon::Critical:
        return QStringLiteral("critical");
    case PromptIcon::Question:
        return QStringLiteral("question");
    // None shares the fallback below with any value outside the enumeration, so the log always
    // gets a name.
    case PromptIcon::None:
        break;
    }
    return QStringLiteral("none");
}

QString AnswerName(PromptAnswer answer)
{
    switch (answer)
    {
    case PromptAnswer::Ok:
        return QStringLiteral("ok");
    case PromptAnswer::Yes:
        return QStringLiteral("yes");
    case PromptAnswer::No:
        return QStringLiteral("no");
    case PromptAnswer::Closed:
        break;
    }
    return QStringLiteral("closed");
}

// The prefixes are matched with regard to letter case, and what follows them is the payload:
// "folder:/tmp/a" yields "/tmp/a".
const QString kFolderPrefix = QStringLiteral("folder:");
const QString kColorPrefix = QStringLiteral("color:");
const QString kFilesPrefix = QStringLiteral("files:");

QJsonArray ColorArray(const PromptColor& color)
{
    return QJsonArray{color.red, color.green, color.blue};
}

// "r,g,b" with each component 0..255.
bool ParseColor(const QString& text, PromptColor* color)
{
    // Empty parts are kept, so "1,2,3," has four parts and fails the count, while "1,,3" has three
    // and fails in the number conversion.
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 3)
    {
        return false;
    }
    int values[3];
    for (int i = 0; i < 3; ++i)
    {
        bool ok = false;
        // Trimming each part lets "255, 128, 0" pass. The output is assigned only after all three
        // components are valid, so a failure leaves the caller's colour as it was.
        values[i] = parts[i].trimmed().toInt(&ok);
        if (!ok || values[i] < 0 || values[i] > 255)
        {
            return false;
        }
    }
    *color = PromptColor{values[0], values[1], values[2]};
    return true;
}

} // namespace

ScriptedPrompt::ScriptedPrompt(QStringList answers, QString logPath)
    : m_answers(std::move(answers)), m_logPath(std::move(logPath))
{
}

std::unique_ptr<ScriptedPrompt> ScriptedPrompt::FromEnvironment()
{
    const QString script = qEnvironmentVariable("HALVO_PROMPT_SCRIPT");
    const QString log = qEnvironmentVariable("HALVO_PROMPT_LOG");
    if (script.isEmpty())
    {
        // Only a script of answers stands in for the user; a log alone answers nothing.
        return nullptr;
    }
    QStringList answers;
    // A file that cannot be opened leaves the list empty, but a prompt object is still returned:
    // setting the variable alone is enough to keep real dialogs away.
    QFile file(script);
    if (file.open(QIODevice::ReadOnly))
    {
        const QString text = QString::fromUtf8(file.readAll());
        for (QString line : text.split(QLatin1Char('\n')))
        {
            // Splitting at "\n" leaves the "\r" of a CRLF file on the line. Folder and file
            // answers are used untrimmed, so it would end up in the path.
            if (line.endsWith(QLatin1Char('\r')))
            {
                line.chop(1);
            }
            // Only the test uses a trimmed copy; the line is stored as written, so spaces that
            // belong to a path survive.
            if (!line.trimmed().isEmpty())
            {
                answers.append(line);
            }
        }
    }
    return std::make_unique<ScriptedPrompt>(answers, log);
}

// Removes the front line whether or not it fits the dialog that asked, so a misfit is used up and
// the next dialog gets the line after it. The null string of an exhausted script matches no prefix
// or keyword, which sends callers to their refusing branch.
QString ScriptedPrompt::NextAnswer()
{
    return m_answers.isEmpty() ? QString() : m_answers.takeFirst();
}

void ScriptedPrompt::Log(const QByteArray& line) const
{
    if (m_logPath.isEmpty())
    {
        return;
    }
    // The file is opened and closed for each entry, so a line is handed to the system before the
    // dialog method returns and earlier entries are kept. If it cannot be opened, the entry is
    // dropped and the answer is unaffected.
    QFile file(m_logPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
    {
        file.write(line + '\n');
    }
}

PromptAnswer ScriptedPrompt::ShowMessage(const QString& title, const QString& text, PromptIcon icon,
                                         PromptButtons buttons, PromptAnswer defaultAnswer)
{
    // Keywords are accepted in any letter case and with surrounding spaces, so " YES " counts as
    // "yes".
    const QString scripted = NextAnswer().trimmed().toLower();
    // Without a fitting answer the script never consents: a question is answered "No", whatever the box's
    // default button, and an OK box can only be acknowledged.
    PromptAnswer answer = buttons == PromptButtons::Ok ? PromptAnswer::Ok : PromptAnswer::No;
    // Tested before the kind of box, because an OK box can be closed without its button too. After
    // this, an OK box yields Ok for any line, even "no".
    if (scripted == QLatin1String("close") || scripted == QLatin1String("cancel"))
    {
        answer = PromptAnswer::Closed;
    }
    else if (buttons == PromptButtons::Ok)
    {
        answer = PromptAnswer::Ok;
    }
    else if (scripted == QLatin1String("yes"))
    {
        answer = PromptAnswer::Yes;
    }
    else if (scripted == QLatin1String("no"))
    {
        answer = PromptAnswer::No;
    }

    QJsonObject entry;
    entry.insert(QStringLiteral("kind"), QStringLiteral("message"));
    entry.insert(QStringLiteral("title"), title);
    entry.insert(QStringLiteral("text"), text);
    entry.insert(QStringLiteral("icon"), IconName(icon));
    entry.insert(QStringLiteral("buttons"),
                 buttons == PromptButtons::Ok ? QStringLiteral("ok") : QStringLiteral("yesno"));
    // The default button is only recorded; it has no influence on the answer chosen above.
    entry.insert(QStringLiteral("default"), AnswerName(defaultAnswer));
    entry.insert(QStringLiteral("answer"), AnswerName(answer));
    Log(QJsonDocument(entry).toJson(QJsonDocument::Compact));
    return answer;
}

bool ScriptedPrompt::ChooseFolder(const QString& title, const std::function<QString()>& initialSelection,
                                  QString* folder)
{
    // The callback runs although the answer does not depend on it, so that the log shows what a
    // real picker would have preselected. An empty std::function must be skipped, since calling
    // one throws.
    const QString preselected = initialSelection ? initialSelection() : QString();
    // Not trimmed, unlike the colour answer: trailing spaces are taken as part of the path, and a
    // space before "folder:" makes the line a cancel.
    const QString scripted = NextAnswer();
    const bool chosen = scripted.startsWith(kFolderPrefix);

    QJsonObject entry;
    entry.insert(QStringLiteral("kind"), QStringLiteral("folder"));
    entry.insert(QStringLiteral("title"), title);
    entry.insert(QStringLiteral("preselected"), preselected);
    // A default-constructed QJsonValue is null, which marks a cancelled picker in the log.
    entry.insert(QStringLiteral("answer"),
                 chosen ? QJsonValue(scripted.mid(kFolderPrefix.size())) : QJsonValue());
    Log(QJsonDocument(entry).toJson(QJsonDocument::Compact));

    // On a cancel the caller's string is left untouched.
    if (!chosen)
    {
        return false;
    }
    *folder = scripted.mid(kFolderPrefix.size());
    return true;
}

bool ScriptedPrompt::ChooseColor(const PromptColor& initial, PromptColor* chosen)
{
    const QString scripted = NextAnswer().trimmed();
    PromptColor color;
    // Both tests must hold: "color:255,128,0" picks a colour, while "color:256,0,0" has the prefix
    // but fails the range check and cancels.
    const bool picked =
        scripted.startsWith(kColorPrefix) && ParseColor(scripted.mid(kColorPrefix.size()), &color);

    QJsonObject entry;
    entry.insert(QStringLiteral("kind"), QStringLiteral("color"));
    entry.insert(QStringLiteral("initial"), ColorArray(initial));
    entry.insert(QStringLiteral("answer"), picked ? QJsonValue(ColorArray(color)) : QJsonValue());
    Log(QJsonDocument(entry).toJson(QJsonDocument::Compact));

    if (!picked)
    {
        return false;
    }
    *chosen = color;
    return true;
}

bool ScriptedPrompt::ChooseFiles(QWidget* /*owner*/, const QString& caption, const QString& folder,
                                 const QString& filter, QStringList* files)
{
    const QString scripted = NextAnswer();
    QStringList chosen;
    if (scripted.startsWith(kFilesPrefix))
    {
        // Skipping empty parts turns "files:/a||/b" into two paths and leaves nothing for a bare
        // "files:", which then counts as a cancel.
        chosen = scripted.mid(kFilesPrefix.size()).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    }

    QJsonObject entry;
    entry.insert(QStringLiteral("kind"), QStringLiteral("files"));
    entry.insert(QStringLiteral("caption"), caption);
    entry.insert(QStringLiteral("folder"), folder);
    entry.insert(QStringLiteral("filter"), filter);
    entry.insert(QStringLiteral("answer"), chosen.isEmpty() ? QJsonValue() : QJsonValue(QJsonArray::fromStringList(chosen)));
    Log(QJsonDocument(entry).toJson(QJsonDocument::Compact));

    if (chosen.isEmpty())
    {
        return false;
    }
    *files = chosen;
    return true;
}
