// Entry point of every test program: one QApplication for the whole run, on the offscreen
// platform unless the caller chose another, so that widget and event-loop tests work headless.
#include "support/ModalWatch.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Writes every thread's stack to stderr (by gdb, where there is one) once a test has run for longer than
// HALVO_TEST_STACKS_AFTER seconds (90 unless set; 0 turns it off), once per program: a test that hangs in a
// full-suite run then leaves its threads' stacks in ctest's output before ctest's time-out ends it. The test
// itself goes on as before. The program's end after its last test is watched as well: the destructors of
// statics (the render pool's among them, which waits for its work) run after main returns, and a hang there
// would otherwise show only as a time-out of a test that passed.
class HangReport : public testing::EmptyTestEventListener
{
public:
    explicit HangReport(int seconds) : limit(seconds), watcher([this] { Watch(); }) {}
    ~HangReport() override
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ending = true;
        }
        changed.notify_all();
        watcher.join();
    }

    void OnTestStart(const testing::TestInfo& info) override
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            current = std::string(info.test_suite_name()) + "." + info.name();
            ++started;
        }
        changed.notify_all();
    }
    void OnTestEnd(const testing::TestInfo& info) override
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            current.clear();
            last = std::string(info.test_suite_name()) + "." + info.name();
        }
        changed.notify_all();
    }
    // The listener lives until the test framework's own static is destroyed, after every static made during
    // the tests: the watch goes on through the program's end until then.
    void OnTestProgramEnd(const testing::UnitTest&) override
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            current = last.empty() ? std::string("The program's end") : "The program's end after " + last;
            exiting = true;
            ++started;
        }
        changed.notify_all();
    }

private:
    void Watch()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;)
        {
            changed.wait(lock, [this] { return ending || !current.empty(); });
            if (ending)
            {
                return;
            }
            const unsigned long test = started;
            if (changed.wait_for(lock, std::chrono::seconds(limit),
                                 [&] { return ending || started != test || current.empty(); }))
            {
                continue;
            }
            const std::string name = current;
            const bool atExit = exiting;
            lock.unlock();
            Report(name, atExit);
            return;
        }
    }

    void Report(const std::string& name, bool atExit) const
    {
        std::fprintf(stderr, "\n%s has %s %d s; the stacks of every thread follow.\n", name.c_str(),
                     atExit ? "taken" : "run for", limit);
        std::fflush(stderr);
        const std::string pid = std::to_string(getpid());
        const pid_t child = fork();
        if (child == 0)
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            execlp("gdb", "gdb", "-p", pid.c_str(), "-batch", "-nx", "-ex", "thread apply all bt", nullptr);
            _exit(127);
        }
        if (child > 0)
        {
            int status = 0;
            waitpid(child, &status, 0);
        }
    }

    const int limit;
    std::mutex mutex;
    std::condition_variable changed;
    std::string current;
    std::string last;
    unsigned long started = 0;
    bool ending = false;
    bool exiting = false;
    std::thread watcher;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Qt wants a private runtime folder and warns without one; a run without one gets its own, which the
    // programs the tests start inherit.
    std::unique_ptr<QTemporaryDir> runtimeFolder;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
    {
        runtimeFolder = std::make_unique<QTemporaryDir>();
        if (runtimeFolder->isValid())
        {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder->path()));
        }
    }
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    bool set = false;
    const int stacksAfter = qEnvironmentVariableIntValue("HALVO_TEST_STACKS_AFTER", &set);
    if (!set || stacksAfter > 0)
    {
        // Lets the report's debugger attach where only a process's ancestors may.
        prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        testing::UnitTest::GetInstance()->listeners().Append(new HangReport(set ? stacksAfter : 90));
    }
    std::unique_ptr<halvo_test::ModalWatch> modalWatch;
    const int modalLimit = qEnvironmentVariableIntValue("HALVO_TEST_MODAL_LIMIT", &set);
    if (!set || modalLimit > 0)
    {
        modalWatch = std::make_unique<halvo_test::ModalWatch>(std::chrono::seconds(set ? modalLimit : 150));
    }
    return RUN_ALL_TESTS();
}
