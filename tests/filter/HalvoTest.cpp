/*
 * Pins down the object that CreateHalvoFilter returns: its fixed answers, the ownership of its
 * three pipelines, the source area it asks for, its settings folder, its default parameters and
 * the registrations that come with making it. Calls qualified with a base class, such as
 * filter.Filter::GetSourceRect, run the base version, so that base behaviour can be checked beside
 * Halvo's own. The registry and the excluded keys outlive a single filter, which is why making a
 * second one must change nothing.
 */
#include "filter/Halvo.h"
#include "filter/ExcludedParameterKeys.h"
#include "filter/ParameterMapPrinter.h"
#include "filter/ParameterRegistry.h"

#include <gtest/gtest.h>

#include <QVariantMap>

TEST(Halvo, CreateHalvoFilterMakesOnlyIndexZero)
{
    const std::shared_ptr<Filter> filter = CreateHalvoFilter(0);
    ASSERT_TRUE(filter);
    EXPECT_NE(dynamic_cast<Halvo*>(filter.get()), nullptr);
    EXPECT_EQ(filter->filterIndex, 0);
    EXPECT_TRUE(filter->lastRenderParameters.isEmpty());
    EXPECT_FALSE(CreateHalvoFilter(1));
    EXPECT_FALSE(CreateHalvoFilter(-1));
}

TEST(Halvo, ConstantAnswers)
{
    const std::shared_ptr<Filter> filter = CreateHalvoFilter(0);
    EXPECT_EQ(filter->GetShortName(), "Halvo");
    EXPECT_STREQ(filter->GetFilterId(), "Vorlund Halvo 2");
    EXPECT_EQ(filter->GetNewLayerMode(), 4);
    EXPECT_EQ(filter->GetInitialZoomMode(), 3);
    EXPECT_EQ(filter->GetMinimumSize(), QSize(0, 0));
    EXPECT_FALSE(filter->HasOutputIntensity());
    EXPECT_TRUE(filter->FilterFlag1());
    EXPECT_FALSE(filter->RequiresSelection());
    EXPECT_FALSE(filter->RequiresSelectionOrTransparency());
    EXPECT_FALSE(filter->MaskFromTransparency());
    EXPECT_TRUE(filter->SupportsCMYK());
    EXPECT_TRUE(filter->SupportsGrayscale());
    EXPECT_TRUE(filter->FilterFlag7());
    EXPECT_FALSE(filter->FilterFlag8());
    EXPECT_FALSE(filter->FilterFlag9());
    EXPECT_TRUE(filter->FilterFlag10());
    EXPECT_TRUE(filter->UsesInPreviewTool());
}

TEST(Halvo, EachPipelineBelongsToItsFilter)
{
    const std::shared_ptr<Filter> filter = CreateHalvoFilter(0);
    EXPECT_EQ(filter->GetPipeline8().filter, filter.get());
    EXPECT_EQ(filter->GetPipeline16().filter, filter.get());
    EXPECT_EQ(filter->GetPipelineFloat().filter, filter.get());
    // Set-up, depth map, blur and vignette.
    EXPECT_EQ(filter->GetPipeline8().stages.size(), 4u);
    EXPECT_EQ(filter->GetPipeline16().stages.size(), 4u);
    EXPECT_EQ(filter->GetPipelineFloat().stages.size(), 4u);
}

TEST(Halvo, SourceAreaIsTheWholeImage)
{
    Halvo filter;
    VlRect source;
    filter.GetSourceRect(VlRect(0, 0, 10, 10), ParameterMap(), source);
    // The area grows by a margin of 1000000 on each side: left 0 - 1000000, right 10 + 1000000 =
    // 1000010.
    EXPECT_EQ(source, VlRect(-1000000, -1000000, 1000010, 1000010));
    // Without the override the source area is just the requested area.
    filter.Filter::GetSourceRect(VlRect(3, 4, 10, 10), ParameterMap(), source);
    EXPECT_EQ(source, VlRect(3, 4, 10, 10));
    // Near the ends of the int range the margin stops there: the source still contains the area.
    const VlRect nearEnd(INT32_MAX - 10, INT32_MIN + 5, INT32_MAX, INT32_MIN + 20);
    filter.GetSourceRect(nearEnd, ParameterMap(), source);
    // Left and bottom have room for the full margin: INT32_MAX - 10 - 1000000 and INT32_MIN + 20 +
    // 1000000. Top and right would overflow and stop at the ends of the range instead.
    EXPECT_EQ(source, VlRect(INT32_MAX - 1000010, INT32_MIN, INT32_MAX, INT32_MIN + 1000020));
    EXPECT_TRUE(nearEnd.IsInside(source));
}

