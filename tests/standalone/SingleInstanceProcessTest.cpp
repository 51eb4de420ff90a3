#include "standalone/StandaloneHostTestSupport.h"

#include "platform/SingleInstanceLock.h"
#include "standalone/HandOverChannel.h"

#include <QListWidget>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSharedMemory>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <linux/sockios.h>
#include <signal.h>
#include <sys/ioctl.h>

using halvo_test::ServeFor;
using standalonetest::ServeUntil;

namespace
{

// The box a start's own window shows when its run finds no readable file: positive evidence that the start
// kept its files and ran a window of its own.
const char kOwnRunBox[] = "No images were able to be loaded";

// How a start of the program ended, and the boxes it showed (answered by a script).
struct Outcome
{
    bool ended = false;
    int code = -7;
    QByteArray boxes;

    bool RanOwnWindow() const { return boxes.contains(kOwnRunBox); }
    // Ended with 0 and showed nothing: it handed its files over.
    bool HandedOver() const { return ended && code == 0 && boxes.isEmpty(); }
};

// Real starts of the program, with the runtime folder (and so the hand-over's lock and socket) and every
// other folder in folders of the test's own. This process serves events while a start runs, so that it can
// be the instance that collects.
class HandOverProcesses : public ::testing::Test
{
protected:
    HandOverProcesses() : oldRuntime(qgetenv("HALVO_RUNTIME_DIR"))
    {
        qputenv("HALVO_RUNTIME_DIR", runtime.path().toUtf8());
        environment.insert("HALVO_RUNTIME_DIR", runtime.path());
        environment.insert("HALVO_ROOT", root.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        testfiles::WriteAll(root.filePath("answers.txt"), QByteArray("ok\nok\nok\nok\n"));
        environment.insert("HALVO_PROMPT_SCRIPT", root.filePath("answers.txt"));
        environment.remove("HALVO_FAIL_START");
        scriptedPrompt.reset(new ScriptedPrompt({}, QString()));
        adapter.SetPrompt(scriptedPrompt.get());
    }
    ~HandOverProcesses() override { qputenv("HALVO_RUNTIME_DIR", oldRuntime); }

    // A start on its way; Finish serves events until it ended.
    struct Running
    {
        std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
        QString log;

        Outcome Finish()
        {
            Outcome outcome;
            outcome.ended = ServeUntil([&] { return process->state() == QProcess::NotRunning; }, 60000);
            if (!outcome.ended)
            {
                process->kill();
                process->waitForFinished(5000);
                return outcome;
            }
            outcome.code = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1000;
            outcome.boxes = QFile::exists(log) ? testfiles::ReadAll(log) : QByteArray();
            return outcome;
        }
    };

    Running Launch(const QStringList& arguments, const QString& workingFolder = QString())
    {
        Running running;
        running.log = root.filePath(QStringLiteral("prompts-%1.jsonl").arg(++starts));
        QProcessEnvironment own = environment;
        own.insert("HALVO_PROMPT_LOG", running.log);
        running.process->setProcessEnvironment(own);
        if (!workingFolder.isEmpty())
        {
            running.process->setWorkingDirectory(workingFolder);
        }
        running.process->start(QStringLiteral(HALVO2_PROGRAM), arguments);
        EXPECT_TRUE(running.process->waitForStarted(10000));
        return running;
    }

    Outcome Start(const QStringList& arguments, const QString& workingFolder = QString())
    {
        return Launch(arguments, workingFolder).Finish();
    }

    // A file that exists and is no picture: handed over it is listed, run it fails to load.
    QString File(const QString& name)
    {
        testfiles::WriteAll(files.filePath(name), QByteArray("not a picture"));
        return files.filePath(name);
    }

    halvo_test::TemporarySettingsStore store;
    QTemporaryDir runtime;
    QTemporaryDir root;
    QTemporaryDir files;
    QByteArray oldRuntime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    std::unique_ptr<ScriptedPrompt> scriptedPrompt;
    StandaloneHostAdapter adapter;
    int starts = 0;
};

} // namespace

TEST_F(HandOverProcesses, QuickStartsHandTheirFilesOverInOrderAndEndWithZero)
{
    MainWindow first(&adapter);
    ASSERT_FALSE(first.AcquireSingleInstance());
    const QStringList paths = {File("one.jpg"), File("two.tif"), File(QString::fromUtf8("é.jpg")),
                               File("four.jpeg")};
    for (const QString& path : paths)
    {
        const Outcome outcome = Start({path});
        EXPECT_TRUE(outcome.HandedOver())
            << path.toStdString() << " " << outcome.code << outcome.boxes.toStdString();
    }
    EXPECT_EQ(first.FileNames(), paths);
    EXPECT_EQ(first.FileList()->item(2)->text(), files.filePath(QString::fromUtf8("é.jpg")));
}

TEST_F(HandOverProcesses, ARelativeNameIsHandedOverAsTheFileItNames)
{
    MainWindow first(&adapter);
    ASSERT_FALSE(first.AcquireSingleInstance());
    const QString file = File("here.jpg");
    EXPECT_TRUE(Start({"here.jpg"}, files.path()).HandedOver());
    EXPECT_EQ(first.FileNames(), QStringList{file});
}

TEST_F(HandOverProcesses, AStartAfterTheFirstGaveUpItsChannelRunsItsOwnWindow)
{
    {
        MainWindow first(&adapter);
        ASSERT_FALSE(first.AcquireSingleInstance());
    }
    const Outcome outcome = Start({File("late.jpg")});
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_TRUE(outcome.RanOwnWindow()) << outcome.boxes.toStdString();
}

TEST_F(HandOverProcesses, AStartAfterTheFirstInstanceWasKilledRunsItsOwnWindow)
{
    // A first instance without files stays open and collects.
    Running first = Launch({});
    const QString channel = HandOverChannel::ChannelPath();
    ASSERT_TRUE(ServeUntil([&] { return QFileInfo(channel).exists(); }));
    EXPECT_TRUE(Start({File("handed.jpg")}).HandedOver());
    first.process->kill();
    ASSERT_TRUE(first.process->waitForFinished(5000));

    // It left its socket behind; the lock went with it.
    ASSERT_TRUE(QFileInfo(channel).exists());
    const Outcome after = Start({File("after.jpg")});
    EXPECT_EQ(after.code, 0);
    EXPECT_TRUE(after.RanOwnWindow()) << after.boxes.toStdString();
}

namespace
{

// Holds the lock and listens on the channel's socket the way a collector does, but answers as told.
class Squatter
{
public:
    enum class Behaviour
    {
        ClosesUnanswered,
        ClosesAtOnce,
        AnswersShort,
        AnswersTooMuch,
        AnswersThenClosesLater,
        Confirms,
    };

