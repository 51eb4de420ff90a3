// Renders a picture through the filter's final render on the fake host, so that results can be looked at:
//
//   halvo_render_tool INPUT OUTPUT [--16] [--grey] [--mask MASK] [--tile N] [--seed N] [KEY=VALUE ...]
//
// INPUT is a JPEG or TIFF file, read as the standalone program reads it, or a PNG; it is rendered as 8-bit
// (or with --16 as 16-bit) RGB (or grey). OUTPUT's suffix chooses the format: PNG, or JPEG and TIFF through
// the standalone program's image files, keeping the metadata of an input of the same kind. The
// parameters start at the factory defaults; each KEY=VALUE sets one, e.g. HVmb=60 "HVas=Internal&6 Blades"
// HVro=15 HVgr=30 HVpm=HVpd. MASK is a picture whose grey levels are the host selection (white selected).
// --tile fixes the render tile side, --seed the pipeline's seed (the grain), 0 by default.

#include "filter/HalvoParameterTable.h"
#include "filter/RenderFinalImage.h"
#include "support/filter/RenderToolImages.h"
#include "support/filter/TestFilter.h"
#include "support/image/FakeHostAdapter.h"
#include "tools/RenderToolFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QStringList>

#include <cstdio>

namespace
{
int Usage(const char* message)
{
    std::fprintf(stderr,
                 "%s\nusage: halvo_render_tool INPUT OUTPUT [--16] [--grey] [--mask MASK] "
                 "[--tile N] [--seed N] [KEY=VALUE ...]\n",
                 message);
    return 2;
}

template <typename T>
void SetUp(TestPipeline<T>& pipeline, int tile, int seed)
{
    pipeline.tileSide = tile;
    pipeline.seed = seed;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments();
    arguments.removeFirst();

    QString input;
    QString output;
    QString maskPath;
    int depth = 1;
    bool grey = false;
    int tile = 0;
    int seed = 0;
    ParameterMap parameters;
    halvo::InsertHalvoParameterDefaults(parameters);
    for (qsizetype i = 0; i < arguments.size(); ++i)
    {
        const QString& argument = arguments[i];
        auto next = [&]() -> QString { return i + 1 < arguments.size() ? arguments[++i] : QString(); };
        if (argument == QLatin1String("--16"))
        {
            depth = 2;
        }
        else if (argument == QLatin1String("--grey"))
        {
            grey = true;
        }
        else if (argument == QLatin1String("--mask"))
        {
            maskPath = next();
        }
        else if (argument == QLatin1String("--tile"))
        {
            tile = next().toInt();
        }
        else if (argument == QLatin1String("--seed"))
        {
            seed = next().toInt();
        }
        else if (argument.contains(QLatin1Char('=')))
        {
            QString error;
            if (!rendertool::ApplyAssignment(argument, parameters, &error))
            {
                return Usage(qPrintable(error));
            }
        }
        else if (input.isEmpty())
        {
            input = argument;
        }
        else if (output.isEmpty())
        {
            output = argument;
        }
        else
        {
            return Usage("too many file names");
        }
    }
    if (input.isEmpty() || output.isEmpty())
    {
        return Usage("an input and an output file are needed");
    }

    rendertool::Picture source;
    QString error;
    if (!rendertool::ReadPicture(input, source, &error))
    {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    if (!rendertool::CanWritePicture(output, source, &error))
    {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QImage& picture = source.image;
    auto host = rendertool::MakeHost(picture, depth, grey);
    if (!maskPath.isEmpty())
    {
        rendertool::Picture mask;
        if (!rendertool::ReadPicture(maskPath, mask, &error))
        {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        rendertool::SetMask(*host, mask.image);
    }

    LiveTestFilter live(host.get());
    live.entry.currentParameters = parameters;
    SetUp(live.filter->pipeline8, tile, seed);
    SetUp(live.filter->pipeline16, tile, seed);

    QElapsedTimer clock;
    clock.start();
    VlResult result = VlResult::Failure;
    RenderFinalImage(result, host.get(), &live.entry);
    const qint64 elapsed = clock.elapsed();
    if (result != VlResult::Success)
    {
        std::fprintf(stderr, "render failed with %d\n", int(result));
        return 1;
    }
    if (!rendertool::WritePicture(rendertool::ResultImage(*host), output, source, &error))
    {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("%dx%d %d-bit %s rendered in %lld ms -> %s\n", picture.width(), picture.height(), depth * 8,
                grey ? "grey" : "RGB", static_cast<long long>(elapsed), qPrintable(output));
    return 0;
}
