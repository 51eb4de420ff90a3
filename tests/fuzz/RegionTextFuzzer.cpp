// Region-list texts (the blur-region and vignette-region parameters, from settings and documents): any text
// reads without harm, and what a list writes reads back to a list that writes the same text.

#include "render/RegionList.h"

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    RegionList list;
    list.FromString(fuzz::TextFromBytes(data, size));
    const QString written = list.ToString();

    RegionList again;
    again.FromString(written);
    FUZZ_CHECK(again.Count() == list.Count());
    // An empty list has no current region: any negative index means that.
    FUZZ_CHECK(list.Count() == 0 ? list.currentIndex < 0 && again.currentIndex < 0
                                 : again.currentIndex == list.currentIndex);
    FUZZ_CHECK(again.ToString() == written);
    return 0;
}
