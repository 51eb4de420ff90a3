#pragma once

#include "image/ParameterMap.h"

namespace halvo
{

// Turns the values of a setting of the previous product version, already read over the current factory
// defaults, into their current meaning: blur regions are dropped, the numbered aperture shapes become shape
// ids, the highlight and vignette sliders move to their new scales, enumerations become four-character
// codes and a black vignette colour becomes white with the colour intensity negated. The arithmetic is single
// precision, as the previous version's was. Results are clamped to the current control ranges, and a value
// the old scales cannot map (a negative highlight value) becomes 0.
//
// The colour test converts through the host's colour services (HostColorConverter); a colour that cannot be
// converted is kept as it is.
void ConvertOlderHalvoSetting(ParameterMap& parameters);

} // namespace halvo
