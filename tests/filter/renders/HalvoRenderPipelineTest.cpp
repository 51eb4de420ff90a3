/*
 * Checks how a render is cut into tiles and stages and how its progress is counted. A pipeline
 * starts without stages and AddHalvoStages fills it. GetTiles splits an area into squares whose
 * side follows the "Favor Speed Factor" preference, or is 1000 in the base class.
 * FinalRenderingProgress turns a tile index and a fraction of that tile into one number up to
 * 1000. Tests that write the preference use the PipelineTest fixture, whose temporary store must
 * be valid before QSettings is touched.
 */
#include "render/HalvoRenderPipeline.h"

#include "filter/HalvoStages.h"
#include "render/FinalRenderingProgress.h"
#include "render/SetupRenderStage.h"
#include "render/TileSizePolicy.h"
#include "support/TemporarySettingsStore.h"
#include "support/filter/TestFilter.h"

#include <QCoreApplication>
#include <QSettings>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{

// Points the settings store at an empty folder for the test's duration.
class PipelineTest : public testing::Test
{
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no preference is written
    // unless the store is valid.
    void SetUp() override { ASSERT_TRUE(settings.IsValid()); }

    halvo_test::TemporarySettingsStore settings;
};

TEST_F(PipelineTest, TheHalvoStagesRunInOrderOverAnEmptyContext)
{
    TestFilter filter;
    HalvoRenderPipeline<unsigned short> pipeline(&filter);
    EXPECT_EQ(pipeline.filter, &filter);
    EXPECT_TRUE(pipeline.stages.empty());
    AddHalvoStages(pipeline);
    // Fatal, because the indexing below has no bounds check of its own.
    ASSERT_EQ(pipeline.stages.size(), 4u);
    EXPECT_TRUE(std::dynamic_pointer_cast<SetupRenderStage<unsigned short>>(pipeline.stages[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<GenerateDepthMapRenderStage<unsigned short>>(pipeline.stages[1]));
    EXPECT_TRUE(std::dynamic_pointer_cast<BlurRenderStage<unsigned short>>(pipeline.stages[2]));
    EXPECT_TRUE(std::dynamic_pointer_cast<VignetteRenderStage<unsigned short>>(pipeline.stages[3]));
    for (const auto& stage : pipeline.stages)
    {
        EXPECT_EQ(stage->pipeline, &pipeline);
    }
    EXPECT_GE(pipeline.seed, 0);
    EXPECT_LT(pipeline.seed, 1000);
    EXPECT_TRUE(pipeline.context.planes.empty());
    EXPECT_FALSE(pipeline.context.focusPlane);
    // An index of -1 goes with an empty region list, where 0 would name a region that does not
    // exist.
    EXPECT_EQ(pipeline.context.blurRegions.currentIndex, -1);
    EXPECT_EQ(pipeline.context.blurRegions.Count(), 0);
    EXPECT_EQ(pipeline.context.vignetteRegions.currentIndex, -1);
    EXPECT_TRUE(pipeline.context.zoomCentroids.empty());
}

TEST_F(PipelineTest, TheFilterOwnsThreePipelinesAndTheirStages)
{
    auto filter = std::make_shared<TestFilter>();
    // Weak references watch the stages without keeping them alive, so they expire only if nothing
    // but the filter still owned them.
    const std::weak_ptr<RenderStage<float>> floatStage = filter->pipelineFloat.stages.at(0);
    const std::weak_ptr<RenderStage<unsigned char>> stage8 = filter->pipeline8.stages.at(0);
    EXPECT_EQ(&filter->GetPipelineFloat(), &filter->pipelineFloat);
    filter.reset();
    EXPECT_TRUE(floatStage.expired());
    EXPECT_TRUE(stage8.expired());
}

TEST_F(PipelineTest, TilesAreSquaresOfThePolicySide)
{
    // A preference low enough to make the memory budget negative gives the smallest side, 512.
    QSettings().setValue(QStringLiteral("Favor Speed Factor"), -1000);
    // The rectangles below are worked out for a side of 512, so any other side ends the test here.
    ASSERT_EQ(GetRenderTileSize(2000, 395, 0.1f, 0.3f), 512);
    TestFilter filter;
    HalvoRenderPipeline<unsigned char> pipeline8(&filter);
    HalvoRenderPipeline<unsigned short> pipeline16(&filter);
    HalvoRenderPipeline<float> pipelineFloat(&filter);
    const VlRect area(0, 0, 1100, 600);
    // Rows are laid from the bottom: the first runs from 600 - 512 = 88 to 600, the second takes
    // the 88 pixels left above it. The last column is 1100 - 1024 = 76 wide. The vectors compare
    // in order, so the bottom row must come first.
    const std::vector<VlRect> expected = {
        VlRect(0, 88, 512, 600), VlRect(512, 88, 1024, 600), VlRect(1024, 88, 1100, 600),
        VlRect(0, 0, 512, 88),   VlRect(512, 0, 1024, 88),   VlRect(1024, 0, 1100, 88),
    };
    EXPECT_EQ(pipeline8.GetTiles(area), expected);
    EXPECT_EQ(pipeline16.GetTiles(area), expected);
    EXPECT_EQ(pipelineFloat.GetTiles(area), expected);
    // An area without width, such as 5 to 5, gives no tiles rather than tiles of no size.
    EXPECT_TRUE(pipeline8.GetTiles(VlRect()).empty());
    EXPECT_TRUE(pipeline8.GetTiles(VlRect(5, 5, 5, 100)).empty());
}

TEST_F(PipelineTest, TilesFollowThePreference)
{
    TestFilter filter;
    HalvoRenderPipeline<unsigned char> pipeline(&filter);
    const VlRect area(0, 0, 20000, 20000);
    std::vector<int> sides;
    for (const int preference : {0, 50, 100})
    {
        SCOPED_TRACE(preference);
        QSettings().setValue(QStringLiteral("Favor Speed Factor"), preference);
        // One pipeline object serves the three preferences, so the setting has to be read on each
        // call for the side to change.
        const std::vector<VlRect> tiles = pipeline.GetTiles(area);
        ASSERT_FALSE(tiles.empty());
        // Square tiles of one side, laid from the bottom-left corner and cut at the right and top edges,
        // covering the area once.
        int side = 0;
        for (const VlRect& tile : tiles)
        {
            // Cut tiles are smaller than whole ones, so the largest extent found is the side.
            side = std::max({side, tile.Width(), tile.Height()});
        }
        std::int64_t covered = 0;
        for (const VlRect& tile : tiles)
        {
            EXPECT_TRUE(tile.IsInside(area));
            EXPECT_TRUE(tile.Width() == side || tile.right == area.right);
            EXPECT_TRUE(tile.Height() == side || tile.top == area.top);
            EXPECT_EQ((tile.left - area.left) % side, 0);
            // Rows are counted from the bottom edge, so it is the tile's bottom, not its top, that
            // lies a whole number of sides away.
            EXPECT_EQ((area.bottom - tile.bottom) % side, 0);
            covered += std::int64_t(tile.Width()) * tile.Height();
        }
        // A missing or an additional tile would pass the checks on single tiles but changes this
        // sum.
        EXPECT_EQ(covered, std::int64_t(area.Width()) * area.Height());
        EXPECT_EQ(side % 16, 0);
        EXPECT_GE(side, 512);
        sides.push_back(side);
    }
    // The budget is 10 % of the memory at 0 and 30 % at 100, so where the floor of 512 does not hold the
    // sides grow with the preference, by √3 from 0 to 100 (to within the rounding up to 16).
    EXPECT_LE(sides[0], sides[1]);
    EXPECT_LE(sides[1], sides[2]);
    // At the floor of 512 the side no longer follows the budget, and the ratio below would not
    // hold.
    if (sides[0] > 512)
    {
        // Sides go with the square root of the budget, and 30 % over 10 % is 3. Rounding each side
        // up by less than 16 moves the ratio by less than 16 × √3 = 27.7 over the smaller side,
        // which 32 covers.
        EXPECT_NEAR(double(sides[2]) / sides[0], std::sqrt(3.0), 32.0 / sides[0]);
    }
}

TEST(RenderPipelineTest, BaseTilesAreThousandPixelSquares)
{
    TestFilter filter;
    RenderPipeline<unsigned char> base(&filter);
    // Columns of 1000, 1000 and 500 by rows of 1000 and 200 make six tiles.
    EXPECT_EQ(base.GetTiles(VlRect(0, 0, 2500, 1200)).size(), 6u);
    EXPECT_EQ(base.GetTiles(VlRect(0, 0, 1000, 1000)), std::vector<VlRect>{VlRect(0, 0, 1000, 1000)});
    VlRect source;
    // The qualified name calls the base class version even if TestFilter overrides it; it hands
    // the rectangle back unchanged.
    filter.Filter::GetSourceRect(VlRect(0, 0, 10, 10), ParameterMap(), source);
    EXPECT_EQ(source, VlRect(0, 0, 10, 10));
}

TEST(FinalRenderingProgressTest, WeighsTilesByArea)
{
    FinalRenderingProgress single({VlRect(0, 0, 7, 5)});
    EXPECT_EQ(single.weights, std::vector<double>{1.0});
    EXPECT_EQ(single.tileCount, 1);

    // Areas 3 and 1.
    FinalRenderingProgress progress({VlRect(0, 0, 3, 1), VlRect(3, 0, 4, 1)});
    // Both weights are exact in binary, so comparing the doubles for equality is sound.
    EXPECT_EQ(progress.weights, (std::vector<double>{0.75, 0.25}));
    EXPECT_EQ(progress.value, 0);
    EXPECT_EQ(progress.scale, 1000);
    progress.Update(0.5);
    // The value is (offset + weight × fraction) × scale: (0 + 0.75 × 0.5) × 1000 = 375. On tile 1
    // the offset is 0.75, so the same fraction gives 875.
    EXPECT_EQ(progress.value, 375);
    EXPECT_DOUBLE_EQ(progress.Fraction(), 0.375);
    progress.SetCurrentTile(1);
    EXPECT_DOUBLE_EQ(progress.offset, 0.75);
    progress.Update(0.0);
    EXPECT_EQ(progress.value, 750);
    progress.Update(0.5);
    EXPECT_EQ(progress.value, 875);
    progress.Update(1.0);
    EXPECT_EQ(progress.value, 1000);
    // One past the last tile is accepted, and the value stays at the full 1000.
    progress.SetCurrentTile(2);
    progress.Update(1.0);
    EXPECT_EQ(progress.value, 1000);
}

TEST(FinalRenderingProgressTest, NeverMovesBackwards)
{
    FinalRenderingProgress progress({VlRect(0, 0, 10, 10), VlRect(10, 0, 20, 10)});
    progress.Update(0.8);
    EXPECT_EQ(progress.value, 400);
    // A later stage whose tasks report less than the earlier one's.
    progress.Update(0.2);
    // Each tile weighs 0.5, so 0.2 alone would give 100; the value keeps the highest number
    // reached, 400.
    EXPECT_EQ(progress.value, 400);
    progress.Update(-1.0);
    // NaN compares false with everything, so it needs its own check that it neither moves nor
    // spoils the value.
    progress.Update(std::nan(""));
    EXPECT_EQ(progress.value, 400);
    // Fractions beyond the whole never report more than all of it.
    progress.SetCurrentTile(1);
    progress.Update(7.0);
    EXPECT_EQ(progress.value, 1000);
}

TEST(FinalRenderingProgressTest, NoTilesReportsNothing)
{
    // With no tiles there is no total area to divide by and no weight to look up, so both calls
    // below must leave the value at 0.
    FinalRenderingProgress progress({});
    EXPECT_EQ(progress.tileCount, 0);
    progress.Update(1.0);
    progress.SetCurrentTile(3);
    EXPECT_EQ(progress.value, 0);
}

} // namespace
