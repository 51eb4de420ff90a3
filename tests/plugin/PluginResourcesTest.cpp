// The PiPL and the scripting terminology read back from the built plug-in file, as an editor reads them:
// byte for byte against the generated files, and field by field against the tables below, which are written
// out here on their own.
#include "PluginResources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using testhost::CodeText;

namespace
{
// Reads named sections out of the built plug-in with Section and holds them against expected
// bytes: whole files loaded by FileBytes, or blocks put together with Bytes and Text. The property
// list is walked by an offset that each row of a table moves on. The terminology goes through
// TerminologyReader, a cursor whose calls must follow the order of the fields, because each
// successful read starts where the last one stopped. Two tests use testhost::PluginProperties
// instead, one on the built file and one on enabling expressions set by hand.
std::vector<std::uint8_t> FileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // Stream buffer iterators take each byte as it is, white space included. A file that does not
    // open gives an empty vector, not an error.
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// A failed read is reported but does not stop the test, so a caller that indexes the result has to
// assert its size first.
std::vector<std::uint8_t> Section(const char* name)
{
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(testhost::ReadElfSection(PLUGIN_FILE, name, bytes, error)) << error;
    return bytes;
}

// Takes ints so that character literals and numbers can stand in one list; each is cut to its low
// eight bits.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<std::uint8_t> bytes;
    for (int v : values)
    {
        bytes.push_back(std::uint8_t(v));
    }
    return bytes;
}

// Adds neither a length byte nor a closing zero; callers put in whichever the property at hand
// needs.
std::vector<std::uint8_t> Text(const std::string& text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Reads the terminology block field by field.
class TerminologyReader
{
public:
    // Keeps a reference, not a copy, so the vector must outlive the reader.
    explicit TerminologyReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

    std::uint8_t U8() { return Ok(1) ? bytes_[at_++] : 0; }
    std::uint16_t U16()
    {
        if (!Ok(2))
        {
            return 0;
        }
        // Low byte first: the bytes 00 B0 read as 0xB000.
        const std::uint16_t v = std::uint16_t(bytes_[at_] | (bytes_[at_ + 1] << 8));
        at_ += 2;
        return v;
    }
    // Gives the four characters in reading order: the stored bytes '2', '0', 'v', 'h' come back as
    // "hv02".
    std::string Code()
    {
        if (!Ok(4))
        {
            return {};
        }
        // Little-endian: the first character is the last byte.
        const std::string code{char(bytes_[at_ + 3]), char(bytes_[at_ + 2]), char(bytes_[at_ + 1]), char(bytes_[at_])};
        at_ += 4;
        return code;
    }
    // A length byte, then that many characters. An empty result can be a real empty string or a
    // length that runs past the end; Failed tells the two apart.
    std::string String()
    {
        const std::size_t length = U8();
        if (!Ok(length))
        {
            return {};
        }
        const std::string text(bytes_.begin() + std::ptrdiff_t(at_), bytes_.begin() + std::ptrdiff_t(at_ + length));
        at_ += length;
        return text;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }
    bool Failed() const { return failed_; }

private:
    // Every read asks here before it moves at_, so at_ stays within the size and the subtraction
    // cannot wrap. The failure flag is never cleared, so one check at the end of a test covers all
    // reads before it.
    bool Ok(std::size_t n)
    {
        if (bytes_.size() - at_ < n)
        {
            failed_ = true;
            return false;
        }
        return true;
    }
    const std::vector<std::uint8_t>& bytes_;
    std::size_t at_ = 0;
    bool failed_ = false;
};
} // namespace

TEST(PluginResources, TheSectionsHoldTheGeneratedBlocks)
{
    const std::vector<std::uint8_t> pipl = Section(".rsrc.PIPL.16301");
    const std::vector<std::uint8_t> terminology = Section(".rsrc.AETE.16301");
    EXPECT_EQ(pipl, FileBytes(PIPL_FILE));
    EXPECT_EQ(terminology, FileBytes(TERMINOLOGY_FILE));
    // If section and file both came back empty, the comparisons above would hold; these two checks
    // rule that out.
    EXPECT_FALSE(pipl.empty());
    EXPECT_FALSE(terminology.empty());
}

