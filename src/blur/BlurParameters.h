#pragma once

#include "image/ParameterMap.h"
#include "render/ParameterRange.h"

// The keys the blur stage reads besides the ranged ones of render/ParameterRange.h.
namespace halvo
{
inline constexpr int kApertureShapeKey = FourCharCode("HVas");
inline constexpr int kInvertedSelectionKey = FourCharCode("HVse");
inline constexpr int kBlurMaskDisplay = FourCharCode("HVpd");
} // namespace halvo
