#pragma once

#include "HostRect.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace testhost
{
// How advanceState spoils what it hands back for a request (see CarelessOptions::delivery).
enum class Delivery
{
    // Everything asked for that lies inside the document.
    Whole,
    // One row less than that: the rectangle written back loses its last row.
    Short,
    // The rectangle written back turned over (its left and right swapped).
    TurnedOver,
    // Rows said to be one byte shorter than the pixels of the rectangle need.
    ShortRows,
    // No data for a rectangle that is not empty.
    NoData,
};

// The switches of a careless host: a record that describes its document wrongly, tables shorter than their
// structures, answers that are wrong or fail. All off by default. TestHost applies them to every record it
// makes and checks what a plug-in does with them (CarelessHost.h).
struct CarelessOptions
{
    // structSize the host reports for a table, by name: "record", "bufferProcs", "handleProcs",
    // "propertyProcs", "sSPBasic", "platformData", "descriptorParameters", "bigDocumentData", and the suites
    // "ChannelPorts", "ActionControl", "ActionDescriptor", "HandleSuite", "ColorSpace", "ZString". Procedures
    // past the size are traps (calling one is a violation), a descriptor handle past it is one the host never
    // handed out, a window past it is a window that does not exist, and any byte past it that a call changes
    // is a violation.
    std::map<std::string, std::uint32_t> structSizes;

    // What the record says of the document, instead of what the document gives; the host still serves
    // requests from the document it has. Rectangles and sizes go into both the 16-bit fields (cut) and the
    // 32-bit ones.
    std::optional<HostRect> filterRect;
    // Width and height of imageSize (wholeSize follows unless given too).
    std::optional<std::array<std::int32_t, 2>> imageSize;
    std::optional<std::array<std::int32_t, 2>> wholeSize;
    std::optional<int> depth;
    std::optional<int> imageMode;
    std::optional<int> planes;
    // inLayerPlanes, inTransparencyMask, inNonLayerPlanes, outLayerPlanes, outTransparencyMask,
    // outNonLayerPlanes.
    std::optional<std::array<int, 6>> planeCounts;

    // How advanceState answers requests, from the deliveryFrom-th call that lends something (1-based) on.
    Delivery delivery = Delivery::Whole;
    int deliveryFrom = 1;

    // The action-descriptor suite's GetCount answers this instead of the descriptor's item count.
    std::optional<std::uint32_t> descriptorCount;
    // The ZString suite's LengthAsUnicodeCString answers this instead of the text's length.
    std::optional<std::size_t> textLength;
    // newProc and the handle suite's New hand out handles this many bytes shorter than asked (not below 0).
    int handleShortfall = 0;
    // The entry point is called without a place for its result.
    bool withoutResult = false;
};
} // namespace testhost
