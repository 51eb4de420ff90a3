/*
 * Checks how parameter maps travel through setting documents, both as UTF-16 files and as strings.
 * A test builds a document with Document() and Param(), or lets the writer form one from a map,
 * then reads it and compares the resulting values. A refused document must leave the map
 * untouched, except that a well-formed one without a named language stores its values and still
 * returns false. The fixture sets the default locale before each test, because number parsing and
 * the choice of name depend on it.
 */
#include "filter/SettingsDocument.h"
#include "filter/LiveHalvoFilter.h"
#include "filter/ParameterMapPrinter.h"
#include "filter/ParameterRegistry.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QXmlStreamReader>

namespace
{

// The codes pack four characters with the first in the highest byte. "HVas" is 72, 86, 97, 115,
// which gives 72*2^24 + 86*2^16 + 97*2^8 + 115 = 1213620595, the decimal keyid that appears in the
// documents.
constexpr int kAmount = FourCharCode("HVmb");
constexpr int kShape = FourCharCode("HVas");
constexpr int kInverted = FourCharCode("HVse");
constexpr int kColor = FourCharCode("HVvc");
constexpr int kNames = FourCharCode("SEls");
constexpr int kCategories = FourCharCode("SElc");
constexpr int kDescriptions = FourCharCode("SEld");
constexpr int kName = FourCharCode("SEna");
constexpr int kCategory = FourCharCode("SEca");
constexpr int kModified = FourCharCode("SEmo");
constexpr int kUser = FourCharCode("SEus");
// Registered by the tests as a double, which no Halvo parameter is.
constexpr int kTestDouble = FourCharCode("TEdb");

// Uses EXPECT because a fatal assertion needs a function returning void. If the file can't be
// opened the result is an empty array, so callers that index or compare the bytes check the size
// first where it matters.
QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Replaces any earlier content, since WriteOnly truncates, and the file is closed on return, so
// the caller can read it at once. A failed ASSERT leaves only this helper, not the test that
// called it.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A version-1 document in the text form around the given "languages" and "parameters" content.
QString Document(const QString& languages, const QString& parameters, const QString& root = QString())
{
    // A given root replaces the whole opening tag, and the closing tag stays fixed, so it must
    // still open a "setting" element. It is inserted unescaped, as are the other two arguments.
    const QString setting =
        root.isEmpty() ? QStringLiteral("<setting set=\"Halvo 2\" filter=\"Halvo\" vlxml_version=\"1\">")
                       : root;
    return QStringLiteral("<?xml version=\"1.0\"?>\n") + setting + QStringLiteral("<languages>") + languages +
           QStringLiteral("</languages><parameters>") + parameters +
           QStringLiteral("</parameters></setting>\n");
}

// The text goes in as raw markup, so a caller must escape it ("&amp;") unless it wants broken or
// nested XML. It is substituted last, which keeps a percent marker inside it from being expanded.
QString Param(int key, const QString& text)
{
    return QStringLiteral("<param keyid=\"%1\">%2</param>").arg(quint32(key)).arg(text);
}

// A read succeeds only if some language has a name, so tests about parameters include this element
// to keep that rule from deciding their result.
const QString kEnglish =
    QStringLiteral("<lang locale=\"en_US\" name=\"Soft\" category=\"Portrait\" desc=\"d\"/>");

class SettingsDocument : public testing::Test
{
protected:
    // The default locale is global to the process and some tests switch it to German, so it is set
    // again here before each test.
    void SetUp() override
    {
        ParameterRegistry::Register(kTestDouble, QMetaType::Double, QStringLiteral("Test Double"));
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    }

    LiveHalvoFilter live;
    QTemporaryDir folder;
};

} // namespace

