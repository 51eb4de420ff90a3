/*
 * Rewrites the values of an imported older setting, in place, to the scales, shape names and codes
 * the filter uses now. Halvo::ImportSetting calls it after the base import has filled the map. It
 * must run just once per import, because converted values look like old ones: a highlight value of
 * 25 becomes 50, and a second pass would make it 71.
 */
#include "filter/OlderHalvoSettings.h"

#include "filter/ParameterRegistry.h"
#include "filter/SettingNumber.h"
#include "image/VlColor.h"

#include <climits>
#include <cmath>

namespace halvo
{

namespace
{

// floor(100 × sqrt(v / 100) + 0.5) in single precision: the highlight sliders moved from a squared scale.
int FromSquaredScale(int v)
{
    // For example 25 gives a root of 0.5 and the result 50, 10 gives 32, and 100 stays 100.
    const float root = std::sqrt(float(v) * 0.01f);
    const float scaled = std::floor(100.0f * root + 0.5f);
    // A negative old value has no root; it maps to the bottom of the scale.
    return std::isfinite(scaled) ? int(scaled) : 0;
}

// The vignette sliders ran -100..100 and now run 0..100.
int FromSymmetricScale(int v)
{
    float t = 0.0f;
    if (v < -100)
    {
        t = 0.0f;
    }
    else if (v >= 100)
    {
        t = 1.0f;
    }
    else
    {
        // Shifts and halves the old range: -50 gives 0.25 and so 25, and 0 lands on 50. Values
        // outside it were already set to an end above, so 150 gives 100.
        t = (float(v) + 100.0f) / 200.0f;
    }
    return int(std::floor(100.0f * t + 0.5f));
}

QString ShapeIdOf(int number)
{
    if (number == 2)
    {
        return QStringLiteral("Internal&Heart");
    }
    if (number >= 3 && number <= 11)
    {
        return QStringLiteral("Internal&%1 Blades").arg(number);
    }
    // Also the answer for 0, 1, negative numbers and anything above 11.
    return QStringLiteral("Internal&Circle");
}

} // namespace

void ConvertOlderHalvoSetting(ParameterMap& parameters)
{
    // A missing key reads as 0 and is still converted and written, so a setting without "HVvs"
    // leaves with 50.
    const auto intOf = [&parameters](const char(&code)[5])
    { return parameters.value(FourCharCode(code)).toInt(); };

    // The old region text is dropped and not converted; the map leaves here without this key.
    parameters.remove(FourCharCode("HVre"));

    int shape = 0;
    if (!ReadSettingInteger(parameters.value(FourCharCode("HVas")).toString(), shape))
    {
        shape = 0;
    }
    parameters.insert(FourCharCode("HVas"), ShapeIdOf(shape));

    parameters.insert(FourCharCode("HVht"), FromSquaredScale(intOf("HVht")));
    parameters.insert(FourCharCode("HVea"), FromSquaredScale(intOf("HVea")));

    parameters.insert(FourCharCode("HVvm"), intOf("HVvm") == 1 ? FourCharCode("HVvn") : FourCharCode("HVvr"));

    parameters.insert(FourCharCode("HVvs"), FromSymmetricScale(intOf("HVvs")));
    parameters.insert(FourCharCode("HVvf"), FromSymmetricScale(intOf("HVvf")));

    parameters.insert(FourCharCode("HVsy"), FourCharCode("HVlb"));

    VlColor color;
    color.FromString(parameters.value(FourCharCode("HVvc")).toString());
    unsigned char r = 0;
    unsigned char g = 0;
    // These start at 0, which is black, so the success test below is what keeps an unreadable
    // colour from being taken for black.
    unsigned char b = 0;
    // The previous version used black for "no colour"; its white is the current neutral colour.
    if (color.GetRGB(r, g, b).IsSuccess() && r == 0 && g == 0 && b == 0)
    {
        parameters.insert(FourCharCode("HVvc"), VlColor(255, 255, 255).ToString());
        const int intensity = intOf("HVva");
        // The sign is turned over, 40 becoming -40. INT_MIN has no positive counterpart in an int,
        // so it becomes INT_MAX.
        parameters.insert(FourCharCode("HVva"), intensity == INT_MIN ? INT_MAX : -intensity);
    }

    const int curvature = intOf("HVbc");
    if (curvature < 0)
    {
        // Division drops the fraction towards zero: -10 becomes -2 and -3 becomes 0. Positive
        // values stay as they are.
        parameters.insert(FourCharCode("HVbc"), curvature / 4);
    }

    // Runs last so that it also covers the values written above. The parameters must be registered
    // by then, which CreateHalvoFilter does before it returns the filter.
    for (auto entry = parameters.begin(); entry != parameters.end(); ++entry)
    {
        entry.value() = ParameterRegistry::Clamped(entry.key(), entry.value());
    }
}

} // namespace halvo
