// Build tool: writes the plug-in's two resources, the PiPL (plug-in property list) and the scripting
// terminology, as the raw little-endian blocks an image editor reads. Both get resource ID 16301.
//
//   halvo-plugin-resources PIPL_FILE TERMINOLOGY_FILE DIGEST_HEADER
//
// DIGEST_HEADER receives a checksum of both blocks, which the file embedding them includes, so that a build
// cache sees a change of the blocks as a change of that file.
//
// Layout choices where the blocks leave room (readers rely on them):
// - A PiPL property's length field counts its data without the padding; the data is followed by zero bytes up
//   to a multiple of 4, and the next property starts there.
// - A terminology parameter is: name, key, type, description, flags. An enumeration is: its code, the value
//   count, then per value: name, code, description.
// - The suite's level and version are 16-bit values, like every count and flag of the terminology.
// - Four-character codes are 32-bit values with the first character in the high byte, written little-endian,
//   so '8BIM' appears as the bytes "MIB8".
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace
{
constexpr std::uint16_t kResourceId = 16301;

class Block
{
public:
    void U8(std::uint8_t v) { bytes.push_back(v); }
    void U16(std::uint16_t v)
    {
        U8(std::uint8_t(v & 0xFF));
        U8(std::uint8_t(v >> 8));
    }
    void U32(std::uint32_t v)
    {
        U16(std::uint16_t(v & 0xFFFF));
        U16(std::uint16_t(v >> 16));
    }
    void Code(const char (&code)[5])
    {
        U32((std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
            (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3])));
    }
    // One length byte, then the characters.
    void PascalString(const std::string& text)
    {
        U8(std::uint8_t(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    void CString(const std::string& text)
    {
        bytes.insert(bytes.end(), text.begin(), text.end());
        U8(0);
    }
    void Append(const Block& other) { bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end()); }
    std::size_t Size() const { return bytes.size(); }

    std::vector<std::uint8_t> bytes;
};

// ---- The PiPL ----

struct Property
{
    const char* key;
    Block data;
};

std::vector<Property> PiplProperties()
{
    std::vector<Property> properties;
    const auto add = [&](const char* key, Block data) { properties.push_back({key, std::move(data)}); };
    Block b;

    b = {};
    b.Code("8BFM"); // a filter
    add("kind", b);

    b = {};
    b.PascalString("Halvo..."); // the menu item
    add("name", b);

    b = {};
    b.PascalString("Vorlund Halvo 2"); // the menu category
    add("catg", b);

    b = {};
    b.U32(4u << 16 | 0u); // interface version 4.0
    add("vers", b);

    b = {};
    b.CString("HalvoEntryPoint"); // the entry point of 64-bit code
    add("8664", b);

    b = {};
    b.U32(1);
    add("nabo", b);

    b = {};
    b.U32(0); // terminology version
    b.Code("hv02");
    b.Code("h2hv");
    b.U16(kResourceId);
    b.CString("Vorlund Halvo 2");
    add("hstm", b);

    b = {};
    b.U8(0x40 | 0x10); // grayscale and RGB
    b.U8(0);
    b.U8(0);
    b.U8(0);
    add("mode", b);

    b = {};
    b.CString("in( PSHOP_ImageMode, RGBMode, GrayScaleMode, Gray16Mode, RGB48Mode )");
    add("enbl", b);

    b = {};
    for (int filterCase = 1; filterCase <= 7; ++filterCase)
    {
        b.U8(1);    // input: straight data
        b.U8(1);    // output: straight data
        b.U8(0x0A); // flags
        b.U8(0);    // second flags
    }
    add("fici", b);

    b = {};
    b.U8(0x80); // filter layers
    b.U8(0);
    b.U8(0);
    b.U8(0);
    add("flly", b);
    return properties;
}

Block Pipl()
{
    const std::vector<Property> properties = PiplProperties();
    Block pipl;
    pipl.U16(1);
    pipl.U32(0);
    pipl.U32(std::uint32_t(properties.size()));
    for (const Property& property : properties)
    {
        pipl.Code("8BIM");
        char key[5] = {};
        for (int i = 0; i < 4; ++i)
        {
            key[i] = property.key[i];
        }
        pipl.Code(key);
        pipl.U32(0);
        pipl.U32(std::uint32_t(property.data.Size()));
        pipl.Append(property.data);
        // The data's own length is padded, whatever the offset it starts at.
        for (std::size_t pad = property.data.Size(); pad % 4 != 0; ++pad)
        {
            pipl.U8(0);
        }
    }
    return pipl;
}

// ---- The terminology ----

struct Parameter
{
    const char* name;
    const char key[5];
    const char type[5];
    std::uint16_t flags;
};

// The filter event's parameters, in order.
const Parameter kParameters[] = {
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

struct EnumValue
{
    const char* name;
    const char code[5];
};

struct Enumeration
{
    const char code[5];
    std::vector<EnumValue> values;
};

const Enumeration kEnumerations[] = {
    {"HVpt",
     {{"Preview Processed Image", "HVpp"}, {"Preview Halvo Mask", "HVpd"}, {"Preview Vignette Mask", "HVpv"}}},
    {"HVty", {{"Vignette Style Linear Burn", "HVlb"}, {"Vignette Style Multiply", "HVmu"}}},
    {"HVvg", {{"Focus Region", "HVvr"}, {"Natural", "HVvn"}, {"Custom", "HVvu"}}},
};

Block Terminology()
{
    Block t;
    t.U16(1);
    t.U8(1); // version 1.0
    t.U8(0);
    t.U16(0); // language
    t.U16(0); // script
    t.U16(1); // suites

    t.PascalString("Vorlund");
    t.PascalString("Vorlund Halvo 2");
    t.Code("hv02");
    t.U16(1); // level
    t.U16(1); // version
    t.U16(1); // events

    t.PascalString("Halvo 2 Filter");
    t.PascalString("");
    t.Code("hv02");
    t.Code("h2hv");
    t.Code("null"); // reply
    t.PascalString("");
    t.U16(0);
    t.Code("#ImR"); // direct parameter: an image reference
    t.PascalString("");
    t.U16(0xB000);
    t.U16(std::uint16_t(std::size(kParameters)));
    for (const Parameter& p : kParameters)
    {
        t.PascalString(p.name);
        t.Code(p.key);
        t.Code(p.type);
        t.PascalString("");
        t.U16(p.flags);
    }

    t.U16(0); // classes
    t.U16(0); // comparison operators
    t.U16(std::uint16_t(std::size(kEnumerations)));
    for (const Enumeration& e : kEnumerations)
    {
        t.Code(e.code);
        t.U16(std::uint16_t(e.values.size()));
        for (const EnumValue& v : e.values)
        {
            t.PascalString(v.name);
            t.Code(v.code);
            t.PascalString(v.name); // each value is described by its name
        }
    }
    return t;
}

bool Write(const std::string& path, const Block& block)
{
    const std::string temporary = path + ".part";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(block.bytes.data()), std::streamsize(block.bytes.size()));
        if (!file)
        {
            return false;
        }
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: halvo-plugin-resources PIPL_FILE TERMINOLOGY_FILE DIGEST_HEADER\n";
        return 2;
    }
    const Block pipl = Pipl();
    const Block terminology = Terminology();
    // FNV-1a over both blocks.
    std::uint64_t digest = 14695981039346656037ull;
    for (const Block* block : {&pipl, &terminology})
    {
        for (std::uint8_t byte : block->bytes)
        {
            digest = (digest ^ byte) * 1099511628211ull;
        }
    }
    Block header;
    const std::string text = "#define HALVO_RESOURCES_DIGEST \"" + std::to_string(digest) + "\"\n";
    header.bytes.assign(text.begin(), text.end());
    if (!Write(argv[1], pipl) || !Write(argv[2], terminology) || !Write(argv[3], header))
    {
        std::cerr << "halvo-plugin-resources: cannot write the resources\n";
        return 1;
    }
    return 0;
}
