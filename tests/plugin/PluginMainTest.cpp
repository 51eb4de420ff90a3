// The entry point's dispatch: suites per call, the run's globals and their end, and the selectors that need
// no pixels.
#include "PluginTestHost.h"

#include "plugin/FilterGlobals.h"
#include "plugin/PhotoshopFilterApplication.h"
#include "plugin/PhotoshopHostAdapter.h"

#include "filter/GeneralFilter.h"
#include "image/AllocatePixels.h"
#include "image/VlImageBuffer.h"
#include "support/filter/FakeGeneralFilter.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace plugin_test;
using testhost::TestHost;

TEST(PluginMain, AboutTouchesNothing)
{
    TestHost host(Document());
    // A value no selector returns in these tests. The lambda passes this variable in place of the
    // host's own result, so a write by the entry point would show.
    std::int16_t result = 77;
    host.Call(vlSelectorAbout,
              [&](std::int16_t selector, FilterRecord* record, std::intptr_t* data, std::int16_t*)
              { PluginMain(selector, record, data, &result, 0); });
    EXPECT_EQ(result, 77);
    // The about selector is not part of a run: it takes no suites and makes neither globals nor an
    // application object.
    EXPECT_EQ(host.Calls("sSPBasic.AcquireSuite"), 0);
    EXPECT_EQ(gGlobals, nullptr);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST(PluginMain, AcquiresTheSixSuitesInOrderAndReleasesEachOnce)
{
    TestHost host(Document());
    EXPECT_EQ(host.Call(vlSelectorParameters, Entry()), 0);
    EXPECT_EQ(host.Calls("sSPBasic.AcquireSuite"), 6);
    const std::vector<std::string> expected = {
        "+" VL_CHANNEL_PORTS_SUITE, "+" VL_ACTION_CONTROL_SUITE, "+" VL_ACTION_DESCRIPTOR_SUITE,
        "+" VL_HANDLE_SUITE,        "+" VL_COLOR_SPACE_SUITE,    "+" VL_ZSTRING_SUITE,
        "-" VL_CHANNEL_PORTS_SUITE, "-" VL_ACTION_CONTROL_SUITE, "-" VL_ACTION_DESCRIPTOR_SUITE,
        "-" VL_HANDLE_SUITE,        "-" VL_COLOR_SPACE_SUITE,    "-" VL_ZSTRING_SUITE};
    // The log is read before finish, so it holds a single call. Releases come in the order of
    // acquisition, not in reverse, and all within that call.
    EXPECT_EQ(host.SuiteLog(), expected);
    host.Call(vlSelectorFinish, Entry());
}

TEST(PluginMain, ARefusedSuiteIsNotReleased)
{
    testhost::HostOptions options;
    // The last and the first suite asked for, so a refusal is tried at both ends of the sequence.
    options.withheldSuites = {VL_ZSTRING_SUITE, VL_CHANNEL_PORTS_SUITE};
    TestHost host(Document(), options);
    EXPECT_EQ(host.Call(vlSelectorParameters, Entry()), 0);
    EXPECT_EQ(host.Calls("sSPBasic.AcquireSuite"), 6);
    // All six are asked for even after a refusal. Four are granted and released again, which makes
    // eight entries.
    EXPECT_EQ(host.SuiteLog().size(), 8u);
    EXPECT_TRUE(host.Violations().empty()) << host.Report();
    EXPECT_EQ(gHandleSuite, nullptr); // held for the call only
    EXPECT_EQ(host.Call(vlSelectorFinish, Entry()), 0);
    EXPECT_TRUE(host.Violations().empty()) << host.Report();
}

TEST(PluginMain, ARunMakesItsGlobalsAndApplicationAndEndsThemAtFinish)
{
    TestHost host(Document());
    EXPECT_EQ(host.Call(vlSelectorParameters, Entry()), 0);
    ASSERT_NE(gGlobals, nullptr);
    ASSERT_NE(gGlobals->filter, nullptr);
    ASSERT_NE(gGlobals->adapter, nullptr);
    EXPECT_TRUE(gGlobals->saveSettings);
    EXPECT_FALSE(gGlobals->newLayer);
    // The cast gives null for a plain application object, so this also checks that it is the
    // plug-in's own class.
    auto* application = qobject_cast<PhotoshopFilterApplication*>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_PluginApplication));
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Halvo 2"));
    // The globals hold the filter through its interface, so it is cast to the class that
    // CurrentGeneralFilter points to before comparing.
    EXPECT_EQ(CurrentGeneralFilter, static_cast<GeneralFilter*>(gGlobals->filter));
    FilterGlobals* first = gGlobals;
    EXPECT_EQ(host.Call(vlSelectorPrepare, Entry()), 0);
    EXPECT_EQ(gGlobals, first); // kept across the run's selectors
    EXPECT_EQ(host.Call(vlSelectorFinish, Entry()), 0);
    // Finish has to clear every process-wide pointer, because the next run in the same process
    // decides by them whether it must make things anew.
    EXPECT_EQ(gGlobals, nullptr);
    EXPECT_EQ(gFilterRecord, nullptr);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(CurrentGeneralFilter, nullptr);

    // A second run in the same process gets a new application object.
    EXPECT_EQ(host.Call(vlSelectorParameters, Entry()), 0);
    EXPECT_NE(qobject_cast<PhotoshopFilterApplication*>(QCoreApplication::instance()), nullptr);
    EXPECT_EQ(host.Call(vlSelectorFinish, Entry()), 0);
    EXPECT_TRUE(host.Violations().empty()) << host.Report();
    // Checked after both runs, so a buffer kept by either would be counted.
    EXPECT_EQ(host.LiveBuffers(), 0);
}

