#pragma once

#include "plugin/PluginMain.h"

#include "HostDocument.h"
#include "TestHost.h"

#include <cstdint>
#include <vector>

namespace plugin_test
{
// A picture of w x h with the given colour planes and depth, sample (x, y, c) = 10y + x + 50c.
inline testhost::HostDocument Document(int w = 8, int h = 6, int channels = 3, int depth = 8)
{
    testhost::PnmImage image;
    image.width = w;
    image.height = h;
    image.channels = channels;
    image.depth = depth;
    image.samples.resize(std::size_t(w) * h * channels);
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            for (int c = 0; c < channels; ++c)
            {
                image.At(x, y, c) = std::uint16_t((10 * y + x + 50 * c) % 256);
            }
        }
    }
    return testhost::HostDocument::FromPnm(image);
}

// A 32-bit grey document of w x h, every sample 0.0, the filter rectangle the whole image.
inline testhost::HostDocument FloatDocument(int w, int h)
{
    testhost::HostDocument document;
    document.width = w;
    document.height = h;
    document.depth = 32;
    document.imageMode = vlModeGray32;
    document.colourPlanes = 1;
    document.planes.assign(1, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 0));
    document.filterRect = document.ImageRect();
    return document;
}

// The plug-in's dispatch as the test host calls it, for filter index filterIndex.
inline testhost::EntryFunction Entry(int filterIndex = 0)
{
    return [filterIndex](std::int16_t selector, FilterRecord* record, std::intptr_t* data, std::int16_t* result)
    { PluginMain(selector, record, data, result, filterIndex); };
}
} // namespace plugin_test
