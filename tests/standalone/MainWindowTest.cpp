/*
 * Drives the main window through whole runs with nobody at the screen: pictures are written to a
 * temporary folder, questions are answered by a ScriptedPrompt, and a timer presses the filter
 * dialog's buttons. What the window showed is read back from the log the prompt writes. The second
 * half adds the hand-over between starts, sending file lists to a collecting window from another
 * thread or as raw bytes. Window, state machine and sockets advance only while the event loop
 * turns, so results that come later are awaited with ServeUntil.
 */
#include "standalone/StandaloneHostTestSupport.h"

#include "dialog/FilterDialog.h"
#include "dialog/RegisterFilterDialog.h"
#include "standalone/Halvo2MainWindow.h"
#include "standalone/HandOverChannel.h"
#include "support/QtPrinters.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QLocalSocket>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QUrl>
#include <QtEndian>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <sys/socket.h>

using standalonetest::ServeUntil;
using testfiles::ReadAll;

namespace
{

// Ends the next filter dialog: OK when accept is true, else Cancel. Records the document it was shown for.
struct DialogEnd
{
    // Stays false when no filter dialog came up, so tests check it to be sure that the run got
    // that far.
    bool shown = false;
    QString document;
    // The record owns the timer, so the caller must keep the returned pointer until the dialog has
    // ended; dropping it stops the clicks.
    std::unique_ptr<QTimer> timer;
};

// Call it before the run starts. Run does not return while the modal dialog is open, and the ticks
// then arrive through the dialog's own event loop. The adapter is held by reference and must
// outlive the record.
std::shared_ptr<DialogEnd> EndFilterDialog(bool accept, StandaloneHostAdapter& adapter)
{
    auto end = std::make_shared<DialogEnd>();
    end->timer = std::make_unique<QTimer>();
    end->timer->setInterval(10);
    // The callback gets a plain pointer. A shared one would make the record own a timer whose
    // connection owns the record, and neither would ever be freed.
    DialogEnd* record = end.get();
    QObject::connect(end->timer.get(), &QTimer::timeout,
                     [record, accept, &adapter]
                     {
                         auto* dialog = qobject_cast<FilterDialog*>(QApplication::activeModalWidget());
                         // No dialog yet, or some other modal window is in front: try again at the
                         // next tick.
                         if (dialog == nullptr)
                         {
                             return;
                         }
                         // Only the first sighting sets the document name, as an accepted dialog
                         // is met again on later ticks.
                         if (!record->shown)
                         {
                             record->document = adapter.GetDocumentName();
                         }
                         record->shown = true;
                         // With several files OK is "Apply && Next": pressed once per file, the last ends.
                         if (accept)
                         {
                             dialog->okButton->click();
                         }
                         else
                         {
                             // Stopped before the dialog is rejected, so no further tick can act
                             // on another dialog.
                             record->timer->stop();
                             dialog->reject();
                         }
                     });
    end->timer->start();
    return end;
}

// Holds what the windows in the tests depend on: settings, folders, the prompt and the adapter.
// The windows are locals of the tests, so they are gone before any of this is destroyed.
class MainWindowRun : public ::testing::Test
{
protected:
    // The list of answers is still empty here, so this prompt suits tests whose boxes need no
    // scripted reply. Tests that need answers build a ScriptedPrompt of their own and pass it to
    // the adapter.
    MainWindowRun() : prompt(answers, log.filePath("prompts.jsonl"))
    {
        RegisterFilterDialog();
        adapter.SetPrompt(&prompt);
    }
    // Releases the image pyramid while the adapter and the prompt still exist; members are
    // destroyed only after this body.
    ~MainWindowRun() override { adapter.DestroyImagePyramid(); }

    // The boxes and pickers shown so far.
    QList<QJsonObject> Prompts() const
    {
        QList<QJsonObject> entries;
        const QString path = log.filePath("prompts.jsonl");
        // No log file means that nothing was shown, which is a valid result and not an error.
        if (!QFile::exists(path))
        {
            return entries;
        }
        for (const QByteArray& line : ReadAll(path).split('\n'))
        {
            // The log has one JSON object per line, and splitting after the last line break leaves
            // an empty piece.
            if (!line.isEmpty())
            {
                entries.append(QJsonDocument::fromJson(line).object());
            }
        }
        return entries;
    }

