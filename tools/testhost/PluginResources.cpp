/*
 * Takes a plug-in's property list out of its ELF file and answers questions about it.
 * ReadElfSection finds a section by name and copies its bytes, PluginProperties::Parse turns such
 * bytes into named fields plus a list of the raw properties, and Read chains the two. Enables
 * hands the stored expression to Expression, a recursive-descent reader that computes the result
 * while it parses, with no tree in between. ReadElfSection and Parse touch their output only on
 * success; failures return false with a message in error.
 */
#include "PluginResources.h"

#include "plugin/VlHostInterface.h"

#include <elf.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

namespace testhost
{
namespace
{
constexpr const char* kPiplSection = ".rsrc.PIPL.16301";

// Puts the value together byte by byte, so p needs no alignment and the host's byte order does not
// matter. The caller must have checked that four bytes are there.
std::uint32_t Le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

std::uint16_t Le16(const std::uint8_t* p)
{
    // Both bytes are widened to int before the shift, so nothing is lost: 0x34, 0x12 gives 0x1234.
    return std::uint16_t(p[0] | (p[1] << 8));
}

// The names of the image modes in enabling expressions.
const std::map<std::string, int>& ModeNames()
{
    // Built on the first call and shared afterwards. Lookups are case-sensitive and match whole
    // names.
    static const std::map<std::string, int> names = {
        {"BitmapMode", vlModeBitmap},       {"GrayScaleMode", vlModeGrayScale},
        {"IndexedMode", vlModeIndexedColor}, {"RGBMode", vlModeRGB},
        {"CMYKMode", vlModeCMYK},           {"HSLMode", vlModeHSL},
        {"HSBMode", vlModeHSB},             {"MultichannelMode", vlModeMultichannel},
        {"DuotoneMode", vlModeDuotone},     {"LabMode", vlModeLab},
        {"Gray16Mode", vlModeGray16},       {"RGB48Mode", vlModeRGB48},
        {"Lab48Mode", vlModeLab48},         {"CMYK64Mode", vlModeCMYK64},
        {"DeepMultichannelMode", vlModeDeepMultichannel}, {"Duotone16Mode", vlModeDuotone16},
        {"RGB96Mode", vlModeRGB96},         {"Gray32Mode", vlModeGray32},
    };
    return names;
}

// A small reader of enabling expressions: in( PSHOP_ImageMode, names... ), true, false, joined by || and &&
// and grouped by parentheses.
class Expression
{
public:
    // Only a reference to text is kept, so the string must outlive the Expression.
    Expression(const std::string& text, int mode) : text_(text), mode_(mode) {}

    // Or reads as much as forms an expression, and the rest of the text must be white space. The
    // position in the message is where reading stopped, which is after an unknown name: "in
    // (PSHOP_ImageMode, Foo)" reports 24, just past Foo. value may already have been written when
    // false is returned.
    bool Evaluate(bool& value, std::string& error)
    {
        if (!Or(value))
        {
            error = "cannot read the enabling expression at " + std::to_string(at_) + ": " + text_;
            return false;
        }
        Skip();
        // Catches text such as "true)" or "true false", where a complete expression is followed by
        // something else.
        if (at_ != text_.size())
        {
            error = "unexpected text in the enabling expression: " + text_.substr(at_);
            return false;
        }
        return true;
    }

private:
    void Skip()
    {
        // The cast matters: isspace is undefined for negative char values other than EOF.
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])))
        {
            ++at_;
        }
    }
    // Skips white space even when the token does not match. It compares a plain prefix with no
    // word boundary, which suits punctuation; words are read with Name instead.
    bool Take(const char* token)
    {
        Skip();
        const std::size_t length = std::strlen(token);
        if (text_.compare(at_, length, token) == 0)
        {
            at_ += length;
            return true;
        }
        return false;
    }
    // Returns an empty string when no name starts here. Term rejects that, since it is neither a
    // keyword nor a mode name.
    std::string Name()
    {
        Skip();
        const std::size_t start = at_;
        while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_'))
        {
            ++at_;
        }
        return text_.substr(start, at_ - start);
    }
    // Or calls And and And calls Term, so && binds tighter than ||: "true || false && false" is
    // read as true || (false && false) and gives true.
    bool Or(bool& value)
    {
        if (!And(value))
        {
            return false;
        }
        while (Take("||"))
        {
            bool right = false;
            // The right side is parsed even when value is already true, because its text must be
            // consumed and checked.
            if (!And(right))
            {
                return false;
            }
            value = value || right;
        }
        return true;
    }
    bool And(bool& value)
    {
        if (!Term(value))
        {
            return false;
        }
        while (Take("&&"))
        {
            bool right = false;
            if (!Term(right))
            {
                return false;
            }
            value = value && right;
        }
        return true;
    }
    bool Term(bool& value)
    {
        if (Take("("))
        {
            // Goes back to the lowest precedence inside parentheses, so any expression may be
            // nested there.
            return Or(value) && Take(")");
        }
        const std::string name = Name();
        if (name == "true" || name == "false")
        {
            value = name == "true";
            return true;
        }
        // The order of these tests is the grammar: Take and Name each move at_ forward, and the
        // short circuit stops at the first piece that does not fit.
        if (name != "in" || !Take("(") || Name() != "PSHOP_ImageMode")
        {
            return false;
        }
        // A list without mode names, "in(PSHOP_ImageMode)", is accepted and stays false.
        value = false;
        while (Take(","))
        {
            const auto found = ModeNames().find(Name());
            if (found == ModeNames().end())
            {
                // An unknown mode name fails the whole expression, even after an earlier name has
                // matched, so it is reported instead of silently counting as no match.
                return false;
            }
            value = value || found->second == mode_;
        }
        return Take(")");
    }

    const std::string& text_;
    int mode_;
    std::size_t at_ = 0;
};
} // namespace