TEST_F(SettingsDocument, FactoryDefaultsMatchTheGoldenFile)
{
    const QString path = folder.filePath(QStringLiteral("defaults.f1s"));
    ASSERT_TRUE(WriteSettingFile(path, live.Defaults()));
    const QByteArray written = ReadBytes(path);
    const QByteArray golden = ReadBytes(QStringLiteral(HALVO_FILTER_TEST_DATA "/factory-defaults.f1s"));
    // Stops before the comparison when the golden file is missing or empty, which would otherwise
    // show up as a misleading difference in content.
    ASSERT_FALSE(golden.isEmpty());
    if (written != golden)
    {
        QStringDecoder decode(QStringDecoder::Utf16LE);
        FAIL() << "written:\n" << QString(decode(written)).toStdString();
    }

    // The golden file reads back to the defaults, apart from the excluded preview mode and the state keys.
    ParameterMap read;
    // The read returns false because the defaults hold no named language, but the values have been
    // stored all the same. kName and kCategory stay in the expected map because such a read sets
    // both to empty text.
    EXPECT_FALSE(ReadSettingFile(QStringLiteral(HALVO_FILTER_TEST_DATA "/factory-defaults.f1s"), read));
    ParameterMap expected = live.Defaults();
    expected.remove(FourCharCode("HVpm"));
    expected.remove(kModified);
    expected.remove(kUser);
    expected.remove(kNames);
    expected.remove(kCategories);
    expected.remove(kDescriptions);
    EXPECT_EQ(read, expected);
}

// Takes one map through a file with markup characters, line breaks, non-ASCII names and int, bool,
// text and double values, then compares the whole map, so a stray or lost key fails too.
TEST_F(SettingsDocument, LanguagesEscapesAndEveryValueTypeRoundTrip)
{
    ParameterMap map = live.Defaults();
    map.insert(kNames, QVariantMap{{"en_US", "Soft <&> \"glow\""}, {"de_DE", "Weich"}, {"ja_JP", "柔らか"}});
    // Japanese has no category here, and two of the three languages have no description. The gaps
    // come back as empty strings rather than absent entries.
    map.insert(kCategories, QVariantMap{{"en_US", "Portrait's"}, {"de_DE", "Porträt"}});
    map.insert(kDescriptions, QVariantMap{{"en_US", "line one\nline two\ttab\r"}});
    map.insert(kAmount, 73);
    map.insert(kInverted, true);
    map.insert(kShape, QStringLiteral("Internal&7 Blades"));
    map.insert(kColor, QStringLiteral("Text <with> \"quotes\" & 'apostrophes'\nand a line"));
    map.insert(kTestDouble, 0.1 + 0.2);
    map.insert(kModified, true);
    map.insert(kUser, true);

    const QString path = folder.filePath(QStringLiteral("round.f1s"));
    ASSERT_TRUE(WriteSettingFile(path, map));
    const QByteArray bytes = ReadBytes(path);
    ASSERT_GE(bytes.size(), 2);
    // The file starts with the little-endian UTF-16 byte-order mark. It is cut off before decoding
    // so that only the document text is searched.
    EXPECT_EQ(bytes.left(2), QByteArray("\xff\xfe"));
    const QString text = QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
    // An XML parser turns a raw tab or line break inside an attribute into a space, so these
    // characters survive only as numeric references.
    EXPECT_TRUE(text.contains(QStringLiteral("desc=\"line one&#10;line two&#9;tab&#13;\"")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<param keyid=\"%1\">0.3</param>").arg(kTestDouble)))
        << text.toStdString();
    // Languages are written in ascending order of the locale.
    EXPECT_LT(text.indexOf(QStringLiteral("de_DE")), text.indexOf(QStringLiteral("en_US")));
    EXPECT_LT(text.indexOf(QStringLiteral("en_US")), text.indexOf(QStringLiteral("ja_JP")));

    ParameterMap read = live.Defaults();
    // Starts from 1 instead of the written 73, so the final comparison proves that the amount came
    // from the file.
    read.insert(kAmount, 1);
    ASSERT_TRUE(ReadSettingFile(path, read));
    ParameterMap expected = map;
    // A file never carries the state keys; the defaults' false values stay.
    expected.insert(kModified, false);
    expected.insert(kUser, false);
    // 0.1 + 0.2 is 0.30000000000000004: fifteen digits give 0.3.
    expected.insert(kTestDouble, 0.3);
    // The writer's map had no such name or category set by this test. The reader derives both from
    // the language entry that matches the current locale, en_US.
    expected.insert(kName, QStringLiteral("Soft <&> \"glow\""));
    expected.insert(kCategory, QStringLiteral("Portrait's"));
    // Every language gets all three entries.
    expected.insert(kCategories, QVariantMap{{"en_US", "Portrait's"}, {"de_DE", "Porträt"}, {"ja_JP", ""}});
    expected.insert(kDescriptions,
                    QVariantMap{{"en_US", "line one\nline two\ttab\r"}, {"de_DE", ""}, {"ja_JP", ""}});
    EXPECT_EQ(read, expected);
}