    explicit Squatter(Behaviour behaviour) : lock(QStringLiteral("rt-4x534")), behaviour(behaviour)
    {
        EXPECT_TRUE(lock.TryLock());
        QLocalServer::removeServer(HandOverChannel::ChannelPath());
        EXPECT_TRUE(server.listen(HandOverChannel::ChannelPath()));
        QObject::connect(&server, &QLocalServer::newConnection, [this] { Accept(); });
    }

    QByteArray received;

private:
    void Accept()
    {
        while (QLocalSocket* socket = server.nextPendingConnection())
        {
            if (behaviour == Behaviour::ClosesAtOnce)
            {
                socket->abort();
                continue;
            }
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { Read(socket); });
        }
    }

    void Read(QLocalSocket* socket)
    {
        received += socket->readAll();
        if (received.size() < 4 || received.size() < 4 + qFromBigEndian<quint32>(received.constData()))
        {
            return;
        }
        switch (behaviour)
        {
        case Behaviour::AnswersShort:
            socket->write(HandOverChannel::kTakenReply.chopped(1));
            break;
        case Behaviour::AnswersTooMuch:
            socket->write(HandOverChannel::kTakenReply + "!");
            break;
        case Behaviour::AnswersThenClosesLater:
        case Behaviour::Confirms:
            socket->write(HandOverChannel::kTakenReply);
            break;
        default:
            break;
        }
        socket->flush();
        if (behaviour == Behaviour::AnswersThenClosesLater)
        {
            CloseOnceTheAnswerWasRead(socket);
            return;
        }
        socket->disconnectFromServer();
    }

