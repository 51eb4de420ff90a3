#include "image/ParameterMap.h"

#include <gtest/gtest.h>

static_assert(FourCharCode("HVmb") == 1213623650);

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

TEST(ParameterMap, KeysIterateInAscendingOrderAndValuesKeepTheirTypes)
{
    ParameterMap map;
    map.insert(FourCharCode("SEna"), QString("Soft"));
    map.insert(FourCharCode("HVse"), true);
    map.insert(FourCharCode("HVmb"), 20);
    map.insert(FourCharCode("HVxx"), 0.5);
    map.insert(FourCharCode("SEls"), QVariantMap{{"en", QString("Soft")}});

    QList<int> keys = map.keys();
    EXPECT_EQ(keys, (QList<int>{FourCharCode("HVmb"), FourCharCode("HVse"), FourCharCode("HVxx"),
                                FourCharCode("SEls"), FourCharCode("SEna")}));
    EXPECT_EQ(map.value(FourCharCode("HVse")).typeId(), QMetaType::Bool);
    EXPECT_EQ(map.value(FourCharCode("HVmb")).typeId(), QMetaType::Int);
    EXPECT_EQ(map.value(FourCharCode("HVxx")).typeId(), QMetaType::Double);
    EXPECT_EQ(map.value(FourCharCode("SEls")).typeId(), QMetaType::QVariantMap);
    EXPECT_EQ(map.value(FourCharCode("SEna")).typeId(), QMetaType::QString);
}
