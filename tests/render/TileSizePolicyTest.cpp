/*
 * Checks how the side of a render tile follows from total memory and the speed preference. The
 * policy tests pass memory sizes in directly, through one helper that pins the other arguments, so
 * their expected sides do not depend on the machine. The settings tests store a preference, ask
 * for the tile size, and compare it with the policy applied to this machine's own memory.
 */
#include "render/TileSizePolicy.h"

#include "support/TemporarySettingsStore.h"

#include <QCoreApplication>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace
{

constexpr std::uint64_t MiB = 1024ull * 1024ull;

// The pinned arguments are the ones the settings tests pass to GetRenderTileSize; change both
// together, or Expected compares different requests.
int PipelineSide(float favorSpeed, std::uint64_t memory)
{
    return halvo::RenderTileSideFor(2000, 395, 0.1f, 0.3f, favorSpeed, memory);
}

struct SideCase
{
    std::uint64_t memory;
    int side0;
    int side50;
    int side100;
};

TEST(TileSizePolicyTest, SidesFollowMemoryAndPreference)
{
    // The side grows with the square root of memory: going from 256 to 1024 MiB doubles 512 to
    // 1024 and 720 to 1440.
    const SideCase cases[] = {
        {256 * MiB, 512, 720, 896},     {1024 * MiB, 1024, 1440, 1776},  {4096 * MiB, 2048, 2880, 3536},
        {8192 * MiB, 2880, 4080, 4992}, {16384 * MiB, 4080, 5760, 7056},
    };
    for (const SideCase& c : cases)
    {
        SCOPED_TRACE(c.memory / MiB);
        EXPECT_EQ(PipelineSide(0.0f, c.memory), c.side0);
        EXPECT_EQ(PipelineSide(0.5f, c.memory), c.side50);
        EXPECT_EQ(PipelineSide(1.0f, c.memory), c.side100);
    }
}

TEST(TileSizePolicyTest, SideIsAMultipleOf16AndAtLeast512)
{
    // The uneven step keeps the sizes off round numbers, and the sweep starts at no memory at all.
    for (std::uint64_t memory = 0; memory <= 64 * 1024 * MiB; memory += 333 * MiB + 12345)
    {
        for (const float favor : {-0.5f, 0.0f, 0.37f, 1.0f, 2.5f})
        {
            const int side = PipelineSide(favor, memory);
            EXPECT_EQ(side % 16, 0) << memory << " " << favor;
            EXPECT_GE(side, 512) << memory << " " << favor;
        }
    }
}

TEST(TileSizePolicyTest, ExtremeInputsStayDefined)
{
    // Very little memory, none at all, and a preference low enough to make the budget negative.
    EXPECT_EQ(PipelineSide(0.5f, 16 * MiB), 512);
    EXPECT_EQ(PipelineSide(0.5f, 0), 512);
    EXPECT_EQ(PipelineSide(-100.0f, 16384 * MiB), 512);
    // A preference far above 100 with the largest memory: a side that still fits an int.
    const int huge = PipelineSide(2.1e7f, std::numeric_limits<std::uint64_t>::max());
    // 7056 is the largest side in the table above.
    EXPECT_GT(huge, 7056);
    EXPECT_EQ(huge % 16, 0);
}

class TileSizeSettingTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(settings.IsValid()); }

    static int Expected(float favorSpeed) { return PipelineSide(favorSpeed, GetTotalPhysicalMemory()); }

    halvo_test::TemporarySettingsStore settings;
};

TEST_F(TileSizeSettingTest, MissingPreferenceCountsAsFifty)
{
    EXPECT_EQ(GetRenderTileSize(2000, 395, 0.1f, 0.3f), Expected(0.5f));
}

TEST_F(TileSizeSettingTest, StoredPreferenceIsReadOnEveryCall)
{
    // Stored as a number or as text; the percentage enters as an int times 0.01.
    const struct
    {
        QVariant stored;
        int percent;
    } cases[] = {
        {0, 0}, {100, 100}, {73, 73}, {QStringLiteral("20"), 20}, {250, 250}, {-1000, -1000},
    };
    // Keep -1000 last: the check after the loop reads what the final pass stored, a preference of
    // -10.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored.toString().toStdString());
        QSettings().setValue(QStringLiteral("Favor Speed Factor"), c.stored);
        EXPECT_EQ(GetRenderTileSize(2000, 395, 0.1f, 0.3f), Expected(static_cast<float>(c.percent) * 0.01f));
    }
    // Low enough to make the budget negative: the smallest tile.
    EXPECT_EQ(GetRenderTileSize(2000, 395, 0.1f, 0.3f), 512);
}

TEST(TileSizePolicyTest, MemoryComesFromThePlatform)
{
    EXPECT_GT(GetTotalPhysicalMemory(), 0u);
}

} // namespace
