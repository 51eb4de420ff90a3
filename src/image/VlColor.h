#pragma once

#include "image/Pixel.h"
#include "image/VlResult.h"

#include <QColor>
#include <QString>

// A colour in one of the host's colour models (RGB, HSB, CMYK, Lab, Gray) with four signed 16-bit components,
// of which the model uses 3, 4 (CMYK) or 1 (Gray); the rest are carried along. RGB components run 0..255.
// Conversions go through the host's converter (HostColorConverter); without one, or for a pair the host does
// not support, they fail with -1 and deliver black rather than undefined values.
class VlColor
{
public:
    // RGB (192, 192, 192).
    VlColor() = default;
    explicit VlColor(const QColor& color);
    VlColor(unsigned char r, unsigned char g, unsigned char b);

    bool operator==(const VlColor&) const = default;

    // The number of components the model uses.
    int MeaningfulComponents() const;

    // Converts to targetModel; target is always written (zeros on failure).
    VlResult ConvertTo(int targetModel, short target[4]) const;

    // The colour in RGB with alpha 255, from the low byte of each converted component; an invalid QColor when
    // the conversion fails.
    QColor ToQColor() const;
    // The low bytes of the RGB components; 0, 0, 0 when the conversion fails.
    VlResult GetRGB(unsigned char& r, unsigned char& g, unsigned char& b) const;
    // Writes the pixel format's colour samples in its colour model, each the low byte of the converted
    // component / 255; zeros when the conversion fails.
    VlResult ToFloats(Pixel<float>& pixel) const;

    // "RGB: 204 204 204 ": the model's name, a colon and a blank, then each used component and a blank.
    QString ToString() const;
    // Reads the text form back. Returns false and leaves the colour unchanged for an empty text, an unknown
    // model word (case-sensitive) or components that are missing or not 16-bit numbers.
    bool FromString(const QString& text);

    int model = 0;
    short components[4] = {192, 192, 192, 0};
};
