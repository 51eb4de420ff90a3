#pragma once

#include "image/ParameterMap.h"

// The parameter keys that name the stored setting a parameter map came from; the parameter table registers
// them beside the filter's own parameters, and a settings document stores them like any other.
inline constexpr int SettingNameKey = FourCharCode("SEna");
inline constexpr int SettingCategoryKey = FourCharCode("SEca");
// True for a setting of the user's folder, false for a factory setting.
inline constexpr int SettingIsUserKey = FourCharCode("SEus");
// True once a parameter was changed after the setting was loaded or saved.
inline constexpr int SettingModifiedKey = FourCharCode("SEmo");
// The name, the category and the description in each language: maps from a locale name (en_US) to the text.
inline constexpr int SettingNamesKey = FourCharCode("SEls");
inline constexpr int SettingCategoriesKey = FourCharCode("SElc");
inline constexpr int SettingDescriptionsKey = FourCharCode("SEld");
