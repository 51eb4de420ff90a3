#pragma once

#include "image/ParameterMap.h"
#include "render/ParameterReaders.h"

#include <algorithm>

namespace halvo
{

// The range an integer parameter may take where the engine reads it: the limits of the dialog control that
// edits it. Values from outside (settings documents, repeat parameters, scripting) are clamped here, where
// they are read, so that no stored value can size a plane wrongly or overflow the arithmetic; in-range
// values are read unchanged. Keys without a control have no range and keep what documents give them.
struct ParameterRange
{
    int key;
    int minimum;
    int maximum;
};

// Every ranged parameter of the Halvo filter, in one place: the filter's parameter table registers these
// limits for the dialog's controls, and the render and blur stages clamp their reads to them.
inline constexpr ParameterRange kAmountRange{FourCharCode("HVmb"), 0, 100};
inline constexpr ParameterRange kCreamyRange{FourCharCode("HVcr"), -100, 100};
// The dial wraps at 360, so the stored angle runs 0..359.
inline constexpr ParameterRange kRotationRange{FourCharCode("HVro"), 0, 359};
inline constexpr ParameterRange kTwistRange{FourCharCode("HVtw"), -100, 100};
inline constexpr ParameterRange kCurvatureRange{FourCharCode("HVbc"), -100, 100};
inline constexpr ParameterRange kZoomRange{FourCharCode("HVsf"), 0, 100};
inline constexpr ParameterRange kHighlightThresholdRange{FourCharCode("HVht"), 0, 100};
inline constexpr ParameterRange kHighlightBoostRange{FourCharCode("HVea"), 0, 100};
inline constexpr ParameterRange kGrainStrengthRange{FourCharCode("HVgr"), 0, 100};
inline constexpr ParameterRange kGrainSizeRange{FourCharCode("HVgs"), 0, 100};
inline constexpr ParameterRange kVignetteSizeRange{FourCharCode("HVvs"), 0, 100};
inline constexpr ParameterRange kVignetteRoundnessRange{FourCharCode("HVvo"), -100, 100};
inline constexpr ParameterRange kVignetteFeatherRange{FourCharCode("HVvf"), 0, 100};
inline constexpr ParameterRange kVignetteAmountRange{FourCharCode("HVva"), -100, 100};
inline constexpr ParameterRange kVignetteDesaturationRange{FourCharCode("HVst"), 0, 100};

inline constexpr ParameterRange kRangedParameters[] = {
    kAmountRange,
    kCreamyRange,
    kRotationRange,
    kTwistRange,
    kCurvatureRange,
    kZoomRange,
    kHighlightThresholdRange,
    kHighlightBoostRange,
    kGrainStrengthRange,
    kGrainSizeRange,
    kVignetteSizeRange,
    kVignetteRoundnessRange,
    kVignetteFeatherRange,
    kVignetteAmountRange,
    kVignetteDesaturationRange,
};

// Keys without a control. Smooth blending is a width: a negative one would shrink the planes below the
// tile, so it is read as at least 0; larger values are the document's to choose.
inline constexpr int kSmoothBlendingKey = FourCharCode("HVaa");
inline constexpr int kSelectionEdgeKey = FourCharCode("HVco");
inline constexpr int kVignetteRecoveryKey = FourCharCode("HVvh");

// ReadIntParameter clamped to the range: a missing or unconvertible value reads as 0, then clamped.
inline int ReadIntParameter(const ParameterMap& parameters, const ParameterRange& range)
{
    return std::clamp(::ReadIntParameter(parameters, range.key), range.minimum, range.maximum);
}

} // namespace halvo
