// Preview latency of the standalone host: the resample drivers behind the preview's scaled sources and the
// display colour correction of one preview tile. Each driver call blocks its caller, as the preview's do.
//
//   build/bench/preview_source_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
//
// Cases: ResizeImageRegion of a 6000×4000 8-bit picture onto 1000×667 (the fit-to-window preview);
// ResizeImage of its 16-bit form onto 1500×1000; the colour correction of a 1000×667 tile with the
// transform kept from the call before, and with a correction object (and so a transform) made anew.

#include "image/Image.h"
#include "image/resample/ResizeImage.h"
#include "standalone/DisplayColorCorrection.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <lcms2.h>

#include <memory>

namespace
{

const ImageFormat kRgb{ColorModel::RGB, 3, false, 1, 1, 3};

template <typename T>
std::shared_ptr<Image<T>> Photo(int width, int height, int full)
{
    std::shared_ptr<Image<T>> image(new Image<T>(kRgb, VlRect(0, 0, width, height)), DeleteImage<Image<T>>);
    for (int y = 0; y < height; ++y)
    {
        T* pixel = image->PixelAddress(0, y);
        for (int x = 0; x < width; ++x, pixel += 3)
        {
            pixel[0] = T((x * full) / width);
            pixel[1] = T((y * full) / height);
            pixel[2] = T(((x ^ y) & 255) * full / 255);
        }
    }
    return image;
}

QByteArray SrgbProfileBytes()
{
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(qsizetype(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

void ResizeImageRegion8Bit(benchmark::State& state)
{
    const auto source = Photo<unsigned char>(6000, 4000, 255);
    const VlRect destinationRect(0, 0, 1000, 667);
    auto destination = std::shared_ptr<Image<unsigned char>>(new Image<unsigned char>(kRgb, destinationRect),
                                                             DeleteImage<Image<unsigned char>>);
    for (auto _ : state)
    {
        VlResult result;
        ResizeImageRegion(result, destination, source, source->Rect(), destinationRect);
        benchmark::DoNotOptimize(result);
    }
    state.counters["jobs"] = QThread::idealThreadCount();
}
BENCHMARK(ResizeImageRegion8Bit)->Unit(benchmark::kMillisecond)->UseRealTime();

void ResizeImage16Bit(benchmark::State& state)
{
    const auto source = Photo<unsigned short>(6000, 4000, 32768);
    const VlRect destinationRect(0, 0, 1500, 1000);
    Image<unsigned short> destination(kRgb, destinationRect);
    for (auto _ : state)
    {
        VlResult result;
        ResizeImage(result, &destination.buffer, &source->buffer, 2, kRgb, source->Rect(), destinationRect, 1,
                    QThread::idealThreadCount());
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(ResizeImage16Bit)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tile's embedded profile is sRGB written out as bytes, the display the sRGB built in: a real
// transform, of the size the preview makes for most files.
void ColorCorrectTile(benchmark::State& state)
{
    const bool fresh = state.range(0) != 0;
    const QByteArray profile = SrgbProfileBytes();
    const auto* bytes = reinterpret_cast<const unsigned char*>(profile.constData());
    auto tile = Photo<unsigned char>(1000, 667, 255);
    auto kept = std::make_unique<DisplayColorCorrection>([] { return QByteArray(); });
    kept->Correct(*tile, nullptr, bytes, std::uint32_t(profile.size()));
    for (auto _ : state)
    {
        if (fresh)
        {
            DisplayColorCorrection correction([] { return QByteArray(); });
            correction.Correct(*tile, nullptr, bytes, std::uint32_t(profile.size()));
        }
        else
        {
            kept->Correct(*tile, nullptr, bytes, std::uint32_t(profile.size()));
        }
    }
}
BENCHMARK(ColorCorrectTile)->ArgName("fresh")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The correction reads its one setting from the settings store: keep it away from the user's.
    QTemporaryDir settings;
    QCoreApplication::setOrganizationName(QStringLiteral("Vorlund"));
    QCoreApplication::setApplicationName(QStringLiteral("Halvo 2 Bench"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
