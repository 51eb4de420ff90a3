#pragma once

#include "image/ParameterMap.h"
#include "render/ParameterRange.h"

// The parameters the blur stage reads, with the control ranges every read is clamped to.
namespace halvo
{
inline constexpr ParameterRange kTwistRange{FourCharCode("HVtw"), -100, 100};
inline constexpr ParameterRange kHighlightThresholdRange{FourCharCode("HVht"), 0, 100};
inline constexpr ParameterRange kHighlightBoostRange{FourCharCode("HVea"), 0, 100};
inline constexpr ParameterRange kGrainStrengthRange{FourCharCode("HVgr"), 0, 100};
inline constexpr ParameterRange kGrainSizeRange{FourCharCode("HVgs"), 0, 100};
inline constexpr int kApertureShapeKey = FourCharCode("HVas");
inline constexpr int kInvertedSelectionKey = FourCharCode("HVse");
inline constexpr int kBlurMaskDisplay = FourCharCode("HVpd");
} // namespace halvo
