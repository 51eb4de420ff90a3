#pragma once

#include "image/ColorModel.h"

// The layout of one pixel: colour model, colour samples, and an optional alpha sample before or after them.
// Copied wherever an image is made.
struct ImageFormat
{
    int colorModel = ColorModel::RGB;
    int colorChannels = 3;
    bool hasAlpha = false;
    // 1 in every format the system builds; two alpha formats are compatible only with equal modes.
    int alphaMode = 1;
    // 1: alpha follows the colour samples; 0: it precedes them.
    int alphaLast = 1;
    // colorChannels, plus 1 with alpha.
    int totalChannels = 3;

    bool operator==(const ImageFormat&) const = default;

    int AlphaIndex() const { return alphaLast ? colorChannels : 0; }
    int FirstColorIndex() const { return hasAlpha && !alphaLast ? 1 : 0; }

    // The format of working planes and masks: unspecified model, one channel, no alpha.
    static constexpr ImageFormat Plane() { return ImageFormat{ColorModel::Unspecified, 1, false, 1, 1, 1}; }
};
