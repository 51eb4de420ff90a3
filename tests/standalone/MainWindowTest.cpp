#include "standalone/StandaloneHostTestSupport.h"

#include "dialog/FilterDialog.h"
#include "dialog/RegisterFilterDialog.h"
#include "standalone/Halvo2MainWindow.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QUrl>

#include <gtest/gtest.h>

using testfiles::ReadAll;

namespace
{

// Serves events until done() or the time runs out.
bool ServeUntil(const std::function<bool()>& done, int milliseconds = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < milliseconds)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

// Ends the next filter dialog: OK when accept is true, else Cancel. Records the document it was shown for.
struct DialogEnd
{
    bool shown = false;
    QString document;
    std::unique_ptr<QTimer> timer;
};

std::shared_ptr<DialogEnd> EndFilterDialog(bool accept, StandaloneHostAdapter& adapter)
{
    auto end = std::make_shared<DialogEnd>();
    end->timer = std::make_unique<QTimer>();
    end->timer->setInterval(10);
    DialogEnd* record = end.get();
    QObject::connect(end->timer.get(), &QTimer::timeout,
                     [record, accept, &adapter]
                     {
                         auto* dialog = qobject_cast<FilterDialog*>(QApplication::activeModalWidget());
                         if (dialog == nullptr)
                         {
                             return;
                         }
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
                             record->timer->stop();
                             dialog->reject();
                         }
                     });
    end->timer->start();
    return end;
}

class MainWindowRun : public ::testing::Test
{
protected:
    MainWindowRun() : prompt(answers, log.filePath("prompts.jsonl"))
    {
        RegisterFilterDialog();
        adapter.SetPrompt(&prompt);
    }
    ~MainWindowRun() override { adapter.DestroyImagePyramid(); }

    // The boxes and pickers shown so far.
    QList<QJsonObject> Prompts() const
    {
        QList<QJsonObject> entries;
        const QString path = log.filePath("prompts.jsonl");
        if (!QFile::exists(path))
        {
            return entries;
        }
        for (const QByteArray& line : ReadAll(path).split('\n'))
        {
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
    QString Garbage(const QString& name)
    {
        testfiles::WriteAll(folder.filePath(name), QByteArray("not a picture"));
        return folder.filePath(name);
    }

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
    QCoreApplication::processEvents();
    window.RunButton()->click();
    const QList<QJsonObject> boxes = Prompts();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]["text"].toString(), "No images to process. Select an image and try again.");
    EXPECT_EQ(boxes[0]["icon"].toString(), "critical");
    EXPECT_TRUE(window.RunStateMachine().isRunning());
    EXPECT_TRUE(window.AddFilesButton()->isEnabled());
    EXPECT_EQ(adapter.GetImageCount(), 0);
}

TEST_F(MainWindowRun, UnreadableFilesBeforeAReadableOneAreReportedThenTheDialogRunsOnIt)
{
    Halvo2MainWindow window(&adapter);
    adapter.mainWindow = &window;
    const QStringList files = {Garbage("a.jpg"), Garbage("b.jpg"), Jpeg("c.jpg")};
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
    EXPECT_EQ(end->document, "c.jpg");
    const QList<QJsonObject> boxes = Prompts();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]["text"].toString(), "One or more errors occurred while reading images.");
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
    window.fileAdded(folder.filePath("missing.tif"));
    QCoreApplication::processEvents();
    window.Run(0);
    const QList<QJsonObject> boxes = Prompts();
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
    const auto end = EndFilterDialog(true, adapter);
    window.Run(0);
    EXPECT_TRUE(end->shown);
    EXPECT_TRUE(Prompts().isEmpty());
    EXPECT_NE(ReadAll(files[0]), before[0]);
    EXPECT_NE(ReadAll(files[1]), before[1]);
    EXPECT_FALSE(window.IsBusy());
    EXPECT_EQ(window.FileCounterLabel()->text(), "2 of 2 files processed");
    EXPECT_TRUE(ServeUntil([&] { return !window.RunStateMachine().isRunning(); }));
}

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
        QTemporaryDir promptLog;
        ScriptedPrompt answering(c.answers, promptLog.filePath("p.jsonl"));
        adapter.SetPrompt(&answering);
        MainWindow window(&adapter);
        window.FileCounterBar()->setRange(0, c.files);
        window.CancelButton()->click();
        EXPECT_EQ(window.IsCancelRequested(), c.cancelled);
        const QString logPath = promptLog.filePath("p.jsonl");
        const QByteArray shown = QFile::exists(logPath) ? ReadAll(logPath) : QByteArray();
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
    window.show();
    window.fileAdded(Jpeg("a.jpg"));
    window.AddedFilesFromCommandLine();
    EXPECT_TRUE(window.IsAutomated());
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.AddFilesButton()->isVisible());
    EXPECT_FALSE(window.RunButton()->isVisible());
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
    ScriptedPrompt picking({"files:" + first + "|" + second, "cancel"}, promptLog.filePath("p.jsonl"));
    adapter.SetPrompt(&picking);
    QSettings().setValue("BrowseDir", "/somewhere");
    MainWindow window(&adapter);
    window.AddFilesButton()->click();
    EXPECT_EQ(window.FileNames(), (QStringList{first, second}));
    EXPECT_EQ(QSettings().value("BrowseDir").toString(), folder.path());
    window.AddFilesButton()->click();
    EXPECT_EQ(window.FileNames().size(), 2);
    const QByteArray shown = ReadAll(promptLog.filePath("p.jsonl"));
    const QJsonObject picker = QJsonDocument::fromJson(shown.split('\n')[0]).object();
    EXPECT_EQ(picker["caption"].toString(), "Open File");
    EXPECT_EQ(picker["folder"].toString(), "/somewhere");
    EXPECT_EQ(picker["filter"].toString(), "TIFF Images(*.tif *.tiff *jpg *jpeg)");
}