TEST_F(SettingsDocument, TheTextFormCarriesTheStateKeys)
{
    ParameterMap map = live.Defaults();
    map.insert(kModified, true);
    map.insert(kUser, true);
    map.insert(kNames, QVariantMap{{"en_US", "Soft"}});
    QString text;
    ASSERT_TRUE(WriteSettingString(text, map));
    EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml version=\"1.0\"?>\n<setting ")));
    // 1397058927 is "SEmo" packed as 83*2^24 + 69*2^16 + 109*2^8 + 111, and 1397060979 is "SEus".
    // The string form writes both flags, while the file form leaves them out.
    EXPECT_TRUE(text.contains(QStringLiteral("<param keyid=\"1397058927\">true</param>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<param keyid=\"1397060979\">true</param>")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("</setting>\n")));

    // The defaults hold false for both flags, so the true values checked below can only come from
    // the text.
    ParameterMap read = live.Defaults();
    ASSERT_TRUE(ReadSettingString(text, read));
    EXPECT_EQ(read.value(kModified), QVariant(true));
    EXPECT_EQ(read.value(kUser), QVariant(true));
    EXPECT_EQ(read.value(kName), QVariant(QStringLiteral("Soft")));
}

// Numbers are parsed as floating point and then brought to the registered type: "12.9" is cut to
// 12, "1e1" gives 10, and "99999999999", too large for an int, ends at the slider's 100. Text that
// is no number leaves the key alone without failing the read. A bool is true for "true" and false
// for the other spellings tried here, which are stored rather than skipped.
TEST_F(SettingsDocument, ValuesConvertByTheirRegisteredTypes)
{
    const struct
    {
        int key;
        const char* text;
        QVariant expected; // invalid: skipped, the key keeps 55 (or "kept")
    } cases[] = {
        {kAmount, "20", 20},
        {kAmount, "12.9", 12},
        {kAmount, "-0.5", 0},
        {kAmount, "abc", QVariant()},
        {kAmount, " 20", QVariant()},
        {kAmount, "1,5", QVariant()},
        {kAmount, "0x10", QVariant()},
        {kAmount, "inf", QVariant()},
        {kAmount, "1e1", 10},
        {kAmount, "+7", 7},
        {kAmount, "150", 100}, // clamped to the slider
        {kAmount, "-3", 0},
        {kAmount, "1e999999", 0}, // not finite: 0
        {kAmount, "99999999999", 100},
        {kTestDouble, "2.5e-3", 0.0025},
        {kTestDouble, "nan", QVariant()},
        {kInverted, "true", true},
        {kInverted, "True", false},
        {kInverted, "1", false},
        {kInverted, "yes", false},
        {kShape, "Internal&amp;Heart", QStringLiteral("Internal&Heart")},
        {kShape, " spaced ", QStringLiteral(" spaced ")},
        // Maps come from "lang" elements only.
        {FourCharCode("SEld"), "x", QVariantMap{{"en_US", "d"}}},
        {FourCharCode("ZZzz"), "5", QVariant()}, // unknown keys are not read
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        SCOPED_TRACE(c.key);
        ParameterMap map;
        // The start value is text even for numeric keys, so a skipped value can't be mistaken for
        // a converted one.
        map.insert(c.key, QStringLiteral("kept"));
        EXPECT_TRUE(ReadSettingString(Document(kEnglish, Param(c.key, QString::fromUtf8(c.text))), map));
        const QVariant value = map.value(c.key);
        if (!c.expected.isValid())
        {
            EXPECT_EQ(value, QVariant(QStringLiteral("kept")));
        }
        else
        {
            // QVariant compares numbers across types, so an int 12 equals a double 12.0. The type
            // is therefore checked on its own.
            EXPECT_EQ(value.typeId(), c.expected.typeId());
            EXPECT_EQ(value, c.expected);
        }
    }
}

