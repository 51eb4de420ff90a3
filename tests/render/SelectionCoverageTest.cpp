// The mask full scales are one object each in the whole program, whichever file includes the header.

#include "render/SelectionCoverage.h"

#include <gtest/gtest.h>

namespace selectioncoveragetest
{
// Addresses taken in SelectionCoverageOtherUnit.cpp.
const float* ByteScaleElsewhere();
const float* WordScaleElsewhere();
const float* FloatScaleElsewhere();
} // namespace selectioncoveragetest

namespace
{

using namespace selectioncoveragetest;

TEST(SelectionCoverage, MaskFullScalesAreOneObjectAcrossFiles)
{
    EXPECT_EQ(halvo::kMaskFullScale<unsigned char>, 255.0f);
    EXPECT_EQ(halvo::kMaskFullScale<unsigned short>, 32768.0f);
    EXPECT_EQ(halvo::kMaskFullScale<float>, 1.0f);
    EXPECT_EQ(&halvo::kMaskFullScale<unsigned char>, ByteScaleElsewhere());
    EXPECT_EQ(&halvo::kMaskFullScale<unsigned short>, WordScaleElsewhere());
    EXPECT_EQ(&halvo::kMaskFullScale<float>, FloatScaleElsewhere());
}

} // namespace
