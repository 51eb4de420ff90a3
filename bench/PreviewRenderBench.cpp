// Preview latency on the fake host with the real 8-bit pipeline at factory settings: a 4000×3000
// photo-like image shown whole in a 1000×750 view (zoom 0.25, 999×750 output pixels). The quick pass
// renders 333×250 pixels, the full pass 999×750; each is timed from PreviewTile::Start to processDone(),
// the pixmap conversion included, the source fetch before it excluded (the host's pyramid serves it).
//
//   build/bench/preview_render_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "dialog/PreviewTestPhoto.h"
#include "dialog/PreviewTile.h"
#include "filter/GeneralFilter.h"
#include "support/TemporarySettingsStore.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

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

} // namespace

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
