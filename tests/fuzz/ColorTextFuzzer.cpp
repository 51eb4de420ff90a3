// Colour texts (the vignette colour parameter): a text either reads or leaves the colour alone, and a colour
// read writes a text that reads back to the same colour and text.

#include "image/VlColor.h"

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    VlColor color;
    const VlColor before = color;
    if (!color.FromString(fuzz::TextFromBytes(data, size)))
    {
        FUZZ_CHECK(color == before);
        return 0;
    }
    const QString written = color.ToString();
    VlColor again;
    FUZZ_CHECK(again.FromString(written));
    FUZZ_CHECK(again.model == color.model);
    for (int c = 0; c < color.MeaningfulComponents(); ++c)
    {
        FUZZ_CHECK(again.components[c] == color.components[c]);
    }
    FUZZ_CHECK(again.ToString() == written);
    return 0;
}