TEST(PluginMain, PrepareCapsMaxSpace)
{
    // An offer above 52428800, which is 50 · 1024 · 1024, is lowered to it. A smaller offer and
    // the limit itself stay as they are.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {100000000, 52428800}, {10000000, 10000000}, {52428800, 52428800}};
    for (const auto& [offered, kept] : cases)
    {
        testhost::HostOptions options;
        options.maxSpace = offered;
        TestHost host(Document(), options);
        // The run begins with prepare here, without parameters before it, and still gets its
        // globals.
        EXPECT_EQ(host.Call(vlSelectorPrepare, Entry()), 0);
        EXPECT_EQ(host.Record().maxSpace, kept) << offered;
        host.Call(vlSelectorFinish, Entry());
    }
}

TEST(PluginMain, RunsWithoutABasicSuite)
{
    testhost::HostOptions options;
    // Without the basic suite no other suite can be acquired, yet these selectors must succeed and
    // the run must end properly.
    options.withheldProcedures = {"sSPBasic"};
    TestHost host(Document(), options);
    EXPECT_EQ(host.Call(vlSelectorParameters, Entry()), 0);
    EXPECT_EQ(host.Call(vlSelectorPrepare, Entry()), 0);
    EXPECT_EQ(host.Call(vlSelectorFinish, Entry()), 0);
    EXPECT_EQ(gGlobals, nullptr);
    EXPECT_TRUE(host.Violations().empty()) << host.Report();
}

TEST(PluginMain, AFilterThatCannotBeMadeFailsTheSelectorAndLeavesNothing)
{
    TestHost host(Document());
    // No filter can be made for index 1. The failing call has to undo its own work, since no
    // finish follows before the checks below.
    EXPECT_EQ(host.Call(vlSelectorParameters, Entry(1)), -1);
    EXPECT_EQ(gGlobals, nullptr);
    EXPECT_EQ(gFilterRecord, nullptr);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(CurrentGeneralFilter, nullptr);
    EXPECT_EQ(host.LiveBuffers(), 0);
    EXPECT_EQ(host.LiveHandles(), 0);
    EXPECT_TRUE(host.Violations().empty()) << host.Report();
    // The next selector tries again.
    EXPECT_EQ(host.Call(vlSelectorParameters, Entry()), 0);
    EXPECT_NE(gGlobals, nullptr);
    host.Call(vlSelectorFinish, Entry());
}

namespace
{
// A filter whose making, or whose start, fails with an exception that is not the plug-in's own.
struct Thrown
{
    // Static, because the plug-in makes the filter itself and the test has no object on which to
    // set these.
    static inline int makings = 0;
    static inline bool throwAtStart = false;
};

class ThrowingFilter : public FakeGeneralFilter
{
public:
    using FakeGeneralFilter::FakeGeneralFilter;
    // The start selector reaches this method while parameters and prepare do not, which makes it a
    // place to throw from within start.
    bool MaskFromTransparency() override
    {
        if (Thrown::throwAtStart)
        {
            throw std::runtime_error("start failed");
        }
        return false;
    }
};
} // namespace

