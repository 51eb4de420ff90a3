#pragma once

#include "image/VlColor.h"
#include "image/VlResult.h"

class IPrompt;

// The colour services of the standalone host, which works in RGB only (display correction: see
// DisplayColorCorrection). Components are 0..255.
class StandaloneColorServices
{
public:
    // Same model: copied. RGB to Gray: (R + G + B + 1) / 3 truncated, in all four. CMYK (255 = no ink) to
    // RGB: each component truncated, the fourth 255. Returns 0; any other pair returns -1 and leaves target
    // as the caller set it. Reads and writes only its arguments, so any thread may call it.
    static int ConvertColor(int sourceModel, const short source[4], int targetModel, short target[4]);

    // The colour picker, opened on components 0..2 read as RGB whatever model says. Chosen: result 0, model
    // RGB, components 0..2 the colour, component 3 untouched. Cancelled: result 1, nothing changed.
    static void PickColor(IPrompt& prompt, VlResult& result, int& model, short color[4]);

    // Fixed greys: 170 and 85 in components 0..2 of an RGB colour; component 3 untouched; result 0.
    static void GetForegroundColor(VlResult& result, VlColor& color);
    static void GetBackgroundColor(VlResult& result, VlColor& color);
};