    // The start has read every byte written to it when none is left in the system's queue towards it.
    static void CloseOnceTheAnswerWasRead(QLocalSocket* socket)
    {
        auto* check = new QTimer(socket);
        QObject::connect(check, &QTimer::timeout, socket,
                         [socket, check]
                         {
                             int unread = 0;
                             if (::ioctl(int(socket->socketDescriptor()), SIOCOUTQ, &unread) != 0 ||
                                 unread == 0)
                             {
                                 check->stop();
                                 socket->disconnectFromServer();
                             }
                         });
        check->start(5);
    }

    SingleInstanceLock lock;
    QLocalServer server;
    Behaviour behaviour;
};

} // namespace

TEST_F(HandOverProcesses, ALaterStartEndsWithoutAWindowOnlyWhenTheCollectorConfirmed)
{
    struct Case
    {
        const char* label;
        Squatter::Behaviour behaviour;
        bool confirms;
    };
    // A start waits for the collector's close however long it takes (the stopped first instance below shows
    // it), and decides by what came before it.
    const Case cases[] = {
        {"a close without an answer", Squatter::Behaviour::ClosesUnanswered, false},
        {"closes at once", Squatter::Behaviour::ClosesAtOnce, false},
        {"a short answer", Squatter::Behaviour::AnswersShort, false},
        {"a longer answer", Squatter::Behaviour::AnswersTooMuch, false},
        {"an answer, the close once it was read", Squatter::Behaviour::AnswersThenClosesLater, true},
        {"a confirmation", Squatter::Behaviour::Confirms, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Squatter squatter(c.behaviour);
        const QString file = File("mine.jpg");
        const Outcome outcome = Start({file});
        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.code, 0);
        // Ending with 0 and no window is the confirmed hand-over; anything else runs the start's own window.
        EXPECT_EQ(outcome.HandedOver(), c.confirms) << outcome.boxes.toStdString();
        EXPECT_EQ(outcome.RanOwnWindow(), !c.confirms) << outcome.boxes.toStdString();
        if (c.behaviour != Squatter::Behaviour::ClosesAtOnce)
        {
            EXPECT_EQ(HandOverChannel::DecodeNames(squatter.received.mid(4)), QStringList{file});
        }
    }
}

TEST_F(HandOverProcesses, ASharedSegmentLeftUnderTheOldKeyIsNotUsed)
{
    // What the hand-over once used: a segment keyed by the runtime folder, here 4 KiB where 1 MiB was read.
    QSharedMemory segment;
    segment.setKey(runtime.filePath("rt-4x534"));
    ASSERT_TRUE(segment.create(4096));
    const Outcome outcome = Start({File("mine.jpg")});
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_TRUE(outcome.RanOwnWindow()) << outcome.boxes.toStdString();
}

TEST_F(HandOverProcesses, AFolderOthersMayWriteToCarriesNoHandOver)
{
    Squatter squatter(Squatter::Behaviour::Confirms);
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::Permissions(0x7777)));
    const Outcome outcome = Start({File("mine.jpg")});
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::Permissions(0x7700)));
    EXPECT_EQ(outcome.code, 0);
    EXPECT_TRUE(outcome.RanOwnWindow()) << outcome.boxes.toStdString();
    EXPECT_TRUE(squatter.received.isEmpty()) << "its names never left it";
}

