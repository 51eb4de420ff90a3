/*
 * Feeds setting documents, with and without a vlxml_version of 1, to the live filter's
 * ImportSetting and checks the parameter map, the returned flag and the log. Param and
 * OlderDocument assemble the XML, and the fixture's Import clears map and log before it reads, so
 * one test can run many documents in a row. A successful import first reads the values over the
 * defaults and then converts older scales to current ones; a failed read stops before the
 * conversion. The fixture sets the default locale because names on a document's root are stored
 * under it.
 */
#include "filter/LiveHalvoFilter.h"
#include "filter/ParameterMapPrinter.h"
#include "image/HostColorConverter.h"

#include <gtest/gtest.h>

#include <QVariantMap>

namespace
{

// Converted as ten times the square root, rounded: 25 gives 50, and the default 20 gives 44.7, so
// 45.
constexpr int kThreshold = FourCharCode("HVht");
constexpr int kBoost = FourCharCode("HVea");
// The old scale of -100 to 100 maps to 0 to 100 as (value + 100) / 200 × 100, rounded. The default
// is converted too, so an absent size ends as (90 + 100) / 2 = 95.
constexpr int kSize = FourCharCode("HVvs");
// Same scale change as the size: the default 50 becomes 75. -47 would be exactly 26.5, but in
// single precision it lands just below, which gives 26 and not 27.
constexpr int kFeather = FourCharCode("HVvf");
// Older documents hold a number here: 2 is the heart, 3 and 11 give that many blades. 0, 1, the
// out-of-range 12 and even a text in the current form all end as the circle.
constexpr int kShape = FourCharCode("HVas");
// 1 selects HVvn; 0 and the unknown 2 both give HVvr, which is also the factory default.
constexpr int kVignetteShape = FourCharCode("HVvm");
constexpr int kStyle = FourCharCode("HVsy");
constexpr int kColor = FourCharCode("HVvc");
constexpr int kIntensity = FourCharCode("HVva");
// Negative values are divided by four and truncated towards zero, so -50 gives -12 and -3 gives 0.
// Positive ones stay as they are.
constexpr int kCurvature = FourCharCode("HVbc");
constexpr int kRegions = FourCharCode("HVre");
// Decimal text is accepted for an int and truncated towards zero before the clamp to 0 to 100.
constexpr int kAmount = FourCharCode("HVmb");
constexpr int kCreamy = FourCharCode("HVcr");
// Case does not matter: "False" and "0" are false, while "TRUE" and also "yes" are true.
constexpr int kInverted = FourCharCode("HVse");

// The key is written unsigned, since a negative keyid is rejected as not a number. The text is
// substituted last, so percent signs in it survive, and it is not escaped: a caller has to write
// "&amp;" for an ampersand.
QString Param(int key, const QString& text)
{
    return QStringLiteral("<param keyid=\"%1\">%2</param>").arg(quint32(key)).arg(text);
}

// An argument for setting replaces the opening root tag only. It must still open a "setting"
// element, because the closing tag is fixed, and the "lang" element is written in either case.
QString OlderDocument(const QString& parameters, const QString& setting = QString())
{
    const QString root = setting.isEmpty() ? QStringLiteral("<setting set=\"Halvo\" filter=\"Halvo\" "
                                                            "vlxml_version=\"1\">")
                                           : setting;
    return QStringLiteral("<?xml version=\"1.0\"?>\n") + root +
           QStringLiteral("<languages><lang locale=\"en_US\" name=\"Old\" category=\"Cat\" desc=\"D\"/>"
                          "</languages><parameters>") +
           parameters + QStringLiteral("</parameters></setting>\n");
}

class ImportSetting : public testing::Test
{
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }
    // Runs even when an ASSERT has left the test early, so a converter installed by one test
    // cannot reach the next.
    void TearDown() override { HostColorConverter = nullptr; }

    bool Import(const QString& document)
    {
        parameters.clear();
        log.clear();
        return live.general.filter->ImportSetting(document, parameters, log);
    }

    // Constructed before SetUp and destroyed after TearDown, so it remembers the locale from
    // before the test and puts that one back.
    LiveHalvoFilter live;
    ParameterMap parameters;
    QString log;
};

} // namespace

