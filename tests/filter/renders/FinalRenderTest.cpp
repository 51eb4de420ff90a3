/*
 * Renders small synthetic images through the final render on a fake host and compares the result
 * samples with the source or with computed values. An image test builds a Render, fills the source
 * and, if it needs one, the mask, sets its parameters and calls Run; the results are then read
 * back from the host. Fills and settings must come before Run to have an effect on it. Several
 * tests repeat their checks for grey and RGB at 8 and 16 bits, with limits scaled to the full
 * sample value.
 */
#include "blur/BlurRenderStage.h"
#include "filter/HalvoParameterTable.h"
#include "filter/RenderFinalImage.h"
#include "render/GenerateDepthMapRenderStage.h"
#include "render/HalvoRenderPipeline.h"
#include "render/SetupRenderStage.h"
#include "render/VignetteRenderStage.h"
#include "support/filter/RenderToolImages.h"
#include "support/filter/TestFilter.h"
#include "support/image/FakeHostAdapter.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

// The whole effect through the final render on the fake host: set-up, depth map, blur and vignette, with
// the results kept as pictures in the build tree (HALVO_SAMPLE_DIR) to look at.
namespace
{
const int kAmount = FourCharCode("HVmb");
const int kShape = FourCharCode("HVas");
const int kRotation = FourCharCode("HVro");
const int kRegions = FourCharCode("HVre");
const int kGrain = FourCharCode("HVgr");
const int kGrainSize = FourCharCode("HVgs");
const int kCreamy = FourCharCode("HVcr");

// A host whose image has an alpha sample after its colours, as a layer with transparency has.
class AlphaHost : public FakeHostAdapter
{
public:
    // The base class gets one sample more per pixel than there are colours, which makes room for
    // the alpha. With 3 colours a pixel has 4 samples and its alpha is at index 3.
    AlphaHost(int width, int height, int colours, int bytes)
        : FakeHostAdapter(width, height, colours + 1, bytes), colours(colours)
    {
    }
    ImageFormat GetImageFormat() override
    {
        return ImageFormat{
            colours == 1 ? ColorModel::Gray : ColorModel::RGB, colours, true, 1, 1, colours + 1};
    }
    int colours;
};

// One image on a fake host together with the live filter that renders it. host is declared before
// live because live is built from its raw pointer: members are built in this order and destroyed
// in reverse, so the host outlives the filter.
struct Render
{
    Render(int width, int height, int channels, int bytes, bool alpha = false)
        : host(alpha ? std::unique_ptr<FakeHostAdapter>(new AlphaHost(width, height, channels, bytes))
                     : std::make_unique<FakeHostAdapter>(width, height, channels, bytes)),
          live(host.get()), full(bytes == 1 ? 255 : 32768), width(width), height(height),
          samples(channels + (alpha ? 1 : 0))
    {
        // The defaults go in first, so that later calls of Set change single values of a filled
        // parameter map.
        halvo::InsertHalvoParameterDefaults(live.entry.currentParameters);
        // No focus region: without a selection everything is blurred.
        Set(kRegions, QStringLiteral("0"));
        // A fixed seed keeps the grain the same from run to run; a test can still replace it
        // before Run.
        live.filter->pipeline8.seed = 3;
        live.filter->pipeline16.seed = 3;
    }

    void Set(int key, const QVariant& value) { live.entry.currentParameters.insert(key, value); }

    VlResult Run(const char* sample = nullptr)
    {
        // 99 is neither 0 nor 1, the two results the tests expect, so a render that never sets the
        // result fails the test.
        VlResult result = 99;
        RenderFinalImage(result, host.get(), &live.entry);
        // A picture is kept only after a successful render and only for 1 or 3 samples per pixel;
        // 2 and 4 mean an image with alpha.
        if (sample != nullptr && result == VlResult::Success && samples != 2 && samples != 4)
        {
            const QString folder = QStringLiteral(HALVO_SAMPLE_DIR);
            QDir().mkpath(folder);
            rendertool::SavePng(rendertool::ResultImage(*host), folder + QLatin1Char('/') +
                                                                    QString::fromLatin1(sample) +
                                                                    QStringLiteral(".png"));
        }
        return result;
    }

