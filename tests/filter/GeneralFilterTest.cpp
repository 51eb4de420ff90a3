/*
 * Tests the entry object through which a host drives the filter: creation and deletion, parameters
 * going in and out, stored settings, settings folders and colour conversion. The fixture creates
 * the object over a fake host and sees it twice, as the interface a host gets and as the live
 * object whose state can be inspected. Parameters travel in maps keyed by integer codes, and
 * SetParameters treats a map either as plain values or as a request for a stored document,
 * depending on its keys. The lifetime test manages its own object, because deletion also clears
 * the global pointer and the converter.
 */
#include "filter/GeneralFilter.h"
#include "filter/Halvo.h"
#include "filter/ParameterMapPrinter.h"
#include "filter/SettingsDocument.h"
#include "image/HostColorConverter.h"
#include "image/VlColor.h"
#include "support/TemporaryAppDataFolders.h"
#include "support/image/FakeHostAdapter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVariantMap>

#include <new>

namespace
{

// Parameter keys are four-character codes held as integers. The category, name and user keys
// together describe a stored setting, while kNames holds a map from language to name.
constexpr int kAmount = FourCharCode("HVmb");
constexpr int kCreamy = FourCharCode("HVcr");
constexpr int kPreviewMode = FourCharCode("HVpm");
constexpr int kName = FourCharCode("SEna");
constexpr int kCategory = FourCharCode("SEca");
constexpr int kUser = FourCharCode("SEus");
constexpr int kNames = FourCharCode("SEls");

// Keeps one entry object alive per test. The temporary application data folders are a member, so
// they are in place before SetUp creates the filter and outlast its deletion in TearDown.
class GeneralFilterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        made = CreateFilter(&host, 0);
        ASSERT_NE(made, nullptr);
        // Points to the same object as made, which the last deletion frees, so it must not be
        // deleted separately.
        general = CurrentGeneralFilter;
    }
    // Also runs when creation failed; DeleteGeneralFilter accepts null.
    void TearDown() override { DeleteGeneralFilter(made); }

    // Writes a named document with HVmb at amount into <folder>/Halvo/<fileName>.
    void WriteDocument(const QString& folder, const QString& fileName, int amount)
    {
        // An existing folder counts as success for mkpath, so several documents can be written to
        // one folder. The assertions end only this helper, and the calling test runs on after a
        // failure.
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Halvo")));
        ParameterMap document;
        document.insert(kAmount, amount);
        // Tests expect this name, not the requested one, as the current name after loading, which
        // shows that the document was read.
        document.insert(kNames, QVariantMap{{"en_US", "Stored"}});
        ASSERT_TRUE(WriteSettingFile(folder + QStringLiteral("/Halvo/") + fileName, document));
    }

    // Builds the four-entry map that SetParameters takes as a request for a stored setting:
    // category, name, user flag and one extra value. The extra 77 lets a test see whether values
    // of the request survive the loading.
    static ParameterMap Request(const QString& category, const QString& name, bool user)
    {
        ParameterMap request;
        request.insert(kCategory, category);
        request.insert(kName, name);
        request.insert(kUser, user);
        request.insert(kCreamy, 77);
        return request;
    }

    // The product's folders below the temporary user and all-users application data.
    QString UserFolder() const { return appData.UserAppData() + QStringLiteral("/Vorlund/Halvo 2"); }
    QString CommonFolder() const { return appData.CommonAppData() + QStringLiteral("/Vorlund/Halvo 2"); }

    halvo_test::TemporaryAppDataFolders appData;
    FakeHostAdapter host{8, 8, 3, 1};
    IGeneralFilter* made = nullptr;
    GeneralFilter* general = nullptr;
};

} // namespace