TEST_F(HandOverProcesses, ARunStartingWhileLaterStartsHandOverLosesNoFile)
{
    // The run gives the channel up at moments the later start cannot know: before it connected, once it has
    // connected (its request may be on its way), or after a pick-up. Each start's file is then either in the
    // run or in a window of its start's own, never in both, never in neither.
    enum class Moment
    {
        AtLaunch,
        AtConnection,
        AfterAPickUp,
    };
    for (const Moment moment : {Moment::AtLaunch, Moment::AtConnection, Moment::AfterAPickUp,
                                Moment::AtLaunch, Moment::AtConnection, Moment::AfterAPickUp})
    {
        SCOPED_TRACE(int(moment));
        ScriptedPrompt runPrompt({}, QString());
        StandaloneHostAdapter runAdapter;
        runAdapter.SetPrompt(&runPrompt);
        MainWindow first(&runAdapter);
        first.fileAdded(File("first.jpg"));
        ASSERT_FALSE(first.AcquireSingleInstance());
        bool connected = false;
        QObject::connect(first.Channel(), &HandOverChannel::SenderConnected, [&] { connected = true; });

        const QString file = File(QStringLiteral("later-%1.jpg").arg(++starts));
        Running later = Launch({file});
        if (moment == Moment::AtConnection)
        {
            ASSERT_TRUE(ServeUntil([&] { return connected; }));
        }
        else if (moment == Moment::AfterAPickUp)
        {
            ASSERT_TRUE(ServeUntil([&] { return first.FileNames().contains(file); }));
        }
        first.Run(0);
        const Outcome outcome = later.Finish();

        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.code, 0);
        const bool inTheRun = first.FileNames().contains(file);
        EXPECT_EQ(inTheRun, runAdapter.GetImageCount() == 2);
        EXPECT_NE(inTheRun, outcome.RanOwnWindow()) << outcome.boxes.toStdString();
        EXPECT_EQ(inTheRun, outcome.HandedOver());
    }
}

TEST_F(HandOverProcesses, TheFormerFailureSwitchNoLongerStopsTheProgram)
{
    environment.insert("HALVO_FAIL_START", "1");
    const Outcome outcome = Start({File("mine.jpg")});
    EXPECT_EQ(outcome.code, 0);
    EXPECT_TRUE(outcome.RanOwnWindow()) << outcome.boxes.toStdString();
    EXPECT_FALSE(outcome.boxes.contains("A general error occurred"));
}

namespace
{

// Connections the system holds for a socket in folder that nobody has accepted yet: /proc/net/unix lists them
// with the address the socket was bound to (Qt binds in a folder of its own inside, then moves the socket to
// its name), in state 02, connecting.
int QueuedConnections(const QString& folder)
{
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly))
    {
        return -1;
    }
    const QByteArray inFolder = ' ' + QFile::encodeName(folder) + '/';
    int queued = 0;
    for (const QByteArray& line : table.readAll().split('\n'))
    {
        const qsizetype path = line.indexOf(inFolder);
        if (path > 0)
        {
            const QList<QByteArray> fields = line.left(path).simplified().split(' ');
            queued += fields.size() == 7 && fields[5] == "02" ? 1 : 0;
        }
    }
    return queued;
}

// A first instance in a process of its own (tests/standalone/HandOverCollector.cpp), stopped and continued
// as the test says; what it took it reports on its output.
class FirstInstance
{
public:
    explicit FirstInstance(const QProcessEnvironment& environment, const QStringList& files)
    {
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(HANDOVER_COLLECTOR), files);
        EXPECT_TRUE(process.waitForStarted(10000));
    }
    ~FirstInstance()
    {
        Continue();
        process.kill();
        process.waitForFinished(10000);
    }

    bool Says(const QByteArray& line)
    {
        said += process.readAllStandardOutput();
        return said.split('\n').contains(line);
    }
    bool Took(const QString& name) { return Says("took " + QFile::encodeName(name)); }
    void Stop() { ::kill(pid_t(process.processId()), SIGSTOP); }
    void Continue() { ::kill(pid_t(process.processId()), SIGCONT); }
    void Tell(const QByteArray& command) { process.write(command + '\n'); }

    // Ends it: its input ends.
    void End()
    {
        process.closeWriteChannel();
        EXPECT_TRUE(ServeUntil([&] { return process.state() == QProcess::NotRunning; }));
    }

    QProcess process;
    QByteArray said;
};

} // namespace