// The first character is the most significant byte: 0x6B696E64 gives "kind". Bytes are copied as
// they are, printable or not.
std::string CodeText(std::uint32_t code)
{
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i)
    {
        text[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    }
    return text;
}

// Loads the whole file, locates the table of section names through the header, then walks the
// section headers and copies the first section whose name matches.
bool ReadElfSection(const std::string& path, const std::string& name, std::vector<std::uint8_t>& bytes,
                    std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        error = "cannot open " + path;
        return false;
    }
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Elf64_Ehdr header;
    if (image.size() < sizeof header)
    {
        error = path + " is no ELF file";
        return false;
    }
    std::memcpy(&header, image.data(), sizeof header);
    // The entry size must equal Elf64_Shdr because sectionHeader steps through the table by that
    // size.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_shentsize != sizeof(Elf64_Shdr))
    {
        error = path + " is no 64-bit little-endian ELF file";
        return false;
    }
    const auto sectionHeader = [&](std::size_t index, Elf64_Shdr& out)
    {
        const std::uint64_t at = header.e_shoff + index * sizeof(Elf64_Shdr);
        if (header.e_shoff > image.size() || at + sizeof(Elf64_Shdr) > image.size())
        {
            return false;
        }
        // Copied into a local because the offset comes from the file and need not be aligned for
        // Elf64_Shdr.
        std::memcpy(&out, image.data() + at, sizeof out);
        return true;
    };
    Elf64_Shdr names;
    // The offset is compared first, so the subtraction in the size test cannot wrap around. The
    // same pattern guards the section data below.
    if (header.e_shstrndx >= header.e_shnum || !sectionHeader(header.e_shstrndx, names) ||
        names.sh_offset > image.size() || names.sh_size > image.size() - names.sh_offset)
    {
        error = path + " has no readable section names";
        return false;
    }
    for (std::size_t i = 0; i < header.e_shnum; ++i)
    {
        Elf64_Shdr section;
        // A header that cannot be read, or whose name lies outside the name table, is passed over;
        // the other sections can still match.
        if (!sectionHeader(i, section) || section.sh_name >= names.sh_size)
        {
            continue;
        }
        const char* sectionName = reinterpret_cast<const char*>(image.data() + names.sh_offset + section.sh_name);
        const std::size_t room = names.sh_size - section.sh_name;
        // strnlen returning room means no terminator before the table's end. This must be tested
        // first, as the comparison after it reads up to a terminator.
        if (strnlen(sectionName, room) == room || name != sectionName)
        {
            continue;
        }
        // SHT_NOBITS sections such as .bss take no space in the file, so there is nothing to copy.
        if (section.sh_type == SHT_NOBITS || section.sh_offset > image.size() ||
            section.sh_size > image.size() - section.sh_offset)
        {
            error = "section " + name + " of " + path + " holds no data";
            return false;
        }
        bytes.assign(image.begin() + std::ptrdiff_t(section.sh_offset),
                     image.begin() + std::ptrdiff_t(section.sh_offset + section.sh_size));
        return true;
    }
    error = path + " has no section " + name;
    return false;
}