TEST_F(GeneralFilterTest, CreateFilterMakesTheLiveHalvoFilterWithItsDefaults)
{
    // The cast moves the pointer to the interface part of the object, which need not start at the
    // object's own address.
    EXPECT_EQ(static_cast<IGeneralFilter*>(general), made);
    EXPECT_EQ(general->host, &host);
    EXPECT_NE(dynamic_cast<Halvo*>(general->filter.get()), nullptr);
    EXPECT_EQ(HostColorConverter.load(), &ForwardColorConversion);

    ParameterMap defaults;
    general->filter->GetDefaultParameters(defaults);
    EXPECT_EQ(general->currentParameters, defaults);

    // Starts with the opposite of the expected outcome, so the check passes only if the call
    // writes its result. The other tests do the same.
    VlResult result = VlResult::Failure;
    ParameterMap parameters;
    // A key the filter does not know is put in first: the map must come back without it, so
    // GetParameters replaces the contents instead of adding to them.
    parameters.insert(FourCharCode("ZZzz"), 1);
    made->GetParameters(result, parameters);
    EXPECT_EQ(result, VlResult::Success);
    // The preview mode is the one default that is not handed out; the other 34 are.
    defaults.remove(kPreviewMode);
    EXPECT_EQ(parameters, defaults);
    EXPECT_EQ(parameters.size(), 34);
}

// A cast by the interface's name yields the interface part: the entry object declares it to the meta-object.
TEST_F(GeneralFilterTest, CastByTheInterfaceNameYieldsTheInterface)
{
    // The two addresses are compared as void pointers, so the inner cast to the interface has to
    // come first; without it the address of the whole object would be compared.
    EXPECT_EQ(general->qt_metacast("IGeneralFilter"),
              static_cast<void*>(static_cast<IGeneralFilter*>(general)));
}

// The entry object answers as its filter does; the Halvo filter's own answers are tested with the filter.
TEST_F(GeneralFilterTest, CapabilityQueriesForwardToTheFilter)
{
    Filter& filter = *general->filter;
    EXPECT_EQ(made->GetFilterName(), "Halvo");
    EXPECT_EQ(made->GetFilterId(), QString::fromLatin1(filter.GetFilterId()));
    const struct
    {
        const char* query;
        bool entry;
        bool filter;
    } answers[] = {
        {"FilterFlag1", made->FilterFlag1(), filter.FilterFlag1()},
        {"MaskFromTransparency", made->MaskFromTransparency(), filter.MaskFromTransparency()},
        {"SupportsCMYK", made->SupportsCMYK(), filter.SupportsCMYK()},
        {"SupportsGrayscale", made->SupportsGrayscale(), filter.SupportsGrayscale()},
        {"RequiresSelectionOrTransparency", made->RequiresSelectionOrTransparency(),
         filter.RequiresSelectionOrTransparency()},
        {"RequiresSelection", made->RequiresSelection(), filter.RequiresSelection()},
    };
    for (const auto& answer : answers)
    {
        EXPECT_EQ(answer.entry, answer.filter) << answer.query;
    }
    EXPECT_EQ(made->GetMinimumSize(), filter.GetMinimumSize());
    EXPECT_EQ(made->GetNewLayerMode(), filter.GetNewLayerMode());
}

TEST_F(GeneralFilterTest, SetParametersWritesOnlyTheGivenKeys)
{
    QSignalSpy loaded(general, &GeneralFilter::newSettingLoaded);
    // A copy of the full state: with only the amount changed to 50 it must equal the new state,
    // which proves that no other key was touched.
    ParameterMap before = general->currentParameters;
    ParameterMap given;
    given.insert(kAmount, 50);
    VlResult result = VlResult::Failure;
    made->SetParameters(result, given);
    EXPECT_EQ(result, VlResult::Success);
    EXPECT_EQ(loaded.count(), 1);
    before.insert(kAmount, 50);
    EXPECT_EQ(general->currentParameters, before);

    // Keys nobody registered are stored as they come; registered numbers are clamped to their controls.
    given.clear();
    given.insert(FourCharCode("ZZzz"), QStringLiteral("anything"));
    given.insert(kAmount, 500);
    // Both ends of the range are covered: 500 comes back as 100, and -101.5 as -100.
    given.insert(kCreamy, -101.5);
    made->SetParameters(result, given);
    EXPECT_EQ(general->currentParameters.value(FourCharCode("ZZzz")), QVariant(QStringLiteral("anything")));
    EXPECT_EQ(general->currentParameters.value(kAmount), QVariant(100));
    EXPECT_EQ(general->currentParameters.value(kCreamy), QVariant(-100));

    // An empty map changes nothing but still announces itself.
    made->SetParameters(result, ParameterMap());
    EXPECT_EQ(result, VlResult::Success);
    // One signal for each of the three calls: the single value, the mixed map and the empty map.
    EXPECT_EQ(loaded.count(), 3);
}

