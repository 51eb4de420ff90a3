/*
 * Runs whole batches through ProcessAllFiles on real image files and checks what is left behind:
 * the result code, the bytes on disk, the error log and its dialog, and the progress widgets. A
 * test lists files, gives the host a filter and lets the batch drive it; one test takes the real
 * filter, the others a fake whose render results are scripted by position. The fake's onRender
 * hook runs in the middle of a batch, so a test can cancel, swap a file or read widgets at a known
 * render. Bytes or samples to compare with must be read before the batch, because a successful
 * render overwrites its file in place. Tests with a table of cases make a new host for each case,
 * so no log or file list carries over.
 */
#include "standalone/StandaloneHostTestSupport.h"

#include "filter/GeneralFilter.h"
#include "standalone/ImageIO.h"
#include "support/filter/FakeGeneralFilter.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

using standalonetest::AcceptErrorDialog;
using standalonetest::HostFixture;
using testfiles::ReadAll;

namespace
{

class StandaloneBatch : public HostFixture
{
protected:
    // The run's first steps as the main window takes them: the file list, the first loadable file, its
    // working image and pyramid.
    void StartRun(const QStringList& files)
    {
        // Loading stops at the first success, so adapter stays on that entry: with a readable
        // first file the current index is 0 when the batch starts. If no file loads, PrepareImage
        // is not called.
        adapter.SetFileNames(files);
        for (int i = 0; i < adapter.GetImageCount(); ++i)
        {
            if (adapter.LoadImage(i, false))
            {
                adapter.PrepareImage();
                break;
            }
        }
    }

    VlResult Process(IGeneralFilter* filter)
    {
        // 99 is a result no test here expects, so a batch that returned without setting its result
        // would show up as a mismatch.
        VlResult result = 99;
        adapter.ProcessAllFiles(result, filter);
        return result;
    }

    // A batch over files in a host of its own (one per case of a table) with the fixture's window and prompt,
    // the fake filter answering renderResults; the batch's result, and the filter's renders in renders.
    VlResult ProcessIn(StandaloneHostAdapter& host, const QStringList& files, std::vector<int> renderResults,
                       int* renders = nullptr)
    {
        host.mainWindow = &window;
        host.SetPrompt(&prompt);
        host.SetFileNames(files);
        // The filter lives on this stack frame and is gone on return, so its render count has to
        // be copied out through renders before that. A caller that passes no pointer gets the
        // result alone.
        FakeGeneralFilter filter(&host);
        filter.renderResults = std::move(renderResults);
        VlResult result = 99;
        host.ProcessAllFiles(result, &filter);
        if (renders != nullptr)
        {
            *renders = filter.renders;
        }
        return result;
    }
};

} // namespace

TEST_F(StandaloneBatch, AnUnreadableFileIsSkippedAndReportedWhileTheOthersAreRenderedWithTheRealFilter)
{
    const QString first = Jpeg("a.jpg", 40, 24);
    const QString second = Garbage("b.jpg");
    const QString third = Tiff("c.tif", 16, 32, 20);
    // Taken before the run, since the batch writes its output over the same paths.
    const QByteArray before[3] = {ReadAll(first), ReadAll(second), ReadAll(third)};
    StartRun({first, second, third});

    IGeneralFilter* filter = CreateFilter(&adapter, 0);
    ASSERT_NE(filter, nullptr);
    // Has to be in place before the batch starts: the dialog comes up inside ProcessAllFiles, and
    // the test reads what was recorded only afterwards.
    const auto dialog = AcceptErrorDialog();
    const VlResult result = Process(filter);
    DeleteGeneralFilter(filter);

    // A file that cannot be loaded does not count against the result; the two others rendered, so
    // it is 0. The bad file itself must keep its bytes.
    EXPECT_EQ(result, 0);
    EXPECT_NE(ReadAll(first), before[0]);
    EXPECT_EQ(ReadAll(second), before[1]);
    EXPECT_NE(ReadAll(third), before[2]);
    // Both rewritten files still load, at their own depth.
    ImageIO check;
    ASSERT_NO_THROW(check.Load(third));
    // Two bytes per channel means that the 16-bit TIFF was not reduced to 8 bits on its way
    // through the filter and back to disk.
    EXPECT_EQ(check.loadedPixels->bytesPerChannel, 2);
    ASSERT_TRUE(dialog->shown);
    EXPECT_EQ(dialog->title, "Halvo 2");
    // Comparing the full text, not just its start, also proves that the two good files added no
    // line of their own.
    EXPECT_EQ(dialog->text, QString("Unable to load '%1': The image may be corrupt.\n").arg(second))
        << dialog->text.toStdString();
}

