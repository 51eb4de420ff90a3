// Careless hosts: records that describe their document wrongly, tables shorter than their structures, absent
// procedures and answers that are wrong. Every such record either runs, keeping every rule of the host, or is
// refused with -1 before the plug-in calls or writes anything of the host.
#include "PluginTestHost.h"

#include "plugin/FilterGlobals.h"
#include "plugin/FilterRecordAccess.h"

#include "support/filter/FakeGeneralFilter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <vector>

using namespace plugin_test;
using testhost::CarelessOptions;
using testhost::DescriptorItem;
using testhost::HostDocument;
using testhost::HostOptions;
using testhost::TestHost;

namespace
{
// Runs with a filter that needs no dialog and renders by inverting the image through the adapter.
struct FakeFilterInUse
{
    FakeFilterInUse()
    {
        FilterGlobals::SetFilterFactory(
            [](IHostAdapter* host, int) -> IGeneralFilter* { return new FakeGeneralFilter(host); },
            [](IGeneralFilter* filter) { delete static_cast<FakeGeneralFilter*>(filter); });
    }
    ~FakeFilterInUse() { FilterGlobals::SetFilterFactory(nullptr, nullptr); }
};

DescriptorItem Item(const char (&key)[5], std::uint32_t type)
{
    DescriptorItem item;
    item.key = static_cast<std::uint32_t>(FourCharCode(key));
    item.type = type;
    item.integer = 7;
    item.text = u"seven";
    return item;
}

// A 12 x 10 RGB picture with a selection everywhere but its first column.
HostDocument Selected()
{
    HostDocument document = Document(12, 10);
    document.selection.assign(120, 255);
    for (int y = 0; y < 10; ++y)
    {
        document.selection[std::size_t(y) * 12] = 0;
    }
    return document;
}

// Every byte of the record and of the tables it points to that the plug-in could write.
std::vector<std::uint8_t> Snapshot(const FilterRecord& record)
{
    std::vector<std::uint8_t> bytes;
    const auto add = [&bytes](const void* block, std::size_t size)
    {
        if (block != nullptr)
        {
            const auto* b = static_cast<const std::uint8_t*>(block);
            bytes.insert(bytes.end(), b, b + size);
        }
    };
    add(&record, sizeof record);
    add(record.bigDocumentData, sizeof(VlBigDocumentData));
    add(record.descriptorParameters, sizeof(VlDescriptorParameters));
    add(record.platformData, sizeof(VlPlatformData));
    return bytes;
}

struct CarelessCase
{
    const char* name;
    std::function<void(HostOptions&)> careless;
    HostDocument document = Selected();
};
} // namespace

// Records the plug-in cannot work on: the start selector answers -1 at once, having called and written
// nothing of the host. (A turned-over filter rectangle once cleared 2^64 bytes a row of the mask; one wider
// than an int can count gave a mask of no bytes that was then filled.)
TEST(CarelessHosts, RecordsThatCannotBeServedAreRefusedUntouched)
{
    const int w = 12;
    const int h = 10;
    const CarelessCase cases[] = {
        {"filter rectangle turned over, with a mask",
         [](HostOptions& o) {
             o.careless.filterRect = {{5, 0, 2, 4}};
         }},
        {"filter rectangle upside down",
         [](HostOptions& o) {
             o.careless.filterRect = {{0, 6, 4, 2}};
         }},
        {"filter rectangle wider than an int counts",
         [](HostOptions& o) {
             o.careless.filterRect = {{INT_MIN, 0, INT_MAX, 4}};
         }},
        {"filter rectangle past the image",
         [=](HostOptions& o) {
             o.careless.filterRect = {{0, 0, w + 1, h}};
         }},
        {"filter rectangle before the image",
         [](HostOptions& o) {
             o.careless.filterRect = {{-3, 0, 4, 4}};
         }},
        {"negative image size",
         [](HostOptions& o) {
             o.careless.imageSize = {{-12, 10}};
         }},
        {"negative document size",
         [](HostOptions& o) {
             o.careless.wholeSize = {{12, -1}};
         }},
        {"depth of no mode", [](HostOptions& o) { o.careless.depth = 24; }},
        {"depth not the mode's", [](HostOptions& o) { o.careless.depth = 16; }},
        {"negative plane count",
         [](HostOptions& o) {
             o.careless.planeCounts = {{3, -1, 0, 3, 0, 0}};
         }},
        {"two transparency planes",
         [](HostOptions& o) {
             o.careless.planeCounts = {{3, 2, 0, 3, 2, 0}};
         }},
        {"colour planes not the mode's",
         [](HostOptions& o) {
             o.careless.planeCounts = {{2, 0, 0, 2, 0, 0}};
         }},
        {"more colour planes than a pixel holds",
         [](HostOptions& o)
         {
             o.careless.imageMode = vlModeMultichannel;
             o.careless.planeCounts = {{7, 0, 0, 7, 0, 0}};
         }},
        {"no counts and planes that cannot hold the colours",
         [](HostOptions& o)
         {
             o.careless.planeCounts = {{0, 0, 0, 0, 0, 0}};
             o.careless.planes = 2;
         }},
        {"record shorter than the plug-in's",
         [](HostOptions& o) { o.careless.structSizes["record"] = sizeof(FilterRecord) - 4; }},
    };
    for (const CarelessCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeFilterInUse fake;
        HostOptions options;
        options.playInfo = vlPlaySilent;
        c.careless(options);
        TestHost host(c.document, options);
        const std::vector<std::uint8_t> before = Snapshot(host.Record());
        EXPECT_EQ(host.Call(vlSelectorStart, Entry()), -1);
        EXPECT_EQ(Snapshot(host.Record()), before);
        EXPECT_EQ(host.CallCount(), 0) << host.Report();
        EXPECT_EQ(gGlobals, nullptr);
        EXPECT_TRUE(host.Violations().empty()) << host.Report();
    }
}

