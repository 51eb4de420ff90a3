#include "platform/DesktopLauncher.h"

#include "PlatformTestSupport.h"

#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

using halvo_test::ReadFile;
using halvo_test::ScopedEnvironment;

namespace
{

// The state a host program (the editor that loads the plug-in) may leave on the thread that opens a page: a
// blocked signal, ignored ones and a descriptor without close-on-exec. Undone when it goes.
class HostState
{
public:
    HostState()
    {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGUSR2, &ignore, &previousUsr2);
        sigaction(SIGHUP, &ignore, &previousHup);
        const int file = open("/dev/null", O_RDONLY | O_CLOEXEC);
        inherited = fcntl(file, F_DUPFD, 40);
        close(file);
    }
    ~HostState()
    {
        close(inherited);
        sigaction(SIGHUP, &previousHup, nullptr);
        sigaction(SIGUSR2, &previousUsr2, nullptr);
        pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    }
    HostState(const HostState&) = delete;
    HostState& operator=(const HostState&) = delete;

    int inherited = -1;

private:
    sigset_t previousMask;
    struct sigaction previousUsr2 = {};
    struct sigaction previousHup = {};
};

} // namespace

// xdg-open and the browser it starts run on after the page is open, apart from the program that opened it:
// none of its blocked or ignored signals and none of its descriptors go with them.
TEST(DesktopLauncherTest, TheOpenerStartsWithNothingOfTheCallersSignalsOrDescriptors)
{
    QTemporaryDir bin;
    ASSERT_TRUE(QFile::link(QStringLiteral(HALVO_LAUNCHED_PROGRAM_REPORT), bin.filePath(QStringLiteral("xdg-open"))));
    ScopedEnvironment environment;
    environment.Set("PATH", bin.path() + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    QTemporaryDir output;
    const QString report = output.filePath(QStringLiteral("report"));

    QObject owner;
    DesktopLauncher* launcher = nullptr;
    {
        const HostState host;
        ASSERT_GE(host.inherited, 40);
        launcher = DesktopLauncher::Open(QUrl::fromLocalFile(report), &owner);
    }
    QSignalSpy finished(launcher, &DesktopLauncher::Finished);
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_TRUE(finished.front().front().toBool());
    EXPECT_EQ(ReadFile(report).toStdString(), "blocked:\nignored:\ndescriptors: 0 1 2\n");
}