    // Must be called before Run. A side of 32 cuts 96 × 80 pixels into 3 columns and 3 rows of
    // tiles, the last row being 16 pixels high.
    void SetTileSide(int side)
    {
        live.filter->pipeline8.tileSide = side;
        live.filter->pipeline16.tileSide = side;
    }

    int Source(int x, int y, int c) const { return host->SourceSample(x, y, c); }
    int Result(int x, int y, int c) const { return host->ResultSample(x, y, c); }

    std::unique_ptr<FakeHostAdapter> host;
    LiveTestFilter live;
    // The largest sample value: 255 in 8 bits, but 32768 and not 65535 in 16 bits.
    int full;
    int width;
    int height;
    int samples;
};

struct Format
{
    int channels;
    int bytes;
    std::string Name() const
    {
        return std::string(channels == 1 ? "grey" : "rgb") + (bytes == 1 ? "8" : "16");
    }
};
const Format kFormats[] = {{3, 1}, {1, 1}, {3, 2}, {1, 2}};

// Up to one step of rounding: the write-back truncates, and the blur's arithmetic is in floats.
int Tolerance(const Render& render)
{
    return render.full == 255 ? 1 : 2;
}

// A busy picture with values from 0 to full, in which neighbours differ strongly, so that a blur
// shows. The value is first taken modulo 256 and then scaled: x = 1, y = 0, c = 0 gives 37, which
// stays 37 in 8 bits and becomes 37 · 32768 / 255 = 4754 in 16 bits.
int Pattern(int x, int y, int c, int full)
{
    return int((long(x * 37 + y * 91 + c * 53 + (x * y) % 29) % 256) * full / 255);
}
} // namespace