TEST(PluginResources, ThePropertyListByteForByte)
{
    const std::vector<std::uint8_t> pipl = Section(".rsrc.PIPL.16301");
    // 10 bytes of header, 11 properties of 16 bytes each and 196 bytes of padded data make 382. An
    // assertion, because the slice below needs the bytes to be there.
    ASSERT_EQ(pipl.size(), 382u);
    const std::vector<std::uint8_t> start = Bytes({0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x00,
                                                   'M', 'I', 'B', '8', 'd', 'n', 'i', 'k', 0, 0, 0, 0, 4, 0, 0, 0,
                                                   'M', 'F', 'B', '8'});
    EXPECT_EQ(std::vector<std::uint8_t>(pipl.begin(), pipl.begin() + std::ptrdiff_t(start.size())), start);

    // Walk the properties: vendor, key, ID 0, length, data padded with zero bytes to 4.
    struct Expected
    {
        const char* key;
        std::vector<std::uint8_t> data;
        // The data size rounded up to a multiple of 4: the name takes 1 + 8 = 9 bytes and so fills
        // 12.
        std::size_t padded;
    };
    std::vector<std::uint8_t> name = Bytes({8});
    const std::vector<std::uint8_t> halvo = Text("Halvo...");
    name.insert(name.end(), halvo.begin(), halvo.end());
    std::vector<std::uint8_t> category = Bytes({15});
    const std::vector<std::uint8_t> vorlund = Text("Vorlund Halvo 2");
    category.insert(category.end(), vorlund.begin(), vorlund.end());
    // The entry point's name ends in a zero and has no length byte in front, unlike the name and
    // the category: 15 + 1 = 16 bytes.
    std::vector<std::uint8_t> entry = Text("HalvoEntryPoint");
    entry.push_back(0);
    // The codes are stored backwards and read "hv02" and "h2hv", the same two the terminology test
    // finds for its event. 0xAD, 0x3F is 0x3FAD, or 16301, the number in the section names. With
    // text and closing zero this makes 30 bytes, padded to 32.
    std::vector<std::uint8_t> terminology = Bytes({0, 0, 0, 0, '2', '0', 'v', 'h', 'v', 'h', '2', 'h', 0xAD, 0x3F});
    terminology.insert(terminology.end(), vorlund.begin(), vorlund.end());
    terminology.push_back(0);
    const std::string expression = "in( PSHOP_ImageMode, RGBMode, GrayScaleMode, Gray16Mode, RGB48Mode )";
    // Pins the literal itself: 68 characters and a zero are 69 bytes, which pad to the 72 in the
    // table.
    ASSERT_EQ(expression.size(), 68u);
    std::vector<std::uint8_t> enable = Text(expression);
    enable.push_back(0);
    std::vector<std::uint8_t> cases;
    for (int i = 0; i < 7; ++i)
    {
        cases.insert(cases.end(), {1, 1, 0x0A, 0});
    }
    // The rows stand in file order, since the walk below never searches for a key.
    const Expected expected[] = {
        {"kind", Bytes({'M', 'F', 'B', '8'}), 4},
        {"name", name, 12},
        {"catg", category, 16},
        {"vers", Bytes({0, 0, 4, 0}), 4},
        {"8664", entry, 16},
        {"nabo", Bytes({1, 0, 0, 0}), 4},
        {"hstm", terminology, 32},
        {"mode", Bytes({0x50, 0, 0, 0}), 4},
        {"enbl", enable, 72},
        {"fici", cases, 28},
        {"flly", Bytes({0x80, 0, 0, 0}), 4},
    };
    std::size_t at = 10;
    for (const Expected& e : expected)
    {
        // Stops the test before the 16 header bytes are indexed; going on with a wrong offset
        // would read outside the vector.
        ASSERT_LE(at + 16, pipl.size()) << e.key;
        EXPECT_EQ(std::string(pipl.begin() + std::ptrdiff_t(at), pipl.begin() + std::ptrdiff_t(at + 4)), "MIB8");
        const std::string key{char(pipl[at + 7]), char(pipl[at + 6]), char(pipl[at + 5]), char(pipl[at + 4])};
        EXPECT_EQ(key, e.key);
        // Joined with "or", the four ID bytes give zero just when each of them is zero.
        EXPECT_EQ(pipl[at + 8] | pipl[at + 9] | pipl[at + 10] | pipl[at + 11], 0) << e.key;
        const std::size_t length = pipl[at + 12] | (pipl[at + 13] << 8);
        // The stored length leaves out the padding, so the offset must move on by the padded size
        // and not by this value.
        EXPECT_EQ(length, e.data.size()) << e.key;
        at += 16;
        ASSERT_LE(at + e.padded, pipl.size()) << e.key;
        EXPECT_EQ(std::vector<std::uint8_t>(pipl.begin() + std::ptrdiff_t(at),
                                            pipl.begin() + std::ptrdiff_t(at + e.data.size())),
                  e.data)
            << e.key;
        for (std::size_t i = e.data.size(); i < e.padded; ++i)
        {
            EXPECT_EQ(pipl[at + i], 0) << e.key << " padding " << i;
        }
        at += e.padded;
    }
    // The last property has to end exactly at the end of the block, with nothing left over.
    EXPECT_EQ(at, pipl.size());
}

