// The test entry point's watch over hanging tests also covers the program's end, where the destructors of
// statics wait for whatever work is left.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{

// Holds the program's end for a while, as a static that waits for leftover work does.
struct SlowToDestroy
{
    ~SlowToDestroy() { std::this_thread::sleep_for(std::chrono::seconds(4)); }
};

} // namespace

// Run only by the test below, in a program of its own.
TEST(HangReport, DISABLED_EndsSlowly)
{
    static SlowToDestroy slow;
    SUCCEED();
}

TEST(HangReport, AnEndThatHangsAfterTheLastTestIsReportedWithItsName)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HALVO_TEST_STACKS_AFTER"), QStringLiteral("1"));
    // No debugger to find: the report's first line is what is checked, and it comes at once.
    QTemporaryDir emptyFolder;
    ASSERT_TRUE(emptyFolder.isValid());
    environment.insert(QStringLiteral("PATH"), emptyFolder.path());
    program.setProcessEnvironment(environment);
    program.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=HangReport.DISABLED_EndsSlowly"),
                   QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_TRUE(errors.contains(
        QStringLiteral("The program's end after HangReport.DISABLED_EndsSlowly has taken 1 s; "
                       "the stacks of every thread follow.")))
        << errors.toStdString();
    EXPECT_TRUE(QString::fromLocal8Bit(program.readAllStandardOutput())
                    .contains(QStringLiteral("[  PASSED  ] 1 test")));
}