TEST_F(GeneralFilterTest, MapParametersArriveAsTextTriples)
{
    // A map parameter arrives as one text of key, type name and value, repeated, with a separator
    // between all pieces. Pieces that do not fill a last triple are dropped, so two pieces alone
    // give an empty map and a lone fourth piece is ignored. An unknown type keeps its key with an
    // invalid value, and text that does not convert keeps its key with a null value of the named
    // type.
    const struct
    {
        const char* label;
        QString text;
        QVariantMap expected;
    } cases[] = {
        {"two triples", QStringLiteral("de_DE -=- QString -=- Weich -=- en_US -=- QString -=- Soft"),
         QVariantMap{{"de_DE", "Weich"}, {"en_US", "Soft"}}},
        {"two pieces", QStringLiteral("en_US -=- QString"), QVariantMap()},
        {"left-over pieces", QStringLiteral("en_US -=- QString -=- Soft -=- de_DE"),
         QVariantMap{{"en_US", "Soft"}}},
        {"later key wins", QStringLiteral("a -=- QString -=- 1 -=- a -=- QString -=- 2"),
         QVariantMap{{"a", "2"}}},
        {"empty pieces kept", QStringLiteral(" -=- QString -=- "), QVariantMap{{"", ""}}},
        {"other types", QStringLiteral("n -=- int -=- 42 -=- b -=- bool -=- true"),
         QVariantMap{{"n", 42}, {"b", true}}},
        {"unknown type", QStringLiteral("x -=- NoSuchType -=- 1"), QVariantMap{{"x", QVariant()}}},
        {"not convertible", QStringLiteral("x -=- int -=- abc"),
         QVariantMap{{"x", QVariant(QMetaType::fromType<int>())}}},
        {"case-sensitive separator", QStringLiteral("a -=- QString -=- 1 -=- b"), QVariantMap{{"a", "1"}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        ParameterMap given;
        given.insert(kNames, c.text);
        given.insert(FourCharCode("HVas"), c.text); // a text parameter stays text
        VlResult result = VlResult::Failure;
        made->SetParameters(result, given);
        EXPECT_EQ(result, VlResult::Success);
        const QVariant stored = general->currentParameters.value(kNames);
        ASSERT_EQ(stored.typeId(), QMetaType::QVariantMap);
        const QVariantMap map = stored.toMap();
        // Keys are compared first, because value returns an invalid QVariant for a missing key and
        // so could not tell it from the unknown type case, where the key must exist.
        ASSERT_EQ(map.keys(), c.expected.keys());
        for (auto entry = c.expected.cbegin(); entry != c.expected.cend(); ++entry)
        {
            SCOPED_TRACE(entry.key().toStdString());
            // QVariants of different numeric types can compare equal, so the type needs a check of
            // its own.
            EXPECT_EQ(map.value(entry.key()).typeId(), entry.value().typeId());
            EXPECT_EQ(map.value(entry.key()), entry.value());
        }
        EXPECT_EQ(general->currentParameters.value(FourCharCode("HVas")), QVariant(c.text));
    }
}

TEST_F(GeneralFilterTest, AStoredSettingIsReadFromTheUserOrTheFactoryFolder)
{
    QSignalSpy loaded(general, &GeneralFilter::newSettingLoaded);
    const QString user = made->GetUserSettingsFolder();
    ASSERT_EQ(user, UserFolder());
    // The factory folder is reported only if it exists, so it has to be made before the question.
    // The user folder needs no such step, since asking for it creates it.
    ASSERT_TRUE(QDir().mkpath(CommonFolder()));
    const QString factory = made->GetFactorySettingsFolder();
    ASSERT_EQ(factory, CommonFolder());

    WriteDocument(user, QStringLiteral("Portrait__Soft.f1s"), 41);
    // The same file name lies in both folders with different amounts, so 41 or 42 tells which
    // folder was read.
    WriteDocument(factory, QStringLiteral("Portrait__Soft.f1s"), 42);
    WriteDocument(user, QStringLiteral("Soft.f1s"), 43);
    // File names join category and name with two underscores and replace characters that a file
    // name cannot hold: the slash of A/B becomes -5- and the colon of C:D becomes -2-.
    WriteDocument(user, QStringLiteral("A-5-B__C-2-D.f1s"), 44);

    const struct
    {
        const char* category;
        const char* name;
        bool user;
        int amount;
    } cases[] = {
        {"Portrait", "Soft", true, 41},
        {"Portrait", "Soft", false, 42},
        {"", "Soft", true, 43}, // no category: the name alone, as the settings browser stores it
        {"A/B", "C:D", true, 44},
    };
    int announced = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.amount);
        VlResult result = VlResult::Failure;
        made->SetParameters(result, Request(c.category, c.name, c.user));
        EXPECT_EQ(result, VlResult::Success);
        // The spy counts over the whole loop, so the expected number grows by one with each load.
        EXPECT_EQ(loaded.count(), ++announced);
        const ParameterMap& current = general->currentParameters;
        EXPECT_EQ(current.value(kAmount), QVariant(c.amount));
        // The document replaces the request's entries; the extra key of the request stays.
        EXPECT_EQ(current.value(kCreamy), QVariant(77));
        EXPECT_EQ(current.value(kName), QVariant(QStringLiteral("Stored")));
        // The user flag is kept from the request, as the document has no such entry.
        EXPECT_EQ(current.value(kUser), QVariant(c.user));
    }
}

