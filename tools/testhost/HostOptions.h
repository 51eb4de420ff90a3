#pragma once

#include "CarelessOptions.h"

#include <cstdint>
#include <map>
#include <vector>
#include <set>
#include <string>
#include <utility>

namespace testhost
{
// One item of a scripting descriptor: key, type ('bool', 'long', 'doub', 'TEXT') and value.
struct DescriptorItem
{
    std::uint32_t key = 0;
    std::uint32_t type = 0;
    bool boolean = false;
    std::int32_t integer = 0;
    double number = 0.0;
    std::u16string text;
};

// What the test host offers and how it misbehaves on purpose.
struct HostOptions
{
    // Suites (by name) that AcquireSuite refuses.
    std::set<std::string> withheldSuites;
    // Record members left null: abortProc, progressProc, advanceState, displayPixels, colorServices,
    // bufferProcs, handleProcs, propertyProcs, sSPBasic, platformData, descriptorParameters, and the single
    // procedures of the tables by "table.procedure" (handleProcs.getSizeProc, ...).
    std::set<std::string> withheldProcedures;
    // No bigDocumentData: the plug-in must use the 16-bit fields.
    bool withoutBigDocument = false;
    // inLayerPlanes ... outNonLayerPlanes all 0 (planes still counts them).
    bool zeroPlaneCounts = false;
    // advanceState answers failAdvanceCode from its failAdvanceFrom-th call (1-based) on; 0 never fails.
    std::int32_t failAdvanceCode = 0;
    int failAdvanceFrom = 1;
    // abortProc answers 1 after this many polls; negative never.
    int abortAfterPolls = -1;
    // "finish" follows a failed "continue".
    bool finishAfterFailedContinue = false;
    // maxSpace of the record.
    std::int32_t maxSpace = 1 << 30;
    // The document name the 'unnm' property answers (UTF-8); empty gives no name.
    std::string documentName = "Untitled";
    // When not negative: 'unnm' answers a handle of exactly this many bytes (UTF-16 'n', then a zero unit).
    int documentNameBytes = -1;
    // The 'plip' property's value.
    std::intptr_t plipValue = 0;
    // Colour conversions the colour services refuse, as (source space, result space).
    std::set<std::pair<int, int>> refusedConversions;
    // allocateProc refuses requests once this many bytes are out; negative: no limit.
    std::int64_t bufferSpace = -1;
    // The record's foreground and background (16-bit per component).
    std::uint16_t foreground[3] = {0, 0, 0};
    std::uint16_t background[3] = {65535, 65535, 65535};
    // The native window handed over in platformData.
    std::uint64_t hostWindow = 0;
    // String IDs the action-control suite knows, with the type IDs it answers (0 is a valid answer).
    std::map<std::string, std::uint32_t> stringIds;
    // The descriptor handed to the first run, as items in order; empty: none.
    std::vector<DescriptorItem> descriptor;
    // playInfo of runs played by PlayRecord (replays are always silent).
    int playInfo = 1;
    // displayPixels: 0 draws the pixels as they are, 1 inverted, 2 fails (draws nothing).
    int display = 0;
    // The colour picker: the space the user picks in and the components picked; a negative space cancels.
    int pickSpace = -1;
    std::int16_t pickComponents[4] = {0, 0, 0, 0};
    // The switches of a careless host.
    CarelessOptions careless;
};
} // namespace testhost
