#pragma once

#include "image/ParameterMap.h"
#include "render/ParameterReaders.h"

#include <algorithm>

namespace halvo
{

// The range an integer parameter may take where a stage reads it: the dialog control's limits, or for the
// keys without a control the percentage range their defaults lie in. Values from outside (settings
// documents, repeat parameters, scripting) are clamped here, where they are read, so that no stored value
// can size a plane wrongly or overflow the arithmetic; in-range values are read unchanged.
struct ParameterRange
{
    int key;
    int minimum;
    int maximum;
};

inline constexpr ParameterRange kAmountRange{FourCharCode("HVmb"), 0, 100};
inline constexpr ParameterRange kCreamyRange{FourCharCode("HVcr"), -100, 100};
inline constexpr ParameterRange kZoomRange{FourCharCode("HVsf"), 0, 100};
// No control: the smoothing extent grows with it, so it is kept to the percentage range of its default 20.
inline constexpr ParameterRange kSmoothBlendingRange{FourCharCode("HVaa"), 0, 100};
// No control: a sharpness in percent, default 100.
inline constexpr ParameterRange kSelectionEdgeRange{FourCharCode("HVco"), 0, 100};

// ReadIntParameter clamped to the range: a missing or unconvertible value reads as 0, then clamped.
inline int ReadIntParameter(const ParameterMap& parameters, const ParameterRange& range)
{
    return std::clamp(::ReadIntParameter(parameters, range.key), range.minimum, range.maximum);
}

} // namespace halvo
