#pragma once

#include "image/ImageFormat.h"
#include "image/ParameterMap.h"
#include "render/ParameterRange.h"

#include <QString>

#include <vector>

// The vignette's parameters, read once per task; those with a control are clamped to its range. Percentages
// enter the arithmetic as the stored integer times 0.01 in single precision.
struct VignetteParameters
{
    // Natural (HVvn), following the blur regions (HVvr) or its own regions (anything else).
    int shape = 0;
    // HVmu makes a negative amount blend towards black; every other style darkens.
    int style = 0;
    // Positive: blend towards the colour; negative: darken.
    float amount = 0.0f;
    float desaturation = 0.0f;
    float recovery = 0.0f;
    // Natural shape only.
    float size = 0.0f;
    float roundness = 0.0f;
    float feather = 0.0f;
    // Region shapes: invert the selection coverage.
    bool inverted = false;
    // The vignette colour's text ("RGB: 255 255 255 ").
    QString colour;

    static VignetteParameters Read(const ParameterMap& parameters);

    // Whether the vignette changes anything: the highlight recovery alone does not.
    bool IsActive() const;
    // The stage's share of a tile's progress: larger when the vignette runs.
    double ProgressWeight() const;
};

namespace halvo
{

inline constexpr int kVignetteNatural = FourCharCode("HVvn");
inline constexpr int kVignetteFollowsBlurRegions = FourCharCode("HVvr");

// The vignette colour of text as display-space values (0..1), one per colour channel of an image of
// format: the colour converted to the format's colour model. Text that does not parse gives grey
// (192, 192, 192); a colour that cannot be converted (no host converter, or one that refuses the pair)
// gives white, the factory colour, rather than the black a failed conversion leaves.
std::vector<float> VignetteColourFor(const QString& text, const ImageFormat& format, int colourCount);

} // namespace halvo