// A number is tried in the user's locale and then in the plain form with a decimal point. In
// German "12,9" passes the first try and "12.9" the second. "1.000" gives 1 and not 1000, so group
// separators are not accepted, and "1.000,5" fits neither form and leaves the old -1.
TEST_F(SettingsDocument, NumbersReadInTheUsersLocaleFirst)
{
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    const struct
    {
        const char* text;
        QVariant expected;
    } cases[] = {
        {"12,9", 12.9}, {"12.9", 12.9}, {"1.000", 1.0}, {"1.000,5", QVariant()}, {"-2,5e1", -25.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        ParameterMap map;
        map.insert(kTestDouble, -1.0);
        ReadSettingString(Document(kEnglish, Param(kTestDouble, QString::fromUtf8(c.text))), map);
        EXPECT_EQ(map.value(kTestDouble), c.expected.isValid() ? c.expected : QVariant(-1.0));
    }
}

// The version is compared as a number, so "1.0" passes like "1", while a missing or non-numeric
// attribute is refused.
TEST_F(SettingsDocument, FormatVersionMustBeOne)
{
    const struct
    {
        const char* attribute;
        bool accepted;
    } cases[] = {
        {"vlxml_version=\"1\"", true},
        {"vlxml_version=\"1.0\"", true},
        {"vlxml_version=\"2\"", false},
        {"vlxml_version=\"0\"", false},
        {"", false},
        {"vlxml_version=\"one\"", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attribute);
        const QString root = QStringLiteral("<setting set=\"Halvo 2\" filter=\"Halvo\" %1>").arg(c.attribute);
        const QString text = Document(kEnglish, Param(kAmount, "33"), root);
        ParameterMap map;
        map.insert(kAmount, 5);
        EXPECT_EQ(ReadSettingString(text, map), c.accepted);
        EXPECT_EQ(map.value(kAmount), QVariant(c.accepted ? 33 : 5));

        QXmlStreamReader reader(text);
        QString name = "before", category = "before", description;
        EXPECT_EQ(ReadSettingHeader(reader, "Halvo", name, category, description), c.accepted);
        // A refused version leaves the caller's strings as they were. This differs from a document
        // of another product, where the header read empties them.
        EXPECT_EQ(name, c.accepted ? "Soft" : "before");
    }
}

// A key id must be a plain decimal that fits 32 unsigned bits. 4294967296 is 2^32, one more than
// the largest such value.
TEST_F(SettingsDocument, BadKeyIdsFailTheWholeReadAndChangeNothing)
{
    for (const char* keyid : {"abc", "-5", "4294967296", "", "1 2"})
    {
        SCOPED_TRACE(keyid);
        // The bad key comes last, after a good value has been read.
        const QString text = Document(
            kEnglish, Param(kAmount, "33") + QStringLiteral("<param keyid=\"%1\">1</param>").arg(keyid));
        ParameterMap map = live.Defaults();
        const ParameterMap before = map;
        EXPECT_FALSE(ReadSettingString(text, map));
        // The amount 33 came before the bad key and must not show up here, so values may reach the
        // caller's map only after the whole document has been accepted.
        EXPECT_EQ(map, before);
    }
}

TEST_F(SettingsDocument, LaterEntriesWinAndEmptyValuesAreSkipped)
{
    // The second en_US element replaces the first as a whole: it has no description, so the "d" of
    // the first is not kept but becomes empty. The French element has an empty name and is dropped
    // together with its category and description.
    const QString languages =
        kEnglish + QStringLiteral("<lang locale=\"en_US\" name=\"Second\" category=\"C2\"/>") +
        QStringLiteral("<lang locale=\"fr_FR\" name=\"\" category=\"Ignored\" desc=\"Ignored\"/>");
    // The amount is given twice and the later 40 wins. Both forms of an empty parameter, a tag
    // pair and a self-closed tag, count as not given, so the shape and the flag set below keep
    // their values.
    const QString parameters = Param(kAmount, "10") + Param(kAmount, "40") + Param(kShape, "") +
                               QStringLiteral("<param keyid=\"%1\"/>").arg(quint32(kInverted));
    ParameterMap map = live.Defaults();
    map.insert(kShape, QStringLiteral("Internal&Heart"));
    map.insert(kInverted, true);
    ASSERT_TRUE(ReadSettingString(Document(languages, parameters), map));
    EXPECT_EQ(map.value(kAmount), QVariant(40));
    EXPECT_EQ(map.value(kShape), QVariant(QStringLiteral("Internal&Heart")));
    EXPECT_EQ(map.value(kInverted), QVariant(true));
    EXPECT_EQ(map.value(kName), QVariant(QStringLiteral("Second")));
    EXPECT_EQ(map.value(kCategory), QVariant(QStringLiteral("C2")));
    EXPECT_EQ(map.value(kNames).toMap(), (QVariantMap{{"en_US", "Second"}}));
    EXPECT_EQ(map.value(kDescriptions).toMap(), (QVariantMap{{"en_US", ""}}));

    // An empty text value is written with nothing between its tags and reads back as "not given".
    ParameterMap written = live.Defaults();
    written.insert(kShape, QString());
    QString text;
    ASSERT_TRUE(WriteSettingString(text, written));
    EXPECT_TRUE(text.contains(QStringLiteral("<param keyid=\"1213620595\"></param>")));
}

// Here a false result does not mean that the map is unchanged: a caller that needs the old values
// after a failure has to keep its own copy.
TEST_F(SettingsDocument, WithoutANamedLanguageTheValuesAreKeptButTheReadFails)
{
    ParameterMap map = live.Defaults();
    map.insert(kAmount, 64);
    map.insert(kName, QStringLiteral("Old"));
    const QString path = folder.filePath(QStringLiteral("nameless.f1s"));
    ASSERT_TRUE(WriteSettingFile(path, map));
    const QByteArray bytes = ReadBytes(path);
    // Languages are written from the kNames map alone. The single name "Old" under kName creates
    // no entry, which is why the element is empty.
    EXPECT_TRUE(QString(QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2)))
                    .contains(QStringLiteral("<languages/>")));

    ParameterMap read = live.Defaults();
    read.insert(kName, QStringLiteral("Stale"));
    EXPECT_FALSE(ReadSettingFile(path, read));
    EXPECT_EQ(read.value(kAmount), QVariant(64));
    // The stale name is cleared instead of kept, so a map can't show the name of an earlier
    // setting beside the values of this one.
    EXPECT_EQ(read.value(kName), QVariant(QString()));
    EXPECT_EQ(read.value(kCategory), QVariant(QString()));

    QString name, category, description;
    EXPECT_FALSE(ReadSettingHeaderFromFile(path, "Halvo", name, category, description));
}

