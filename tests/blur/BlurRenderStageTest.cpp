/*
 * Runs the blur stage alone on small synthetic images and checks the linear-light planes it
 * writes. A test fills the rig's source, focus plane, selection and parameters, then calls Run,
 * which makes fresh planes, splits the work into tasks and returns 0 for success, 1 for an abort
 * or -1 for a failure. The expected values come from simple facts: a constant stays constant, a
 * single white pixel keeps its energy, and splitting into tiles changes nothing or very little.
 * Everything has to be set before Run, because the stage reads the context and parameters while it
 * works.
 */
#include "BlurStageRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace blurtile;

namespace
{
// Uses the gamma of 2.2 that the rig puts into its context, so results can be compared with values
// computed here.
float Linear(float v)
{
    return std::pow(v, 2.2f);
}

// A busy pattern with distinct values per channel.
int Pattern(int x, int y, int c)
{
    // The product term keeps the pattern from being a plain ramp. For coordinates from 0 upwards
    // the result is within 0 to 255 and fits an 8-bit sample.
    return (x * 37 + y * 91 + c * 53 + (x * y) % 29) % 256;
}

// Walks the rectangle and planes of a only, so b must have at least the same size and plane count.
// It compares image pixels and ignores any margin the planes have around them.
template <typename T>
float MaxDifference(const BlurStageRig<T>& a, const BlurStageRig<T>& b)
{
    float largest = 0.0f;
    for (int k = 0; k < a.pipeline.context.planeCount; ++k)
    {
        for (int y = a.rect.top; y < a.rect.bottom; ++y)
        {
            for (int x = a.rect.left; x < a.rect.right; ++x)
            {
                largest = std::max(largest, std::fabs(a.Result(k, x, y) - b.Result(k, x, y)));
            }
        }
    }
    return largest;
}
} // namespace

TEST(BlurRenderStage, ProgressWeightGrowsWithTheAmount)
{
    BlurStageRig<unsigned char> rig(8, 8, 3);
    struct Case
    {
        int amount;
        double weight;
    };
    // Reading alone at amount 0; a blurring stage weighs 0.05 + 0.6 + 0.3 × amount / 100 (in single
    // precision, so equal to a few parts in ten million).
    const Case cases[] = {{0, 0.05}, {20, 0.71}, {50, 0.8}, {100, 0.95}, {500, 0.95}, {-20, 0.05}};
    for (const Case& c : cases)
    {
        rig.parameters.insert(kAmount, c.amount);
        EXPECT_NEAR(rig.stage.GetProgressWeight(rig.request), c.weight, 1e-6) << c.amount;
    }
}

TEST(BlurRenderStage, TasksCoverThePlanesInNearSquareTilesAndNoneWithoutPlanes)
{
    BlurStageRig<unsigned char> rig(40, 30, 3, true);
    // The rig makes its planes only in Run, so at this point the context has none and there is
    // nothing to hand out.
    EXPECT_TRUE(rig.stage.CreateTasks(4, rig.request).empty());

    // The planes are added by hand, three colours and alpha, because Run would create its own and
    // would also execute the tasks.
    for (int i = 0; i < 4; ++i)
    {
        rig.pipeline.context.planes.push_back(Plane(rig.rect, 0.0f));
    }
    const auto tasks = rig.stage.CreateTasks(4, rig.request);
    const auto tiles = rig.rect.SplitIntoTiles(4);
    ASSERT_EQ(tasks.size(), tiles.size());
    for (std::size_t i = 0; i < tasks.size(); ++i)
    {
        // The cast to a reference throws if the stage returns some other kind of task, which fails
        // the test.
        const auto& task = dynamic_cast<const BlurRenderStageTask<unsigned char>&>(*tasks[i]);
        ASSERT_EQ(task.planeViews.size(), 4u);
        for (std::size_t k = 0; k < 4; ++k)
        {
            EXPECT_EQ(task.planeViews[k]->Rect(), tiles[i]);
            // Equal sample addresses prove that a task's views point into the context's planes.
            // Writing through them fills the result directly, with no copying back.
            EXPECT_EQ(task.planeViews[k]->SampleAddress(tiles[i].left, tiles[i].top),
                      rig.pipeline.context.planes[k]->SampleAddress(tiles[i].left, tiles[i].top));
        }
    }
}