// Careless hosts whose records can still be served: the run ends as the same run on a careful host, or as
// the host's missing procedures make it end (a start answering 1), and keeps every rule of the host.
TEST(CarelessHosts, RecordsThatCanBeServedRunWithinTheHostsRules)
{
    const std::vector<std::pair<int, int>> whole = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}};
    const std::vector<std::pair<int, int>> lacking = {{1, 0}, {2, 0}, {3, 1}};
    const DescriptorItem text = Item("HVre", VL_TYPE_TEXT);
    const DescriptorItem number = Item("HVmb", VL_TYPE_INTEGER);
    const DescriptorItem replay = Item("NLap", VL_TYPE_BOOLEAN);
    struct Case
    {
        const char* name;
        std::function<void(HostOptions&)> careless;
        std::vector<std::pair<int, int>> calls;
    };
    const Case cases[] = {
        // Once the switch to 32-bit coordinates landed 21 bytes past such a block.
        {"big-document block of 67 bytes",
         [](HostOptions& o) { o.careless.structSizes["bigDocumentData"] = 67; }, whole},
        {"descriptor parameters without the descriptor",
         [](HostOptions& o)
         { o.careless.structSizes["descriptorParameters"] = offsetof(VlDescriptorParameters, descriptor); },
         whole},
        // A replay by the sibling component asks for a type ID on every start.
        {"action-control suite of its header only",
         [&](HostOptions& o)
         {
             o.careless.structSizes["ActionControl"] = 8;
             o.descriptor = {replay};
         },
         whole},
        {"action-control suite without its procedure",
         [&](HostOptions& o)
         {
             o.withheldProcedures.insert("ActionControl.StringIDToTypeID");
             o.descriptor = {replay};
         },
         whole},
        {"action-descriptor suite that ends before GetCount",
         [&](HostOptions& o)
         {
             o.careless.structSizes["ActionDescriptor"] = offsetof(VlActionDescriptorSuite, GetCount);
             o.descriptor = {number};
         },
         whole},
        {"action-descriptor suite without GetCount",
         [&](HostOptions& o)
         {
             o.withheldProcedures.insert("ActionDescriptor.GetCount");
             o.descriptor = {number};
         },
         whole},
        {"action-descriptor suite without its setters",
         [&](HostOptions& o)
         {
             o.careless.structSizes["ActionDescriptor"] = offsetof(VlActionDescriptorSuite, PutInteger);
             o.descriptor = {number, text};
         },
         whole},
        {"text suite that ends before the length",
         [&](HostOptions& o)
         {
             o.careless.structSizes["ZString"] = offsetof(VlZStringSuite, LengthAsUnicodeCString);
             o.descriptor = {text};
         },
         whole},
        {"text of a length no memory holds",
         [&](HostOptions& o)
         {
             o.careless.textLength = std::size_t(1) << 40;
             o.descriptor = {text, number};
         },
         whole},
        {"descriptor of four billion items",
         [&](HostOptions& o)
         {
             o.careless.descriptorCount = 4000000000u;
             o.descriptor = {number};
         },
         whole},
        {"handle suite of its header only", [](HostOptions& o) { o.careless.structSizes["HandleSuite"] = 8; },
         whole},
        {"basic suite without ReleaseSuite",
         [](HostOptions& o) { o.careless.structSizes["sSPBasic"] = offsetof(VlBasicSuite, ReleaseSuite); },
         whole},
        {"handles a byte shorter than asked", [](HostOptions& o) { o.careless.handleShortfall = 1; }, whole},
        {"handles a byte shorter than asked, of a size it cannot tell",
         [](HostOptions& o)
         {
             o.careless.handleShortfall = 1;
             o.withheldProcedures.insert("handleProcs.getSizeProc");
         },
         whole},
        {"handle procedures that end before disposeProc",
         [](HostOptions& o) { o.careless.structSizes["handleProcs"] = offsetof(VlHandleProcs, disposeProc); },
         lacking},
        {"buffer procedures that end before freeProc",
         [](HostOptions& o) { o.careless.structSizes["bufferProcs"] = offsetof(VlBufferProcs, freeProc); },
         lacking},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeFilterInUse fake;
        HostOptions options;
        options.playInfo = vlPlaySilent;
        c.careless(options);
        TestHost host(Selected(), options);
        const testhost::RunRecord run = host.PlayRecord(Entry());
        EXPECT_EQ(run.calls, c.calls);
        EXPECT_TRUE(host.Violations().empty()) << host.Report();
        EXPECT_EQ(host.LiveBuffers(), 0);
    }
}