TEST_F(StandaloneBatch, CancelDuringTheSecondOfThreeStopsThere)
{
    const QStringList files = {Jpeg("a.jpg"), Jpeg("b.jpg"), Jpeg("c.jpg")};
    const QByteArray second = ReadAll(files[1]);
    const QByteArray third = ReadAll(files[2]);
    StartRun(files);

    FakeGeneralFilter filter(&adapter);
    // The user confirms Cancel while the second file renders; the render then stops with 1.
    filter.onRender = [&](int render)
    {
        // The hook's argument counts renders from 0, so 1 is the second file.
        if (render == 1)
        {
            window.RequestCancel();
        }
    };
    filter.renderResults = {0, 1};
    const auto dialog = AcceptErrorDialog();
    // The cancelled render's 1 becomes the result of the batch, and the abort state is still set
    // after it has ended.
    EXPECT_EQ(Process(&filter), 1);
    EXPECT_TRUE(adapter.TestAbort());

    // Two renders for three files: the third is not started. The second keeps its old bytes,
    // because a render that ends with anything but 0 is not saved.
    EXPECT_EQ(filter.renders, 2);
    EXPECT_EQ(ReadAll(files[1]), second);
    EXPECT_EQ(ReadAll(files[2]), third);
    EXPECT_EQ(window.PerFileLabel()->text(), "100% complete processing b.jpg");
    EXPECT_EQ(window.PerFileBar()->value(), window.PerFileBar()->maximum());
    // The counter ends on the full total even though the batch stopped at the second file, so it
    // is no measure of how many files were written.
    EXPECT_EQ(window.FileCounterLabel()->text(), "3 of 3 files processed");
    EXPECT_EQ(window.FileCounterBar()->value(), 3);
    // A cancel is not a failure: it leaves nothing for the error dialog to show.
    EXPECT_FALSE(dialog->shown);
}

