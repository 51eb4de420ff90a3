/*
 * Checks the two leaf pieces of pixel handling: the reduction of any integer code to one of four
 * results, and the allocator pair, whose blocks must be distinct, aligned and released with
 * FreePixels, null included.
 */
#include "image/VlResult.h"
#include "image/AllocatePixels.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(VlResult, ReducesForeignCodesToTheFourValues)
{
    // The neighbours of each translated code are listed too, so that a range check in place of an
    // exact match fails: -12100 becomes -108, but -12101 becomes -1.
    const struct
    {
        int code;
        int expected;
    } cases[] = {
        {0, 0},   {1, 1},     {-1, -1},   {-108, -108}, {-128, 1},    {-12100, -108},  {2, -1},
        {-2, -1}, {-109, -1}, {-107, -1}, {-127, -1},   {-12101, -1}, {INT32_MIN, -1}, {INT32_MAX, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(VlResult(c.code).Code(), c.expected);
    }
}

TEST(VlResult, DefaultIsSuccessAndConvertsToInt)
{
    VlResult result;
    EXPECT_TRUE(result.IsSuccess());
    result = -12100;
    EXPECT_EQ(result, VlResult::OutOfMemory);
    EXPECT_FALSE(result.IsSuccess());
}

TEST(AllocatePixels, ZeroBytesGiveAUsableNonNullBlock)
{
    void* block = AllocatePixels(0);
    ASSERT_NE(block, nullptr);
    FreePixels(block);
    FreePixels(nullptr);
}

TEST(AllocatePixels, BlocksAreWritableAlignedAndDistinct)
{
    unsigned char* a = static_cast<unsigned char*>(AllocatePixels(1000));
    unsigned char* b = static_cast<unsigned char*>(AllocatePixels(3));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u);
    std::memset(a, 0xab, 1000);
    std::memset(b, 0xcd, 3);
    EXPECT_EQ(a[999], 0xab);
    EXPECT_EQ(b[2], 0xcd);
    FreePixels(a);
    FreePixels(b);
}

TEST(AllocatePixels, ImpossibleRequestsFailWithNull)
{
    // Adding even a few bytes to such a size wraps round: UINT64_MAX - 10 plus 16 is 5, which an
    // allocator would gladly serve.
    EXPECT_EQ(AllocatePixels(UINT64_MAX), nullptr);
    EXPECT_EQ(AllocatePixels(UINT64_MAX - 10), nullptr);
    EXPECT_EQ(AllocatePixels(std::uint64_t(1) << 62), nullptr);
}