TEST(BlurRenderStage, WithoutBlurThePlanesReceiveTheLinearSource)
{
    BlurStageRig<unsigned short> rig(20, 14, 3, true);
    // Both formulas stay below the 32768 that stands for full scale here: the colours reach at
    // most 255 * 120 = 30600, and alpha at most 1000 * (19 + 13) = 32000.
    rig.FillSource([](int x, int y, int c) { return c == 3 ? 1000 * (x + y) : Pattern(x, y, c) * 120; });
    rig.SetAmount(0);
    rig.parameters.insert(kGrain, 40); // grain fades in with the blur radius: none at radius 0
    ASSERT_EQ(rig.Run(), 0);
    const PlaneList expected = rig.LinearSource();
    for (int k = 0; k < 4; ++k)
    {
        for (int y = 0; y < 14; ++y)
        {
            for (int x = 0; x < 20; ++x)
            {
                // The tolerance is 1e-6 for values up to 1 and grows in proportion above that.
                ASSERT_NEAR(rig.Result(k, x, y), At(*expected[std::size_t(k)], x, y),
                            1e-6f * std::max(1.0f, At(*expected[std::size_t(k)], x, y)))
                    << k << " " << x << "," << y;
            }
        }
    }
}

TEST(BlurRenderStage, MaskDisplayShowsTheFocusPlaneWithoutReadingTheSource)
{
    BlurStageRig<unsigned char> rig(12, 10, 3, true);
    // With no source in the request, the run can only succeed if this display mode skips reading
    // it. The amount and grain set below must have no effect either.
    rig.request.source.reset();
    rig.SetAmount(100);
    rig.parameters.insert(kGrain, 100);
    rig.pipeline.context.displayMode = FourCharCode("HVpd");
    // The largest sum is 11 + 9 = 20, so the focus covers 0 to 1. The three colour planes must
    // repeat it exactly, while alpha is opaque throughout.
    rig.SetFocus([](int x, int y) { return float(x + y) / 20.0f; });
    ASSERT_EQ(rig.Run(), 0);
    for (int y = 0; y < 10; ++y)
    {
        for (int x = 0; x < 12; ++x)
        {
            for (int k = 0; k < 3; ++k)
            {
                ASSERT_EQ(rig.Result(k, x, y), float(x + y) / 20.0f);
            }
            ASSERT_EQ(rig.Result(3, x, y), 1.0f);
        }
    }
}

// Blurring a constant gives back that constant only when the weights reaching a pixel add up to
// one. Zoom, twist and a changing focus, with and without a selection, put that to the test where
// levels, sectors and masks meet.
TEST(BlurRenderStage, ConstantImageStaysConstantOnBothPaths)
{
    for (bool selection : {false, true})
    {
        SCOPED_TRACE(selection ? "selection" : "no selection");
        BlurStageRig<unsigned char> rig(48, 40, 3);
        rig.FillSource([](int, int, int c) { return 60 + 70 * c; });
        rig.SetAmount(100, 30);
        rig.parameters.insert(kTwist, 40);
        // The first 20 columns are sharp. From column 20 the focus starts again at 0 and climbs to
        // 27 / 40 = 0.675 at the right edge, so several blur levels take part.
        rig.SetFocus([](int x, int) { return x < 20 ? 1.0f : float(x - 20) / 40.0f; });
        if (selection)
        {
            rig.SetSelection([](int x, int) { return x < 20 ? 255 : 0; });
        }
        ASSERT_EQ(rig.Run(), 0);
        for (int k = 0; k < 3; ++k)
        {
            const float expected = Linear(float(60 + 70 * k) / 255.0f);
            for (int y = 0; y < 40; ++y)
            {
                for (int x = 0; x < 48; ++x)
                {
                    // Zoom sectors drop weights below 0.001 outside each pair's bounding rectangle.
                    ASSERT_NEAR(rig.Result(k, x, y), expected, 1e-3f * expected) << k << " " << x << "," << y;
                }
            }
        }
    }
}