TEST(PluginResources, TheTestHostsReaderFindsTheEntryPointAndTheModes)
{
    testhost::PluginProperties properties;
    std::string error;
    ASSERT_TRUE(testhost::PluginProperties::Read(PLUGIN_FILE, properties, error)) << error;
    EXPECT_EQ(CodeText(properties.kind), "8BFM");
    EXPECT_EQ(properties.name, "Halvo...");
    EXPECT_EQ(properties.category, "Vorlund Halvo 2");
    EXPECT_EQ(properties.entryPoint, "HalvoEntryPoint");
    EXPECT_EQ(properties.properties.size(), 11u);
    // The four true rows match the four modes named in the enabling expression; the other numbers
    // must be turned down.
    const std::pair<int, bool> modes[] = {{1, true},   {3, true},  {10, true},  {11, true}, {0, false},
                                          {2, false},  {4, false}, {7, false},  {8, false}, {9, false},
                                          {12, false}, {13, false}, {15, false}, {17, false}};
    for (const auto& [mode, expected] : modes)
    {
        // Starts as the wrong answer, so a call that reports success without setting the value
        // fails the next check.
        bool enabled = !expected;
        ASSERT_TRUE(properties.Enables(mode, enabled, error)) << error;
        EXPECT_EQ(enabled, expected) << mode;
    }
}