TEST_F(HandOverProcesses, AFirstInstanceStoppedWhileALaterStartHandsOverGetsTheFileOrLeavesIt)
{
    // A first instance that stalls (a loaded machine, a cold start before its window serves events; here
    // SIGSTOP) while a later start hands over: when it goes on, the later start's file is in exactly one
    // window, the first instance's or the start's own, never in both.
    //
    // A start once gave a collector 5 s and then opened a window of its own, while the collector still took
    // the names when it went on. Two rounds stop the first instance past that wait, from before the start
    // connected; it then takes the file by its pick-up, or by its run. The other rounds stop it briefly, at
    // other moments, and continue it at once: a start that waits without a deadline is in the same state
    // after a moment as after any time, so they cover the orders of connection, pick-up, run and answer,
    // and keep the test short.
    enum class Stop
    {
        BeforeTheStart,  // its connection waits in the system's queue
        AtItsConnection, // accepted; its request may be read, taken and answered or not yet
    };
    enum class End
    {
        PickUp,
        Run, // the run's last pick-up, then the channel is given up
    };
    struct Round
    {
        Stop stop;
        bool pastTheOldWait;
        End end;
    };
    std::vector<Round> rounds = {{Stop::BeforeTheStart, true, End::PickUp},
                                 {Stop::BeforeTheStart, true, End::Run}};
    for (int i = 0; i < 9; ++i)
    {
        const End end = i % 2 == 0 ? End::PickUp : End::Run;
        rounds.push_back({Stop::BeforeTheStart, false, end});
        rounds.push_back({Stop::AtItsConnection, false, end});
    }
    constexpr int kPastTheOldWaitMs = 5500;

    for (std::size_t i = 0; i < rounds.size(); ++i)
    {
        const Round& round = rounds[i];
        SCOPED_TRACE(testing::Message()
                     << "round " << i << ", stop " << int(round.stop) << ", end " << int(round.end));
        QProcessEnvironment own = environment;
        own.insert("HALVO_PROMPT_LOG", root.filePath(QStringLiteral("first-%1.jsonl").arg(i)));
        FirstInstance first(own, {File(QStringLiteral("first-%1.jpg").arg(i))});
        ASSERT_TRUE(ServeUntil([&] { return first.Says("collecting"); })) << first.said.toStdString();

        const QString file = File(QStringLiteral("later-%1.jpg").arg(i));
        if (round.stop == Stop::BeforeTheStart)
        {
            first.Stop();
        }
        Running later = Launch({file});
        if (round.stop == Stop::BeforeTheStart)
        {
            ASSERT_TRUE(ServeUntil([&] { return QueuedConnections(runtime.path()) > 0; }));
        }
        else
        {
            ASSERT_TRUE(ServeUntil([&] { return first.Says("connected"); }));
            first.Stop();
        }
        if (round.pastTheOldWait)
        {
            // The start waits; under the old rule it would have ended with a window of its own by now.
            ServeUntil([&] { return later.process->state() == QProcess::NotRunning; }, kPastTheOldWaitMs);
        }
        if (round.end == End::Run)
        {
            first.Tell("run");
        }
        first.Continue();
        const Outcome outcome = later.Finish();
        first.End();
        const bool inTheFirst = first.Took(file);

        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.code, 0);
        EXPECT_NE(inTheFirst, outcome.RanOwnWindow()) << outcome.boxes.toStdString();
        EXPECT_EQ(inTheFirst, outcome.HandedOver()) << outcome.boxes.toStdString();
        if (round.pastTheOldWait)
        {
            EXPECT_TRUE(inTheFirst) << "a start that waited is served when the first instance goes on";
        }
    }
}