    QString Jpeg(const QString& name)
    {
        testfiles::JpegRecipe recipe;
        recipe.width = 40;
        recipe.height = 30;
        testfiles::WriteJpeg(folder.filePath(name), recipe);
        return folder.filePath(name);
    }
    // A regular file with an acceptable name that no decoder can read: it can be added to the
    // list, and the failure comes only when the run loads it.
    QString Garbage(const QString& name)
    {
        testfiles::WriteAll(folder.filePath(name), QByteArray("not a picture"));
        return folder.filePath(name);
    }

    // The order of these members matters. The log folder and the answers must exist before the
    // prompt, whose construction uses them, and the adapter, declared last, is destroyed first.
    halvo_test::TemporarySettingsStore store;
    QTemporaryDir folder;
    QTemporaryDir log;
    QStringList answers;
    ScriptedPrompt prompt;
    StandaloneHostAdapter adapter;
};

// Built after the answers are known.
class ScriptedRun : public MainWindowRun
{
};

} // namespace

TEST_F(MainWindowRun, RunWithoutFilesSaysSoAndStaysIdle)
{
    Halvo2MainWindow window(&adapter);
    adapter.mainWindow = &window;
    // A state machine starts through the event loop, so the loop has to turn once before the
    // buttons react.
    QCoreApplication::processEvents();
    window.RunButton()->click();
    const QList<QJsonObject> boxes = Prompts();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]["text"].toString(), "No images to process. Select an image and try again.");
    EXPECT_EQ(boxes[0]["icon"].toString(), "critical");
    // Still running means that the window waits for files; after a real run the machine stops, as
    // the tests below check.
    EXPECT_TRUE(window.RunStateMachine().isRunning());
    EXPECT_TRUE(window.AddFilesButton()->isEnabled());
    EXPECT_EQ(adapter.GetImageCount(), 0);
}

TEST_F(MainWindowRun, UnreadableFilesBeforeAReadableOneAreReportedThenTheDialogRunsOnIt)
{
    Halvo2MainWindow window(&adapter);
    adapter.mainWindow = &window;
    const QStringList files = {Garbage("a.jpg"), Garbage("b.jpg"), Jpeg("c.jpg")};
    // The contents before the run, to prove afterwards that a cancelled dialog changed nothing,
    // not even in the unreadable files.
    QByteArray before[3];
    for (int i = 0; i < 3; ++i)
    {
        window.fileAdded(files[i]);
        before[i] = ReadAll(files[i]);
    }
    EXPECT_EQ(window.FileList()->count(), 3);
    QCoreApplication::processEvents();

    // Cancelling the dialog ends the run without touching any file.
    const auto end = EndFilterDialog(false, adapter);
    window.Run(0);
    EXPECT_TRUE(end->shown);
    // The dialog opens on the third file, so the two unreadable ones were passed over and not
    // shown.
    EXPECT_EQ(end->document, "c.jpg");
    const QList<QJsonObject> boxes = Prompts();
    // Two files failed, yet there is a single box: the errors are gathered and reported once.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]["text"].toString(), "One or more errors occurred while reading images.");
    // The machine comes to its end through the event loop after Run has returned, so this has to
    // be awaited.
    EXPECT_TRUE(ServeUntil([&] { return !window.RunStateMachine().isRunning(); }));
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(ReadAll(files[i]), before[i]);
    }
}

TEST_F(MainWindowRun, NoReadableFileEndsTheRunAfterItsBox)
{
    Halvo2MainWindow window(&adapter);
    adapter.mainWindow = &window;
    window.fileAdded(Garbage("a.jpg"));
    // No such file exists. Unlike a drop, fileAdded takes the name as it is, so the run meets one
    // file it cannot decode and one it cannot find.
    window.fileAdded(folder.filePath("missing.tif"));
    QCoreApplication::processEvents();
    window.Run(0);
    const QList<QJsonObject> boxes = Prompts();
    // Both failures and the end of the run share one box; the second sentence is added because
    // nothing is left to work on.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]["text"].toString(),
              "One or more errors occurred while reading images.  No images were able to be loaded, so the "
              "operation cannot continue.");
    EXPECT_TRUE(ServeUntil([&] { return !window.RunStateMachine().isRunning(); }));
}