TEST(FinalRender, ThePipelineRunsTheFourStagesInOrder)
{
    FakeHostAdapter host(4, 4, 3, 1);
    LiveTestFilter live(&host);
    const auto& stages = live.filter->pipeline16.stages;
    // This has to stop the test on failure, because the lines below index four entries. Each cast
    // gives null for a stage of another type, so type and position are checked together.
    ASSERT_EQ(stages.size(), 4u);
    EXPECT_TRUE(std::dynamic_pointer_cast<SetupRenderStage<unsigned short>>(stages[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<GenerateDepthMapRenderStage<unsigned short>>(stages[1]));
    EXPECT_TRUE(std::dynamic_pointer_cast<BlurRenderStage<unsigned short>>(stages[2]));
    EXPECT_TRUE(std::dynamic_pointer_cast<VignetteRenderStage<unsigned short>>(stages[3]));
}

TEST(FinalRender, SelectedAreaKeepsItsPixelsAndTheRestIsBlurred)
{
    for (const Format& format : kFormats)
    {
        SCOPED_TRACE(format.Name());
        Render render(72, 56, format.channels, format.bytes);
        render.host->FillSource([&](int x, int y, int c) { return Pattern(x, y, c, render.full); });
        // Selected: the left 30 columns; smoothing blends 1 to 2 pixels either side of the edge.
        render.host->SetMask(VlRect(0, 0, 72, 56), format.bytes);
        render.host->FillMask([&](int x, int) { return x < 30 ? render.full : 0; });
        render.Set(kAmount, 100);
        ASSERT_EQ(render.Run(("selection_" + format.Name()).c_str()), 0);

        // Counts samples right of the edge that moved by more than a twentieth of full scale,
        // which is 12 in 8 bits. A small shift from rounding is thus not taken for blur.
        int changed = 0;
        for (int y = 0; y < 56; ++y)
        {
            for (int x = 0; x < 72; ++x)
            {
                for (int c = 0; c < format.channels; ++c)
                {
                    // Columns 27 to 33 are not checked, since the smoothed edge at column 30 mixes
                    // sharp and blurred pixels there.
                    if (x < 27)
                    {
                        ASSERT_NEAR(render.Result(x, y, c), render.Source(x, y, c), Tolerance(render))
                            << x << "," << y << "," << c;
                    }
                    else if (x > 33)
                    {
                        changed +=
                            std::abs(render.Result(x, y, c) - render.Source(x, y, c)) > render.full / 20;
                    }
                }
            }
        }
        // Columns 34 to 71 are 38 columns of 56 rows, and over half of their samples must have
        // changed: more than 1064 for grey and 3192 for RGB. Not all can be asked for, as a
        // blurred value may happen to lie near its source.
        EXPECT_GT(changed, 56 * 38 * format.channels / 2);
    }
}

TEST(FinalRender, FullSelectionKeepsEveryPixelUpToTheImageBorder)
{
    // The working planes reach a pixel past the image for smooth blending; the selection must not end
    // there, or the selected pixels along the image border would be softened.
    for (const Format& format : kFormats)
    {
        SCOPED_TRACE(format.Name());
        Render render(40, 30, format.channels, format.bytes);
        render.host->FillSource([&](int x, int y, int c) { return Pattern(x, y, c, render.full); });
        render.host->SetMask(VlRect(0, 0, 40, 30), format.bytes);
        render.host->FillMask([&](int, int) { return render.full; });
        render.Set(kAmount, 100);
        ASSERT_EQ(render.Run(), 0);
        // No margin is left out here: rows 0 and 29 and columns 0 and 39 are the ones this test is
        // about.
        for (int y = 0; y < 30; ++y)
        {
            for (int x = 0; x < 40; ++x)
            {
                for (int c = 0; c < format.channels; ++c)
                {
                    ASSERT_NEAR(render.Result(x, y, c), render.Source(x, y, c), Tolerance(render))
                        << x << "," << y << "," << c;
                }
            }
        }
    }
}

TEST(FinalRender, InFocusRegionCentreKeepsItsPixelsWithoutASelection)
{
    for (const Format& format : kFormats)
    {
        SCOPED_TRACE(format.Name());
        Render render(80, 60, format.channels, format.bytes);
        render.host->FillSource([&](int x, int y, int c) { return Pattern(x, y, c, render.full); });
        render.Set(kAmount, 100);
        // One default radial region in the middle: in focus within about 0.2 · 0.6 diagonals of the centre.
        render.Set(kRegions, halvo::DefaultRegionListText());
        ASSERT_EQ(render.Run(("region_" + format.Name()).c_str()), 0);
        // The diagonal of 80 × 60 is 100, so the focus reaches about 12 pixels from the centre
        // (40, 30). The block checked goes 3 pixels each way, at most about 4.2 from the centre,
        // well inside it.
        for (int y = 27; y < 34; ++y)
        {
            for (int x = 37; x < 44; ++x)
            {
                for (int c = 0; c < format.channels; ++c)
                {
                    ASSERT_NEAR(render.Result(x, y, c), render.Source(x, y, c), Tolerance(render))
                        << x << "," << y << "," << c;
                }
            }
        }
        // Two opposite corners, about 47 pixels from the centre, show that the blur ran at all.
        // Their differences are added because one of them alone might keep its value by chance.
        EXPECT_GT(std::abs(render.Result(2, 2, 0) - render.Source(2, 2, 0)) +
                      std::abs(render.Result(77, 57, 0) - render.Source(77, 57, 0)),
                  0);
    }
}

TEST(FinalRender, ConstantImageStaysConstant)
{
    for (const Format& format : kFormats)
    {
        for (bool selection : {false, true})
        {
            SCOPED_TRACE(format.Name() + (selection ? " with selection" : ""));
            Render render(64, 48, format.channels, format.bytes);
            // A different value for each channel, 51, 127 and 229 in 8 bits, also reveals channels
            // that were swapped or mixed.
            const int value[3] = {render.full / 5, render.full / 2, render.full * 9 / 10};
            render.host->FillSource([&](int, int, int c) { return value[c]; });
            if (selection)
            {
                // The mask covers only part of the image and holds a full and a one-third
                // selection, so sharp, partly blurred and fully blurred pixels all occur. A blur
                // whose weights do not add up to one, or that takes in black from outside the
                // image, would shift the values.
                render.host->SetMask(VlRect(10, 8, 40, 30), format.bytes);
                render.host->FillMask([&](int x, int) { return x < 25 ? render.full : render.full / 3; });
            }
            render.Set(kAmount, 100);
            render.Set(FourCharCode("HVsf"), 30);
            render.Set(FourCharCode("HVtw"), 50);
            ASSERT_EQ(render.Run(), 0);
            for (int y = 0; y < 48; ++y)
            {
                for (int x = 0; x < 64; ++x)
                {
                    for (int c = 0; c < format.channels; ++c)
                    {
                        ASSERT_NEAR(render.Result(x, y, c), value[c], Tolerance(render))
                            << x << "," << y << "," << c;
                    }
                }
            }
        }
    }
}

TEST(FinalRender, BrightPointBecomesTheApertureShape)
{
    // A point at (100, 75) of 200 × 150: blur radius 0.0005 · 250 · 80 = 10. A triangle at rotation 90
    // points up; everything of the image but the shape stays black.
    for (const Format& format : {Format{3, 1}, Format{1, 2}})
    {
        SCOPED_TRACE(format.Name());
        Render render(200, 150, format.channels, format.bytes);
        render.host->FillSource([&](int x, int y, int) { return x == 100 && y == 75 ? render.full : 0; });
        render.Set(kAmount, 80);
        render.Set(kCreamy, 0);
        render.Set(kShape, QStringLiteral("Internal&3 Blades"));
        render.Set(kRotation, 90);
        ASSERT_EQ(render.Run(("aperture_" + format.Name()).c_str()), 0);
        const int centre = render.Result(100, 75, 0);
        // (1/area)^(1/2.2) of full scale: the triangle of radius 10 covers about 130 pixels.
        EXPECT_NEAR(double(centre) / render.full, std::pow(1.0 / 130.0, 1.0 / 2.2), 0.02);
        // Rows count downwards, so the tip of the triangle is at -10 and its base at +5. These
        // four offsets lie inside it: at +2, for example, it reaches about 6.9 pixels to each
        // side, and a flat shape has the centre's brightness there.
        for (auto [dx, dy] : {std::pair{0, -7}, std::pair{0, 3}, std::pair{-4, 2}, std::pair{4, 2}})
        {
            EXPECT_NEAR(render.Result(100 + dx, 75 + dy, 0), centre, centre / 10) << dx << "," << dy;
        }
        // In 16 bits the display-space power lifts the transform's rounding noise (around 1e-9 in linear
        // light) to a few levels, so "black" there is below 0.1 % of full scale.
        const int black = render.full == 255 ? 0 : render.full / 1000;
        // Just outside the shape: 7 is below the base, 12 is above the tip, and at the centre's
        // height the triangle reaches only about 5.8 pixels to each side, so 8 misses it. A
        // triangle turned upside down would light the first of these.
        for (auto [dx, dy] : {std::pair{0, 7}, std::pair{8, 0}, std::pair{-8, 0}, std::pair{0, -12}})
        {
            EXPECT_LE(render.Result(100 + dx, 75 + dy, 0), black) << dx << "," << dy;
        }
        int lit = 0;
        for (int y = 0; y < 150; ++y)
        {
            for (int x = 0; x < 200; ++x)
            {
                // The radius of 10 and one more pixel for the soft edge; beyond that nothing may
                // be lit.
                const bool near = std::hypot(x - 100, y - 75) <= 11.0;
                lit += render.Result(x, y, 0) > black;
                ASSERT_TRUE(near || render.Result(x, y, 0) <= black) << x << "," << y;
            }
        }
        // Partly covered pixels along the edge count as lit too, so the number may be 25 off the
        // area of 130.
        EXPECT_NEAR(lit, 130, 25);
    }
}

TEST(FinalRender, GrainIsReproducibleAndSeamlessAcrossTiles)
{
    // Each call makes its own image and renders it, so that the results can be compared side by
    // side. The result is checked with EXPECT, because ASSERT returns without a value and cannot
    // be used in a lambda that returns one.
    auto render = [](int tileSide, int seed)
    {
        auto r = std::make_unique<Render>(96, 80, 3, 1);
        // Values from 90 to 149 leave room for the grain to go up and down without being cut off
        // at 0 or 255.
        r->host->FillSource([](int x, int y, int c) { return 90 + (x + 2 * y + 30 * c) % 60; });
        r->Set(kAmount, 60);
        r->Set(kGrain, 70);
        r->Set(kGrainSize, 30);
        r->SetTileSide(tileSide);
        // Replaces the seed from the constructor, which must happen before Run.
        r->live.filter->pipeline8.seed = seed;
        EXPECT_EQ(r->Run(tileSide == 0 ? "grain" : nullptr), 0);
        return r;
    };
    auto whole = render(0, 5);
    auto again = render(0, 5);
    auto tiled = render(32, 5);
    auto reseeded = render(0, 6);
    EXPECT_EQ(tiled->host->ResultTiles().size(), 9u);
    int differing = 0;
    for (int y = 0; y < 80; ++y)
    {
        for (int x = 0; x < 96; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                // The same seed and tiling must give identical samples. With tiles one step of
                // rounding is allowed, but grain that started afresh in each tile would differ by
                // more.
                ASSERT_EQ(again->Result(x, y, c), whole->Result(x, y, c));
                ASSERT_NEAR(tiled->Result(x, y, c), whole->Result(x, y, c), 1) << x << "," << y << "," << c;
                differing += reseeded->Result(x, y, c) != whole->Result(x, y, c);
            }
        }
    }
    // Another seed must change more than 5760 of the 23040 samples; otherwise the seed would
    // hardly matter and the equality above would prove little.
    EXPECT_GT(differing, 96 * 80 * 3 / 4);
}

TEST(FinalRender, EightAndSixteenBitAgree)
{
    Render eight(64, 48, 3, 1);
    Render sixteen(64, 48, 3, 2);
    eight.host->FillSource([](int x, int y, int c) { return Pattern(x, y, c, 255); });
    // The 8 bit value is scaled up, so both images start from the same picture: 37 becomes 4754,
    // which scales back to 36.996.
    sixteen.host->FillSource([](int x, int y, int c) { return Pattern(x, y, c, 255) * 32768 / 255; });
    for (Render* r : {&eight, &sixteen})
    {
        r->Set(kAmount, 70);
        r->Set(FourCharCode("HVea"), 40);
        ASSERT_EQ(r->Run(), 0);
    }
    for (int y = 0; y < 48; ++y)
    {
        for (int x = 0; x < 64; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                // Compared on the 8 bit scale. The margin of 1.5 leaves room for the rounding of
                // the 8 bit result and for the small loss in scaling the source.
                ASSERT_NEAR(double(sixteen.Result(x, y, c)) * 255.0 / 32768.0, eight.Result(x, y, c), 1.5)
                    << x << "," << y << "," << c;
            }
        }
    }
}

