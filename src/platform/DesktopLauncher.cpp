#include "platform/DesktopLauncher.h"

#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cerrno>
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

// The outer shell ends at once, leaving a subshell that init adopts. The subshell runs xdg-open ("$1") on the
// address ("$2") without the pipe, so that no program xdg-open starts holds it open, then writes xdg-open's
// exit status into the pipe.
constexpr char kScript[] = "( \"$1\" \"$2\" </dev/null 3>&-; echo $? >&3 ) & exit 0";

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
    // A local file goes as its path, which every version of xdg-open takes.
    const QByteArray address = url.isLocalFile() ? QFile::encodeName(url.toLocalFile()) : url.toEncoded();
    if (program.isEmpty() || !launcher->Start(program, address))
    {
        // Reported from the event loop, as a started launcher reports, so that callers connect first.
        QMetaObject::invokeMethod(
            launcher, [launcher] { launcher->Report(false); }, Qt::QueuedConnection);
    }
    return launcher;
}

bool DesktopLauncher::Start(const QString& program, const QByteArray& address)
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

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd, kStatusDescriptor);
    const QByteArray programPath = QFile::encodeName(program);
    char shell[] = "/bin/sh";
    char option[] = "-c";
    char script[sizeof(kScript)];
    std::copy(std::begin(kScript), std::end(kScript), script);
    char name[] = "sh";
    QByteArray programArgument = programPath;
    QByteArray addressArgument = address;
    char* arguments[] = {shell,  option, script, name, programArgument.data(), addressArgument.data(),
                         nullptr};
    pid_t shellProcess = -1;
    const int spawned = ::posix_spawn(&shellProcess, shell, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    CloseDescriptor(writeEnd);
    if (spawned != 0)
    {
        CloseDescriptor(readEnd);
        return false;
    }
    // The outer shell only starts the subshell and ends.
    int shellStatus = 0;
    while (::waitpid(shellProcess, &shellStatus, 0) < 0 && errno == EINTR)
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
