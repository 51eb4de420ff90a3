// Throughput of the standalone batch: ProcessAllFiles over four generated 24-megapixel files (6000×4000:
// two 8-bit JPEGs, two 16-bit uncompressed TIFFs) with the real filter at factory settings, as the
// application runs it after the dialog's OK. Beside it, the same four files only loaded, and only saved, to
// give the share of file input and output in the batch.
//
//   build/bench/batch_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
//
// Counters: files_per_min of the batch; load_s and save_s of the four files.
//
// BatchResponsivenessOfFour runs the same batch at Amount 30 and watches the window's GUI thread meanwhile:
// a 1 ms timer notes each turn of its event loop and the per-file label each progress update. Counters:
// render_s of the batch, max_event_gap_ms between two served events, max_progress_gap_ms between two
// progress updates within one file's render (loading and saving between files show no progress), and the
// latter for the first file (first_file_gap_ms) and the others (later_files_gap_ms). The longest gaps are
// described on stderr.
//
// BatchResponsivenessOfFourFromEmptyWisdom runs that batch at Amount 30 and at 100 (blocks of 1120 × 1120,
// whose plans take longest to measure) with an empty cache of measured transform plans, as a user's first
// batch does: from the end of the first file's first tile on, the block sizes that earned it are measured in
// the background (FftwPlanCache) between the blurs of the tiles and files that follow, and the measured plans
// take over as they come. The gaps at the very start of the first file come before any measuring. Counters
// as above; measure_wait_s, how long measuring went on after the batch; and measured_sizes of cached_sizes,
// the block sizes whose measured plans took over by then. Each size is described on stderr.
//
//   build/bench/batch_bench --benchmark_filter=BatchResponsiveness