// Exceptions that are not out of memory stop in the plug-in too: a filter that cannot be made leaves no
// globals behind (once the next selector reached their missing filter), and a start that throws ends the run.
TEST(PluginMain, OtherExceptionsFailTheSelectorAndLeaveNoHalfMadeRun)
{
    // Maker and deleter are replaced as a pair, so that each filter is destroyed as the type it
    // was made as.
    FilterGlobals::SetFilterFactory(
        [](IHostAdapter* host, int) -> IGeneralFilter*
        {
            if (Thrown::makings++ == 0)
            {
                throw std::runtime_error("cannot make");
            }
            return new ThrowingFilter(host);
        },
        [](IGeneralFilter* filter) { delete static_cast<ThrowingFilter*>(filter); });
    testhost::HostOptions options;
    options.playInfo = vlPlaySilent;
    TestHost host(Document(), options);
    std::int16_t result = 0;
    // The exception must be turned into a result inside the plug-in and not pass through the entry
    // point to the host.
    EXPECT_NO_THROW(result = host.Call(vlSelectorPrepare, Entry()));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(gGlobals, nullptr);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);

    // The counter has moved past its first making, so this run gets a filter and the failure comes
    // from start alone.
    Thrown::throwAtStart = true;
    const testhost::RunRecord run = host.PlayRecord(Entry());
    // No finish follows the failed start, so the plug-in has to end the run within that call. The
    // checks for globals and live buffers below depend on it.
    const std::vector<std::pair<int, int>> expected = {{1, 0}, {2, 0}, {3, -1}};
    EXPECT_EQ(run.calls, expected);
    EXPECT_EQ(gGlobals, nullptr);
    EXPECT_EQ(host.LiveBuffers(), 0);
    EXPECT_TRUE(host.Violations().empty()) << host.Report();
    // The factory is shared by the whole process, so the replacement is taken out before other
    // tests run.
    FilterGlobals::SetFilterFactory(nullptr, nullptr);
}

TEST(PluginMain, StartWithoutTheNeededProceduresFailsAndEndsTheRun)
{
    testhost::HostOptions options;
    options.withheldProcedures = {"displayPixels"};
    TestHost host(Document(), options);
    const testhost::RunRecord run = host.PlayRecord(Entry());
    // Parameters and prepare succeed without displayPixels. Start returns 1, where an exception
    // gives -1, and as no finish follows it ends the run itself.
    const std::vector<std::pair<int, int>> expected = {{1, 0}, {2, 0}, {3, 1}};
    EXPECT_EQ(run.calls, expected);
    EXPECT_EQ(gGlobals, nullptr);
    EXPECT_TRUE(host.Violations().empty()) << host.Report();
}

TEST(PluginMain, TheMaskGoesBackToTheHostBeforeTheAdapter)
{
    TestHost host(Document());
    host.Call(vlSelectorParameters,
              [](std::int16_t selector, FilterRecord* record, std::intptr_t* data, std::int16_t* result)
              {
                  // This goes first because it makes the globals that are to hold the mask.
                  PluginMain(selector, record, data, result, 0);
                  // While the call lasts, as the start selector reads the mask.
                  gFilterRecord = record;
                  // The pixels come from the host's buffer procedures, which is why the record
                  // must be set while the buffer is made and why the host counts it as live.
                  gGlobals->mask = new VlImageBuffer(VlRect(0, 0, 4, 4), 1, 1);
                  gFilterRecord = nullptr;
              });
    EXPECT_EQ(host.LiveBuffers(), 1);
    EXPECT_EQ(host.Call(vlSelectorFinish, Entry()), 0);
    EXPECT_EQ(host.LiveBuffers(), 0);
    // Exactly one free: the globals give the mask back while the host can still be reached, and
    // nothing frees it a second time.
    EXPECT_EQ(host.Calls("bufferProcs.freeProc"), 1);
    EXPECT_TRUE(host.Violations().empty()) << host.Report();
}

TEST(PluginMain, UnloadingWithGlobalsLeftCallsNoHost)
{
    TestHost host(Document());
    // Plays the run only as far as prepare, so the globals are still there when the plug-in is
    // unloaded.
    host.PlayPrepare(Entry());
    ASSERT_NE(gGlobals, nullptr);
    // A buffer the run still holds: the host takes it back itself after the unload.
    host.Call(vlSelectorPrepare,
              [](std::int16_t selector, FilterRecord* record, std::intptr_t* data, std::int16_t* result)
              {
                  PluginMain(selector, record, data, result, 0);
                  gFilterRecord = record;
                  gGlobals->mask = new VlImageBuffer(VlRect(0, 0, 2, 2), 1, 1);
                  gFilterRecord = nullptr;
              });
    // Freeing and unlocking are both counted, since either would be a call into the host outside
    // any selector.
    const int callsBefore = host.Calls("bufferProcs.freeProc") + host.Calls("bufferProcs.unlockProc");
    // The plug-in's own clean-up comes before the host reclaims its buffers, so the globals end
    // while the mask's memory is still live. They must let go of it without calling the host.
    PluginLibraryUnloading();
    host.PluginUnloaded();
    EXPECT_EQ(gGlobals, nullptr);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(host.Calls("bufferProcs.freeProc") + host.Calls("bufferProcs.unlockProc"), callsBefore);
    EXPECT_TRUE(host.Violations().empty()) << host.Report();
    // No pixel memory without a run.
    EXPECT_EQ(AllocatePixels(16), nullptr);
}
