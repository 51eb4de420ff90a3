// Throughput of the standalone batch: ProcessAllFiles over four generated 24-megapixel files (6000×4000:
// two 8-bit JPEGs, two 16-bit uncompressed TIFFs) with the real filter at factory settings, as the
// application runs it after the dialog's OK. Beside it, the same four files only loaded, and only saved, to
// give the share of file input and output in the batch.
//
//   build/bench/batch_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
//
// Counters: files_per_min of the batch; load_s and save_s of the four files.

#include "filter/GeneralFilter.h"
#include "standalone/ImageIO.h"
#include "standalone/MainWindow.h"
#include "standalone/StandaloneHostAdapter.h"
#include "standalone/TestImageFiles.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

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
