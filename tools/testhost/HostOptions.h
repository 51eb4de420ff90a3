#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace testhost
{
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
};
} // namespace testhost
