/*
 * Holds a colour as a model number with four shorts and translates it between models through one
 * process-wide function pointer. ConvertTo is the only place that calls this pointer; GetRGB and
 * ToFloats narrow its result to bytes, and ToQColor builds on GetRGB. The text form needs no
 * converter, since it stores the model's name beside the raw components.
 */
#include "image/VlColor.h"

#include "image/HostColorConverter.h"

#include <QIODevice>
#include <QTextStream>

#include <algorithm>
#include <cstdint>

std::atomic<HostColorConversion> HostColorConverter{nullptr};

namespace
{
// Indexed by model number: ToString looks a name up and FromString turns its position back into a
// model, so the order must match the ColorModel values.
const char* const kModelNames[] = {"RGB:", "HSB:", "CMYK:", "Lab:", "Gray:"};

int ComponentsOf(int model)
{
    switch (model)
    {
    case ColorModel::CMYK:
        return 4;
    case ColorModel::Gray:
        return 1;
    default:
        return 3;
    }
}

// Wraps instead of clamping: 256 becomes 0 and -1 becomes 255.
unsigned char LowByte(short value)
{
    return static_cast<unsigned char>(static_cast<std::uint16_t>(value) & 0xff);
}
} // namespace

VlColor::VlColor(const QColor& color)
    : components{short(color.red()), short(color.green()), short(color.blue()), 0}
{
}

VlColor::VlColor(unsigned char r, unsigned char g, unsigned char b) : components{r, g, b, 0} {}

int VlColor::MeaningfulComponents() const
{
    return ComponentsOf(model);
}

VlResult VlColor::ConvertTo(int targetModel, short target[4]) const
{
    // The same model needs no converter, so this succeeds even while none is set.
    if (targetModel == model)
    {
        std::copy_n(components, 4, target);
        return VlResult::Success;
    }
    std::fill_n(target, 4, short(0));
    // Loaded once, so the pointer tested for null is the one called, even if another thread
    // replaces it in between.
    const HostColorConversion convert = HostColorConverter.load();
    if (convert == nullptr)
    {
        return VlResult::Failure;
    }
    // The converter writes to a local array, so whatever it leaves behind on failure never reaches
    // target, which stays zero.
    short converted[4] = {0, 0, 0, 0};
    if (convert(model, components, targetModel, converted) != 0)
    {
        return VlResult::Failure;
    }
    std::copy_n(converted, 4, target);
    return VlResult::Success;
}

QColor VlColor::ToQColor() const
{
    unsigned char r, g, b;
    if (GetRGB(r, g, b) != VlResult::Success)
    {
        return QColor();
    }
    return QColor(r, g, b, 255);
}

VlResult VlColor::GetRGB(unsigned char& r, unsigned char& g, unsigned char& b) const
{
    short rgb[4];
    const VlResult result = ConvertTo(ColorModel::RGB, rgb);
    r = LowByte(rgb[0]);
    g = LowByte(rgb[1]);
    b = LowByte(rgb[2]);
    return result;
}

VlResult VlColor::ToFloats(Pixel<float>& pixel) const
{
    short converted[4];
    const VlResult result = ConvertTo(pixel.format.colorModel, converted);
    // The clamp keeps the loop within the four converted components, whatever channel count the
    // format states.
    const int samples = std::clamp(pixel.format.colorChannels, 0, 4);
    const int first = pixel.format.FirstColorIndex();
    for (int c = 0; c < samples; ++c)
    {
        pixel.data[first + c] = float(LowByte(converted[c])) / 255.0f;
    }
    return result;
}

QString VlColor::ToString() const
{
    QString text;
    if (model >= 0 && model < 5)
    {
        text = QString::fromLatin1(kModelNames[model]) + QLatin1Char(' ');
    }
    for (int c = 0; c < MeaningfulComponents(); ++c)
    {
        text += QString::number(components[c]) + QLatin1Char(' ');
    }
    return text;
}

bool VlColor::FromString(const QString& text)
{
    if (text.isEmpty())
    {
        return false;
    }
    QString input = text;
    QTextStream stream(&input, QIODevice::ReadOnly);
    QString word;
    stream >> word;
    const auto found = std::find(std::begin(kModelNames), std::end(kModelNames), word);
    if (found == std::end(kModelNames))
    {
        return false;
    }
    const int newModel = int(found - std::begin(kModelNames));
    // All or nothing: a half-read text would leave a colour nobody asked for.
    short read[4];
    // Starts from the current components, so those the new model does not use survive: "Gray: 40 "
    // read into 192, 192, 192, 0 gives 40, 192, 192, 0.
    std::copy_n(components, 4, read);
    for (int c = 0; c < ComponentsOf(newModel); ++c)
    {
        qlonglong value = 0;
        stream >> value;
        // Checked before narrowing, so 40000 is refused rather than wrapped to a negative short.
        if (stream.status() != QTextStream::Ok || value < INT16_MIN || value > INT16_MAX)
        {
            return false;
        }
        read[c] = short(value);
    }
    model = newModel;
    std::copy_n(read, 4, components);
    return true;
}