// The block starts with 10 bytes: a 16-bit 1, a 32-bit 0 and a 32-bit count. A property has a
// 16-byte head, with its signature at offset 0, key at 4 and data length at 12, followed by its
// data.
bool PluginProperties::Parse(const std::vector<std::uint8_t>& bytes, PluginProperties& out, std::string& error)
{
    if (bytes.size() < 10 || Le16(bytes.data()) != 1 || Le32(bytes.data() + 2) != 0)
    {
        error = "not a property list of version 0";
        return false;
    }
    PluginProperties result;
    const std::uint32_t count = Le32(bytes.data() + 6);
    std::size_t at = 10;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        if (bytes.size() - at < 16 || Le32(bytes.data() + at) != VL_FOURCC('8', 'B', 'I', 'M'))
        {
            error = "property " + std::to_string(i) + " is damaged";
            return false;
        }
        const std::uint32_t key = Le32(bytes.data() + at + 4);
        const std::uint32_t length = Le32(bytes.data() + at + 12);
        at += 16;
        if (length > bytes.size() - at)
        {
            error = "property " + CodeText(key) + " runs past the end";
            return false;
        }
        std::vector<std::uint8_t> data(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + length));
        // Data is padded to a multiple of four: a length of 5 advances by 8, a length of 8 by 8.
        at += (length + 3) / 4 * 4;
        // Stops at the first zero byte or at the end of the data, so a missing terminator is
        // accepted.
        const auto cString = [&data] { return std::string(data.begin(), std::find(data.begin(), data.end(), 0)); };
        switch (key)
        {
        case VL_FOURCC('k', 'i', 'n', 'd'):
            result.kind = data.size() >= 4 ? Le32(data.data()) : 0;
            break;
        case VL_FOURCC('n', 'a', 'm', 'e'):
            // The first byte is the length, cut to what is really there: the bytes 5, 'A', 'b'
            // give "Ab", as min(5, 2) is 2.
            result.name = data.empty() ? std::string() : std::string(data.begin() + 1, data.begin() + 1 + std::min<std::size_t>(data[0], data.size() - 1));
            break;
        case VL_FOURCC('c', 'a', 't', 'g'):
            result.category = data.empty() ? std::string() : std::string(data.begin() + 1, data.begin() + 1 + std::min<std::size_t>(data[0], data.size() - 1));
            break;
        case VL_FOURCC('v', 'e', 'r', 's'):
            result.version = data.size() >= 4 ? Le32(data.data()) : 0;
            break;
        case VL_FOURCC('8', '6', '6', '4'):
            result.entryPoint = cString();
            break;
        case VL_FOURCC('e', 'n', 'b', 'l'):
            result.enableExpression = cString();
            break;
        case VL_FOURCC('m', 'o', 'd', 'e'):
            result.modes = data;
            break;
        default:
            break;
        }
        // Must come after the switch, since the move empties data. Unknown keys are kept here too,
        // and when a key occurs twice the list has both while the named field holds the later one.
        result.properties.emplace_back(key, std::move(data));
    }
    if (at > bytes.size())
    {
        error = "the last property's padding runs past the end";
        return false;
    }
    out = std::move(result);
    return true;
}

bool PluginProperties::Read(const std::string& path, PluginProperties& properties, std::string& error)
{
    std::vector<std::uint8_t> bytes;
    return ReadElfSection(path, kPiplSection, bytes, error) && Parse(bytes, properties, error);
}

bool PluginProperties::Enables(int imageMode, bool& enabled, std::string& error) const
{
    if (enableExpression.empty())
    {
        enabled = true;
        return true;
    }
    // The temporary refers to enableExpression, a member that outlives this call.
    return Expression(enableExpression, imageMode).Evaluate(enabled, error);
}
} // namespace testhost