TEST_F(MainWindowRun, AnAcceptedDialogRendersAndSavesEveryFile)
{
    Halvo2MainWindow window(&adapter);
    adapter.mainWindow = &window;
    const QStringList files = {Jpeg("a.jpg"), Jpeg("b.jpg")};
    const QByteArray before[2] = {ReadAll(files[0]), ReadAll(files[1])};
    for (const QString& file : files)
    {
        window.fileAdded(file);
    }
    QCoreApplication::processEvents();
    // Accepting lets the timer run on, so OK is pressed once for each of the two files.
    const auto end = EndFilterDialog(true, adapter);
    window.Run(0);
    EXPECT_TRUE(end->shown);
    EXPECT_TRUE(Prompts().isEmpty());
    // The saved file has to differ from the source bytes, which shows that the result was written
    // over the original.
    EXPECT_NE(ReadAll(files[0]), before[0]);
    EXPECT_NE(ReadAll(files[1]), before[1]);
    EXPECT_FALSE(window.IsBusy());
    EXPECT_EQ(window.FileCounterLabel()->text(), "2 of 2 files processed");
    EXPECT_TRUE(ServeUntil([&] { return !window.RunStateMachine().isRunning(); }));
}

// Uses a window that is not running a batch: the range of the counter bar and the busy flag are
// set by hand to stand in for one.
TEST_F(MainWindowRun, CancelAsksOnlyWhenSeveralFilesAreInTheBatch)
{
    struct Case
    {
        const char* label;
        int files;
        QStringList answers;
        bool cancelled;
        int boxes;
    };
    const Case cases[] = {
        {"one file", 1, {}, true, 0},
        {"several, yes", 3, {"yes"}, true, 1},
        {"several, no", 3, {"no"}, false, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // A log per case, so that the number of boxes counts from zero each time.
        QTemporaryDir promptLog;
        ScriptedPrompt answering(c.answers, promptLog.filePath("p.jsonl"));
        adapter.SetPrompt(&answering);
        MainWindow window(&adapter);
        // The size of the batch is read from this bar: with a maximum of 1 the cancel takes effect
        // at once, with 3 it asks first.
        window.FileCounterBar()->setRange(0, c.files);
        window.CancelButton()->click();
        EXPECT_EQ(window.IsCancelRequested(), c.cancelled);
        const QString logPath = promptLog.filePath("p.jsonl");
        const QByteArray shown = QFile::exists(logPath) ? ReadAll(logPath) : QByteArray();
        // Each prompt writes one line, so the line breaks count the boxes.
        EXPECT_EQ(shown.count('\n'), c.boxes);
        if (c.boxes > 0)
        {
            EXPECT_TRUE(shown.contains("Are you sure you want to cancel?"));
            EXPECT_TRUE(shown.contains("\"default\":\"yes\""));
            EXPECT_TRUE(shown.contains("\"icon\":\"none\""));
        }

        // Closing: accepted while idle; while busy ignored, with the same question.
        QCloseEvent idleClose;
        window.SetBusy(false);
        // sendEvent delivers at once and returns afterwards, so the event's accepted state can be
        // read on the next line.
        QCoreApplication::sendEvent(&window, &idleClose);
        EXPECT_TRUE(idleClose.isAccepted());
        window.SetBusy(true);
        QCloseEvent busyClose;
        QCoreApplication::sendEvent(&window, &busyClose);
        EXPECT_FALSE(busyClose.isAccepted());
        window.SetBusy(false);
    }
}

TEST_F(MainWindowRun, FilesFromTheCommandLineHideTheButtonsAndRunAfterAMoment)
{
    Halvo2MainWindow window(&adapter);
    adapter.mainWindow = &window;
    // A child of a hidden window is never visible, so the window must be shown for the button
    // checks below to mean anything.
    window.show();
    window.fileAdded(Jpeg("a.jpg"));
    window.AddedFilesFromCommandLine();
    EXPECT_TRUE(window.IsAutomated());
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.AddFilesButton()->isVisible());
    EXPECT_FALSE(window.RunButton()->isVisible());
    // There is no call to Run here. The delayed start comes from the event loop, so the dialog's
    // end is prepared first and ServeUntil then keeps the loop turning until the dialog appears.
    const auto end = EndFilterDialog(false, adapter);
    EXPECT_TRUE(ServeUntil([&] { return end->shown; }));
    EXPECT_TRUE(ServeUntil([&] { return !window.RunStateMachine().isRunning(); }));
}