TEST(PluginResources, TheTerminologyMatchesItsTables)
{
    const std::vector<std::uint8_t> bytes = Section(".rsrc.AETE.16301");
    TerminologyReader r(bytes);
    EXPECT_EQ(r.U16(), 1);
    EXPECT_EQ(r.U8(), 1);
    EXPECT_EQ(r.U8(), 0);
    EXPECT_EQ(r.U16(), 0); // language
    EXPECT_EQ(r.U16(), 0); // script
    // One suite, and below it one event, so both are read straight through without a loop.
    EXPECT_EQ(r.U16(), 1); // suites

    EXPECT_EQ(r.String(), "Vorlund");
    EXPECT_EQ(r.String(), "Vorlund Halvo 2");
    EXPECT_EQ(r.Code(), "hv02");
    EXPECT_EQ(r.U16(), 1); // level
    EXPECT_EQ(r.U16(), 1); // version
    EXPECT_EQ(r.U16(), 1); // events

    EXPECT_EQ(r.String(), "Halvo 2 Filter");
    EXPECT_EQ(r.String(), "");
    EXPECT_EQ(r.Code(), "hv02");
    EXPECT_EQ(r.Code(), "h2hv");
    EXPECT_EQ(r.Code(), "null");
    EXPECT_EQ(r.String(), "");
    EXPECT_EQ(r.U16(), 0);
    EXPECT_EQ(r.Code(), "#ImR");
    EXPECT_EQ(r.String(), "");
    EXPECT_EQ(r.U16(), 0xB000);

    struct Parameter
    {
        const char* name;
        const char* key;
        const char* type;
        // 0x2000 stands on the three rows whose type is a code from the enumerations table below:
        // HVpt, HVvg and HVty.
        int flags;
    };
    const Parameter parameters[] = {
        {"Create New Layer", "NLnl", "bool", 0},
        {"Setting", "SEna", "TEXT", 0},
        {"Category", "SEca", "TEXT", 0},
        {"Modified", "SEmo", "bool", 0},
        {"User Setting", "SEus", "bool", 0},
        {"Inverted Selection", "HVse", "bool", 0},
        {"Preview Display Mode", "HVpm", "HVpt", 0x2000},
        {"Blur In-Preview Regions", "HVre", "TEXT", 0},
        {"Vignette In-Preview Regions", "HVvp", "TEXT", 0},
        {"Halvo Amount", "HVmb", "long", 0},
        {"Zoom", "HVsf", "long", 0},
        {"Twist", "HVtw", "long", 0},
        {"Aperture Shape", "HVas", "TEXT", 0},
        {"Creamy", "HVcr", "long", 0},
        {"Aperture Rotation", "HVro", "doub", 0},
        {"Aperture Curvature", "HVbc", "long", 0},
        {"Use Halvo 1 Kernels", "HVqb", "bool", 0},
        {"Highlight Selection Threshold", "HVht", "long", 0},
        {"Highlight Boost Amount", "HVea", "long", 0},
        {"Grain Strength", "HVgr", "long", 0},
        {"Grain Size", "HVgs", "long", 0},
        {"Vignette Shape", "HVvm", "HVvg", 0x2000},
        {"Vignette Style", "HVsy", "HVty", 0x2000},
        {"Vignette Color", "HVvc", "TEXT", 0},
        {"Vignette Color Intensity", "HVva", "long", 0},
        {"Vignette Desaturation Amount", "HVst", "long", 0},
        {"Vignette Highlight Recovery Amount", "HVvh", "long", 0},
        {"Vignette Size", "HVvs", "long", 0},
        {"Vignette Roundness", "HVvo", "long", 0},
        {"Vignette Feather", "HVvf", "long", 0},
        {"Sharpen Selection Edge", "HVco", "long", 0},
        {"Smooth Blending", "HVaa", "long", 0},
    };
    // Asserted because a different count would put the loop out of step with the block, and every
    // later read would then report a false difference.
    ASSERT_EQ(r.U16(), std::size(parameters));
    for (const Parameter& p : parameters)
    {
        EXPECT_EQ(r.String(), p.name);
        EXPECT_EQ(r.Code(), p.key) << p.name;
        EXPECT_EQ(r.Code(), p.type) << p.name;
        EXPECT_EQ(r.String(), "") << p.name;
        EXPECT_EQ(r.U16(), p.flags) << p.name;
    }

    // A count of zero has no entries after it, so the next field follows at once.
    EXPECT_EQ(r.U16(), 0); // classes
    EXPECT_EQ(r.U16(), 0); // comparison operators
    struct Enumeration
    {
        const char* code;
        std::vector<std::pair<const char*, const char*>> values;
    };
    const Enumeration enumerations[] = {
        {"HVpt",
         {{"Preview Processed Image", "HVpp"}, {"Preview Halvo Mask", "HVpd"}, {"Preview Vignette Mask", "HVpv"}}},
        {"HVty", {{"Vignette Style Linear Burn", "HVlb"}, {"Vignette Style Multiply", "HVmu"}}},
        {"HVvg", {{"Focus Region", "HVvr"}, {"Natural", "HVvn"}, {"Custom", "HVvu"}}},
    };
    ASSERT_EQ(r.U16(), std::size(enumerations));
    for (const Enumeration& e : enumerations)
    {
        EXPECT_EQ(r.Code(), e.code);
        ASSERT_EQ(r.U16(), e.values.size()) << e.code;
        for (const auto& [name, code] : e.values)
        {
            EXPECT_EQ(r.String(), name);
            EXPECT_EQ(r.Code(), code) << name;
            EXPECT_EQ(r.String(), name) << "the description is the name";
        }
    }
    // Failed catches a read past the end and AtEnd catches bytes left unread; together they show
    // that the block is exactly as long as the tables say.
    EXPECT_FALSE(r.Failed());
    EXPECT_TRUE(r.AtEnd());
}

TEST(PluginResources, TheEnablingExpressionReader)
{
    testhost::PluginProperties properties;
    std::string error;
    bool enabled = false;
    // Covers both operators, parentheses and uneven spacing. At least one of the two in() terms
    // must hold for mode 9, and the whole must be false for mode 3.
    properties.enableExpression = "in( PSHOP_ImageMode, CMYKMode ) || (true && in(PSHOP_ImageMode, LabMode))";
    ASSERT_TRUE(properties.Enables(9, enabled, error)) << error;
    EXPECT_TRUE(enabled);
    ASSERT_TRUE(properties.Enables(3, enabled, error)) << error;
    EXPECT_FALSE(enabled);
    // An unknown mode, an unclosed parenthesis, an unknown word and text after a complete term.
    // Each must make the call itself fail, which differs from a mode that is merely not enabled.
    for (const char* broken : {"in( PSHOP_ImageMode, NoSuchMode )", "in( PSHOP_ImageMode, RGBMode", "maybe",
                               "in( PSHOP_ImageMode, RGBMode ) garbage"})
    {
        properties.enableExpression = broken;
        EXPECT_FALSE(properties.Enables(3, enabled, error)) << broken;
    }
}