TEST_F(ImportSetting, OlderValuesMoveToTheirCurrentScales)
{
    const struct
    {
        int key;
        const char* text; // null: the document does not name the key
        QVariant expected;
    } cases[] = {
        {kThreshold, "25", 50},
        {kThreshold, "100", 100},
        {kThreshold, "0", 0},
        {kThreshold, nullptr, 45}, // the default 20 converted
        {kThreshold, "1", 10},
        {kThreshold, "400", 100}, // 200 on the new scale, clamped to the slider
        {kThreshold, "-4", 0},    // no root: the bottom of the scale
        {kBoost, "25", 50},
        {kBoost, nullptr, 0},
        {kSize, "-100", 0},
        {kSize, "0", 50},
        {kSize, "99", 100},
        {kSize, "100", 100},
        {kSize, "-500", 0},
        {kSize, nullptr, 95},
        // Single precision: (29 / 200) × 100 rounds up to 14.5 in floats, giving 15 (doubles give 14);
        // 105 / 200 × 100 lands just below 52.5 in floats, giving 52 (doubles give 53).
        {kSize, "-71", 15},
        {kSize, "5", 52},
        {kFeather, nullptr, 75},
        {kFeather, "-47", 26},
        {kShape, "2", QStringLiteral("Internal&Heart")},
        {kShape, "1", QStringLiteral("Internal&Circle")},
        {kShape, "0", QStringLiteral("Internal&Circle")},
        {kShape, "3", QStringLiteral("Internal&3 Blades")},
        {kShape, "11", QStringLiteral("Internal&11 Blades")},
        {kShape, "12", QStringLiteral("Internal&Circle")},
        {kShape, "Internal&amp;Heart", QStringLiteral("Internal&Circle")},
        {kShape, nullptr, QStringLiteral("Internal&Circle")},
        {kVignetteShape, "1", FourCharCode("HVvn")},
        {kVignetteShape, "0", FourCharCode("HVvr")},
        {kVignetteShape, "2", FourCharCode("HVvr")},
        {kStyle, "7", FourCharCode("HVlb")},
        {kCurvature, "-50", -12},
        {kCurvature, "-3", 0},
        {kCurvature, "40", 40},
        {kCreamy, "12.7", 12},
        {kCreamy, "-12.7", -12},
        {kAmount, "-12.7", 0}, // -12 clamped to the slider
        {kAmount, "250", 100},
        {kInverted, "TRUE", true},
        {kInverted, "yes", true},
        {kInverted, "0", false},
        {kInverted, "False", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text ? c.text : "(absent)");
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(Import(OlderDocument(c.text ? Param(c.key, QString::fromUtf8(c.text)) : QString())))
            << log.toStdString();
        // Variants of different numeric types can compare equal, so the type is checked apart from
        // the value: an int parameter must stay an int.
        EXPECT_EQ(parameters.value(c.key).typeId(), c.expected.typeId());
        EXPECT_EQ(parameters.value(c.key), c.expected);
    }
}

TEST_F(ImportSetting, BlurRegionsAreNeverCarriedOver)
{
    // A region given by the document and the default region, when the document has none, are both
    // dropped from the result.
    ASSERT_TRUE(Import(OlderDocument(Param(kRegions, QStringLiteral("1 0 1 0.1 0.1 0.3 0.3 0 0.5")))));
    EXPECT_FALSE(parameters.contains(kRegions));
    ASSERT_TRUE(Import(OlderDocument(QString())));
    EXPECT_FALSE(parameters.contains(kRegions));
    // Everything else is a complete current parameter set.
    ParameterMap expected = live.Defaults();
    // The defaults serve as the list of keys to expect; just the number of entries is compared, as
    // converted values differ from the defaults.
    expected.remove(kRegions);
    EXPECT_EQ(parameters.size(), expected.size());
}

TEST_F(ImportSetting, ABlackVignetteColourBecomesWhiteWithTheIntensityNegated)
{
    // Only pure black is swapped: one channel at 1 is enough to keep both colour and intensity.
    // Text that cannot be read as a colour is also kept as it stands.
    const struct
    {
        const char* color;
        const char* intensity;
        const char* expectedColor;
        int expectedIntensity;
    } cases[] = {
        {"RGB: 0 0 0 ", "30", "RGB: 255 255 255 ", -30},
        {"RGB: 0 0 1 ", "30", "RGB: 0 0 1 ", 30},
        {"RGB: 255 255 255 ", "30", "RGB: 255 255 255 ", 30},
        // Unreadable text leaves the default colour, grey.
        {"nonsense", "30", "nonsense", 30},
        // Without the host's colour services a CMYK colour cannot be judged and is kept.
        {"CMYK: 0 0 0 255 ", "30", "CMYK: 0 0 0 255 ", 30},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.color);
        ASSERT_TRUE(Import(OlderDocument(Param(kColor, QString::fromUtf8(c.color)) +
                                         Param(kIntensity, QString::fromUtf8(c.intensity)))));
        EXPECT_EQ(parameters.value(kColor), QVariant(QString::fromUtf8(c.expectedColor)));
        EXPECT_EQ(parameters.value(kIntensity), QVariant(c.expectedIntensity));
    }

    // Through the host: a converter that makes every colour black.
    HostColorConverter = [](int, const short*, int, short target[4])
    {
        target[0] = target[1] = target[2] = target[3] = 0;
        return 0;
    };
    // The same CMYK text was kept in the table above; with a converter present it can be
    // recognised as black. The sign is flipped, not forced to minus: -40 becomes 40.
    ASSERT_TRUE(Import(OlderDocument(Param(kColor, QStringLiteral("CMYK: 0 0 0 255 ")) +
                                     Param(kIntensity, QStringLiteral("-40")))));
    EXPECT_EQ(parameters.value(kColor), QVariant(QStringLiteral("RGB: 255 255 255 ")));
    EXPECT_EQ(parameters.value(kIntensity), QVariant(40));
}

