#include "platform/ScriptedPrompt.h"

#include "platform/PlatformTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using halvo_test::ClearRedirections;
using halvo_test::ScopedEnvironment;

namespace
{

// Splitting at line feeds works because JSON escapes a line feed inside a text. The empty piece
// after the last one is skipped, and a missing file gives an empty list.
QList<QJsonObject> ReadLog(const QString& path)
{
    QList<QJsonObject> entries;
    for (const QByteArray& line : halvo_test::ReadFile(path).split('\n'))
    {
        if (!line.isEmpty())
        {
            entries.append(QJsonDocument::fromJson(line).object());
        }
    }
    return entries;
}

} // namespace

// A yes/no question is answered Yes only by an explicit "yes"; the default button does not count
// as consent.
TEST(ScriptedPrompt, AnswersInOrderAndNeverConsentsWithoutAnAnswer)
{
    struct Case
    {
        const char* label;
        PromptButtons buttons;
        PromptAnswer defaultAnswer;
        PromptAnswer expected;
    };
    // The script is consumed one answer per box, in this order.
    const QStringList script = {"yes", "no", "close", "ok", "yes", "folder:/x"};
    // The first six rows use up the six answers and the last three run on an empty script. An
    // unsuitable answer is consumed as well: if "ok" stayed in the queue, the folder row would
    // receive the "yes" before it and fail. A new row therefore needs its answer at the same
    // position in the script.
    const Case cases[] = {
        {"yes", PromptButtons::YesNo, PromptAnswer::No, PromptAnswer::Yes},
        {"no", PromptButtons::YesNo, PromptAnswer::Yes, PromptAnswer::No},
        {"close", PromptButtons::YesNo, PromptAnswer::No, PromptAnswer::Closed},
        {"ok to yes/no is no", PromptButtons::YesNo, PromptAnswer::Yes, PromptAnswer::No},
        {"yes to an OK box is OK", PromptButtons::Ok, PromptAnswer::Ok, PromptAnswer::Ok},
        {"folder to a box with default yes is no", PromptButtons::YesNo, PromptAnswer::Yes, PromptAnswer::No},
        {"exhausted: default no", PromptButtons::YesNo, PromptAnswer::No, PromptAnswer::No},
        {"exhausted: default yes is still no", PromptButtons::YesNo, PromptAnswer::Yes, PromptAnswer::No},
        {"exhausted: ok", PromptButtons::Ok, PromptAnswer::Ok, PromptAnswer::Ok},
    };
    ScriptedPrompt prompt(script, QString());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(prompt.ShowMessage("t", "m", PromptIcon::Question, c.buttons, c.defaultAnswer), c.expected);
    }
}

TEST(ScriptedPrompt, LogsEveryBoxAndPicker)
{
    QTemporaryDir temp;
    const QString log = temp.filePath("log.jsonl");
    // Three answers serve four prompts, so the last picker meets an empty script.
    ScriptedPrompt prompt({"no", "folder:/some/where", "cancel"}, log);

    EXPECT_EQ(prompt.ShowMessage("Sorvel", "Replace 'a\nb'?", PromptIcon::Question, PromptButtons::YesNo,
                                 PromptAnswer::No),
              PromptAnswer::No);
    // Counts how often the picker asks for the folder to preselect; it must do so exactly once,
    // and the result goes into the log.
    int calls = 0;
    QString folder;
    EXPECT_TRUE(prompt.ChooseFolder(
        "Pick",
        [&]
        {
            ++calls;
            return QStringLiteral("/remembered");
        },
        &folder));
    EXPECT_EQ(folder, "/some/where");
    EXPECT_EQ(calls, 1);
    // A cancelled picker must leave the caller's variable as it was, which a prior value makes
    // visible.
    folder = "unchanged";
    // The function that supplies the preselection may be null; the log then holds an empty
    // preselection.
    EXPECT_FALSE(prompt.ChooseFolder("Pick", nullptr, &folder));
    EXPECT_EQ(folder, "unchanged");
    // Nothing left: the picker is cancelled.
    EXPECT_FALSE(prompt.ChooseFolder("Pick", nullptr, &folder));

    const QList<QJsonObject> entries = ReadLog(log);
    // One message and three pickers: the cancelled ones are logged too, including the one that had
    // no answer left.
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0]["kind"].toString(), "message");
    EXPECT_EQ(entries[0]["title"].toString(), "Sorvel");
    EXPECT_EQ(entries[0]["text"].toString(), "Replace 'a\nb'?");
    EXPECT_EQ(entries[0]["icon"].toString(), "question");
    EXPECT_EQ(entries[0]["buttons"].toString(), "yesno");
    EXPECT_EQ(entries[0]["default"].toString(), "no");
    EXPECT_EQ(entries[0]["answer"].toString(), "no");
    EXPECT_EQ(entries[1]["kind"].toString(), "folder");
    EXPECT_EQ(entries[1]["preselected"].toString(), "/remembered");
    EXPECT_EQ(entries[1]["answer"].toString(), "/some/where");
    // A cancelled picker is logged with an explicit null. A missing field would be undefined in
    // Qt, for which isNull is false.
    EXPECT_TRUE(entries[2]["answer"].isNull());
    EXPECT_EQ(entries[2]["preselected"].toString(), "");
}