#include "blur/FftwPlanCache.h"
#include "filter/GeneralFilter.h"
#include "standalone/ImageIO.h"
#include "standalone/MainWindow.h"
#include "standalone/StandaloneHostAdapter.h"
#include "standalone/TestImageFiles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace
{

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// A photo-like pattern: smooth gradients with a grid of bright points for the highlights.
std::uint32_t PhotoSample(int x, int y, int c, std::uint32_t maximum)
{
    if (x % 97 == 0 && y % 89 == 0)
    {
        return maximum;
    }
    const std::uint32_t base = std::uint32_t((x * 3 + y * 2 + c * 1000) % 6000) * maximum / 6000;
    return base / 2 + maximum / 4;
}

class BatchFiles
{
public:
    BatchFiles()
    {
        for (int i = 0; i < 2; ++i)
        {
            testfiles::JpegRecipe jpeg;
            jpeg.width = kWidth;
            jpeg.height = kHeight;
            jpeg.quality = 90;
            jpeg.sample = [](int x, int y, int c) { return PhotoSample(x, y, c, 255); };
            paths << folder.filePath(QString("photo%1.jpg").arg(i));
            testfiles::WriteJpeg(paths.back(), jpeg);

            testfiles::TiffRecipe tiff;
            tiff.width = kWidth;
            tiff.height = kHeight;
            tiff.bits = 16;
            tiff.rowsPerStrip = 16;
            tiff.sample = [](int x, int y, int c) { return PhotoSample(x, y, c, 65535); };
            paths << folder.filePath(QString("scan%1.tif").arg(i));
            testfiles::WriteTiff(paths.back(), tiff);
        }
    }

    QTemporaryDir folder;
    QStringList paths;
};

BatchFiles& Files()
{
    static BatchFiles files;
    return files;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void ProcessAllFilesOfFour(benchmark::State& state)
{
    const QStringList& paths = Files().paths;
    double seconds = 0.0;
    for (auto _ : state)
    {
        StandaloneHostAdapter adapter;
        MainWindow window(&adapter);
        adapter.mainWindow = &window;
        adapter.SetFileNames(paths);
        adapter.LoadImage(0, false);
        IGeneralFilter* filter = CreateFilter(&adapter, 0);
        const auto start = std::chrono::steady_clock::now();
        VlResult result;
        adapter.ProcessAllFiles(result, filter);
        seconds += Seconds(start);
        DeleteGeneralFilter(filter);
        adapter.DestroyImagePyramid();
        if (result != VlResult::Success)
        {
            state.SkipWithError("the batch failed");
        }
    }
    state.counters["files_per_min"] = 60.0 * double(paths.size()) * double(state.iterations()) / seconds;
}
BENCHMARK(ProcessAllFilesOfFour)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// Serves events until done() or a few seconds have passed.
void ServeUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
}

// Watches the GUI thread of the main window through a batch: when it serves events, and when the per-file
// bar shows new progress.
class GuiWatch : public QObject
{
public:
    explicit GuiWatch(MainWindow& window) : window(window)
    {
        clock.start();
        connect(window.PerFileBar(), &QProgressBar::valueChanged, this,
                [this](int value) { ProgressShown(value); });
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        connect(&tick, &QTimer::timeout, this, [this] { Served(); });
        tick.start();
    }

    qint64 maxEventGap = 0;
    qint64 maxProgressGap = 0;
    // The longest progress gap of each file's render, in the order the files came.
    QList<QPair<QString, qint64>> progressGapByFile;
    QString eventGapAt;
    QString progressGapAt;
    // Every gap between served events above kNotedGapMs, and between progress updates above
    // kNotedProgressGapMs, in order.
    QStringList longEventGaps;
    QStringList longProgressGaps;
    static constexpr qint64 kNotedGapMs = 50;
    static constexpr qint64 kNotedProgressGapMs = 500;

private:
    void Served()
    {
        const qint64 now = clock.elapsed();
        const QString shown = window.PerFileLabel()->text();
        const QString at =
            QStringLiteral("%1 ms, \"%2\" then \"%3\"").arg(lastServed).arg(labelAtServed, shown);
        if (lastServed >= 0 && now - lastServed > kNotedGapMs)
        {
            longEventGaps << QStringLiteral("%1 ms at %2").arg(now - lastServed).arg(at);
        }
        if (lastServed >= 0 && now - lastServed > maxEventGap)
        {
            maxEventGap = now - lastServed;
            eventGapAt = at;
        }
        lastServed = now;
        labelAtServed = shown;
    }

    void ProgressShown(int value)
    {
        const qint64 now = clock.elapsed();
        // Each file's progress is its own: loading and saving lie between two files.
        const QString file = window.CurrentFileName();
        if (file == lastFile && lastProgress >= 0 && now - lastProgress > kNotedProgressGapMs)
        {
            longProgressGaps << QStringLiteral("%1 ms at %2 ms, %3 from %4% to %5%")
                                    .arg(now - lastProgress)
                                    .arg(lastProgress)
                                    .arg(file)
                                    .arg(lastValue)
                                    .arg(value);
        }
        if (progressGapByFile.isEmpty() || progressGapByFile.back().first != file)
        {
            progressGapByFile.append({file, 0});
        }
        if (file == lastFile && lastProgress >= 0)
        {
            progressGapByFile.back().second = std::max(progressGapByFile.back().second, now - lastProgress);
        }
        if (file == lastFile && lastProgress >= 0 && now - lastProgress > maxProgressGap)
        {
            maxProgressGap = now - lastProgress;
            progressGapAt = QStringLiteral("%1 ms, %2 from %3% to %4%")
                                .arg(lastProgress)
                                .arg(file)
                                .arg(lastValue)
                                .arg(value);
        }
        lastFile = file;
        lastValue = value;
        lastProgress = now;
    }

    MainWindow& window;
    QElapsedTimer clock;
    QTimer tick;
    qint64 lastServed = -1;
    QString labelAtServed;
    qint64 lastProgress = -1;
    QString lastFile;
    int lastValue = 0;
};

// The batch of four at the given amount as the window runs it after OK, watched; adds its figures to the
// state's counters.
void RunWatchedBatch(benchmark::State& state, int amount)
{
    const QStringList& paths = Files().paths;
    double seconds = 0.0;
    qint64 eventGap = 0;
    qint64 progressGap = 0;
    qint64 firstFileGap = 0;
    qint64 laterFilesGap = 0;
    for (auto _ : state)
    {
        StandaloneHostAdapter adapter;
        MainWindow window(&adapter);
        adapter.mainWindow = &window;
        window.show();
        // The window as a run shows it after OK: each state entered before the next is asked for.
        ServeUntil([&] { return window.RunStateMachine().isRunning(); });
        const auto idle = window.RunStateMachine().configuration();
        emit window.filterDialogInvoked();
        ServeUntil([&] { return window.RunStateMachine().configuration() != idle; });
        emit window.filterDialogAccepted();
        ServeUntil([&] { return window.PerFileBar()->isVisible(); });
        adapter.SetFileNames(paths);
        adapter.LoadImage(0, false);
        ParameterMap parameters;
        parameters.insert(FourCharCode("HVmb"), amount);
        adapter.SetImageParameters(parameters);
        IGeneralFilter* filter = CreateFilter(&adapter, 0);
        GuiWatch watch(window);
        const auto start = std::chrono::steady_clock::now();
        VlResult result;
        adapter.ProcessAllFiles(result, filter);
        seconds += Seconds(start);
        eventGap = std::max(eventGap, watch.maxEventGap);
        progressGap = std::max(progressGap, watch.maxProgressGap);
        for (qsizetype i = 0; i < watch.progressGapByFile.size(); ++i)
        {
            qint64& gap = i == 0 ? firstFileGap : laterFilesGap;
            gap = std::max(gap, watch.progressGapByFile[i].second);
        }
        std::fprintf(stderr,
                     "longest event gap at %s\nlongest progress gap at %s\nevent gaps over %lld ms:\n%s\n"
                     "progress gaps over %lld ms:\n%s\n",
                     qPrintable(watch.eventGapAt), qPrintable(watch.progressGapAt),
                     static_cast<long long>(GuiWatch::kNotedGapMs),
                     qPrintable(watch.longEventGaps.join('\n')),
                     static_cast<long long>(GuiWatch::kNotedProgressGapMs),
                     qPrintable(watch.longProgressGaps.join('\n')));
        DeleteGeneralFilter(filter);
        adapter.DestroyImagePyramid();
        if (result != VlResult::Success)
        {
            state.SkipWithError("the batch failed");
        }
    }
    state.counters["render_s"] = seconds / double(state.iterations());
    state.counters["max_event_gap_ms"] = double(eventGap);
    state.counters["max_progress_gap_ms"] = double(progressGap);
    state.counters["first_file_gap_ms"] = double(firstFileGap);
    state.counters["later_files_gap_ms"] = double(laterFilesGap);
}

void BatchResponsivenessOfFour(benchmark::State& state)
{
    RunWatchedBatch(state, 30);
}
BENCHMARK(BatchResponsivenessOfFour)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// Points the plan cache at an empty cache folder of its own while it lives, then back.
class EmptyWisdom
{
public:
    EmptyWisdom()
        : previous(qgetenv("XDG_CACHE_HOME")), hadPrevious(qEnvironmentVariableIsSet("XDG_CACHE_HOME")),
          previousRoot(qgetenv("HALVO_ROOT")), hadRoot(qEnvironmentVariableIsSet("HALVO_ROOT"))
    {
        qunsetenv("HALVO_ROOT");
        qputenv("XDG_CACHE_HOME", folder.path().toLocal8Bit());
        FftwPlanCache::Reset();
    }
    ~EmptyWisdom()
    {
        FftwPlanCache::Reset();
        Restore("XDG_CACHE_HOME", previous, hadPrevious);
        Restore("HALVO_ROOT", previousRoot, hadRoot);
    }
    EmptyWisdom(const EmptyWisdom&) = delete;
    EmptyWisdom& operator=(const EmptyWisdom&) = delete;

private:
    static void Restore(const char* name, const QByteArray& value, bool wasSet)
    {
        if (wasSet)
        {
            qputenv(name, value);
        }
        else
        {
            qunsetenv(name);
        }
    }

    QTemporaryDir folder;
    QByteArray previous;
    bool hadPrevious;
    QByteArray previousRoot;
    bool hadRoot;
};

// Argument: the amount.
void BatchResponsivenessOfFourFromEmptyWisdom(benchmark::State& state)
{
    const EmptyWisdom empty;
    RunWatchedBatch(state, int(state.range(0)));
    // What the measuring thread made of the sizes: it may try a size again after the last file.
    const auto start = std::chrono::steady_clock::now();
    FftwPlanCache::WaitForMeasurements();
    state.counters["measure_wait_s"] = Seconds(start);
    FftwPlanCache::BlursStarting();
    int measured = 0;
    const auto sizes = FftwPlanCache::CachedBlockSizes();
    for (const auto& [width, height] : sizes)
    {
        const auto plans = FftwPlanCache::AcquireBlock(width, height);
        measured += plans->measured ? 1 : 0;
        std::fprintf(stderr, "block size %dx%d: %s, %.2g samples transformed\n", width, height,
                     plans->measured ? "measured" : "estimated", double(plans->work.load()));
    }
    state.counters["measured_sizes"] = double(measured);
    state.counters["cached_sizes"] = double(sizes.size());
}
BENCHMARK(BatchResponsivenessOfFourFromEmptyWisdom)
    ->Arg(30)
    ->Arg(100)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

void LoadAndSaveOfFour(benchmark::State& state)
{
    const QStringList& paths = Files().paths;
    double load = 0.0;
    double save = 0.0;
    for (auto _ : state)
    {
        for (const QString& path : paths)
        {
            ImageIO image;
            auto start = std::chrono::steady_clock::now();
            image.Load(path);
            load += Seconds(start);
            image.pixelsToSave = image.loadedPixels;
            start = std::chrono::steady_clock::now();
            image.Save(path);
            save += Seconds(start);
        }
    }
    state.counters["load_s"] = load / double(state.iterations());
    state.counters["save_s"] = save / double(state.iterations());
}
BENCHMARK(LoadAndSaveOfFour)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QTemporaryDir settings;
    QCoreApplication::setOrganizationName(QStringLiteral("Vorlund"));
    QCoreApplication::setApplicationName(QStringLiteral("Halvo 2 Bench"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