namespace
{

// The runtime folder (and with it the shared segment's key) in a folder of the test's own.
class SingleInstance : public MainWindowRun
{
protected:
    SingleInstance() : oldRuntime(qgetenv("HALVO_RUNTIME_DIR"))
    {
        qputenv("HALVO_RUNTIME_DIR", runtime.path().toUtf8());
    }
    ~SingleInstance() override { qputenv("HALVO_RUNTIME_DIR", oldRuntime); }

    QTemporaryDir runtime;
    QByteArray oldRuntime;
};

} // namespace

TEST_F(SingleInstance, LaterStartsHandTheirFilesToTheFirstInOrder)
{
    MainWindow first(&adapter);
    first.fileAdded("/first.jpg");
    ASSERT_EQ(MainWindow::SegmentKey(), runtime.filePath("rt-4x534"));
    EXPECT_FALSE(first.AcquireSingleInstance());
    EXPECT_TRUE(first.HoldsSharedSegment());

    for (const QString& path : {QString("/a.jpg"), QString::fromUtf8("/é.jpg"), QString("/b <c>.tif")})
    {
        StandaloneHostAdapter later;
        MainWindow start(&later);
        start.fileAdded(path);
        EXPECT_TRUE(start.AcquireSingleInstance());
    }
    {
        // A start without files hands over nothing and still ends.
        StandaloneHostAdapter later;
        MainWindow start(&later);
        EXPECT_TRUE(start.AcquireSingleInstance());
    }
    EXPECT_TRUE(ServeUntil([&] { return first.FileNames().size() == 4; }));
    EXPECT_EQ(first.FileNames(),
              (QStringList{"/first.jpg", "/a.jpg", QString::fromUtf8("/é.jpg"), "/b <c>.tif"}));
    EXPECT_EQ(first.FileList()->count(), 4);
    // Handed-over files start nothing by themselves.
    EXPECT_FALSE(first.IsAutomated());
    EXPECT_TRUE(first.AddFilesButton()->isVisibleTo(&first));

    // The pick-up empties the queue: nothing is taken twice.
    first.CheckForClients();
    EXPECT_EQ(first.FileNames().size(), 4);
}

TEST_F(SingleInstance, AListOverTheSegmentKeepsItsOwnWindow)
{
    MainWindow first(&adapter);
    ASSERT_FALSE(first.AcquireSingleInstance());
    StandaloneHostAdapter later;
    MainWindow start(&later);
    // 600 paths of 1000 characters: over 1 MiB as UTF-16.
    for (int i = 0; i < 600; ++i)
    {
        start.fileAdded(QString(1000, QChar('a' + i % 26)));
    }
    EXPECT_FALSE(start.AcquireSingleInstance());
    first.CheckForClients();
    EXPECT_TRUE(first.FileNames().isEmpty());
}

TEST_F(SingleInstance, AfterTheFirstWindowIsGoneTheNextStartIsFirst)
{
    {
        MainWindow first(&adapter);
        ASSERT_FALSE(first.AcquireSingleInstance());
    }
    StandaloneHostAdapter other;
    MainWindow next(&other);
    next.fileAdded("/x.jpg");
    EXPECT_FALSE(next.AcquireSingleInstance());
    EXPECT_TRUE(next.HoldsSharedSegment());
}
