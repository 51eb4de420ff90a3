#pragma once

#include "platform/IPrompt.h"

#include <QStringList>

#include <memory>

// A prompt that answers from a script instead of a person, for tests and headless runs.
//
// Answers are consumed in order, one per box or picker: "ok", "yes", "no", "close" (closes the box
// without a button), "cancel" (cancels a picker; closes a box), "folder:<path>" (chooses that folder
// in a picker), "color:<red>,<green>,<blue>" (chooses that colour in a colour picker) and
// "files:<path>|<path>…" (chooses those files in a file picker). Blank lines are
// skipped. A missing answer, or one that does not fit (a folder for a box, "ok" for a question), never
// consents: a question is answered "No" whatever its default button, an OK box is acknowledged, and a
// picker is cancelled.
//
// Every box and picker shown is appended to the log file, when one is given, as one line of JSON:
//   {"kind":"message","title":…,"text":…,"icon":"warning","buttons":"yesno","default":"no","answer":"yes"}
//   {"kind":"folder","title":…,"preselected":…,"answer":"/chosen"}   ("answer":null when cancelled)
//   {"kind":"color","initial":[r,g,b],"answer":[r,g,b]}               ("answer":null when cancelled)
//   {"kind":"files","caption":…,"folder":…,"filter":…,"answer":[…]}   ("answer":null when cancelled)
class ScriptedPrompt : public IPrompt
{
public:
    ScriptedPrompt(QStringList answers, QString logPath);

    // The prompt a program uses when the environment asks for scripted answers: HALVO_PROMPT_SCRIPT names
    // the answers file (one answer a line, UTF-8; an unreadable file gives no answers) and HALVO_PROMPT_LOG
    // the optional log file. Null without HALVO_PROMPT_SCRIPT, so that the program shows real dialogs.
    static std::unique_ptr<ScriptedPrompt> FromEnvironment();

    PromptAnswer ShowMessage(const QString& title, const QString& text, PromptIcon icon,
                             PromptButtons buttons, PromptAnswer defaultAnswer) override;
    bool ChooseFolder(const QString& title, const std::function<QString()>& initialSelection,
                      QString* folder) override;
    bool ChooseColor(const PromptColor& initial, PromptColor* chosen) override;
    bool ChooseFiles(QWidget* owner, const QString& caption, const QString& folder, const QString& filter,
                     QStringList* files) override;

private:
    QString NextAnswer();
    void Log(const QByteArray& line) const;

    QStringList m_answers;
    QString m_logPath;
};