TEST_F(GeneralFilterTest, AStoredSettingThatCannotBeReadChangesNothing)
{
    QSignalSpy loaded(general, &GeneralFilter::newSettingLoaded);
    const ParameterMap before = general->currentParameters;
    const QString user = made->GetUserSettingsFolder();
    WriteDocument(user, QStringLiteral("Outside.f1s"), 41);

    // The second name would lead to the existing Outside.f1s if it were joined to the folder as a
    // path, so its failure shows that a name cannot step out through folders.
    for (const auto& request : {Request("Portrait", "Missing", true), Request("", "../Halvo/Outside", true),
                                // The factory folder is not installed.
                                Request("Portrait", "Soft", false)})
    {
        VlResult result = VlResult::Success;
        made->SetParameters(result, request);
        EXPECT_EQ(result, VlResult::Failure);
    }
    // A failed load must be silent as well as harmless: no signal, and every parameter as before.
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_EQ(general->currentParameters, before);
}

TEST_F(GeneralFilterTest, AFifthKeyMakesItAPlainParameterMap)
{
    ParameterMap given = Request("Portrait", "Missing", true);
    // With five entries the map no longer counts as a request. The missing document is not looked
    // for, the call succeeds, and category and name are stored as ordinary values.
    given.insert(kAmount, 9);
    VlResult result = VlResult::Failure;
    made->SetParameters(result, given);
    EXPECT_EQ(result, VlResult::Success);
    EXPECT_EQ(general->currentParameters.value(kAmount), QVariant(9));
    EXPECT_EQ(general->currentParameters.value(kName), QVariant(QStringLiteral("Missing")));
    EXPECT_EQ(general->currentParameters.value(kCategory), QVariant(QStringLiteral("Portrait")));
}

