// A second file that uses the mask full scales, for SelectionCoverageTest.cpp.

#include "render/SelectionCoverage.h"

namespace selectioncoveragetest
{

const float* ByteScaleElsewhere()
{
    return &halvo::kMaskFullScale<unsigned char>;
}

const float* WordScaleElsewhere()
{
    return &halvo::kMaskFullScale<unsigned short>;
}

const float* FloatScaleElsewhere()
{
    return &halvo::kMaskFullScale<float>;
}

} // namespace selectioncoveragetest