TEST_F(ImportSetting, ProblemsAreLoggedLineByLine)
{
    const struct
    {
        const char* label;
        QString document;
        // An unknown key is logged but does not fail the import; the other problems listed here
        // do.
        bool result;
        // Compared as a whole, down to the space before a line end. The "%2%1" case makes sure
        // that text from the document is not taken for placeholders while the message is put
        // together.
        QString log;
    } cases[] = {
        {"unreadable key", OlderDocument(QStringLiteral("<param keyid=\"abc\">1</param>")), false,
         QStringLiteral("keyid \"abc\" was not a number\n")},
        {"negative key", OlderDocument(QStringLiteral("<param keyid=\"-5\">1</param>")), false,
         QStringLiteral("keyid \"-5\" was not a number\n")},
        {"unknown key", OlderDocument(Param(FourCharCode("HVzz"), "1") + Param(kAmount, "30")), true,
         QStringLiteral("keyid 1213627002 does not exist in the new settings\n")},
        {"no characters", OlderDocument(QStringLiteral("<param keyid=\"1213623650\"></param>")), false,
         QStringLiteral("There were no characters for keyid \"1213623650\" \n")},
        {"letters for an int", OlderDocument(Param(kAmount, "lots")), false,
         QStringLiteral("could not convert \"lots\" to int for key 1213623650\n")},
        {"placeholders in the text", OlderDocument(Param(kAmount, "%2%1")), false,
         QStringLiteral("could not convert \"%2%1\" to int for key 1213623650\n")},
        {"malformed", QStringLiteral("<setting vlxml_version=\"1\"><parameters>"), false,
         QStringLiteral("Error found while trying to read setting\n")},
        {"not xml", QStringLiteral("just text"), false,
         QStringLiteral("Error found while trying to read setting\n")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Import(c.document), c.result);
        EXPECT_EQ(log, c.log);
    }
    // The value after an unknown key is still read.
    ASSERT_TRUE(Import(OlderDocument(Param(FourCharCode("HVzz"), "1") + Param(kAmount, "30"))));
    EXPECT_EQ(parameters.value(kAmount), QVariant(30));
}

TEST_F(ImportSetting, AFailedBaseReadSkipsTheConversions)
{
    // The threshold comes first and is stored before the bad amount fails the read. A conversion
    // would have turned its 25 into 50.
    EXPECT_FALSE(Import(OlderDocument(Param(kThreshold, "25") + Param(kAmount, "x"))));
    // The threshold was read but not converted, and the regions are still there.
    EXPECT_EQ(parameters.value(kThreshold), QVariant(25));
    EXPECT_TRUE(parameters.contains(kRegions));
}

TEST_F(ImportSetting, VersionZeroNamesTheSettingOnItsRoot)
{
    // Differs from the fixture's en_US, so that the test can tell under which locale the root's
    // names were stored.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    const QString document =
        QStringLiteral("<?xml version=\"1.0\"?><setting name=\"Alt\" category=\"Kategorie\">"
                       "<parameters>") +
        Param(kAmount, "30") + QStringLiteral("</parameters></setting>");
    ASSERT_TRUE(Import(document));
    EXPECT_EQ(parameters.value(FourCharCode("SEls")).toMap(), (QVariantMap{{"de_DE", "Alt"}}));
    EXPECT_EQ(parameters.value(FourCharCode("SElc")).toMap(), (QVariantMap{{"de_DE", "Kategorie"}}));
    EXPECT_TRUE(parameters.value(FourCharCode("SEld")).toMap().isEmpty());
    EXPECT_EQ(parameters.value(kAmount), QVariant(30));

    // Version 1 takes its names from "lang" elements only.
    ASSERT_TRUE(
        Import(OlderDocument(QString(), QStringLiteral("<setting name=\"Alt\" vlxml_version=\"1\">"))));
    // The default locale is still de_DE here, so en_US can only come from the "lang" element, and
    // the root's "Alt" is ignored.
    EXPECT_EQ(parameters.value(FourCharCode("SEls")).toMap(), (QVariantMap{{"en_US", "Old"}}));
    EXPECT_EQ(parameters.value(FourCharCode("SEld")).toMap(), (QVariantMap{{"en_US", "D"}}));
}