TEST(BlurRenderStage, TiledTasksJoinWithoutSeams)
{
    // The tiles' inner edges lie on the blur's cell grid, so without a selection any number of tasks gives
    // the whole image's samples exactly, zoom sectors and grain included. Smooth blending blurs within
    // each tile, which stays well below one 8-bit step (about 4e-3 in linear light at mid-grey).
    struct Case
    {
        const char* name;
        bool selection;
        int zoom;
        int grain;
        float tolerance;
    };
    // A tolerance of 0 demands bit-identical samples. Only the cases with a selection are allowed
    // a difference, since their smoothing works tile by tile.
    const Case cases[] = {{"plain", false, 0, 0, 0.0f},
                          {"grain", false, 0, 60, 0.0f},
                          {"zoom and grain", false, 40, 60, 0.0f},
                          {"selection", true, 0, 0, 2.5e-3f},
                          {"selection, zoom and grain", true, 25, 30, 2.5e-3f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Builds a new rig with identical contents for each run, so the result of the single-task
        // run stays available while the tiled ones are compared with it.
        auto make = [&]()
        {
            auto rig = std::make_unique<BlurStageRig<unsigned char>>(600, 300, 3);
            rig->FillSource(Pattern);
            rig->SetAmount(90, c.zoom);
            rig->parameters.insert(kTwist, 30);
            rig->parameters.insert(kGrain, c.grain);
            rig->parameters.insert(kGrainSize, 50);
            rig->SetFocus([](int x, int y)
                          { return std::clamp(float(x - 100) / 400.0f + float(y) / 600.0f, 0.0f, 1.0f); });
            // The sum of the two ramps passes 1 towards the lower right corner and drops below 0
            // at the left, hence the clamp.
            if (c.selection)
            {
                rig->SetSelection([](int x, int) { return x < 120 ? 255 : 0; });
            }
            return rig;
        };
        auto whole = make();
        ASSERT_EQ(whole->Run(1), 0);
        for (int tasks : {2, 6})
        {
            SCOPED_TRACE(tasks);
            auto tiled = make();
            ASSERT_EQ(tiled->Run(tasks), 0);
            EXPECT_LE(MaxDifference(*whole, *tiled), c.tolerance);
        }
    }
}

TEST(BlurRenderStage, GrainFollowsTheRenderSeed)
{
    auto make = [](int seed)
    {
        auto rig = std::make_unique<BlurStageRig<unsigned char>>(32, 24, 1);
        // The source is one even grey, so differences between two runs can only come from the
        // grain.
        rig->FillSource([](int, int, int) { return 128; });
        rig->SetAmount(100);
        rig->parameters.insert(kGrain, 80);
        rig->pipeline.context.renderSeed = seed;
        EXPECT_EQ(rig->Run(3), 0);
        return rig;
    };
    auto a = make(5);
    auto b = make(5);
    auto c = make(6);
    // Equal seeds must match exactly even though three tasks share the work, so the grain cannot
    // depend on which task runs first.
    EXPECT_EQ(MaxDifference(*a, *b), 0.0f);
    EXPECT_GT(MaxDifference(*a, *c), 1e-3f);
}

TEST(BlurRenderStage, SelectionKeepsInFocusPixelsAndStopsTheirColoursBleeding)
{
    // Red selected (in focus) on the left, blue blurred on the right; blur radius 0.0005 · 200 · 100 = 10.
    auto make = [](bool selection)
    {
        auto rig = std::make_unique<BlurStageRig<unsigned char>>(160, 120, 3);
        rig->FillSource([](int x, int, int c) { return x < 80 ? (c == 0 ? 255 : 0) : (c == 2 ? 255 : 0); });
        rig->SetAmount(100);
        rig->SetFocus([](int x, int) { return x < 80 ? 1.0f : 0.0f; });
        if (selection)
        {
            rig->SetSelection([](int x, int) { return x < 80 ? 255 : 0; });
        }
        EXPECT_EQ(rig->Run(4), 0);
        return rig;
    };
    auto withSelection = make(true);
    auto regionsOnly = make(false);
    // The rows checked are at least 20 from the top and bottom, twice the blur radius, so the
    // image border has no part in the result.
    for (int y = 20; y < 100; y += 7)
    {
        // Columns 76 to 82 are left out, because the smoothed selection mixes the two sides around
        // the boundary at column 80.
        for (int x = 0; x < 76; ++x)
        {
            ASSERT_NEAR(withSelection->Result(0, x, y), 1.0f, 1e-5f) << x << "," << y;
            ASSERT_NEAR(withSelection->Result(2, x, y), 0.0f, 1e-5f) << x << "," << y;
        }
        for (int x = 83; x < 100; ++x)
        {
            ASSERT_LT(withSelection->Result(0, x, y), 1e-4f) << x << "," << y;
            ASSERT_NEAR(withSelection->Result(2, x, y), 1.0f, 1e-4f) << x << "," << y;
        }
    }
    // Without the selection path, red spreads into the blurred side.
    EXPECT_GT(regionsOnly->Result(0, 84, 60), 0.05f);
}

TEST(BlurRenderStage, BrightPointBecomesTheApertureShape)
{
    // A point at (80, 60) of a 160 × 120 image at amount 100: blur radius 0.0005 · 200 · 100 = 10. The
    // outline's angles run counter-clockwise with y up, so a triangle at rotation 0 points right and at 90
    // degrees points up (towards smaller rows); a square at 45 degrees has its sides on the axes.
    struct Offset
    {
        int dx, dy;
    };
    struct Case
    {
        const char* shape;
        int rotation;
        std::vector<Offset> inside;
        std::vector<Offset> outside;
    };
    // Offsets are in pixels with dy downwards. The triangle at rotation 0 has tips at (10, 0) and
    // (-5, 8.7 up and down), so (-3, 0) is inside and (-7, 0) outside. The unrotated square holds
    // points with |dx| + |dy| up to 10, which excludes (6, 6); turned by 45 degrees its sides are
    // 7.07 from the centre, so (6, 6) is inside and (9, 0) is not.
    const Case cases[] = {
        {"Internal&Circle",
         0,
         {{8, 0}, {-8, 0}, {0, 8}, {0, -8}, {5, 5}},
         {{12, 0}, {-12, 0}, {0, 12}, {0, -12}, {8, 8}}},
        {"Internal&3 Blades", 0, {{7, 0}, {-3, 0}}, {{-7, 0}, {0, 8}, {0, -8}}},
        {"Internal&3 Blades", 90, {{0, -7}, {0, 3}}, {{0, 7}, {8, 0}, {-8, 0}}},
        {"Internal&4 Blades", 0, {{8, 0}, {0, -8}}, {{6, 6}, {-6, -6}}},
        {"Internal&4 Blades", 45, {{6, 6}, {-6, -6}, {6, -6}}, {{9, 0}, {0, 9}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.shape << " at " << c.rotation);
        BlurStageRig<unsigned char> rig(160, 120, 1);
        rig.FillSource([](int x, int y, int) { return x == 80 && y == 60 ? 255 : 0; });
        rig.SetAmount(100);
        rig.parameters.insert(kShape, QString::fromLatin1(c.shape));
        rig.parameters.insert(kRotation, c.rotation);
        ASSERT_EQ(rig.Run(4), 0);
        ASSERT_FLOAT_EQ(rig.pipeline.context.blurRadius, 10.0f);
        const float centre = rig.Result(0, 80, 60);
        double total = 0.0;
        for (int y = 0; y < 120; ++y)
        {
            for (int x = 0; x < 160; ++x)
            {
                total += rig.Result(0, x, y);
            }
        }
        // The white pixel is 1 in linear light and the image leaves room for the whole shape, so
        // blurring spreads that energy without losing any.
        EXPECT_NEAR(total, 1.0, 1e-4);
        // A disc of radius 10 covers about 314 pixels and the polygons fewer, so an even spread
        // gives each pixel at least about 1 / 314. The limit of 1 / 600 leaves ample room and
        // rules out a hollow centre.
        EXPECT_GT(centre, 1.0f / 600.0f);
        for (const Offset& o : c.inside)
        {
            // Inside points must be within 5 percent of the centre, so the shape is filled evenly;
            // outside points must be practically zero.
            EXPECT_NEAR(rig.Result(0, 80 + o.dx, 60 + o.dy), centre, 0.05f * centre) << o.dx << "," << o.dy;
        }
        for (const Offset& o : c.outside)
        {
            EXPECT_LT(rig.Result(0, 80 + o.dx, 60 + o.dy), 1e-6f) << o.dx << "," << o.dy;
        }
    }
}

TEST(BlurRenderStage, SelectionReachesPastTheImageBorder)
{
    // Everything selected and in focus, planes a pixel past the image as the set-up stage makes them for
    // smooth blending: the selection continues beyond the border, so no pixel is softened.
    for (bool inverted : {false, true})
    {
        SCOPED_TRACE(inverted ? "inverted" : "plain");
        BlurStageRig<unsigned char> rig(30, 20, 3);
        rig.FillSource(Pattern);
        rig.SetAmount(100);
        rig.parameters.insert(kInverted, inverted);
        rig.SetFocus([](int, int) { return 1.0f; });
        // With the inverted flag set, a mask value of 0 counts as selected, so both passes
        // describe a fully selected image.
        rig.SetSelection([&](int, int) { return inverted ? 0 : 255; });
        // The second argument grows the planes by one pixel on every side, past the mask and the
        // focus plane. Only the pixels of the image itself are compared.
        ASSERT_EQ(rig.Run(4, 1), 0);
        const PlaneList expected = rig.LinearSource();
        for (int k = 0; k < 3; ++k)
        {
            for (int y = 0; y < 20; ++y)
            {
                for (int x = 0; x < 30; ++x)
                {
                    ASSERT_NEAR(rig.Result(k, x, y), At(*expected[std::size_t(k)], x, y), 1e-5f)
                        << k << " " << x << "," << y;
                }
            }
        }
    }
}

TEST(BlurRenderStage, HighlightBoostMultipliesTheEnergyOfBrightOutOfFocusPixels)
{
    auto make = [](int boost)
    {
        auto rig = std::make_unique<BlurStageRig<unsigned char>>(64, 64, 3);
        // The point sits in the middle of a 64 by 64 image. The blur radius is about 4.5 there, so
        // no energy leaves the image, and the sum over a plane equals the energy of that one
        // pixel.
        rig->FillSource([](int x, int y, int) { return x == 32 && y == 32 ? 255 : 0; });
        rig->SetAmount(100);
        rig->parameters.insert(kThreshold, 20);
        rig->parameters.insert(kBoost, boost);
        EXPECT_EQ(rig->Run(4), 0);
        return rig;
    };
    auto plain = make(0);
    auto boosted = make(50); // gain 1 + 20 · 0.25 = 6
    for (int k = 0; k < 3; ++k)
    {
        double sumPlain = 0.0;
        double sumBoosted = 0.0;
        for (int y = 0; y < 64; ++y)
        {
            for (int x = 0; x < 64; ++x)
            {
                sumPlain += plain->Result(k, x, y);
                sumBoosted += boosted->Result(k, x, y);
            }
        }
        EXPECT_NEAR(sumPlain, 1.0, 1e-3);
        // The tolerance is the plain one of 1e-3 scaled by the gain of 6. The sum shows that the
        // gain is applied to the source pixel's energy and is not lost when the blur is
        // normalised.
        EXPECT_NEAR(sumBoosted, 6.0, 6e-3);
    }
}

TEST(BlurRenderStage, AbortEndsTheTasksWithOne)
{
    BlurStageRig<unsigned char> rig(40, 30, 3);
    rig.FillSource(Pattern);
    rig.SetAmount(100);
    AbortAtCheck abort(3);
    // The request keeps only the address, so the tester has to live until Run has returned.
    rig.request.abortTester = &abort;
    EXPECT_EQ(rig.Run(1), 1);
}

TEST(BlurRenderStage, AnInconsistentContextFailsInsteadOfWritingPastThePlanes)
{
    BlurStageRig<unsigned char> rig(16, 12, 3);
    rig.FillSource(Pattern);
    rig.SetAmount(100);
    // The context now claims four colour channels, while planeCount is still 3 and Run creates
    // three planes. The stage has to report -1 for this mismatch.
    rig.pipeline.context.colorChannelCount = 4;
    EXPECT_EQ(rig.Run(2), -1);
}
