/*
 * Checks that FourCharCode packs its characters with the first in the highest byte.
 */
#include "image/ParameterMap.h"

#include <gtest/gtest.h>

static_assert(FourCharCode("HVmb") == 1213623650);

// A first byte of 0xff sets the sign bit, so 0xff000001 is expected as -16777215.
TEST(ParameterMap, FourCharacterCodesAreBigEndian)
{
    const struct
    {
        int key;
        int expected;
    } cases[] = {
        {FourCharCode("HVmb"), 0x48566d62}, {FourCharCode("SEna"), 0x53456e61},
        {FourCharCode("NLnl"), 0x4e4c6e6c}, {FourCharCode("Intn"), 0x496e746e},
        {FourCharCode("HVpp"), 0x48567070}, {FourCharCode("\xff\0\0\x01"), -16777215},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.key, c.expected);
    }
}