TEST(FinalRender, TransparentPixelsDoNotDarkenTheBlur)
{
    // A constant colour under varying alpha: the blur runs on premultiplied planes, so wherever some alpha
    // remains the colour comes back unchanged; the alpha itself is blurred.
    for (const Format& format : {Format{3, 1}, Format{1, 2}})
    {
        SCOPED_TRACE(format.Name());
        Render render(64, 48, format.channels, format.bytes, true);
        const int colour[3] = {render.full * 7 / 10, render.full * 3 / 10, render.full / 2};
        render.host->FillSource(
            [&](int x, int y, int c) {
                // Squares of 8 pixels alternate between full and quarter alpha, so there is never
                // an alpha of zero to divide by. Where both meet in equal parts, a colour of 0.7
                // gives (0.7 + 0.175) / (1 + 0.25) = 0.7 again, while the blurred alpha is 0.625.
                return c == format.channels ? ((x / 8 + y / 8) % 2 ? render.full : render.full / 4)
                                            : colour[c];
            });
        render.Set(kAmount, 100);
        ASSERT_EQ(render.Run(), 0);
        int alphaChanged = 0;
        for (int y = 0; y < 48; ++y)
        {
            for (int x = 0; x < 64; ++x)
            {
                for (int c = 0; c < format.channels; ++c)
                {
                    ASSERT_NEAR(render.Result(x, y, c), colour[c], Tolerance(render))
                        << x << "," << y << "," << c;
                }
                alphaChanged += render.Result(x, y, format.channels) != render.Source(x, y, format.channels);
            }
        }
        // Unchanged colours alone would also pass if nothing had been blurred, so more than 768 of
        // the 3072 alpha samples must differ from the source.
        EXPECT_GT(alphaChanged, 64 * 48 / 4);
    }
}

