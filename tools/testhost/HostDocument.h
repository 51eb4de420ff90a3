#pragma once

#include "HostRect.h"
#include "PnmImage.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testhost
{
// The document the test host hands to a plug-in: colour planes, an optional transparency plane after them,
// and an optional 8-bit selection. Samples are depth bits (8, 16 or 32), stored natively; 16-bit samples run
// 0..32768 and 32-bit samples are floats 0..1.
struct HostDocument
{
    int width = 0;
    int height = 0;
    int depth = 8;
    int imageMode = 3; // vlModeRGB
    int colourPlanes = 3;
    bool hasTransparency = false;
    // One vector per plane: colour planes, then the transparency plane.
    std::vector<std::vector<std::uint8_t>> planes;
    // width x height coverage bytes, empty for no selection.
    std::vector<std::uint8_t> selection;
    HostRect filterRect;
    // 0 chooses from transparency and selection.
    int filterCase = 0;

    int BytesPerChannel() const { return depth == 0 ? 1 : depth / 8; }
    int PlaneCount() const { return colourPlanes + (hasTransparency ? 1 : 0); }
    HostRect ImageRect() const { return {0, 0, width, height}; }
    bool HasSelection() const { return !selection.empty(); }
    // The filter case the record reports: the chosen one, or the one that follows from the document.
    int FilterCase() const;

    std::uint8_t* SampleAddress(int plane, int x, int y)
    {
        return planes[plane].data() + (std::size_t(y) * width + x) * BytesPerChannel();
    }
    const std::uint8_t* SampleAddress(int plane, int x, int y) const
    {
        return planes[plane].data() + (std::size_t(y) * width + x) * BytesPerChannel();
    }
    // The sample as a number: 0..255, 0..32768, or a float's value x 32768 rounded.
    std::uint32_t Sample(int plane, int x, int y) const;
    void SetSample(int plane, int x, int y, std::uint32_t value);

    // A document from a PNM picture: RGB (or RGB48) for colour files, grey (or Gray16) for grey ones; the
    // filter rectangle is the whole image.
    static HostDocument FromPnm(const PnmImage& image);
    // The colour planes as a PNM picture (8 or 16 bits; 32-bit documents are written as 16 bits).
    PnmImage ToPnm() const;
    // Adds a transparency plane from an 8-bit picture of the same size (scaled to the document's depth).
    bool AddTransparency(const PnmImage& alpha, std::string& error);
    // Adds a selection from an 8-bit grey picture of the same size.
    bool AddSelection(const PnmImage& mask, std::string& error);
};
} // namespace testhost
