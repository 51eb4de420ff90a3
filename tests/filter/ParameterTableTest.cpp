/*
 * Checks the parameter registry together with the Halvo table that fills it: types, names,
 * clamping ranges, factory defaults and the default region text. The registry is shared by the
 * whole process, so tests that read Halvo's entries register them first, and a test that adds a
 * key Halvo lacks sets it back to unknown. Defaults are compared in type as well as value, and the
 * ranges in the table are held against the engine's own list.
 */
#include "filter/ExcludedParameterKeys.h"
#include "filter/HalvoParameterTable.h"
#include "filter/ParameterRegistry.h"
#include "render/ParameterRange.h"
#include "render/RegionList.h"

#include <gtest/gtest.h>

#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

namespace
{

// The arguments 4 and false match what the Halvo filter answers for its new-layer mode and output
// intensity. With them NLnl is registered and Intn is not.
void RegisterHalvo()
{
    halvo::RegisterHalvoParameterTable();
    halvo::RegisterBaseParameterKeys(4, false);
}

} // namespace

TEST(ParameterRegistry, TypesAndNamesOfTheHalvoFilter)
{
    RegisterHalvo();
    const struct
    {
        const char* key;
        // Qt's meta type numbers: 1 is bool, 2 int, 8 a variant map and 10 a string. 0 is what the
        // registry answers for a key it does not know.
        int type;
        const char* name;
    } cases[] = {
        {"HVmb", 2, "Halvo Amount"},
        {"HVas", 10, "Aperture Shape"},
        {"HVse", 1, "Inverted Selection"},
        {"HVpm", 2, "Preview Display Mode"},
        {"HVqb", 1, "Use Halvo 1 Kernels"},
        {"HVre", 10, "Blur In-Preview Regions"},
        {"HVvh", 2, "Vignette Highlight Recovery Amount"},
        {"NLnl", 1, "Create New Layer"},
        {"SEna", 10, ""},
        {"SEca", 10, ""},
        {"SEus", 1, ""},
        {"SEmo", 1, ""},
        {"SEls", 8, ""},
        {"SElc", 8, ""},
        {"SEld", 8, ""},
        {"Intn", 0, ""},
        {"HVzz", 0, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key);
        // The case holds a pointer; the copy with its closing zero has the same array type as a
        // four-character literal.
        const char code[5] = {c.key[0], c.key[1], c.key[2], c.key[3], 0};
        EXPECT_EQ(ParameterRegistry::GetType(FourCharCode(code)), c.type);
        EXPECT_EQ(ParameterRegistry::GetName(FourCharCode(code)), QString::fromUtf8(c.name));
    }
}

TEST(ParameterRegistry, OutputIntensityOnlyWithANewLayerMode)
{
    // Without a new-layer mode there is no output intensity either.
    halvo::RegisterBaseParameterKeys(0, true);
    // The second argument asked for an output intensity, but with mode 0 it has no effect.
    EXPECT_EQ(ParameterRegistry::GetType(FourCharCode("Intn")), 0);
    halvo::RegisterBaseParameterKeys(4, true);
    EXPECT_EQ(ParameterRegistry::GetType(FourCharCode("Intn")), 2);
    EXPECT_EQ(ParameterRegistry::GetName(FourCharCode("Intn")), "Output Intensity");
    // The range of the output intensity begins at 20, so 5 is raised to it.
    EXPECT_EQ(ParameterRegistry::Clamped(FourCharCode("Intn"), 5), QVariant(20));
    // The Halvo filter has no output intensity: leave the key as unknown for the other tests.
    ParameterRegistry::Register(FourCharCode("Intn"), 0, QString());
}