TEST_F(GeneralFilterTest, SettingsFolders)
{
    EXPECT_TRUE(made->GetFactorySettingsFolder().isEmpty());
    // Shows that the folder is made by the question itself: it is absent here and present after
    // the call below.
    EXPECT_FALSE(QDir(UserFolder()).exists());
    const QString user = made->GetUserSettingsFolder();
    EXPECT_EQ(user, UserFolder());
    EXPECT_TRUE(QDir(user).exists());
    // Paths are built by appending a slash and a name, as WriteDocument does.
    EXPECT_FALSE(user.endsWith(QLatin1Char('/')));

    qunsetenv("HALVO_USER_APPDATA");
    // No folder can be created below /proc on Linux, so the answer is empty. The change takes
    // effect at once, which shows that the variable is read at each call and not remembered from
    // the earlier one.
    qputenv("HALVO_USER_APPDATA", "/proc/no-such-folder");
    EXPECT_TRUE(made->GetUserSettingsFolder().isEmpty());
}

TEST_F(GeneralFilterTest, ColourConversionsGoThroughTheLiveHost)
{
    VlColor cmyk;
    ASSERT_TRUE(cmyk.FromString(QStringLiteral("CMYK: 10 200 30 40 ")));
    short expected[4] = {0, 0, 0, 0};
    // The host itself supplies the expected colour, so the test holds for whatever formula the
    // fake host uses and checks only that GetRGB goes through it.
    ASSERT_EQ(host.ConvertColor(ColorModel::CMYK, cmyk.components, ColorModel::RGB, expected), 0);
    unsigned char r = 0, g = 0, b = 0;
    EXPECT_EQ(cmyk.GetRGB(r, g, b), VlResult::Success);
    EXPECT_EQ(r, expected[0]);
    EXPECT_EQ(g, expected[1]);
    EXPECT_EQ(b, expected[2]);

    const short source[4] = {10, 20, 30, 0};
    short target[4] = {0, 0, 0, 0};
    EXPECT_EQ(ForwardColorConversion(ColorModel::RGB, source, ColorModel::RGB, target), 0);
    EXPECT_EQ(target[2], 30);
}

TEST(GeneralFilterLifetime, DeleteClearsTheLivePointerAndTheConverter)
{
    FakeHostAdapter host(4, 4, 3, 1);
    IGeneralFilter* made = CreateFilter(&host, 0);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(CurrentGeneralFilter, nullptr);
    DeleteGeneralFilter(made);
    EXPECT_EQ(CurrentGeneralFilter, nullptr);
    EXPECT_EQ(HostColorConverter.load(), nullptr);
    const short source[4] = {1, 2, 3, 0};
    short target[4] = {0, 0, 0, 0};
    // With no live host the conversion reports -1, where it returned 0 while a filter existed.
    EXPECT_EQ(ForwardColorConversion(ColorModel::CMYK, source, ColorModel::RGB, target), -1);

    // Any other index makes nothing and leaves no live object behind.
    EXPECT_EQ(CreateFilter(&host, 1), nullptr);
    EXPECT_EQ(CurrentGeneralFilter, nullptr);

    // Something that is not an entry object is left alone.
    struct Other : IGeneralFilter
    {
        void RunDialog(VlResult&) override {}
        void Render(VlResult&) override {}
        void SetParameters(VlResult&, const ParameterMap&) override {}
        void GetParameters(VlResult&, ParameterMap&) override {}
        QString GetFilterName() override { return {}; }
        QString GetFilterId() override { return {}; }
        QString GetFactorySettingsFolder() override { return {}; }
        QString GetUserSettingsFolder() override { return {}; }
        bool FilterFlag1() override { return false; }
        bool MaskFromTransparency() override { return false; }
        bool SupportsCMYK() override { return false; }
        bool SupportsGrayscale() override { return false; }
        QSize GetMinimumSize() override { return {}; }
        bool RequiresSelectionOrTransparency() override { return false; }
        bool RequiresSelection() override { return false; }
        int GetNewLayerMode() override { return 0; }
    } other;
    // The object lives on the stack, so an attempt to free it would be undefined behaviour; the
    // call has to recognise that it is not an entry object.
    DeleteGeneralFilter(&other);
    DeleteGeneralFilter(nullptr);
}