// The choice is made once for the whole language entry, and the full read and the header read must
// agree on it.
TEST_F(SettingsDocument, NamesFollowTheCurrentLocaleThenEnglishThenTheFirst)
{
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    const struct
    {
        QString languages;
        const char* name;
        const char* category;
        const char* description;
    } cases[] = {
        {QStringLiteral("<lang locale=\"fr_FR\" name=\"Doux\" category=\"Portrait FR\" desc=\"fr\"/>"
                        "<lang locale=\"en_US\" name=\"Soft\" category=\"Portrait\" desc=\"en\"/>"),
         "Soft", "Portrait", ""},
        {QStringLiteral("<lang locale=\"it_IT\" name=\"Morbido\" category=\"Ritratto\" desc=\"it\"/>"
                        "<lang locale=\"fr_FR\" name=\"Doux\" category=\"Portrait FR\" desc=\"fr\"/>"),
         "Doux", "Portrait FR", ""},
        {QStringLiteral("<lang locale=\"en_US\" name=\"Soft\" category=\"Portrait\" desc=\"en\"/>"
                        "<lang locale=\"de_DE\" name=\"Weich\" desc=\"de\"/>"),
         "Weich", "", "de"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString text = Document(c.languages, QString());
        ParameterMap map;
        ASSERT_TRUE(ReadSettingString(text, map));
        EXPECT_EQ(map.value(kName), QVariant(QString::fromUtf8(c.name)));
        EXPECT_EQ(map.value(kCategory), QVariant(QString::fromUtf8(c.category)));

        QXmlStreamReader reader(text);
        // The description starts as "before" to prove that the header read clears it when the
        // current locale has none.
        QString name, category, description = "before";
        ASSERT_TRUE(ReadSettingHeader(reader, "Halvo", name, category, description));
        EXPECT_EQ(name, QString::fromUtf8(c.name));
        EXPECT_EQ(category, QString::fromUtf8(c.category));
        EXPECT_EQ(description, QString::fromUtf8(c.description));
    }
}

// The full read ignores the "set" and "filter" attributes, while the header read demands an exact
// match, including case: "halvo 2" is refused.
TEST_F(SettingsDocument, OtherProductsAreReadInFullButNotListed)
{
    const struct
    {
        const char* root;
    } cases[] = {
        {"<setting set=\"Prismel 4000\" filter=\"Halvo\" vlxml_version=\"1\">"},
        {"<setting set=\"Halvo 2\" filter=\"Other\" vlxml_version=\"1\">"},
        {"<setting set=\"halvo 2\" filter=\"Halvo\" vlxml_version=\"1\">"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.root);
        const QString text = Document(kEnglish, Param(kAmount, "33"), QString::fromUtf8(c.root));
        ParameterMap map;
        EXPECT_TRUE(ReadSettingString(text, map));
        EXPECT_EQ(map.value(kAmount), QVariant(33));

        QXmlStreamReader reader(text);
        QString name = "before", category = "before", description;
        EXPECT_FALSE(ReadSettingHeader(reader, "Halvo", name, category, description));
        // Unlike a wrong version, a foreign product clears the name and category, so the caller is
        // left with empty strings and not with those of an earlier file.
        EXPECT_TRUE(name.isEmpty());
        EXPECT_TRUE(category.isEmpty());
    }
}

TEST_F(SettingsDocument, HostileDocumentsFailAndChangeNothing)
{
    const QString good = Document(kEnglish, Param(kAmount, "33"));
    // Opens 20000 elements and closes none, so the reader meets deep nesting and then a closing
    // tag that doesn't match. The good amount placed before them must not reach the map.
    QString deep;
    for (int i = 0; i < 20000; ++i)
    {
        deep += QStringLiteral("<n>");
    }
    const struct
    {
        const char* label;
        QString text;
    } cases[] = {
        {"truncated", good.left(good.size() / 2)},
        {"not xml", QStringLiteral("HVmb=33")},
        {"empty", QString()},
        {"no setting root", QStringLiteral("<other vlxml_version=\"1\">") + kEnglish + Param(kAmount, "33") +
                                QStringLiteral("</other>")},
        {"deep nesting unclosed", Document(kEnglish, Param(kAmount, "33") + deep)},
        {"two roots", good + QStringLiteral("<setting/>")},
        {"undefined entity", Document(kEnglish, Param(kAmount, "&bogus;"))},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        ParameterMap map = live.Defaults();
        const ParameterMap before = map;
        EXPECT_FALSE(ReadSettingString(c.text, map));
        EXPECT_EQ(map, before);
    }
}

TEST_F(SettingsDocument, HostileFilesFailAndChangeNothing)
{
    const QString good = folder.filePath(QStringLiteral("good.f1s"));
    ParameterMap named = live.Defaults();
    // The file gets a name so that the uncut version would read successfully. Without one, each
    // read would return false whatever the damage.
    named.insert(kNames, QVariantMap{{"en_US", "Soft"}});
    named.insert(kAmount, 33);
    ASSERT_TRUE(WriteSettingFile(good, named));
    const QByteArray bytes = ReadBytes(good);

    const struct
    {
        const char* label;
        QByteArray bytes;
    } cases[] = {
        {"truncated", bytes.left(bytes.size() / 2)},
        {"odd byte count", bytes.left(bytes.size() / 2 + 1)},
        {"byte-order mark only", QByteArray("\xff\xfe")},
        {"latin-1 bytes under a UTF-16 declaration",
         QByteArray("<?xml version=\"1.0\" encoding=\"UTF-16\"?><setting vlxml_version=\"1\"/>")},
        {"random bytes", QByteArray("\x00\xd8\x00\xd8\x01\x02\x03", 7)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const QString path = folder.filePath(QStringLiteral("hostile.f1s"));
        WriteBytes(path, c.bytes);
        ParameterMap map = live.Defaults();
        const ParameterMap before = map;
        EXPECT_FALSE(ReadSettingFile(path, map));
        EXPECT_EQ(map, before);
        QString name, category, description;
        EXPECT_FALSE(ReadSettingHeaderFromFile(path, "Halvo", name, category, description));
    }

    ParameterMap map = live.Defaults();
    const ParameterMap before = map;
    EXPECT_FALSE(ReadSettingFile(folder.filePath(QStringLiteral("missing.f1s")), map));
    EXPECT_EQ(map, before);
}

// Covers three kinds of failure: a document that can't be formed, a place that can't be opened,
// and a write that breaks off. After each, the earlier file must hold the same bytes as before.
TEST_F(SettingsDocument, AFailedWriteLeavesTheOldFileWhole)
{
    const QString path = folder.filePath(QStringLiteral("kept.f1s"));
    ParameterMap named = live.Defaults();
    named.insert(kNames, QVariantMap{{"en_US", "Soft"}});
    ASSERT_TRUE(WriteSettingFile(path, named));
    const QByteArray before = ReadBytes(path);

    // A name XML cannot carry: the document cannot be formed.
    ParameterMap bad = named;
    bad.insert(kNames, QVariantMap{{"en_US", QString(QChar(1))}});
    EXPECT_FALSE(WriteSettingFile(path, bad));
    EXPECT_EQ(ReadBytes(path), before);
    QString text;
    EXPECT_FALSE(WriteSettingString(text, bad));

    // Places no document can be written to, root or not: a missing folder, and a "folder" that is a file.
    EXPECT_FALSE(WriteSettingFile(folder.filePath(QStringLiteral("missing/x.f1s")), named));
    EXPECT_FALSE(WriteSettingFile(path + QStringLiteral("/x.f1s"), named));
    EXPECT_EQ(ReadBytes(path), before);

    // A write that fails part-way (here at a file-size limit, which binds root too) leaves the old file.
    bool written = true;
    {
        const halvo_test::FileSizeLimit limit(16);
        ASSERT_TRUE(limit.Applied());
        // Writes the plain defaults, which lack the name stored in the old file, so even a
        // complete replacement would be noticed below. The result is carried out of the block and
        // checked once the limit object is gone.
        written = WriteSettingFile(path, live.Defaults());
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadBytes(path), before);
}

// An empty map gives the bare frame, which fixes the attribute order, the four-space indent, the
// self-closed empty elements and the final line break.
TEST_F(SettingsDocument, TheFilterAttributeNamesTheLiveFilter)
{
    QString text;
    ASSERT_TRUE(WriteSettingString(text, ParameterMap()));
    EXPECT_EQ(text, QStringLiteral("<?xml version=\"1.0\"?>\n"
                                   "<setting set=\"Halvo 2\" filter=\"Halvo\" vlxml_version=\"1\">\n"
                                   "    <languages/>\n"
                                   "    <parameters/>\n"
                                   "</setting>\n"));
}

// Halves of a surrogate pair cannot be carried by XML: a map holding one forms no document, and a document
// holding one is refused, as a text and as a file, while whole pairs travel.
TEST_F(SettingsDocument, LoneSurrogatesAreRefusedAndWholePairsTravel)
{
    // Together the halves encode 0x10000 + (0xd83d - 0xd800) * 0x400 + (0xde00 - 0xdc00) =
    // 0x1f600. XML allows that character but neither half alone, nor the halves in reverse order.
    const QString high(QChar(0xd83d));
    const QString low(QChar(0xde00));
    const QString pair = high + low;
    const struct
    {
        const char* label;
        QString name;
    } lone[] = {
        {"high half alone", QStringLiteral("Soft ") + high},
        {"low half alone", low + QStringLiteral(" soft")},
        {"halves swapped", low + high},
        {"non-character", QString(QChar(0xfffe))},
    };
    const QString path = folder.filePath(QStringLiteral("lone.f1s"));
    for (const auto& c : lone)
    {
        SCOPED_TRACE(c.label);
        ParameterMap bad = live.Defaults();
        bad.insert(kNames, QVariantMap{{"en_US", c.name}});
        QString text;
        EXPECT_FALSE(WriteSettingString(text, bad));
        EXPECT_FALSE(WriteSettingFile(path, bad));
        // A refused write must not leave even an empty file behind.
        EXPECT_FALSE(QFile::exists(path));

        // The same character read from a document, in a name and in a parameter's text.
        const QString documents[] = {
            Document(QStringLiteral("<lang locale=\"en_US\" name=\"%1\"/>").arg(c.name),
                     Param(kAmount, "33")),
            Document(kEnglish, Param(kAmount, QStringLiteral("3") + c.name)),
        };
        for (const QString& document : documents)
        {
            ParameterMap map = live.Defaults();
            const ParameterMap before = map;
            EXPECT_FALSE(ReadSettingString(document, map));
            EXPECT_EQ(map, before);

            QString fileText = document;
            // The file form is UTF-16, so the declaration is changed to name the encoding that the
            // bytes below really have.
            fileText.replace(QStringLiteral("<?xml version=\"1.0\"?>"),
                             QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>"));
            // The encoder would mend the lone half; the file gets its code units as they are.
            QByteArray bytes("\xff\xfe", 2);
            for (const QChar unit : fileText)
            {
                // The low byte goes first to match the byte-order mark: 0xd83d is stored as 3d d8.
                bytes.append(char(unit.unicode() & 0xff)).append(char(unit.unicode() >> 8));
            }
            WriteBytes(path, bytes);
            EXPECT_FALSE(ReadSettingFile(path, map));
            EXPECT_EQ(map, before);
            QString name, category, description;
            EXPECT_FALSE(ReadSettingHeaderFromFile(path, "Halvo", name, category, description));
            // The next case checks that a refused write creates no file at this path, so the one
            // made here has to go first.
            QFile::remove(path);
        }
    }

    ParameterMap good = live.Defaults();
    good.insert(kNames, QVariantMap{{"en_US", QStringLiteral("Soft ") + pair}});
    ASSERT_TRUE(WriteSettingFile(path, good));
    ParameterMap read = live.Defaults();
    ASSERT_TRUE(ReadSettingFile(path, read));
    EXPECT_EQ(read.value(kName).toString(), QStringLiteral("Soft ") + pair);
    QString text;
    ASSERT_TRUE(WriteSettingString(text, good));
    // Starts again from the defaults, so that the name left by the file read can't satisfy the
    // check on the string read.
    read = live.Defaults();
    ASSERT_TRUE(ReadSettingString(text, read));
    EXPECT_EQ(read.value(kName).toString(), QStringLiteral("Soft ") + pair);
}
