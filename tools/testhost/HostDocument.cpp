/*
 * Builds a planar document from PNM pictures, adds transparency and selection to it, and writes
 * its colour planes back out as a picture. Sample and SetSample hold the conversion between stored
 * bytes and plain integers, so the picture loops need no case for each depth. Width, height, depth
 * and colour plane count have to be set before planes are added, because plane sizes and sample
 * addresses are computed from them.
 */
#include "HostDocument.h"

#include "plugin/VlHostInterface.h"

#include <cmath>

namespace testhost
{
int HostDocument::FilterCase() const
{
    // A chosen case wins even where it disagrees with the planes or the selection.
    if (filterCase != 0)
    {
        return filterCase;
    }
    if (hasTransparency)
    {
        return HasSelection() ? vlFilterCaseEditableTransparencyWithSelection
                              : vlFilterCaseEditableTransparencyNoSelection;
    }
    return HasSelection() ? vlFilterCaseFlatImageWithSelection : vlFilterCaseFlatImageNoSelection;
}

std::uint32_t HostDocument::Sample(int plane, int x, int y) const
{
    const std::uint8_t* at = SampleAddress(plane, x, y);
    switch (BytesPerChannel())
    {
    case 1:
        return *at;
    case 2:
    {
        // Planes are byte vectors, so wider samples are copied out instead of read through a cast
        // pointer.
        std::uint16_t v;
        std::memcpy(&v, at, 2);
        return v;
    }
    default:
    {
        float f;
        std::memcpy(&f, at, 4);
        // Clamping first bounds the result to 0..32768, and fmax turns a NaN into 0. A float of
        // 0.5 gives 16384.
        return static_cast<std::uint32_t>(std::lround(std::fmin(std::fmax(f, 0.0f), 1.0f) * 32768.0f));
    }
    }
}

void HostDocument::SetSample(int plane, int x, int y, std::uint32_t value)
{
    std::uint8_t* at = SampleAddress(plane, x, y);
    switch (BytesPerChannel())
    {
    case 1:
        *at = static_cast<std::uint8_t>(value);
        break;
    case 2:
    {
        const std::uint16_t v = static_cast<std::uint16_t>(value);
        std::memcpy(at, &v, 2);
        break;
    }
    default:
    {
        // Nothing is clamped on the way in: 65535 is stored as almost 2.0, which Sample then reads
        // back as 32768.
        const float f = float(value) / 32768.0f;
        std::memcpy(at, &f, 4);
        break;
    }
    }
}

HostDocument HostDocument::FromPnm(const PnmImage& image)
{
    HostDocument document;
    document.width = image.width;
    document.height = image.height;
    document.depth = image.depth;
    document.colourPlanes = image.channels;
    if (image.channels == 1)
    {
        document.imageMode = image.depth == 8 ? vlModeGrayScale : vlModeGray16;
    }
    else
    {
        document.imageMode = image.depth == 8 ? vlModeRGB : vlModeRGB48;
    }
    // The planes need their full size before the loop below, since SetSample writes through an
    // unchecked address.
    document.planes.assign(image.channels,
                           std::vector<std::uint8_t>(std::size_t(image.width) * image.height * (image.depth / 8)));
    for (int c = 0; c < image.channels; ++c)
    {
        for (int y = 0; y < image.height; ++y)
        {
            for (int x = 0; x < image.width; ++x)
            {
                document.SetSample(c, x, y, image.At(x, y, c));
            }
        }
    }
    document.filterRect = document.ImageRect();
    return document;
}

PnmImage HostDocument::ToPnm() const
{
    PnmImage image;
    image.width = width;
    image.height = height;
    // With fewer than three colour planes only plane 0 is written; planes past the third are
    // dropped.
    image.channels = colourPlanes >= 3 ? 3 : 1;
    image.depth = BytesPerChannel() == 1 ? 8 : 16;
    image.samples.resize(std::size_t(width) * height * image.channels);
    for (int c = 0; c < image.channels; ++c)
    {
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                image.At(x, y, c) = static_cast<std::uint16_t>(Sample(c, x, y));
            }
        }
    }
    return image;
}

bool HostDocument::AddTransparency(const PnmImage& alpha, std::string& error)
{
    if (alpha.width != width || alpha.height != height || alpha.channels != 1 || alpha.depth != 8)
    {
        error = "the transparency must be an 8-bit grey picture of the document's size";
        return false;
    }
    // A second call overwrites the existing transparency plane instead of appending another.
    if (!hasTransparency)
    {
        planes.emplace_back(std::size_t(width) * height * BytesPerChannel());
        hasTransparency = true;
    }
    // PlaneCount includes the transparency plane only once hasTransparency is set, so this index
    // is taken afterwards: 3 for an RGB document.
    const int plane = PlaneCount() - 1;
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const std::uint32_t v = alpha.At(x, y, 0);
            // Scales 0..255 to 0..32768, rounding to nearest: 255 gives 32768 and 128 gives 16448.
            SetSample(plane, x, y, BytesPerChannel() == 1 ? v : (v * 32768u + 127u) / 255u);
        }
    }
    return true;
}

bool HostDocument::AddSelection(const PnmImage& mask, std::string& error)
{
    if (mask.width != width || mask.height != height || mask.channels != 1 || mask.depth != 8)
    {
        error = "the selection must be an 8-bit grey picture of the document's size";
        return false;
    }
    // Replaces any earlier selection.
    selection.resize(std::size_t(width) * height);
    for (std::size_t i = 0; i < selection.size(); ++i)
    {
        selection[i] = static_cast<std::uint8_t>(mask.samples[i]);
    }
    return true;
}
} // namespace testhost