TEST(Halvo, BaseTilesAreSquaresOfAThousand)
{
    Halvo filter;
    RenderPipeline<unsigned char>& base = filter.pipeline8;
    // A width of 2500 needs three columns and a height of 1200 two rows, hence six tiles.
    EXPECT_EQ(base.RenderPipeline<unsigned char>::GetTiles(VlRect(0, 0, 2500, 1200)).size(), 6u);
    const std::vector<VlRect> one = base.RenderPipeline<unsigned char>::GetTiles(VlRect(0, 0, 1000, 1000));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], VlRect(0, 0, 1000, 1000));
}

TEST(Halvo, PreviousSettingsFolder)
{
    const QByteArray saved = qgetenv("HALVO_USER_APPDATA");
    qputenv("HALVO_USER_APPDATA", "/tmp/halvo-user");
    Halvo filter;
    const QString folder = filter.GetPreviousSettingsFolder();
    EXPECT_EQ(folder, "/tmp/halvo-user/Vorlund/Halvo/Halvo/");
    EXPECT_FALSE(folder.contains(QLatin1Char('\\')));
    qputenv("HALVO_USER_APPDATA", saved);
    // qgetenv gives an empty array for an unset variable as well as for an empty one, so both
    // cases end with the variable removed.
    if (saved.isEmpty())
    {
        qunsetenv("HALVO_USER_APPDATA");
    }
}

TEST(Halvo, DefaultParametersReplaceWhateverTheMapHeld)
{
    Halvo filter;
    ParameterMap map;
    map.insert(FourCharCode("ZZzz"), 1);
    // One key foreign to the filter and one known key with a value other than its default: the
    // first must vanish, the second must be reset.
    map.insert(FourCharCode("HVmb"), 99);
    filter.GetDefaultParameters(map);
    // 27 rows of the Halvo table, seven setting identity keys and NLnl make 35.
    EXPECT_EQ(map.size(), 35);
    EXPECT_FALSE(map.contains(FourCharCode("ZZzz")));
    EXPECT_EQ(map.value(FourCharCode("HVmb")), QVariant(20));
    EXPECT_EQ(map.value(FourCharCode("NLnl")), QVariant(false));
    EXPECT_EQ(map.value(FourCharCode("SEls")), QVariant(QVariantMap()));

    // The base part adds the identity keys without clearing.
    ParameterMap base;
    base.insert(FourCharCode("HVmb"), 99);
    filter.Filter::GetDefaultParameters(base);
    // The key inserted above plus the seven identity keys.
    EXPECT_EQ(base.size(), 8);
    EXPECT_EQ(base.value(FourCharCode("HVmb")), QVariant(99));
}

TEST(Halvo, MakingAFilterRegistersItsParameters)
{
    // Made twice because registration has to be repeatable: HVpm must still be excluded just once.
    CreateHalvoFilter(0);
    CreateHalvoFilter(0);
    EXPECT_EQ(ParameterRegistry::GetType(FourCharCode("HVmb")), QMetaType::Int);
    EXPECT_EQ(ParameterRegistry::GetType(FourCharCode("NLnl")), QMetaType::Bool);
    EXPECT_EQ(ParameterRegistry::GetType(FourCharCode("SEld")), QMetaType::QVariantMap);
    EXPECT_EQ(ParameterRegistry::GetType(FourCharCode("Intn")), 0);
    EXPECT_EQ(ExcludedParameterKeys.count(FourCharCode("HVpm")), 1);
}
