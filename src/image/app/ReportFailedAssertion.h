#pragma once

#include <QMutex>

#include <atomic>

class IPrompt;

// Reporting of failed assertions, from any thread.
//
// On the GUI thread (the application object's thread) the report is written to the debug output (standard
// error) and shown in a modal box: "Continue viewing failed assertions?" Yes or No, plus "Debugger" while a
// debugger is attached. No turns every further box off for the rest of the run.
//
// From a worker thread the report is handed to the GUI thread as a queued call and the worker carries on: it
// never waits for the user. A GUI thread that is itself waiting for that worker would otherwise never serve
// the call, and both would hang. The GUI thread shows handed-over reports one at a time, in arrival order,
// when it next serves events.
//
// Without an application object the report goes to the debug output and to the assertion prompt, when one
// is set (a console program has no window to show a box in).

// True at start; set to false when the user answers No, never back to true during a run.
extern std::atomic<bool> ShowAssertionDialogs;
// Serialises the hand-over of reports from worker threads and reports made without an application object.
extern QMutex AssertionReportMutex;

// The buttons a report can receive through result.
enum AssertionAnswer : int
{
    AssertionNotAnswered = 0, // no box was shown for the caller
    AssertionContinue = 1,    // Yes: keep showing reports
    AssertionStop = 2,        // No: show no more reports in this run
    AssertionDebugger = 3,    // the "Debugger" button
};

// Reports that the check at line of file, in function, failed. result is null for a report from the code that
// failed: the reporter then acts on the answer itself (No stops further boxes, "Debugger" breaks into the
// debugger). A caller that passes result receives the answer instead and acts on it; on a worker thread it
// receives AssertionNotAnswered, since the box is shown later on the GUI thread.
void ReportFailedAssertion(const char* file, int line, const char* function, int* result);

// The prompt that answers assertion boxes instead of a person (tests, headless runs); null (the default)
// shows real message boxes. The prompt is called on the GUI thread, or, without an application object, on
// the reporting thread under AssertionReportMutex. The caller keeps it alive while it is set.
void SetAssertionPrompt(IPrompt* prompt);

// Debug builds report failed checks; release builds (the shipped configuration) compile them away.
#ifdef NDEBUG
#define VL_ASSERT(condition) static_cast<void>(0)
#else
#define VL_ASSERT(condition)                                                                                 \
    ((condition) ? static_cast<void>(0) : ReportFailedAssertion(__FILE__, __LINE__, __func__, nullptr))
#endif