TEST(FinalRender, WithoutBlurAlphaAndColoursRoundTrip)
{
    for (const Format& format : {Format{3, 1}, Format{1, 1}, Format{3, 2}})
    {
        SCOPED_TRACE(format.Name());
        Render render(24, 16, format.channels, format.bytes, true);
        render.host->FillSource(
            [&](int x, int y, int c) {
                // In 8 bits the alpha climbs from 0 and wraps round after 255, so the lower right
                // corner starts again at small values.
                return c == format.channels ? (x * 11 + y * 3) % (render.full + 1)
                                            : Pattern(x, y, c, render.full);
            });
        render.Set(kAmount, 0);
        ASSERT_EQ(render.Run(), 0);
        for (int y = 0; y < 16; ++y)
        {
            for (int x = 0; x < 24; ++x)
            {
                const int alpha = render.Source(x, y, format.channels);
                ASSERT_NEAR(render.Result(x, y, format.channels), alpha, Tolerance(render));
                // Multiplying by 10 keeps the test in whole numbers: in 8 bits an alpha of 25 is
                // skipped and 26 is checked. The alpha itself has been compared before this, even
                // where it is 0.
                if (alpha * 10 < render.full)
                {
                    continue; // little alpha leaves little of the colour to round
                }
                for (int c = 0; c < format.channels; ++c)
                {
                    ASSERT_NEAR(render.Result(x, y, c), render.Source(x, y, c), Tolerance(render))
                        << x << "," << y << "," << c;
                }
            }
        }
    }
}