TEST(ParameterRegistry, TheLastRegistrationWins)
{
    const int key = FourCharCode("TEs1");
    // The first registration gets a range of 0 to 10, so that a leftover range would show below as
    // 50 clamped to 10.
    ParameterRegistry::Register(key, QMetaType::Int, QStringLiteral("First"));
    ParameterRegistry::SetRange(key, 0, 10);
    ParameterRegistry::Register(key, QMetaType::QString, QStringLiteral("Second"));
    EXPECT_EQ(ParameterRegistry::GetType(key), QMetaType::QString);
    EXPECT_EQ(ParameterRegistry::GetName(key), "Second");
    // The range went with the old registration.
    EXPECT_EQ(ParameterRegistry::Clamped(key, 50), QVariant(50));

    // A range needs a registered key: for an unknown one the call leaves no trace.
    ParameterRegistry::SetRange(FourCharCode("TEs2"), 0, 1);
    EXPECT_FALSE(ParameterRegistry::GetInfo(FourCharCode("TEs2")).hasRange);
}

TEST(ParameterRegistry, RegisteringAgainKeepsOneExcludedKey)
{
    // Registering twice must not add HVpm a second time, and no other Halvo key is excluded.
    RegisterHalvo();
    RegisterHalvo();
    EXPECT_EQ(ExcludedParameterKeys.count(FourCharCode("HVpm")), 1);
    EXPECT_EQ(ExcludedParameterKeys.size(), 1);
}

TEST(ParameterRegistry, ValuesFromOutsideAreClampedToTheControlRanges)
{
    RegisterHalvo();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        // A value out of range comes back as an int limit, so 150.5 gives the int 100, while 12.5
        // is in range and stays a double. Infinity and NaN both give 0 for HVmb, not the upper
        // limit. A 64-bit value has to be compared before it is narrowed: 2 to the power 40 would
        // be 0 as an int, but 100 is expected.
        const char* key;
        QVariant in;
        QVariant out;
    } cases[] = {
        {"HVmb", 50, 50},
        {"HVmb", 101, 100},
        {"HVmb", -1, 0},
        {"HVmb", 150.5, 100},
        {"HVmb", 12.5, 12.5}, // in range: untouched
        {"HVmb", inf, 0},
        {"HVmb", nan, 0},
        {"HVcr", -300, -100},
        {"HVcr", qlonglong(1) << 40, 100},
        {"HVro", 360, 359},
        {"HVvo", -101, -100},
        {"HVva", 101, 100},
        {"HVco", 500, 500},                                   // no control, no range
        {"HVpm", FourCharCode("HVpd"), FourCharCode("HVpd")}, // enumerated
        {"HVmb", QString("500"), QString("500")},             // not a number: left to the reader
        {"HVas", QString("x"), QString("x")},
        {"ZZzz", 1000, 1000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key);
        SCOPED_TRACE(c.in.toString().toStdString());
        const char code[5] = {c.key[0], c.key[1], c.key[2], c.key[3], 0};
        const QVariant clamped = ParameterRegistry::Clamped(FourCharCode(code), c.in);
        // Tells a clamped int from an untouched double, which a comparison of values alone could
        // miss.
        EXPECT_EQ(clamped.typeId(), c.out.typeId());
        EXPECT_EQ(clamped, c.out);
    }
}

// The dialog's limits and the engine's clamping come from one table: every ranged row is an engine range,
// and every engine range has its row.
TEST(HalvoParameterTable, RangesAreTheEnginesRanges)
{
    std::vector<std::tuple<int, int, int>> rows;
    for (const halvo::HalvoParameter& row : halvo::HalvoParameterTable())
    {
        if (row.hasRange)
        {
            rows.emplace_back(row.key, row.minimum, row.maximum);
        }
    }
    std::vector<std::tuple<int, int, int>> engine;
    for (const halvo::ParameterRange& range : halvo::kRangedParameters)
    {
        engine.emplace_back(range.key, range.minimum, range.maximum);
    }
    // The two lists need not share an order, so both are sorted before they are compared. Equality
    // then covers both directions: a row without an engine range fails, and so does an engine
    // range without a row.
    std::sort(rows.begin(), rows.end());
    std::sort(engine.begin(), engine.end());
    EXPECT_EQ(rows, engine);
}