// Handles the host cannot take back stay the host's: a failed start that saves the parameters does not drop
// the repeat parameters or the descriptor it was handed for ones it cannot dispose of (they were once
// replaced, and lost).
TEST(CarelessHosts, HandlesTheHostCannotTakeBackStayItsOwn)
{
    FakeFilterInUse fake;
    HostOptions options;
    options.playInfo = vlPlaySilent;
    options.withheldProcedures = {"handleProcs.disposeProc", "HandleSuite.Dispose"};
    options.descriptor = {Item("HVmb", VL_TYPE_INTEGER)};
    TestHost host(Selected(), options);
    const VlHandle parameters = host.MakeHandle({4, 0, 0, 0, 0, 0, 0, 0});
    host.SetKeptParameters(parameters);
    const VlHandle descriptor = host.KeptDescriptor();
    const testhost::RunRecord run = host.PlayRecord(Entry());
    const std::vector<std::pair<int, int>> expected = {{2, 0}, {3, 1}};
    EXPECT_EQ(run.calls, expected);
    EXPECT_EQ(host.KeptParameters(), parameters);
    EXPECT_EQ(host.KeptDescriptor(), descriptor);
    EXPECT_TRUE(host.Violations().empty()) << host.Report();
}

// A text item ends at its terminating zero, whatever length the host claims (a text of a million zeros once
// went into the parameters, and from them into every handle the run wrote).
TEST(CarelessHosts, ATextEndsAtItsTerminatorWhateverItsLengthIsSaid)
{
    FakeFilterInUse fake;
    HostOptions options;
    options.playInfo = vlPlaySilent;
    options.careless.textLength = 1000;
    options.descriptor = {Item("HVre", VL_TYPE_TEXT)};
    TestHost host(Selected(), options);
    EXPECT_EQ(host.Call(vlSelectorPrepare, Entry()), 0);
    EXPECT_EQ(host.Call(vlSelectorStart, Entry()), 0);
    ASSERT_NE(gGlobals, nullptr);
    const ParameterMap& read = static_cast<FakeGeneralFilter*>(gGlobals->filter)->current;
    EXPECT_EQ(read.value(FourCharCode("HVre")).toString(), QStringLiteral("seven"));
    EXPECT_EQ(host.Call(vlSelectorFinish, Entry()), 0);
    EXPECT_TRUE(host.Violations().empty()) << host.Report();
}

// A filter rectangle of no columns and 2^31 - 1 rows: nothing visits its rows (once the mask's rows were
// cleared one by one and the start never returned).
TEST(CarelessHosts, ARectangleWithoutColumnsIsNotWalkedRowByRow)
{
    FakeFilterInUse fake;
    HostOptions options;
    options.playInfo = vlPlaySilent;
    options.careless.imageSize = {{1, INT_MAX}};
    options.careless.filterRect = {{0, 0, 0, INT_MAX}};
    TestHost host(Selected(), options);
    EXPECT_EQ(host.Call(vlSelectorPrepare, Entry()), 0);
    EXPECT_EQ(host.Call(vlSelectorStart, Entry()), 0);
    ASSERT_NE(gGlobals, nullptr);
    ASSERT_NE(gGlobals->mask, nullptr);
    EXPECT_EQ(gGlobals->mask->rect, VlRect(0, 0, 0, INT_MAX));
    EXPECT_EQ(host.Call(vlSelectorFinish, Entry()), 0);
    EXPECT_TRUE(host.Violations().empty()) << host.Report();
}

// A call without a place for its result: nothing is done (it was once written through the null pointer).
TEST(CarelessHosts, ACallWithoutAResultDoesNothing)
{
    HostOptions options;
    options.careless.withoutResult = true;
    TestHost host(Document(), options);
    host.Call(vlSelectorParameters, Entry());
    host.Call(vlSelectorPrepare, Entry());
    EXPECT_EQ(gGlobals, nullptr);
    EXPECT_EQ(host.CallCount(), 0);
    EXPECT_TRUE(host.Violations().empty()) << host.Report();
}
