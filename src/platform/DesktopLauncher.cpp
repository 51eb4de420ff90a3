#include "platform/DesktopLauncher.h"

#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{

// The descriptor through which the status comes back, as the shell sees it.
constexpr int kStatusDescriptor = 3;

// setsid -f starts the shell in a session of its own and ends at once, so that init adopts the shell and no
// signal of this program's terminal or process group reaches it. The shell runs xdg-open ("$1") on the address
// ("$2") without the pipe, so that no program xdg-open starts holds it open, then writes xdg-open's exit status
// into the pipe. The shell runs xdg-open in the foreground: a background job would start it with interrupt and
// quit ignored.
constexpr char kScript[] = "\"$1\" \"$2\" </dev/null 3>&-; echo $? >&3";

void CloseDescriptor(int& descriptor)
{
    if (descriptor >= 0)
    {
        ::close(descriptor);
        descriptor = -1;
    }
}

} // namespace

DesktopLauncher::DesktopLauncher(QObject* parent) : QObject(parent) {}

DesktopLauncher::~DesktopLauncher()
{
    // The notifier goes before the descriptor it watches.
    delete notifier;
    CloseDescriptor(readEnd);
}

DesktopLauncher* DesktopLauncher::Open(const QUrl& url, QObject* parent)
{
    auto* launcher = new DesktopLauncher(parent);
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    const QString detacher = QStandardPaths::findExecutable(QStringLiteral("setsid"));
    // A local file goes as its path, which every version of xdg-open takes.
    const QByteArray address = url.isLocalFile() ? QFile::encodeName(url.toLocalFile()) : url.toEncoded();
    if (program.isEmpty() || detacher.isEmpty() || !launcher->Start(detacher, program, address))
    {
        // Reported from the event loop, as a started launcher reports, so that callers connect first.
        QMetaObject::invokeMethod(
            launcher, [launcher] { launcher->Report(false); }, Qt::QueuedConnection);
    }
    return launcher;
}

bool DesktopLauncher::Start(const QString& detacher, const QString& program, const QByteArray& address)
{
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
    {
        return false;
    }
    readEnd = pipeEnds[0];
    int writeEnd = pipeEnds[1];
    // dup2 onto itself would keep the close-on-exec flag, and the shell would find no pipe.
    if (writeEnd == kStatusDescriptor)
    {
        const int moved = ::fcntl(writeEnd, F_DUPFD_CLOEXEC, kStatusDescriptor + 1);
        CloseDescriptor(writeEnd);
        if (moved < 0)
        {
            CloseDescriptor(readEnd);
            return false;
        }
        writeEnd = moved;
    }

    // Nothing of this program's state goes to the desktop's programs (in the plug-in, the state is the host
    // editor's): the child starts with no signal blocked, every signal at its default, and only the standard
    // descriptors and the pipe.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd, kStatusDescriptor);
    posix_spawn_file_actions_addclosefrom_np(&actions, kStatusDescriptor + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const QByteArray detacherPath = QFile::encodeName(detacher);
    char detacherName[] = "setsid";
    char forking[] = "-f";
    char shell[] = "/bin/sh";
    char option[] = "-c";
    char script[sizeof(kScript)];
    std::copy(std::begin(kScript), std::end(kScript), script);
    char name[] = "sh";
    QByteArray programArgument = QFile::encodeName(program);
    QByteArray addressArgument = address;
    char* arguments[] = {detacherName, forking, shell, option, script, name, programArgument.data(),
                         addressArgument.data(), nullptr};
    pid_t detacherProcess = -1;
    const int spawned =
        ::posix_spawn(&detacherProcess, detacherPath.constData(), &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    CloseDescriptor(writeEnd);
    if (spawned != 0)
    {
        CloseDescriptor(readEnd);
        return false;
    }
    // setsid only starts the shell and ends.
    int detacherStatus = 0;
    while (::waitpid(detacherProcess, &detacherStatus, 0) < 0 && errno == EINTR)
    {
    }

    ::fcntl(readEnd, F_SETFL, ::fcntl(readEnd, F_GETFL) | O_NONBLOCK);
    notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &DesktopLauncher::ReadStatus);
    return true;
}

void DesktopLauncher::ReadStatus()
{
    char buffer[64];
    for (;;)
    {
        const ssize_t count = ::read(readEnd, buffer, sizeof(buffer));
        if (count > 0)
        {
            status.append(buffer, count);
            continue;
        }
        if (count < 0 && errno == EINTR)
        {
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            return;
        }
        break; // end of the pipe, or an error
    }
    notifier->setEnabled(false);
    CloseDescriptor(readEnd);
    // No status at all: the subshell was stopped from outside; what xdg-open did is unknown, and nothing is
    // claimed to have failed.
    const QByteArray text = status.trimmed();
    Report(text.isEmpty() || text == "0");
}

void DesktopLauncher::Report(bool opened)
{
    if (reported)
    {
        return;
    }
    reported = true;
    emit Finished(opened);
    deleteLater();
}
