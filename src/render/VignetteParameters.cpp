/*
 * Turns the vignette's stored settings into values the arithmetic can use. Read fills a fresh
 * struct from the map, and IsActive and ProgressWeight then judge from amount and desaturation
 * alone. The colour stays text until VignetteColourFor converts it for a given image format.
 */
#include "render/VignetteParameters.h"

#include "image/Pixel.h"
#include "image/VlColor.h"
#include "render/ParameterReaders.h"

#include <algorithm>
#include <cmath>

VignetteParameters VignetteParameters::Read(const ParameterMap& parameters)
{
    const auto percent = [&parameters](const halvo::ParameterRange& range)
    { return float(halvo::ReadIntParameter(parameters, range)) * 0.01f; };

    VignetteParameters read;
    read.shape = ReadIntParameter(parameters, FourCharCode("HVvm"));
    read.style = ReadIntParameter(parameters, FourCharCode("HVsy"));
    read.amount = percent(halvo::kVignetteAmountRange);
    read.desaturation = percent(halvo::kVignetteDesaturationRange);
    // Read by key alone with no range passed, unlike the percentages around it.
    read.recovery = float(ReadIntParameter(parameters, halvo::kVignetteRecoveryKey)) * 0.01f;
    read.size = percent(halvo::kVignetteSizeRange);
    read.roundness = percent(halvo::kVignetteRoundnessRange);
    read.feather = percent(halvo::kVignetteFeatherRange);
    read.inverted = ReadBoolParameter(parameters, FourCharCode("HVse"));
    read.colour = ReadStringParameter(parameters, FourCharCode("HVvc"));
    return read;
}

bool VignetteParameters::IsActive() const
{
    // Percentages are whole numbers times 0.01f, so a stored 1 or -1 just meets the threshold and
    // only 0 counts as off.
    return std::fabs(amount) >= 0.01f || std::fabs(desaturation) >= 0.01f;
}

double VignetteParameters::ProgressWeight() const
{
    // 0.02 plus 0.08 in single precision.
    return std::fabs(amount) >= 0.01f || desaturation >= 0.01f ? 0.02 + double(0.08f) : 0.02;
}

namespace halvo
{

std::vector<float> VignetteColourFor(const QString& text, const ImageFormat& format, int colourCount)
{
    VlColor colour;
    colour.FromString(text);
    // A pixel without alpha, so that the converted components land at the front in channel order.
    ImageFormat colourFormat = format;
    colourFormat.hasAlpha = false;
    colourFormat.colorChannels = std::clamp(format.colorChannels, 0, 4);
    colourFormat.totalChannels = colourFormat.colorChannels;
    Pixel<float> pixel(colourFormat);
    const bool converted = colour.ToFloats(pixel) == VlResult::Success;

    // Starts out white, so a failed conversion keeps 1 everywhere. Entries past the converted
    // channels keep it too: with colourCount 5 and four channels, the fifth stays 1. A negative
    // count gives an empty vector.
    std::vector<float> values(std::size_t(std::max(colourCount, 0)), 1.0f);
    if (converted)
    {
        for (int k = 0; k < colourCount && k < colourFormat.colorChannels; ++k)
        {
            values[std::size_t(k)] = pixel.data[k];
        }
    }
    return values;
}

} // namespace halvo