TEST_F(StandaloneBatch, TheLastRenderedFileDecidesTheResultAndEveryRenderFailureIsLogged)
{
    // One batch of three files: renders[i] is what the filter answers for file i, and result is
    // what the batch must return. With {-108, -1, 0} the last file succeeds, so the batch returns
    // 0 although the first two each leave a line in the log.
    struct Case
    {
        const char* label;
        std::vector<int> renders;
        int result;
    };
    // Every file whose render fails gets one line in the log, in order.
    const Case cases[] = {
        {"last fails", {0, 0, -108}, -108},
        {"earlier fails", {-1, 0, 0}, 0},
        {"two fail", {-108, -1, 0}, 0},
        {"none fails", {0, 0, 0}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The cases share one folder, so the label goes into the file names to keep them apart:
        // "last fails" gives last_fails1.jpg to last_fails3.jpg.
        const QString prefix = QString::fromLatin1(c.label).replace(' ', '_');
        const QStringList files = {Jpeg(prefix + "1.jpg"), Jpeg(prefix + "2.jpg"), Jpeg(prefix + "3.jpg")};
        QByteArray before[3];
        for (int i = 0; i < 3; ++i)
        {
            before[i] = ReadAll(files[i]);
        }
        StandaloneHostAdapter host;
        const auto dialog = AcceptErrorDialog();
        EXPECT_EQ(ProcessIn(host, files, c.renders), c.result);
        for (int i = 0; i < 3; ++i)
        {
            // Only files that rendered are saved.
            EXPECT_EQ(ReadAll(files[i]) == before[i], c.renders[i] != 0) << i;
        }
        // The expected log is built from the same table in list order, so the comparison catches a
        // missing line, an extra one and a wrong order. With no failure it stays empty, and then
        // no dialog may appear.
        QString log;
        for (int i = 0; i < 3; ++i)
        {
            if (c.renders[i] != 0)
            {
                log += QString("Unable to process '%1'.\n").arg(files[i]);
            }
        }
        EXPECT_EQ(host.errorLog.toStdString(), log.toStdString());
        EXPECT_EQ(dialog->shown, !host.errorLog.isEmpty());
        // Takes down any pyramid the batch left in this host while the host still exists; the next
        // case starts with another one.
        host.DestroyImagePyramid();
    }
}

TEST_F(StandaloneBatch, AFailingSaveAddsItsLineAndLeavesTheResult)
{
    const QStringList files = {Jpeg("a.jpg"), Jpeg("b.jpg")};
    StartRun(files);
    FakeGeneralFilter filter(&adapter);
    // The first file's place is taken by a folder while it renders: it cannot be written back.
    filter.onRender = [&](int render)
    {
        // At this point the file has been read but not yet saved, so the load succeeds and only
        // the write meets the folder.
        if (render == 0)
        {
            QFile::remove(files[0]);
            QDir().mkdir(files[0]);
        }
    };
    const auto dialog = AcceptErrorDialog();
    // The result comes from rendering and not from saving: both renders gave 0, so the lost file
    // shows up in the dialog alone. The single line break proves that the second file was saved
    // without complaint.
    EXPECT_EQ(Process(&filter), 0);
    ASSERT_TRUE(dialog->shown);
    EXPECT_TRUE(dialog->text.startsWith(QString("Unable to save '%1'").arg(files[0]))) << dialog->text.toStdString();
    EXPECT_EQ(dialog->text.count('\n'), 1);
}

TEST_F(StandaloneBatch, TheFileCounterShowsForMoreThanOneFile)
{
    // What the counter label showed at the moment of a render. It has to be noted during the
    // batch, because the label has moved on by the time the batch returns.
    struct Seen
    {
        bool visible = false;
        QString text;
    };
    for (const int count : {1, 2})
    {
        SCOPED_TRACE(count);
        StandaloneHostAdapter host;
        MainWindow hostWindow(&host);
        // Qt reports a child widget as visible only when its window is shown too, so without this
        // the checks with two files would fail whatever the batch did.
        hostWindow.show();
        host.mainWindow = &hostWindow;
        // The window's run has begun, as it has long before any batch: its first state is not entered by the
        // events the batch serves while it reads the files.
        while (!hostWindow.RunStateMachine().isRunning())
        {
            // Sleeps for at most 10 ms at a time until events arrive, then looks at the state
            // machine again; the machine starts from the event loop, so just spinning would not
            // get it running.
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        }
        QStringList files;
        for (int i = 0; i < count; ++i)
        {
            files << Jpeg(QString("n%1_%2.jpg").arg(count).arg(i));
        }
        host.SetFileNames(files);
        FakeGeneralFilter filter(&host);
        std::vector<Seen> seen;
        filter.onRender = [&](int)
        {
            seen.push_back({hostWindow.FileCounterLabel()->isVisible(), hostWindow.FileCounterLabel()->text()});
        };
        VlResult result = 99;
        host.ProcessAllFiles(result, &filter);
        EXPECT_EQ(result, 0);
        // Must hold before seen is indexed below; a failure here ends the test instead of reading
        // past the vector.
        ASSERT_EQ(int(seen.size()), count);
        EXPECT_EQ(seen[0].visible, count > 1);
        EXPECT_EQ(hostWindow.FileCounterBar()->isVisible(), count > 1);
        EXPECT_EQ(hostWindow.FileCounterBar()->maximum(), count);
        if (count == 2)
        {
            // The label counts finished files, so it reads 0 during the first render and 1 during
            // the second, and reaches 2 only after the batch.
            EXPECT_EQ(seen[0].text, "0 of 2 files processed");
            EXPECT_EQ(seen[1].text, "1 of 2 files processed");
            EXPECT_EQ(hostWindow.FileCounterLabel()->text(), "2 of 2 files processed");
        }
        host.DestroyImagePyramid();
    }
}

TEST_F(StandaloneBatch, AnEntryWithoutParametersRendersWithThoseOfTheFileBefore)
{
    const QStringList files = {Jpeg("a.jpg"), Jpeg("b.jpg"), Jpeg("c.jpg")};
    StartRun(files);
    ParameterMap first;
    first.insert(FourCharCode("HVmb"), 30);
    ParameterMap third;
    third.insert(FourCharCode("HVmb"), 70);
    // Parameters go to the current entry. StartRun left that at 0, so first belongs to a.jpg;
    // setting currentIndex to 2 by hand sends third to c.jpg, and b.jpg is left with none.
    adapter.SetImageParameters(first);
    adapter.currentIndex = 2;
    adapter.SetImageParameters(third);

    FakeGeneralFilter filter(&adapter);
    EXPECT_EQ(Process(&filter), 0);
    ASSERT_EQ(filter.parameterCalls.size(), 3u);
    EXPECT_EQ(filter.parameterCalls[0], first);
    // The batch hands over the empty map as it is instead of filling it in; the filter goes on
    // with the values it already had, so b.jpg renders with 30.
    EXPECT_TRUE(filter.parameterCalls[1].isEmpty());
    EXPECT_EQ(filter.parameterCalls[2], third);
    ASSERT_EQ(filter.renderedWith.size(), 3u);
    EXPECT_EQ(filter.renderedWith[1].value(FourCharCode("HVmb")).toInt(), 30);
    EXPECT_EQ(filter.renderedWith[2].value(FourCharCode("HVmb")).toInt(), 70);
}

TEST_F(StandaloneBatch, LoadMessagesGoToABoxOrToTheLog)
{
    const QString missing = Path("gone <b>.jpg");
    const QString readable = Jpeg("ok.jpg");
    adapter.SetFileNames({missing, readable});
    adapter.SetFileNames({missing});
    // SetFileNames adds to the list: two names and then one make three entries, with the missing
    // file at 0 and 2 and the readable one at 1.
    EXPECT_EQ(adapter.GetImageCount(), 3);

    QTemporaryDir logFolder;
    const QString logPath = logFolder.filePath("prompts.jsonl");
    ScriptedPrompt logged({}, logPath);
    adapter.SetPrompt(&logged);
    // The second argument picks where a load failure is told: true asks through the prompt, which
    // writes a record to logPath, and false adds a line to errorLog. Here the log must stay empty.
    EXPECT_FALSE(adapter.LoadImage(0, true));
    EXPECT_TRUE(adapter.errorLog.isEmpty());
    const QByteArray box = ReadAll(logPath);
    EXPECT_TRUE(box.contains("\"icon\":\"warning\"")) << box.toStdString();
    EXPECT_TRUE(box.contains("\"title\":\"\"")) << box.toStdString();
    EXPECT_TRUE(box.contains(QString("Unable to load '%1':").arg(missing).toUtf8())) << box.toStdString();

    EXPECT_FALSE(adapter.LoadImage(2, false));
    EXPECT_TRUE(adapter.errorLog.startsWith(QString("Unable to load '%1':").arg(missing)));
    EXPECT_TRUE(adapter.errorLog.endsWith('\n'));
    // Nothing loaded yet: no current image, index unchanged.
    EXPECT_EQ(adapter.currentImage, nullptr);
    EXPECT_EQ(adapter.GetCurrentImageIndex(), 0);

    // The error dialog shows the log as plain text, markup-like names included.
    const auto dialog = AcceptErrorDialog();
    FakeGeneralFilter filter(&adapter);
    VlResult result = 99;
    adapter.ProcessAllFiles(result, &filter);
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(dialog->shown);
    // The missing file holds two entries and is named twice in all, although a line for entry 2
    // was already in the log before the batch began.
    EXPECT_EQ(dialog->text.count(QString("Unable to load '%1':").arg(missing)), 2);
}

// A photo listed twice (a second start while the first collects, a drop of a listed file) is rendered and saved
// once, however it is named: a second render would blur the saved result again. The list and its counts stay
// as they are. A file whose render failed is still as it was, and a later entry renders it.
TEST_F(StandaloneBatch, APhotoListedTwiceIsRenderedAndSavedOnce)
{
    // Copies the pixels row by row, leaving out whatever lies between the end of one row and the
    // start of the next, so that two loads of the same picture compare equal.
    const auto samples = [](const QString& path)
    {
        ImageIO image;
        image.Load(path);
        const VlImageBuffer& pixels = *image.loadedPixels;
        QByteArray bytes;
        for (int y = pixels.rect.top; y < pixels.rect.bottom; ++y)
        {
            bytes.append(reinterpret_cast<const char*>(pixels.RowAddress(y)),
                         pixels.rect.Width() * pixels.pixelBytes);
        }
        return bytes;
    };
    struct Case
    {
        const char* name;
        // Builds the file list from the two paths at run time, since the link in the second case
        // can only be made once the photo exists.
        std::function<QStringList(const QString& photo, const QString& other)> list;
        std::vector<int> renderResults;
        int renders;
    };
    const Case cases[] = {
        {"the same path twice", [](const QString& photo, const QString&) { return QStringList{photo, photo}; },
         {}, 1},
        {"by a link and by another spelling of its path",
         [this](const QString& photo, const QString& other)
         {
             // Four entries but two different files: the link, the plain path and the path with
             // "/./" all lead to the photo, so only the photo and the other file are rendered.
             const QString link = photo + QStringLiteral(".link.tif");
             EXPECT_TRUE(QFile::link(photo, link));
             const QString spelled = folder.path() + QStringLiteral("/./") + QFileInfo(photo).fileName();
             return QStringList{link, other, photo, spelled};
         },
         {}, 2},
        {"the first render fails", [](const QString& photo, const QString&) { return QStringList{photo, photo}; },
         {-1}, 2},
    };
    int number = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ++number;
        const QString photo = Tiff(QString("twice%1.tif").arg(number), 8);
        const QString other = Tiff(QString("other%1.tif").arg(number), 8);
        // The fake filter inverts samples, and inverting twice gives the original back: 40 becomes
        // 215 and then 40 again. A second render would therefore leave the photo looking
        // untouched. TIFF is used because JPEG's lossy coding would blur an exact comparison.
        QByteArray inverted = samples(photo);
        for (char& sample : inverted)
        {
            sample = char(255 - static_cast<unsigned char>(sample));
        }
        const QStringList files = c.list(photo, other);
        StandaloneHostAdapter host;
        const auto dialog = AcceptErrorDialog();
        int renders = 0;
        EXPECT_EQ(ProcessIn(host, files, c.renderResults, &renders), 0);
        EXPECT_EQ(renders, c.renders);
        EXPECT_EQ(samples(photo), inverted) << "rendered once";
        // Skipped duplicates stay in the list and are counted as processed: the second case ends
        // on "4 of 4" after two renders.
        EXPECT_EQ(host.GetImageCount(), files.size());
        EXPECT_EQ(window.FileCounterLabel()->text(), QString("%1 of %1 files processed").arg(files.size()));
        host.DestroyImagePyramid();
    }
}
