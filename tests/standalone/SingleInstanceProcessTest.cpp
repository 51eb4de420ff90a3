#include "standalone/StandaloneHostTestSupport.h"

#include <QListWidget>
#include <QProcess>
#include <QProcessEnvironment>
#include <QElapsedTimer>
#include <QSharedMemory>
#include <QThread>

#include <gtest/gtest.h>

namespace
{

// Real starts of the program against a first instance that the test holds, with the runtime folder (and so
// the shared segment's key) in a folder of the test's own.
class HandOverProcesses : public ::testing::Test
{
protected:
    HandOverProcesses() : oldRuntime(qgetenv("HALVO_RUNTIME_DIR"))
    {
        qputenv("HALVO_RUNTIME_DIR", runtime.path().toUtf8());
        environment.insert("HALVO_RUNTIME_DIR", runtime.path());
        environment.insert("HALVO_ROOT", root.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    }
    ~HandOverProcesses() override { qputenv("HALVO_RUNTIME_DIR", oldRuntime); }

    // Starts the program with arguments; true when it ended by itself within the time, with its exit code.
    bool Start(const QStringList& arguments, int* exitCode, int milliseconds = 20000)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(HALVO2_PROGRAM), arguments);
        if (!process.waitForStarted(10000))
        {
            return false;
        }
        if (!process.waitForFinished(milliseconds))
        {
            process.kill();
            process.waitForFinished(5000);
            return false;
        }
        *exitCode = process.exitCode();
        return true;
    }

    // Starts the program with a file it cannot read and true when it kept a window of its own: such a start
    // runs its file by itself and says in its own box that nothing could be loaded (answered by a script),
    // where a start that hands its file over ends without a box.
    bool KeepsItsOwnWindow(const QString& path)
    {
        const QString log = root.filePath(QStringLiteral("prompts-%1.jsonl").arg(++starts));
        const QString script = root.filePath(QStringLiteral("answers.txt"));
        testfiles::WriteAll(script, QByteArray("ok\n"));
        QProcessEnvironment own = environment;
        own.insert(QStringLiteral("HALVO_PROMPT_SCRIPT"), script);
        own.insert(QStringLiteral("HALVO_PROMPT_LOG"), log);
        QProcess process;
        process.setProcessEnvironment(own);
        process.start(QStringLiteral(HALVO2_PROGRAM), {path});
        // The bounds only end a failing run: the box comes some 800 ms after the start.
        if (!process.waitForStarted(10000) || !process.waitForFinished(60000))
        {
            process.kill();
            process.waitForFinished(5000);
            ADD_FAILURE() << "the start with " << path.toStdString() << " did not end";
            return false;
        }
        const QByteArray shown = testfiles::ReadAll(log);
        EXPECT_EQ(process.exitCode(), 0);
        return shown.contains("No images were able to be loaded");
    }

    halvo_test::TemporarySettingsStore store;
    QTemporaryDir runtime;
    QTemporaryDir root;
    QByteArray oldRuntime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    StandaloneHostAdapter adapter;
    int starts = 0;
};

} // namespace

TEST_F(HandOverProcesses, QuickStartsHandTheirFilesOverInOrderAndEndWithZero)
{
    MainWindow first(&adapter);
    ASSERT_FALSE(first.AcquireSingleInstance());
    const QStringList paths = {"/pictures/one.jpg", "/pictures/two.tif", QString::fromUtf8("/pictures/é.jpg"),
                               "/pictures/four.jpeg"};
    for (const QString& path : paths)
    {
        int code = -7;
        ASSERT_TRUE(Start({path}, &code)) << path.toStdString();
        EXPECT_EQ(code, 0);
    }
    first.CheckForClients();
    EXPECT_EQ(first.FileNames(), paths);
    EXPECT_EQ(first.FileList()->item(2)->text(), QString::fromUtf8("/pictures/é.jpg"));
    // The queue is empty after the pick-up.
    first.CheckForClients();
    EXPECT_EQ(first.FileNames().size(), 4);
}

TEST_F(HandOverProcesses, AStartAfterTheFirstGaveUpItsSegmentKeepsItsOwnWindow)
{
    {
        MainWindow first(&adapter);
        ASSERT_FALSE(first.AcquireSingleInstance());
    }
    // The first window is gone (as when its run began): the next start runs on with its own window.
    EXPECT_TRUE(KeepsItsOwnWindow(QStringLiteral("/pictures/late.jpg")));
}

TEST_F(HandOverProcesses, AStartAfterTheFirstInstanceWasKilledKeepsItsOwnWindow)
{
    // A first instance that dies without cleaning up leaves its segment behind.
    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(HALVO2_PROGRAM), QStringList());
    ASSERT_TRUE(first.waitForStarted(10000));
    // Wait until it holds the segment: a start then hands over and ends.
    QSharedMemory probe;
    probe.setKey(MainWindow::SegmentKey());
    QElapsedTimer clock;
    clock.start();
    while (!probe.attach() && clock.elapsed() < 20000)
    {
        QThread::msleep(20);
    }
    ASSERT_TRUE(probe.isAttached());
    probe.detach();
    int code = -7;
    ASSERT_TRUE(Start({"/pictures/handed.jpg"}, &code));
    EXPECT_EQ(code, 0);
    first.kill();
    first.waitForFinished(5000);

    EXPECT_TRUE(KeepsItsOwnWindow(QStringLiteral("/pictures/after.jpg")));
}

TEST_F(HandOverProcesses, AStartUpFailureShowsTheBoxAndEndsWithMinusOne)
{
    const QString log = root.filePath("prompts.jsonl");
    const QString script = root.filePath("answers.txt");
    testfiles::WriteAll(script, QByteArray("ok\n"));
    environment.insert("HALVO_PROMPT_SCRIPT", script);
    environment.insert("HALVO_PROMPT_LOG", log);
    environment.insert("HALVO_FAIL_START", "1");
    int code = 0;
    ASSERT_TRUE(Start({}, &code));
    EXPECT_EQ(code, 255);
    const QByteArray shown = testfiles::ReadAll(log);
    EXPECT_TRUE(shown.contains("\"title\":\"Vorlund\"")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(
        "A general error occurred while starting the application.  Reinstalling may fix the problem."));
    EXPECT_TRUE(shown.contains("\"icon\":\"critical\""));
}
