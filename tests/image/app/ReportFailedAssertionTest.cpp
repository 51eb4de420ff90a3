#include "image/app/ReportFailedAssertion.h"

#include "platform/IPrompt.h"
#include "platform/ScriptedPrompt.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace
{

// Answers boxes from a list and, like a modal box, serves the event loop while it is "open", so that reports
// handed over meanwhile reach the GUI thread.
class ModalPrompt : public IPrompt
{
public:
    explicit ModalPrompt(QList<PromptAnswer> answers) : answers(std::move(answers)) {}

    PromptAnswer ShowMessage(const QString&, const QString& text, PromptIcon, PromptButtons,
                             PromptAnswer) override
    {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        texts.append(text);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        --depth;
        return answers.isEmpty() ? PromptAnswer::Yes : answers.takeFirst();
    }
    bool ChooseFolder(const QString&, const std::function<QString()>&, QString*) override { return false; }

    QList<PromptAnswer> answers;
    QStringList texts;
    int depth = 0;
    int maxDepth = 0;
};

class AssertionReports : public ::testing::Test
{
protected:
    ~AssertionReports() override
    {
        SetAssertionPrompt(nullptr);
        ShowAssertionDialogs = true;
    }

    static QString Text(int line)
    {
        return QString("Assertion failed on line %1 in file src/a.cpp (function Run).\n\n"
                       "Continue viewing failed assertions?")
            .arg(line);
    }

    static void Report(int line, int* result = nullptr)
    {
        ReportFailedAssertion("src/a.cpp", line, "Run", result);
    }

    static void ReportFromWorker(int line)
    {
        std::thread worker([line] { Report(line); });
        // The GUI thread waits for the worker without serving events; the report must not block it.
        worker.join();
    }
};

} // namespace

TEST_F(AssertionReports, NoOnTheGuiThreadStopsEveryFurtherBox)
{
    ModalPrompt prompt({PromptAnswer::Yes, PromptAnswer::No});
    SetAssertionPrompt(&prompt);
    Report(10);
    EXPECT_TRUE(ShowAssertionDialogs);
    Report(11);
    EXPECT_FALSE(ShowAssertionDialogs);
    Report(12);
    ReportFromWorker(13);
    QCoreApplication::processEvents();
    EXPECT_EQ(prompt.texts, QStringList({Text(10), Text(11)}));
}

TEST_F(AssertionReports, BoxShowsTheProductNameAWarningAndYesAsDefault)
{
    QTemporaryDir temp;
    ScriptedPrompt prompt({"yes"}, temp.filePath("log"));
    SetAssertionPrompt(&prompt);
    Report(42);
    QFile log(temp.filePath("log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().trimmed().toStdString(),
              R"({"answer":"yes","buttons":"yesno","default":"yes","icon":"warning","kind":"message",)"
              R"("text":"Assertion failed on line 42 in file src/a.cpp (function Run).\n\n)"
              R"(Continue viewing failed assertions?","title":"Halvo 2"})");
}

TEST_F(AssertionReports, ACallerThatAsksForTheAnswerActsOnItItself)
{
    ModalPrompt prompt({PromptAnswer::No, PromptAnswer::Yes});
    SetAssertionPrompt(&prompt);
    int result = -1;
    Report(20, &result);
    EXPECT_EQ(result, AssertionStop);
    EXPECT_TRUE(ShowAssertionDialogs);
    Report(21, &result);
    EXPECT_EQ(result, AssertionContinue);
}

// The worker hands its report over and carries on; the GUI thread shows it once it serves events again.
TEST_F(AssertionReports, WorkerReportNeverBlocksAGuiThreadThatWaitsForTheWorker)
{
    ModalPrompt prompt({PromptAnswer::No});
    SetAssertionPrompt(&prompt);
    int result = -1;
    std::thread worker([&result] { Report(30, &result); });
    worker.join();
    EXPECT_EQ(result, AssertionNotAnswered);
    EXPECT_TRUE(prompt.texts.isEmpty());

    QCoreApplication::processEvents();
    EXPECT_EQ(prompt.texts, QStringList({Text(30)}));
    EXPECT_FALSE(ShowAssertionDialogs);

    // No from a handed-over report stops boxes from every thread.
    ReportFromWorker(31);
    Report(32);
    QCoreApplication::processEvents();
    EXPECT_EQ(prompt.texts.size(), 1);
}

TEST_F(AssertionReports, HandedOverReportsAreShownOneAtATimeInArrivalOrder)
{
    ModalPrompt prompt({});
    SetAssertionPrompt(&prompt);
    std::thread worker(
        []
        {
            for (int line = 40; line < 44; ++line)
            {
                Report(line);
            }
        });
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(prompt.texts, QStringList({Text(40), Text(41), Text(42), Text(43)}));
    EXPECT_EQ(prompt.maxDepth, 1);
}

// A report on the GUI thread while a handed-over one is open may not wait (its code is stopped), so it opens
// on top; the reports waiting behind come after both.
TEST_F(AssertionReports, GuiReportInsideAnOpenBoxComesFirstAndTheWaitingOnesFollow)
{
    class NestingPrompt : public ModalPrompt
    {
    public:
        NestingPrompt() : ModalPrompt({}) {}
        PromptAnswer ShowMessage(const QString& title, const QString& text, PromptIcon icon,
                                 PromptButtons buttons, PromptAnswer answer) override
        {
            if (texts.isEmpty())
            {
                texts.append(text);
                QCoreApplication::processEvents();
                Report(51);
                return PromptAnswer::Yes;
            }
            return ModalPrompt::ShowMessage(title, text, icon, buttons, answer);
        }
    } prompt;
    SetAssertionPrompt(&prompt);
    std::thread worker(
        []
        {
            Report(50);
            Report(52);
        });
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(prompt.texts, QStringList({Text(50), Text(51), Text(52)}));
}
