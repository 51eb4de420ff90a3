#include "filter/GeneralFilter.h"
#include "filter/ParameterMapPrinter.h"
#include "support/image/FakeHostAdapter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <stdexcept>

namespace
{

// A host whose documents have samples of the given size; the pixels themselves stay 8-bit.
class SampleSizeHost : public FakeHostAdapter
{
public:
    explicit SampleSizeHost(int bytes) : FakeHostAdapter(8, 8, 3, 1), bytes(bytes) {}
    int GetBytesPerChannel() override { return bytes; }

private:
    int bytes;
};

// A host that fails with the given exception when asked for its sample size.
template <typename Exception>
class ThrowingHost : public FakeHostAdapter
{
public:
    ThrowingHost() : FakeHostAdapter(8, 8, 3, 1) {}
    int GetBytesPerChannel() override { throw Exception(); }
};

class Runtime : public std::runtime_error
{
public:
    Runtime() : std::runtime_error("host failure") {}
};

// 8-pixel squares of two levels, on the full range of the depth (16-bit samples run to 32768).
int Checker(int x, int y, int c, int bytes)
{
    const int level = ((x / 8 + y / 8) % 2 == 0 ? 40 : 200) + c * 5;
    return bytes == 1 ? level : level * 32768 / 255;
}

VlResult RenderWith(FakeHostAdapter& host, const ParameterMap& parameters, ParameterMap* used = nullptr)
{
    IGeneralFilter* made = CreateFilter(&host, 0);
    EXPECT_NE(made, nullptr);
    if (made == nullptr)
    {
        return VlResult::Failure;
    }
    VlResult result = VlResult::Success;
    made->SetParameters(result, parameters);
    made->Render(result);
    if (used != nullptr)
    {
        *used = CurrentGeneralFilter->filter->lastRenderParameters;
        // After a completed render the filter holds exactly the parameters it rendered with.
        EXPECT_TRUE(result != VlResult::Success || *used == CurrentGeneralFilter->currentParameters);
    }
    DeleteGeneralFilter(made);
    return result;
}

} // namespace

TEST(GeneralFilterRender, RendersEightAndSixteenBitImagesWhole)
{
    for (int bytes : {1, 2})
    {
        SCOPED_TRACE(bytes);
        FakeHostAdapter host(40, 24, 3, bytes);
        host.FillSource([bytes](int x, int y, int c) { return Checker(x, y, c, bytes); });
        ParameterMap parameters;
        parameters.insert(FourCharCode("HVmb"), 60);
        ParameterMap used;
        ASSERT_EQ(RenderWith(host, parameters, &used), VlResult::Success);

        // Every pixel was handed back, and the filter remembers what it rendered with.
        int covered = 0;
        for (const auto& tile : host.ResultTiles())
        {
            covered += tile.rect.Width() * tile.rect.Height();
        }
        EXPECT_EQ(covered, 40 * 24);
        EXPECT_EQ(used.value(FourCharCode("HVmb")), QVariant(60));
        EXPECT_EQ(used.value(FourCharCode("HVvs")), QVariant(90));
    }
}

TEST(GeneralFilterRender, RenderingBlursAndBothDepthsAgree)
{
    ParameterMap parameters;
    parameters.insert(FourCharCode("HVmb"), 100);
    FakeHostAdapter host8(32, 32, 3, 1);
    FakeHostAdapter host16(32, 32, 3, 2);
    host8.FillSource([](int x, int y, int c) { return Checker(x, y, c, 1); });
    host16.FillSource([](int x, int y, int c) { return Checker(x, y, c, 2); });
    ASSERT_EQ(RenderWith(host8, parameters), VlResult::Success);
    ASSERT_EQ(RenderWith(host16, parameters), VlResult::Success);

    int changed = 0;
    double difference = 0.0;
    for (int y = 0; y < 32; ++y)
    {
        for (int x = 0; x < 32; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                changed += host8.ResultSample(x, y, c) != host8.SourceSample(x, y, c) ? 1 : 0;
                difference +=
                    std::abs(host8.ResultSample(x, y, c) - host16.ResultSample(x, y, c) * 255.0 / 32768.0);
            }
        }
    }
    // Outside the default focus region the squares' edges soften.
    EXPECT_GT(changed, 32 * 32 * 3 / 4);
    EXPECT_LE(difference / (32 * 32 * 3), 2.0);
}

TEST(GeneralFilterRender, OnlyOneAndTwoByteSamplesRender)
{
    for (int bytes : {0, 4, 8})
    {
        SCOPED_TRACE(bytes);
        SampleSizeHost host(bytes);
        ParameterMap used;
        EXPECT_EQ(RenderWith(host, ParameterMap(), &used), VlResult::Failure);
        EXPECT_TRUE(host.ResultTiles().empty());
        EXPECT_TRUE(used.isEmpty());
    }
}

TEST(GeneralFilterRender, NothingEscapesIntoTheHost)
{
    ThrowingHost<std::bad_alloc> memory;
    EXPECT_EQ(RenderWith(memory, ParameterMap()), VlResult::OutOfMemory);
    ThrowingHost<Runtime> failing;
    EXPECT_EQ(RenderWith(failing, ParameterMap()), VlResult::Failure);
}
