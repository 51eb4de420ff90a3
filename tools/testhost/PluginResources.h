#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testhost
{
// The bytes of the ELF section called name in the file at path; false with error set when the file is no
// 64-bit little-endian ELF file or has no such section.
bool ReadElfSection(const std::string& path, const std::string& name, std::vector<std::uint8_t>& bytes,
                    std::string& error);

// What an editor reads of a plug-in's property list (the PiPL).
struct PluginProperties
{
    std::uint32_t kind = 0;
    std::string name;
    std::string category;
    std::uint32_t version = 0;
    std::string entryPoint; // the '8664' property
    std::string enableExpression;
    std::vector<std::uint8_t> modes;
    // Every property in file order: (key, data without padding).
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> properties;

    // Parses a PiPL block; false with error set when it is damaged.
    static bool Parse(const std::vector<std::uint8_t>& bytes, PluginProperties& properties, std::string& error);
    // Reads the PiPL resource of a plug-in file.
    static bool Read(const std::string& path, PluginProperties& properties, std::string& error);

    // Evaluates the enabling expression for an image mode; false with error set when it cannot be read. An
    // empty expression enables every mode.
    bool Enables(int imageMode, bool& enabled, std::string& error) const;
};

// A four-character code as text.
std::string CodeText(std::uint32_t code);
} // namespace testhost