TEST(ScriptedPrompt, ColorPickerTakesItsColourFromTheScript)
{
    QTemporaryDir temp;
    const QString log = temp.filePath("log.jsonl");
    // An answer that is no colour, and a colour out of range, cancel the picker; so does an empty script.
    ScriptedPrompt prompt({"color:255, 0,7", "yes", "color:256,0,0", "color:1,2"}, log);
    PromptColor chosen{1, 2, 3};
    EXPECT_TRUE(prompt.ChooseColor(PromptColor{10, 20, 30}, &chosen));
    EXPECT_EQ(chosen.red, 255);
    EXPECT_EQ(chosen.green, 0);
    EXPECT_EQ(chosen.blue, 7);
    // Three rounds use up the unsuitable answers, a word, a number above 255 and a colour with
    // only two parts, and the fourth finds the script empty. Each must leave the caller's colour
    // alone.
    for (int i = 0; i < 4; ++i)
    {
        PromptColor untouched{4, 5, 6};
        EXPECT_FALSE(prompt.ChooseColor(PromptColor{}, &untouched));
        EXPECT_EQ(untouched.red, 4);
    }

    const QList<QJsonObject> entries = ReadLog(log);
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(entries[0]["kind"].toString(), "color");
    // QJsonObject keeps its keys sorted, so the compact text is stable and can be compared whole.
    // This also proves that the entry has no further fields.
    EXPECT_EQ(QJsonDocument(entries[0]).toJson(QJsonDocument::Compact),
              R"({"answer":[255,0,7],"initial":[10,20,30],"kind":"color"})");
    EXPECT_TRUE(entries[1]["answer"].isNull());
}

// The script variable alone decides whether a scripted prompt exists; the log variable merely adds
// logging to it.
TEST(ScriptedPrompt, FromEnvironmentOnlyWhenAsked)
{
    QTemporaryDir temp;
    ScopedEnvironment environment;
    ClearRedirections(environment);
    EXPECT_EQ(ScriptedPrompt::FromEnvironment(), nullptr);

    const QString script = temp.filePath("answers.txt");
    // Empty lines and lines of blanks are skipped and the carriage return of a line ending is
    // dropped, which leaves two answers: "yes" and "folder:/a b/c " with its trailing blank.
    ASSERT_TRUE(halvo_test::WriteFile(script, "\r\nyes\r\n\n  \nfolder:/a b/c \r\n"));
    environment.Set("HALVO_PROMPT_SCRIPT", script);
    auto prompt = ScriptedPrompt::FromEnvironment();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->ShowMessage("t", "m", PromptIcon::Question, PromptButtons::YesNo, PromptAnswer::No),
              PromptAnswer::Yes);
    QString folder;
    ASSERT_TRUE(prompt->ChooseFolder("t", nullptr, &folder));
    EXPECT_EQ(folder, "/a b/c "); // a path is taken exactly, trailing blank included

    // A log alone answers nothing: the program shows real dialogs.
    environment.Unset("HALVO_PROMPT_SCRIPT");
    environment.Set("HALVO_PROMPT_LOG", temp.filePath("log.jsonl"));
    EXPECT_EQ(ScriptedPrompt::FromEnvironment(), nullptr);

    // A script that cannot be read gives no answers: a question with default Yes is answered No.
    environment.Set("HALVO_PROMPT_SCRIPT", temp.filePath("missing.txt"));
    prompt = ScriptedPrompt::FromEnvironment();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->ShowMessage("t", "m", PromptIcon::Question, PromptButtons::YesNo, PromptAnswer::Yes),
              PromptAnswer::No);
    // Only the last question is logged: the earlier prompt object was made and used before the log
    // variable was set.
    EXPECT_EQ(ReadLog(temp.filePath("log.jsonl")).size(), 1);
}
