// A first instance for the hand-over's process tests, which can stop and continue it: the program's main
// window collecting what later starts hand over, as in the program, reporting on its standard output
//   "collecting"      once it collects ("not collecting" otherwise, and it ends with 1),
//   "connected"       when a later start connects,
//   "took <name>"     for each name it took, in order.
// A line "run" on its standard input starts the window's run (which takes what is on its way, then gives the
// channel up); the end of its input ends it. Boxes are answered from HALVO_PROMPT_SCRIPT.

#include "platform/ScriptedPrompt.h"
#include "standalone/HandOverChannel.h"
#include "standalone/MainWindow.h"
#include "standalone/StandaloneHostApplication.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace
{

void Say(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const std::unique_ptr<ScriptedPrompt> prompt = ScriptedPrompt::FromEnvironment();
    StandaloneHostApplication application(argc, argv);
    if (!prompt)
    {
        Say(QStringLiteral("HALVO_PROMPT_SCRIPT is not set"));
        return 2;
    }
    application.hostAdapter.SetPrompt(prompt.get());
    MainWindow window(&application.hostAdapter);
    for (const QString& name : QCoreApplication::arguments().mid(1))
    {
        window.fileAdded(name);
    }
    if (window.AcquireSingleInstance() || !window.IsCollecting())
    {
        Say(QStringLiteral("not collecting"));
        return 1;
    }
    QObject::connect(window.Channel(), &HandOverChannel::SenderConnected,
                     [] { Say(QStringLiteral("connected")); });

    qsizetype told = window.FileNames().size();
    const auto tell = [&]
    {
        for (; told < window.FileNames().size(); ++told)
        {
            Say(QStringLiteral("took ") + window.FileNames().at(told));
        }
    };
    QTimer watch;
    watch.callOnTimeout(tell);
    watch.start(5);

    QByteArray input;
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated,
                     [&]
                     {
                         char buffer[256];
                         const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof(buffer));
                         if (count <= 0)
                         {
                             commands.setEnabled(false);
                             tell();
                             QCoreApplication::quit();
                             return;
                         }
                         input.append(buffer, count);
                         for (qsizetype end = input.indexOf('\n'); end >= 0; end = input.indexOf('\n'))
                         {
                             const QByteArray command = input.left(end);
                             input.remove(0, end + 1);
                             if (command == "run")
                             {
                                 window.Run(0);
                                 tell();
                             }
                         }
                     });
    Say(QStringLiteral("collecting"));
    return application.exec();
}