TEST_F(MainWindowRun, WithoutCommandLineFilesNothingStartsByItself)
{
    Halvo2MainWindow window(&adapter);
    adapter.mainWindow = &window;
    window.show();
    window.fileAdded(Jpeg("a.jpg"));
    // The condition never holds, so the loop is served for the full 1200, giving a delayed start
    // time to show itself. The result is of no interest.
    ServeUntil([] { return false; }, 1200);
    EXPECT_TRUE(window.AddFilesButton()->isVisible());
    EXPECT_TRUE(window.RunButton()->isVisible());
    EXPECT_EQ(adapter.GetImageCount(), 0);
}

TEST_F(MainWindowRun, DropsAddExistingRegularFilesOnly)
{
    MainWindow window(&adapter);
    const QString file = Jpeg("a.jpg");
    QMimeData data;
    // A folder, an existing file and a missing one: only the middle entry may reach the list, and
    // the others must not spoil it.
    data.setUrls({QUrl::fromLocalFile(folder.path()), QUrl::fromLocalFile(file),
                  QUrl::fromLocalFile(folder.filePath("missing.jpg"))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    EXPECT_EQ(window.FileNames(), QStringList{file});

    QMimeData text;
    text.setText("plain");
    QDragEnterEvent plain(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // Set beforehand, so that only the window itself could turn it to accepted.
    plain.setAccepted(false);
    QCoreApplication::sendEvent(&window, &plain);
    EXPECT_FALSE(plain.isAccepted());
}

TEST_F(MainWindowRun, TheFilePickerRemembersTheFolderOfTheFirstFile)
{
    QTemporaryDir promptLog;
    const QString first = Jpeg("a.jpg");
    QDir().mkdir(folder.filePath("sub"));
    const QString second = folder.filePath("sub/b.tif");
    // The first answer picks two files, separated by a bar; the second cancels the picker.
    ScriptedPrompt picking({"files:" + first + "|" + second, "cancel"}, promptLog.filePath("p.jsonl"));
    adapter.SetPrompt(&picking);
    QSettings().setValue("BrowseDir", "/somewhere");
    MainWindow window(&adapter);
    window.AddFilesButton()->click();
    EXPECT_EQ(window.FileNames(), (QStringList{first, second}));
    // The second file lies in sub, so this shows that the folder comes from the first one.
    EXPECT_EQ(QSettings().value("BrowseDir").toString(), folder.path());
    window.AddFilesButton()->click();
    // A cancelled picker leaves the list as it was.
    EXPECT_EQ(window.FileNames().size(), 2);
    const QByteArray shown = ReadAll(promptLog.filePath("p.jsonl"));
    // The first log line is the first picker. It opened in the folder stored earlier, as the new
    // one is stored only after files are picked.
    const QJsonObject picker = QJsonDocument::fromJson(shown.split('\n')[0]).object();
    EXPECT_EQ(picker["caption"].toString(), "Open File");
    EXPECT_EQ(picker["folder"].toString(), "/somewhere");
    EXPECT_EQ(picker["filter"].toString(), "TIFF Images(*.tif *.tiff *jpg *jpeg)");
}

namespace
{

// The runtime folder (and with it the hand-over's lock and socket) in a folder of the test's own.
class SingleInstance : public MainWindowRun
{
protected:
    // Saves the current value before the body replaces it. The members are built before the body
    // runs, so the temporary folder exists when its path is used.
    SingleInstance() : oldRuntime(qgetenv("HALVO_RUNTIME_DIR"))
    {
        qputenv("HALVO_RUNTIME_DIR", runtime.path().toUtf8());
    }
    // The environment belongs to the whole process, so the old value is put back for the tests
    // that follow.
    ~SingleInstance() override { qputenv("HALVO_RUNTIME_DIR", oldRuntime); }

    // A later start's hand-over, sent from another thread while this one serves the collecting window.
    HandOverChannel::Result Send(const QStringList& names)
    {
        // Send waits for the collector's answer, and the collector lives on this thread. Called
        // here directly, it would wait for a window that nobody serves. The names are copied into
        // the other thread's function.
        std::future<HandOverChannel::Result> sent =
            std::async(std::launch::async, [names] { return HandOverChannel::Send(names); });
        // A wait of zero only asks whether the result is there, so the event loop is never held
        // up.
        EXPECT_TRUE(
            ServeUntil([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return sent.get();
    }

    // A sender that speaks the channel's bytes directly; its answer, once the collector has closed it.
    struct RawSender
    {
        explicit RawSender(const QByteArray& bytes)
        {
            socket.connectToServer(HandOverChannel::ChannelPath());
            EXPECT_TRUE(socket.waitForConnected(5000));
            socket.write(bytes);
            // Into the system's buffers now, as far as they take it; the event loop writes the rest.
            socket.flush();
        }
        bool Closed() const { return socket.state() == QLocalSocket::UnconnectedState; }
        // Waits for the end of the connection and then reads, so an empty result means closed
        // without a reply. What arrived before the close can still be read. Use it only where the
        // collector is expected to close.
        QByteArray Answer()
        {
            EXPECT_TRUE(ServeUntil([&] { return Closed(); }));
            return socket.readAll();
        }
        QLocalSocket socket;
    };

    QTemporaryDir runtime;
    QByteArray oldRuntime;
};

// Puts the four-byte big-endian size in front of a body: three bytes of body get 00 00 00 03. The
// body is not checked, so a malformed one can be sent under a correct size.
QByteArray CountedRequest(const QByteArray& body)
{
    QByteArray request(4, '\0');
    qToBigEndian<quint32>(quint32(body.size()), request.data());
    return request + body;
}

} // namespace

TEST_F(SingleInstance, LaterStartsHandTheirFilesToTheFirstInOrder)
{
    MainWindow first(&adapter);
    first.fileAdded("/first.jpg");
    ASSERT_EQ(HandOverChannel::ChannelPath(), runtime.filePath("rt-4x534"));
    // False means that this start goes on with its own window. Whether it also collects for later
    // starts is told by IsCollecting; in a folder that others may write to, both are false.
    EXPECT_FALSE(first.AcquireSingleInstance());
    EXPECT_TRUE(first.IsCollecting());
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(HandOverChannel::ChannelPath()).permissions() & others, QFile::Permissions())
        << "the socket is its owner's alone";

    // An accented letter, a space and angle brackets have to arrive unchanged.
    const QStringList later = {Garbage("a.jpg"), Garbage(QString::fromUtf8("é.jpg")), Garbage("b <c>.tif")};
    for (const QString& path : later)
    {
        // Each hand-over is answered before the next is sent, which fixes the order compared
        // below.
        EXPECT_EQ(Send({path}), HandOverChannel::Result::Taken) << path.toStdString();
    }
    // A start without files hands over nothing and still ends.
    EXPECT_EQ(Send({}), HandOverChannel::Result::Taken);
    EXPECT_EQ(first.FileNames(), QStringList({"/first.jpg"}) + later);
    EXPECT_EQ(first.FileList()->count(), 4);
    // Handed-over files start nothing by themselves.
    EXPECT_FALSE(first.IsAutomated());
    // The window was never shown, so isVisible would be false in any case; isVisibleTo asks
    // whether the button would appear along with its window.
    EXPECT_TRUE(first.AddFilesButton()->isVisibleTo(&first));

    // Nothing is taken twice.
    first.CheckForClients();
    EXPECT_EQ(first.FileNames().size(), 4);
    EXPECT_EQ(first.Channel()->PendingSenders(), 0);
}

TEST_F(SingleInstance, HandedNamesPassTheChecksOfADrop)
{
    MainWindow first(&adapter);
    ASSERT_FALSE(first.AcquireSingleInstance());
    const QString file = Garbage("a.jpg");
    struct Case
    {
        const char* label;
        QStringList names;
    };
    // The first list holds one good file and one missing: a single bad name refuses them all. The
    // empty name is an empty string, not a null one, which the test of raw requests covers.
    const Case refused[] = {
        {"a missing file", {file, folder.filePath("missing.jpg")}},
        {"a folder", {folder.path()}},
        {"a relative name", {"a.jpg"}},
        {"an empty name", {QString("")}},
    };
    for (const Case& c : refused)
    {
        SCOPED_TRACE(c.label);
        // Refused whole: the start keeps every one of its files for a window of its own.
        EXPECT_EQ(Send(c.names), HandOverChannel::Result::NotTaken);
        EXPECT_TRUE(first.FileNames().isEmpty());
    }
    // The good file refused along with its list before is taken when it comes alone, so a refusal
    // leaves no trace in the collector.
    EXPECT_EQ(Send({file}), HandOverChannel::Result::Taken);
    EXPECT_EQ(first.FileNames(), QStringList{file});
}

TEST_F(SingleInstance, RequestsThatDoNotHoldTogetherAreClosedUnanswered)
{
    MainWindow first(&adapter);
    ASSERT_FALSE(first.AcquireSingleInstance());
    const QString file = Garbage("a.jpg");
    const QByteArray valid = HandOverChannel::EncodeRequest({file});
    // Drops the four-byte size. What is left starts with the number of texts, followed at offset 4
    // by the length in bytes of the first text.
    const QByteArray body = valid.mid(4);
    QByteArray countPastTheData = body;
    // Claims 1000 texts where one follows.
    qToBigEndian<quint32>(1000, countPastTheData.data());
    QByteArray textPastTheData = body;
    // An even length, as UTF-16 needs, but far beyond the bytes that follow, so only a comparison
    // with the data present can refuse it.
    qToBigEndian<quint32>(0x7ffffffe, textPastTheData.data() + 4);
    struct Case
    {
        const char* label;
        QByteArray bytes;
    };
    // CountedRequest gives the inner faults a correct outer size, so they get past the size check
    // and reach the decoding of the list. In the null text, the length ffffffff is the mark
    // QDataStream uses for a null string.
    const Case cases[] = {
        {"a size over the limit", QByteArray::fromHex("80000000") + body},
        {"a size just over the limit", CountedRequest(QByteArray(HandOverChannel::kRequestLimit + 1, 'x'))},
        {"more bytes than the size says", valid + 'x'},
        {"a count past the data", CountedRequest(countPastTheData)},
        {"a text past the data", CountedRequest(textPastTheData)},
        {"a null text", CountedRequest(QByteArray::fromHex("00000001ffffffff"))},
        {"bytes after the list", CountedRequest(body + QByteArray(4, '\0'))},
        {"a size of three bytes", QByteArray::fromHex("000000")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        RawSender sender(c.bytes);
        // With three bytes the collector can only go on waiting for the fourth, so here the sender
        // has to end the connection.
        if (c.bytes.size() < 4)
        {
            // Breaks off before its size is complete.
            sender.socket.disconnectFromServer();
        }
        EXPECT_EQ(sender.Answer(), QByteArray());
        // Waits until the collector has forgotten this sender, so the next case starts with none
        // pending.
        EXPECT_TRUE(ServeUntil([&] { return first.Channel()->PendingSenders() == 0; }));
    }
    EXPECT_TRUE(first.FileNames().isEmpty());

    // After all the bad requests a proper one is still taken, so none of them has stopped the
    // collector.
    RawSender honest(valid);
    EXPECT_EQ(honest.Answer(), HandOverChannel::kTakenReply);
    EXPECT_EQ(first.FileNames(), QStringList{file});
}

TEST_F(SingleInstance, AListOverTheLimitIsNotSentAndKeepsItsOwnWindow)
{
    MainWindow first(&adapter);
    ASSERT_FALSE(first.AcquireSingleInstance());
    // 600 paths of 1000 characters: over 1 MiB as UTF-16.
    QStringList names;
    for (int i = 0; i < 600; ++i)
    {
        // One slash and 999 letters make 1000 characters. 600 of them at two bytes each are
        // 1,200,000 bytes, above the 1,048,576 of 1 MiB.
        names.append("/" + QString(999, QChar('a' + i % 26)));
    }
    // An empty result is how EncodeRequest reports a list that is too long. Send turns this into
    // Unavailable, not NotTaken, since no collector was asked.
    EXPECT_TRUE(HandOverChannel::EncodeRequest(names).isEmpty());
    EXPECT_EQ(Send(names), HandOverChannel::Result::Unavailable);
    EXPECT_TRUE(first.FileNames().isEmpty());
}

TEST_F(SingleInstance, TheRunTakesWhatArrivedWholeAndClosesTheRestUnanswered)
{
    MainWindow first(&adapter);
    first.fileAdded(Garbage("first.jpg"));
    ASSERT_FALSE(first.AcquireSingleInstance());
    const QString whole = Garbage("whole.jpg");
    const QString half = Garbage("half.jpg");
    const QByteArray halfRequest = HandOverChannel::EncodeRequest({half});
    // Both reach the system before the collector has served anything: the run starts first.
    RawSender complete(HandOverChannel::EncodeRequest({whole}));
    // The size in front is complete, so the collector can tell that the rest is missing.
    RawSender broken(halfRequest.left(halfRequest.size() / 2));
    // Nothing left to write means that the bytes are with the system, so the run can find them
    // without this thread serving the sender's socket first.
    ASSERT_EQ(complete.socket.bytesToWrite(), 0);
    ASSERT_EQ(broken.socket.bytesToWrite(), 0);
    first.Run(0);

    EXPECT_FALSE(first.IsCollecting());
    EXPECT_EQ(first.FileNames(), QStringList({folder.filePath("first.jpg"), whole}));
    // Counts first.jpg and whole.jpg; half.jpg never became part of the run.
    EXPECT_EQ(adapter.GetImageCount(), 2) << "the run had the file that arrived whole";
    EXPECT_EQ(complete.Answer(), HandOverChannel::kTakenReply);
    EXPECT_EQ(broken.Answer(), QByteArray()) << "its start keeps its file";

    // The lock went with the run: the next start collects for a window of its own.
    StandaloneHostAdapter otherAdapter;
    // A second adapter keeps this window apart from the images of the run before.
    MainWindow next(&otherAdapter);
    EXPECT_FALSE(next.AcquireSingleInstance());
    EXPECT_TRUE(next.IsCollecting());
}

TEST_F(SingleInstance, NamesOfASenderThatLeftAreNeverTaken)
{
    // A sender that has closed, or ended its writing side, cannot be sure of an answer: it may keep its names
    // for a window of its own, so the collector takes nothing from it, whenever it left and however much of
    // its request had arrived.
    enum class Leaves
    {
        BeforeTheRun,
        AfterItWasAccepted,
    };
    struct Case
    {
        const char* label;
        Leaves when;
        bool closesOnlyItsWritingSide;
    };
    const Case cases[] = {
        {"closed before the run", Leaves::BeforeTheRun, false},
        {"ended its writing before the run", Leaves::BeforeTheRun, true},
        {"closed once accepted", Leaves::AfterItWasAccepted, false},
        {"ended its writing once accepted", Leaves::AfterItWasAccepted, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // An adapter for each case, so that the image count starts at zero.
        StandaloneHostAdapter runAdapter;
        runAdapter.SetPrompt(&prompt);
        MainWindow first(&runAdapter);
        first.fileAdded(Garbage("first.jpg"));
        ASSERT_FALSE(first.AcquireSingleInstance());
        const QByteArray request = HandOverChannel::EncodeRequest({Garbage("left.jpg")});
        // A sender that leaves after being accepted first sends half. The collector then holds an
        // unfinished request, and the rest arrives together with the sender's departure.
        const qsizetype part = c.when == Leaves::AfterItWasAccepted ? request.size() / 2 : request.size();
        RawSender sender(request.left(part));
        if (c.when == Leaves::AfterItWasAccepted)
        {
            ASSERT_TRUE(ServeUntil([&] { return first.Channel()->PendingSenders() == 1; }));
            sender.socket.write(request.mid(part));
            sender.socket.flush();
        }
        // Everything has left the sender before it goes, so the names are refused because of the
        // departure and not because bytes were missing.
        ASSERT_EQ(sender.socket.bytesToWrite(), 0);
        if (c.closesOnlyItsWritingSide)
        {
            // Ends only the sending direction: the collector sees the end of the data, while the
            // sender can still read an answer.
            ASSERT_EQ(::shutdown(int(sender.socket.socketDescriptor()), SHUT_WR), 0);
        }
        else
        {
            sender.socket.disconnectFromServer();
        }
        if (c.when == Leaves::BeforeTheRun)
        {
            first.Run(0);
            // Only first.jpg was run, although the other request had arrived whole.
            EXPECT_EQ(runAdapter.GetImageCount(), 1);
        }
        else
        {
            EXPECT_TRUE(ServeUntil([&] { return first.Channel()->PendingSenders() == 0; }));
        }
        EXPECT_EQ(first.FileNames(), QStringList{folder.filePath("first.jpg")});
        // Only a sender that kept its reading side open could receive a reply, so only there is
        // the missing answer checked.
        if (c.closesOnlyItsWritingSide)
        {
            EXPECT_EQ(sender.Answer(), QByteArray()) << "closed unanswered, so its start keeps its file";
        }
    }
}

TEST_F(SingleInstance, SendersBeyondThoseServedAtOnceWaitTheirTurn)
{
    // A file manager opening many photos at once: every start hands its file over, the first one's as well
    // as the last one's, whether they are picked up as they come or by the run.
    for (const bool byTheRun : {false, true})
    {
        SCOPED_TRACE(byTheRun ? "by the run" : "as they come");
        StandaloneHostAdapter runAdapter;
        runAdapter.SetPrompt(&prompt);
        MainWindow first(&runAdapter);
        first.fileAdded(Garbage("first.jpg"));
        ASSERT_FALSE(first.AcquireSingleInstance());
        QStringList names = {folder.filePath("first.jpg")};
        std::vector<std::unique_ptr<RawSender>> senders;
        // Four more than are served at the same time, so the last ones must wait until earlier
        // ones are finished. The files really exist, as missing ones would be refused.
        for (int i = 0; i < HandOverChannel::kMaxSenders + 4; ++i)
        {
            names.append(Garbage(QStringLiteral("many-%1.jpg").arg(i)));
            senders.push_back(std::make_unique<RawSender>(HandOverChannel::EncodeRequest({names.last()})));
            ASSERT_EQ(senders.back()->socket.bytesToWrite(), 0);
        }
        if (byTheRun)
        {
            first.Run(0);
            // The names include first.jpg, so the count is that of the senders plus one.
            EXPECT_EQ(runAdapter.GetImageCount(), int(names.size()));
        }
        for (const std::unique_ptr<RawSender>& sender : senders)
        {
            // When no run has picked them up, the first of these calls turns the event loop and so
            // starts the serving.
            EXPECT_EQ(sender->Answer(), HandOverChannel::kTakenReply);
        }
        // The list keeps the order in which the senders connected, also for those that had to
        // wait.
        EXPECT_EQ(first.FileNames(), names);
    }
}

TEST_F(SingleInstance, AWindowClosedWithoutARunTakesNoMoreFiles)
{
    MainWindow first(&adapter);
    ASSERT_FALSE(first.AcquireSingleInstance());
    // On its way before the close, not picked up yet.
    RawSender onItsWay(HandOverChannel::EncodeRequest({Garbage("on-its-way.jpg")}));
    QCloseEvent close;
    // Closing ends the collecting, so the waiting connection is dropped without a reply.
    QCoreApplication::sendEvent(&first, &close);
    ASSERT_TRUE(close.isAccepted());

    EXPECT_FALSE(first.IsCollecting());
    EXPECT_EQ(onItsWay.Answer(), QByteArray()) << "its start keeps its file";
    // Nobody listens any more, which Send tells apart from a refusal by a collector.
    EXPECT_EQ(Send({Garbage("after.jpg")}), HandOverChannel::Result::NoCollector);
    EXPECT_TRUE(first.FileNames().isEmpty());
}

TEST_F(SingleInstance, AfterTheFirstWindowIsGoneTheNextStartIsFirst)
{
    {
        // The inner block destroys the window without a run or a close event, so its destructor
        // alone has to give up the lock.
        MainWindow first(&adapter);
        ASSERT_FALSE(first.AcquireSingleInstance());
    }
    StandaloneHostAdapter other;
    MainWindow next(&other);
    next.fileAdded("/x.jpg");
    EXPECT_FALSE(next.AcquireSingleInstance());
    EXPECT_TRUE(next.IsCollecting());
}

TEST_F(SingleInstance, AFolderOthersMayWriteToCarriesNoHandOver)
{
    // Each hex digit is one class of user, with the group third and all others last. 0x7770 opens
    // the folder to the group, 0x7707 to everyone else, 0x7777 to both; each is enough to rule out
    // collecting.
    for (const QFile::Permissions permissions :
         {QFile::Permissions(0x7777), QFile::Permissions(0x7770), QFile::Permissions(0x7707)})
    {
        SCOPED_TRACE(int(permissions));
        ASSERT_TRUE(QFile::setPermissions(runtime.path(), permissions));
        MainWindow window(&adapter);
        EXPECT_FALSE(window.AcquireSingleInstance());
        EXPECT_FALSE(window.IsCollecting());
        // Can be called on this thread, because there is no collecting window that would need
        // serving meanwhile.
        EXPECT_EQ(HandOverChannel::Send({}), HandOverChannel::Result::Unavailable);
    }
    // The same folder, now open to its owner alone, is accepted, so the permissions were what
    // ruled it out before.
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::Permissions(0x7700)));
    MainWindow window(&adapter);
    EXPECT_FALSE(window.AcquireSingleInstance());
    EXPECT_TRUE(window.IsCollecting());
}