TEST(HalvoParameterTable, FactoryDefaults)
{
    ParameterMap defaults;
    halvo::InsertHalvoParameterDefaults(defaults);

    // HVre and HVvp start from the same region text.
    const QString region = QStringLiteral("1 0 1 0 0 0.2 0.2 0 0.4");
    const QList<QPair<const char*, QVariant>> expected = {
        {"HVmb", 20},
        {"HVas", QString("Internal&Circle")},
        {"HVcr", 10},
        {"HVro", 0},
        {"HVtw", 0},
        {"HVbc", 0},
        {"HVse", false},
        {"HVpm", 0x48567070}, // "HVpp"
        {"HVco", 100},
        {"HVaa", 20},
        {"HVqb", false},
        {"HVsf", 0},
        {"HVht", 20},
        {"HVea", 0},
        {"HVgr", 0},
        {"HVgs", 0},
        {"HVre", region},
        {"HVvm", 0x48567672}, // "HVvr"
        {"HVvp", region},
        {"HVvs", 90},
        {"HVvo", 80},
        {"HVvf", 50},
        {"HVsy", 0x48566c62}, // "HVlb"
        {"HVvc", QString("RGB: 255 255 255 ")},
        {"HVva", 0},
        {"HVst", 0},
        {"HVvh", 0},
    };
    // With equal sizes and each expected key found below, the defaults cannot hold an extra key.
    EXPECT_EQ(defaults.size(), expected.size());
    for (const auto& [key, value] : expected)
    {
        SCOPED_TRACE(key);
        const char code[5] = {key[0], key[1], key[2], key[3], 0};
        ASSERT_TRUE(defaults.contains(FourCharCode(code)));
        const QVariant actual = defaults.value(FourCharCode(code));
        EXPECT_EQ(actual.typeId(), value.typeId());
        EXPECT_EQ(actual, value);
    }
}

TEST(HalvoParameterTable, RegistrationFollowsTheTableOrder)
{
    const auto table = halvo::HalvoParameterTable();
    // An assertion that ends the test, since the lines below index into the table.
    ASSERT_EQ(table.size(), 27u);
    EXPECT_EQ(table.front().key, FourCharCode("HVmb"));
    EXPECT_EQ(table[7].key, FourCharCode("HVpm"));
    EXPECT_EQ(table.back().key, FourCharCode("HVvh"));
}

TEST(HalvoParameterTable, SettingIdentityDefaultsKeepOtherKeys)
{
    ParameterMap map;
    map.insert(FourCharCode("HVmb"), 77);
    // Unlike HVmb, this is an identity key, so its old text has to give way to the empty default.
    map.insert(FourCharCode("SEna"), QString("Old"));
    halvo::InsertSettingIdentityDefaults(map);
    // HVmb plus the seven identity keys; SEna was already there and is replaced, not added.
    EXPECT_EQ(map.size(), 8);
    EXPECT_EQ(map.value(FourCharCode("HVmb")), QVariant(77));
    EXPECT_EQ(map.value(FourCharCode("SEna")), QVariant(QString()));
    EXPECT_EQ(map.value(FourCharCode("SEmo")), QVariant(false));
    EXPECT_EQ(map.value(FourCharCode("SEus")), QVariant(false));
    EXPECT_EQ(map.value(FourCharCode("SEls")).typeId(), QMetaType::QVariantMap);
    EXPECT_TRUE(map.value(FourCharCode("SEld")).toMap().isEmpty());
}

TEST(HalvoParameterTable, DefaultRegionTextHoldsOneCurrentRadialRegion)
{
    ParameterMap defaults;
    halvo::InsertHalvoParameterDefaults(defaults);
    EXPECT_EQ(defaults.value(FourCharCode("HVre")), defaults.value(FourCharCode("HVvp")));

    RegionList regions;
    regions.FromString(defaults.value(FourCharCode("HVre")).toString());
    // At(0) below needs a region to be there, so a wrong count ends the test here.
    ASSERT_EQ(regions.Count(), 1);
    EXPECT_EQ(regions.currentIndex, 0);
    EXPECT_EQ(regions.At(0)->GetType(), 1);
}