TEST(FinalRender, AbortEndsWithOneAndWritesNoTileAfterIt)
{
    Render render(96, 80, 3, 1);
    render.host->FillSource([&](int x, int y, int c) { return Pattern(x, y, c, 255); });
    render.Set(kAmount, 80);
    // With 9 tiles there is a point between two of them at which the render can stop; as a single
    // tile it would leave no partial result to look at.
    render.SetTileSide(32);
    // The host's abort test answers yes from its 20th call, in the middle of the render.
    render.host->SetAbortOnCall(20);
    EXPECT_EQ(render.Run(), 1);
    const auto& tiles = render.host->ResultTiles();
    EXPECT_LT(tiles.size(), 9u);
    const std::vector<VlRect> all = VlRect(0, 0, 96, 80).SplitIntoSquares(32);
    VlRect written;
    for (std::size_t i = 0; i < tiles.size(); ++i)
    {
        // The tiles handed over must be the first ones of the full split, in the same order, with
        // none left out.
        EXPECT_EQ(tiles[i].rect, all[i]);
        written = written.Union(tiles[i].rect);
    }
    // Every pixel outside the tiles handed over is the source, untouched.
    for (int y = 0; y < 80; ++y)
    {
        for (int x = 0; x < 96; ++x)
        {
            bool inWritten = false;
            for (const auto& tile : tiles)
            {
                // right and bottom are exclusive: a tile from 0 to 32 holds columns 0 to 31, so
                // neighbouring tiles share no pixel.
                inWritten |=
                    x >= tile.rect.left && x < tile.rect.right && y >= tile.rect.top && y < tile.rect.bottom;
            }
            if (!inWritten)
            {
                for (int c = 0; c < 3; ++c)
                {
                    // Compared without tolerance, because a pixel that was never written has not
                    // gone through any rounding.
                    ASSERT_EQ(render.Result(x, y, c), render.Source(x, y, c)) << x << "," << y;
                }
            }
        }
    }
}
