#pragma once

#include "CarelessOptions.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testhost
{
class TestHost;

// The bytes of a table past the size its host reported, as they were when the record was made.
struct TableTail
{
    std::string name;
    const std::uint8_t* start = nullptr;
    std::vector<std::uint8_t> bytes;
};

// The careless side of the test host (CarelessOptions): applied to each fresh record, checked after each call
// and each delivery. Works on TestHost's own members.
class CarelessHost
{
public:
    // Applies the record overrides, the reported table sizes (with traps and poison past them) and the
    // withheld suite procedures ("Suite.Procedure" in HostOptions::withheldProcedures) to the host's record.
    static void Prepare(TestHost& host);
    // After a call: a violation for each table whose bytes past its reported size changed.
    static void CheckTails(TestHost& host);
    // Spoils what advanceState just handed back, as the delivery option says.
    static void Deliver(TestHost& host);
    // Whether the host filled member of table, as it reports (so that the host itself keeps to its sizes).
    template <typename Table, typename Member>
    static bool Filled(const Table& table, const Member& member)
    {
        const auto offset = static_cast<std::size_t>(reinterpret_cast<const char*>(&member) -
                                                     reinterpret_cast<const char*>(&table));
        return offset + sizeof(Member) <= table.structSize;
    }
    // A trap was called: a procedure past the end of a short table.
    static void Trapped(const char* procedure);
};
} // namespace testhost
