// Preview latency on the fake host with the real 8-bit pipeline at factory settings: a 4000×3000
// photo-like image shown whole in a 1000×750 view (zoom 0.25, 999×750 output pixels). The quick pass
// renders 333×250 pixels, the full pass 999×750; each is timed from PreviewTile::Start to processDone(),
// the pixmap conversion included, the source fetch before it excluded (the host's pyramid serves it).
// BM_ProgressiveRender times the tile renderer for the same view, from Step1 to the quick result
// (quick_ms) and to FullResCompleted() (the reported time), source fetches included.
//
//   build/bench/preview_render_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "dialog/PreviewTestPhoto.h"
#include "dialog/PreviewTile.h"
#include "dialog/TileRenderer.h"
#include "filter/GeneralFilter.h"
#include "support/TemporarySettingsStore.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace
{

constexpr int kImageWidth = 4000;
constexpr int kImageHeight = 3000;
constexpr double kZoom = 0.25;
constexpr int kOutputWidth = 999;
constexpr int kOutputHeight = 750;

FakeHostAdapter& PhotoHost()
{
    static std::unique_ptr<FakeHostAdapter> host = preview_test::MakePhotoHost(kImageWidth, kImageHeight);
    return *host;
}

void BM_PreviewPass(benchmark::State& state)
{
    const double divisor = double(state.range(0));
    halvo_test::TemporarySettingsStore settings;
    FakeHostAdapter& host = PhotoHost();
    auto* entry = static_cast<GeneralFilter*>(CreateFilter(&host, 0));
    {
        PreviewTile tile(divisor);
        bool done = false;
        QObject::connect(&tile, &PreviewTile::processDone, [&] { done = true; });
        for (auto _ : state)
        {
            tile.Prepare(QRectF(0, 0, kImageWidth, kImageHeight), QRectF(0, 0, kOutputWidth, kOutputHeight),
                         kOutputWidth, kOutputHeight, kZoom);
            tile.UpdatePixmap();
            done = false;
            QElapsedTimer clock;
            clock.start();
            tile.Start();
            const QDeadlineTimer deadline(120000);
            while (!done && tile.IsRunning() && !deadline.hasExpired())
            {
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            }
            state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
            if (!done)
            {
                state.SkipWithError("the pass delivered no result");
                break;
            }
        }
        state.counters["render_w"] = tile.renderImageRect.Width();
        state.counters["render_h"] = tile.renderImageRect.Height();
    }
    DeleteGeneralFilter(entry);
}

void BM_ProgressiveRender(benchmark::State& state)
{
    halvo_test::TemporarySettingsStore settings;
    FakeHostAdapter& host = PhotoHost();
    auto* entry = static_cast<GeneralFilter*>(CreateFilter(&host, 0));
    double quickSeconds = 0.0;
    {
        TileRenderer renderer;
        bool quickDone = false;
        bool fullDone = false;
        QObject::connect(&renderer.lowResTile, &PreviewTile::processDone, [&] { quickDone = true; });
        QObject::connect(&renderer, &TileRenderer::FullResCompleted, [&] { fullDone = true; });
        for (auto _ : state)
        {
            renderer.StartRender(QRectF(0, 0, kImageWidth, kImageHeight),
                                 QRectF(0, 0, kImageWidth, kImageHeight), QRectF(0, 0, 1000, 750), kZoom);
            quickDone = fullDone = false;
            QElapsedTimer clock;
            clock.start();
            renderer.Step1();
            const QDeadlineTimer deadline(120000);
            qint64 quick = -1;
            while (!fullDone && !deadline.hasExpired())
            {
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
                if (quickDone && quick < 0)
                {
                    quick = clock.nsecsElapsed();
                }
            }
            state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
            quickSeconds += double(quick) * 1e-9;
            if (!fullDone)
            {
                state.SkipWithError("the full pass did not complete");
                break;
            }
        }
        renderer.WaitUntilIdle();
    }
    state.counters["quick_ms"] =
        quickSeconds * 1e3 / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    DeleteGeneralFilter(entry);
}

} // namespace

BENCHMARK(BM_ProgressiveRender)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_PreviewPass)->Arg(3)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv)
{
    // The passes are driven by the event loop, as in the dialog.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
