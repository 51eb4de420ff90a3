/*
 * Turns a failed check into a line on standard error and, where something can ask, a Yes/No
 * question whose answer steers later reports. ReportFailedAssertion takes one of three paths: no
 * application object, the application object's thread, or another thread. The last queues a call
 * to ShowHandedOverReport, so boxOpen and waitingReports are touched on one thread only and need
 * no lock. An answer goes either to the caller through result or to ActOn, which clears
 * ShowAssertionDialogs or breaks into the debugger.
 */
#include "image/app/ReportFailedAssertion.h"

#include "image/app/BaseGraphicsApplication.h"
#include "platform/IPrompt.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <deque>

std::atomic<bool> ShowAssertionDialogs{true};
QMutex AssertionReportMutex;

namespace
{

std::atomic<IPrompt*> assertionPrompt{nullptr};

// GUI thread only: whether an assertion box is open, and the handed-over reports waiting behind it.
bool boxOpen = false;
std::deque<QString> waitingReports;

QString Message(const char* file, int line, const char* function)
{
    // The three-argument arg() fills all places in one pass, so a "%1" inside a file or function
    // name is not itself replaced.
    return QStringLiteral("Assertion failed on line %1 in file %2 (function %3).")
        .arg(QString::number(line), QString::fromLocal8Bit(file), QString::fromLocal8Bit(function));
}

void WriteDebugOutput(const QString& message)
{
    std::fputs((message + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

bool DebuggerAttached()
{
    // Linux lists the process id of an attached tracer here, 0 when there is none. If the file
    // can't be opened, the answer is "no debugger".
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
    {
        return false;
    }
    for (const QByteArray& line : status.readAll().split('\n'))
    {
        if (line.startsWith("TracerPid:"))
        {
            // Skips the 10 characters of "TracerPid:". From "TracerPid:\t4321" this leaves
            // "\t4321", trimmed to 4321, so true; "TracerPid:\t0" gives false.
            return line.mid(10).trimmed().toInt() != 0;
        }
    }
    return false;
}

void BreakIntoDebugger()
{
    std::raise(SIGTRAP);
}

bool OnApplicationThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

// Shows one report on the GUI thread and returns the answer.
int AskOnGuiThread(const QString& message)
{
    const QString question =
        QCoreApplication::translate("ReportFailedAssertion", "Continue viewing failed assertions?");
    // Loaded once, so the null test and the call use the same pointer even if SetAssertionPrompt
    // runs in between.
    if (IPrompt* prompt = assertionPrompt.load())
    {
        const PromptAnswer answer = prompt->ShowMessage(
            BaseGraphicsApplication::ProductName(), message + QStringLiteral("\n\n") + question,
            PromptIcon::Warning, PromptButtons::YesNo, PromptAnswer::Yes);
        return answer == PromptAnswer::No ? AssertionStop : AssertionContinue;
    }
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
    {
        // A console application object: no window to show; the debug output has the report.
        return AssertionContinue;
    }

    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(BaseGraphicsApplication::ProductName());
    box.setText(message);
    box.setIcon(QMessageBox::Warning);
    box.setInformativeText(question);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    QPushButton* debugger = nullptr;
    if (DebuggerAttached())
    {
        debugger = box.addButton(QCoreApplication::translate("ReportFailedAssertion", "Debugger"),
                                 QMessageBox::ActionRole);
    }
    // Runs a nested event loop: queued worker reports are delivered, and further checks can fail
    // on this thread, before it returns.
    box.exec();
    // Tested first because standardButton() gives NoButton for this custom button, which the last
    // line would take for Continue.
    if (debugger != nullptr && box.clickedButton() == debugger)
    {
        return AssertionDebugger;
    }
    return box.standardButton(box.clickedButton()) == QMessageBox::No ? AssertionStop : AssertionContinue;
}

void ActOn(int answer)
{
    // The other answers need no action.
    if (answer == AssertionStop)
    {
        ShowAssertionDialogs = false;
    }
    else if (answer == AssertionDebugger && DebuggerAttached())
    {
        BreakIntoDebugger();
    }
}

// Shows the reports handed over while a box was open, one at a time, until none is left or the user
// has answered No.
void ShowWaitingReports()
{
    while (!waitingReports.empty())
    {
        // Copied and removed before asking, since the box's event loop can append to the queue
        // meanwhile.
        const QString message = waitingReports.front();
        waitingReports.pop_front();
        if (!ShowAssertionDialogs)
        {
            // After a No the loop still runs on, emptying the queue without boxes; these reports
            // are already in the debug output.
            continue;
        }
        boxOpen = true;
        const int answer = AskOnGuiThread(message);
        boxOpen = false;
        ActOn(answer);
    }
}

// GUI thread: a report handed over from a worker.
void ShowHandedOverReport(const QString& message)
{
    WriteDebugOutput(message);
    if (!ShowAssertionDialogs)
    {
        return;
    }
    waitingReports.push_back(message);
    // A box is open further up this thread's stack (its event loop delivered this call): the report waits
    // its turn instead of stacking a second box on the first.
    if (!boxOpen)
    {
        ShowWaitingReports();
    }
}

} // namespace

void SetAssertionPrompt(IPrompt* prompt)
{
    assertionPrompt = prompt;
}

void ReportFailedAssertion(const char* file, int line, const char* function, int* result)
{
    const QString message = Message(file, line, function);
    QCoreApplication* application = QCoreApplication::instance();

    if (application == nullptr)
    {
        // Held through the prompt, so reports from several threads are written and answered one at
        // a time.
        const QMutexLocker lock(&AssertionReportMutex);
        WriteDebugOutput(message);
        if (result != nullptr)
        {
            *result = AssertionNotAnswered;
        }
        if (!ShowAssertionDialogs)
        {
            return;
        }
        if (IPrompt* prompt = assertionPrompt.load())
        {
            const PromptAnswer answer =
                prompt->ShowMessage(QStringLiteral("Assertion"), message, PromptIcon::None,
                                    PromptButtons::YesNo, PromptAnswer::Yes);
            const int code = answer == PromptAnswer::No ? AssertionStop : AssertionContinue;
            if (result != nullptr)
            {
                *result = code;
            }
            else
            {
                ActOn(code);
            }
        }
        return;
    }

    if (OnApplicationThread())
    {
        WriteDebugOutput(message);
        if (!ShowAssertionDialogs)
        {
            return;
        }
        // A check that fails while a box is open arrives here nested. The outer call sees boxOpen
        // false and resets it to false; the nested one sees true and leaves it true, because the
        // outer box is still up.
        const bool outermost = !boxOpen;
        boxOpen = true;
        const int answer = AskOnGuiThread(message);
        boxOpen = !outermost;
        if (result != nullptr)
        {
            *result = answer;
        }
        else
        {
            ActOn(answer);
        }
        // A nested call leaves the queue to the outer one, which shows it once its own box has
        // closed.
        if (outermost)
        {
            ShowWaitingReports();
        }
        return;
    }

    // A worker thread: hand the report over and carry on.
    const QMutexLocker lock(&AssertionReportMutex);
    if (result != nullptr)
    {
        *result = AssertionNotAnswered;
    }
    if (!ShowAssertionDialogs)
    {
        return;
    }
    // The lambda owns a copy of message, so the worker may return before the call runs on the
    // application object's thread.
    QMetaObject::invokeMethod(
        application, [message] { ShowHandedOverReport(message); }, Qt::QueuedConnection);
}
