// The start selector and the parameters a run keeps: repeat parameters byte for byte, scripting descriptors,
// the checks and their messages, the dialog, the new-layer decision, and whole recorded and replayed runs.
#include "PluginTestHost.h"

#include "plugin/FilterGlobals.h"
#include "plugin/FilterRecordAccess.h"
#include "plugin/PluginPrompt.h"
#include "plugin/RepeatParameters.h"
#include "plugin/ScriptingDescriptor.h"

#include "filter/GeneralFilter.h"
#include "image/AllocatePixels.h"
#include "image/SettingsKeys.h"
#include "platform/IPrompt.h"
#include "support/filter/FakeGeneralFilter.h"
#include "support/image/FakeHostAdapter.h"

#include <QApplication>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstring>

using namespace plugin_test;
using testhost::DescriptorItem;
using testhost::HostDocument;
using testhost::TestHost;

namespace
{
// Drives the plug-in through its dispatch on a TestHost, mostly as whole record and replay passes,
// then looks at the calls made, the kept handles and the document's planes. Some tests use the
// real filter and compare its pixels with FakeHostRender. Others put ChosenFilter in its place,
// which takes its behaviour from the global answers and adds its counts there when it is
// destroyed. gFilterRecord, gGlobals, the prompt and the filter factory are process-wide, so a
// test that sets them or leaves them behind has to clear them before its host goes.
constexpr const char* kNewLayerEvent = "97E6EE9C-F28D-478c-82B5-7BBD53C36CE6";

// The array of five accepts just four characters and their terminator, checked when compiling. The
// result is unsigned to match a descriptor item's key, while parameter maps take the same code as
// an int.
std::uint32_t Code(const char (&code)[5])
{
    return static_cast<std::uint32_t>(FourCharCode(code));
}

// Sets the one value field that goes with the type; the others keep their defaults.
DescriptorItem Integer(const char (&key)[5], std::int32_t value)
{
    DescriptorItem item;
    item.key = Code(key);
    item.type = VL_TYPE_INTEGER;
    item.integer = value;
    return item;
}

DescriptorItem Boolean(const char (&key)[5], bool value)
{
    DescriptorItem item;
    item.key = Code(key);
    item.type = VL_TYPE_BOOLEAN;
    item.boolean = value;
    return item;
}

// Returns the first match, or null. The pointer leads into the given vector, so it holds only
// while that vector lives unchanged, and callers check it before they read a field.
const DescriptorItem* Find(const std::vector<DescriptorItem>& items, const char (&key)[5])
{
    for (const DescriptorItem& item : items)
    {
        if (item.key == Code(key))
        {
            return &item;
        }
    }
    return nullptr;
}

// A missing item turns into a text that shows up in the failure message, so callers need no null
// check first.
std::string Text(const DescriptorItem* item)
{
    return item == nullptr ? std::string("<none>") : std::string(item->text.begin(), item->text.end());
}

// Every message the plug-in shows, answered with OK.
class RecordingPrompt : public IPrompt
{
public:
    // Answers at once, so a run that speaks does not wait for a user; the text is kept for the
    // test to compare.
    PromptAnswer ShowMessage(const QString&, const QString& text, PromptIcon, PromptButtons, PromptAnswer) override
    {
        messages.append(text);
        return PromptAnswer::Ok;
    }
    bool ChooseFolder(const QString&, const std::function<QString()>&, QString*) override { return false; }

    QStringList messages;
};

// A filter whose answers a test chooses; every instance counts its dialogs in the shared totals.
struct FilterAnswers
{
    // With these defaults none of the filter's own demands ends a start. Tests change single
    // fields after ChosenFilterInUse has reset them.
    bool supportsCmyk = true;
    bool supportsGrayscale = true;
    QSize minimum{0, 0};
    bool requiresSelection = false;
    bool requiresSelectionOrTransparency = false;
    // 0 accepts the dialog and 1 cancels it, as the test of a cancelled dialog uses it.
    int dialogResult = 0;
    std::vector<int> renderResults;
    // The counts and calls from here on are totals that each instance adds to when it is
    // destroyed.
    int dialogRuns = 0;
    int renders = 0;
    std::vector<ParameterMap> parameterCalls;
};
// Global because the plug-in creates and deletes its filters through the factory, so a test has no
// instance of its own to set up or question.
FilterAnswers answers;

class ChosenFilter : public FakeGeneralFilter
{
public:
    // These two answers are copied once, when the filter is made, so a test must set them before
    // the run begins. The overrides below read answers at each call.
    explicit ChosenFilter(IHostAdapter* host) : FakeGeneralFilter(host)
    {
        dialogResult = answers.dialogResult;
        renderResults = answers.renderResults;
    }
    // The instance's counts would be lost with it. They are visible to a test only after the
    // plug-in has let the filter go.
    ~ChosenFilter() override
    {
        answers.dialogRuns += dialogRuns;
        answers.renders += renders;
        answers.parameterCalls.insert(answers.parameterCalls.end(), parameterCalls.begin(), parameterCalls.end());
    }
    bool SupportsCMYK() override { return answers.supportsCmyk; }
    bool SupportsGrayscale() override { return answers.supportsGrayscale; }
    QSize GetMinimumSize() override { return answers.minimum; }
    bool RequiresSelection() override { return answers.requiresSelection; }
    bool RequiresSelectionOrTransparency() override { return answers.requiresSelectionOrTransparency; }
};

// Runs with the chosen filter for the test's duration.
struct ChosenFilterInUse
{
    ChosenFilterInUse()
    {
        // Wipes what an earlier case left, which is why tests set their answers after creating
        // this object.
        answers = FilterAnswers{};
        // The deleter casts back to the class that the factory made, so the destructor that adds
        // up the counts is the one that runs.
        FilterGlobals::SetFilterFactory([](IHostAdapter* host, int) -> IGeneralFilter* { return new ChosenFilter(host); },
                                        [](IGeneralFilter* filter) { delete static_cast<ChosenFilter*>(filter); });
        SetPluginPrompt(&prompt);
    }
    ~ChosenFilterInUse()
    {
        FilterGlobals::SetFilterFactory(nullptr, nullptr);
        // The prompt is a member and dies right after this body, so the plug-in must not keep the
        // pointer.
        SetPluginPrompt(nullptr);
    }
    RecordingPrompt prompt;
};

// The render of document with parameters on the in-memory host, sample by sample.
std::vector<std::vector<std::uint8_t>> FakeHostRender(const HostDocument& document, const ParameterMap& parameters,
                                                      const VlRect& maskRect = VlRect(), bool selection = true)
{
    // A plug-in run earlier in the same test may have changed where pixel memory comes from; the
    // listener in the main program resets that between tests, not within one.
    UseHeapPixelMemory();
    int argc = 1;
    char program[] = "render";
    char* argv[] = {program, nullptr};
    // The test program makes no application object, and Qt allows one at a time. This one lives
    // until the function returns, so the plug-in can make its own in a later run. It holds argc by
    // reference, hence the locals above.
    QApplication application(argc, argv);
    const int bytes = document.BytesPerChannel();
    FakeHostAdapter fake(document.width, document.height, document.colourPlanes, bytes);
    fake.FillSource([&](int x, int y, int c) { return int(document.Sample(c, x, y)); });
    // The default rectangle is empty and leaves the fake host without any mask, which is a
    // different case from a mask of full coverage.
    if (!maskRect.IsEmpty())
    {
        fake.SetMask(maskRect, bytes);
        fake.SetMaskWithoutSelection(!selection);
        // Without a selection the plug-in covers the filter rectangle fully.
        fake.FillMask(
            [&](int x, int y)
            {
                const unsigned v =
                    document.selection.empty() ? 255u : document.selection[std::size_t(y) * document.width + x];
                // Takes 0..255 to 0..32768 for deep images, with 128 added to round: 255 gives
                // 32768 and 128 gives 16448.
                return int(bytes == 1 ? v : (v * 32768 + 128) / 255);
            });
    }
    IGeneralFilter* filter = CreateFilter(&fake, 0);
    EXPECT_NE(filter, nullptr);
    VlResult result;
    filter->SetParameters(result, parameters);
    filter->Render(result);
    // The filter goes before the fake host it points to; the rendered samples stay in the host and
    // are read below.
    DeleteGeneralFilter(filter);
    EXPECT_EQ(result, 0);
    // One byte vector per colour plane, rows without gaps, the layout of HostDocument's planes, so
    // the two can be compared directly.
    std::vector<std::vector<std::uint8_t>> planes(std::size_t(document.colourPlanes),
                                                  std::vector<std::uint8_t>(std::size_t(document.width) *
                                                                            document.height * bytes));
    for (int c = 0; c < document.colourPlanes; ++c)
    {
        for (int y = 0; y < document.height; ++y)
        {
            for (int x = 0; x < document.width; ++x)
            {
                const int v = fake.ResultSample(x, y, c);
                // Copies the first one or two bytes of the int, which are its low bytes on a
                // little-endian machine: 300 goes in as 2C 01.
                std::memcpy(planes[c].data() + (std::size_t(y) * document.width + x) * bytes, &v, std::size_t(bytes));
            }
        }
    }
    return planes;
}

// Keeps the shape that Document makes but writes a steeper pattern over its samples, so that
// neighbouring pixels and planes differ clearly.
HostDocument Picture(int w, int h, int channels = 3, int depth = 8)
{
    HostDocument d = Document(w, h, channels, depth);
    for (int c = 0; c < channels; ++c)
    {
        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                // The 8-bit pattern wraps at 256: at y = 0, c = 0 the sample is 232 for x = 8 and
                // 5 for x = 9. The deep pattern wraps at 32769, which keeps it within 0..32768.
                d.SetSample(c, x, y, depth == 8 ? (x * 29 + y * 13 + c * 70) % 256 : (x * 2999 + y * 1777 + c * 9001) % 32769);
            }
        }
    }
    return d;
}

// The document's planes after a silent recorded run of the plug-in on the test host, which must succeed
// without a broken rule.
std::vector<std::vector<std::uint8_t>> PlaySilently(const HostDocument& document,
                                                    std::vector<DescriptorItem> descriptor = {})
{
    testhost::HostOptions options;
    options.playInfo = vlPlaySilent;
    options.descriptor = std::move(descriptor);
    TestHost host(document, options);
    EXPECT_EQ(host.PlayRecord(Entry()).result, 0);
    EXPECT_TRUE(host.Violations().empty()) << host.Report();
    return host.Document().planes;
}
} // namespace

TEST(RepeatParameters, TheHandleByteForByte)
{
    TestHost host(Document());
    TestHost::CallScope scope(host);
    // No selector passes through the dispatch here, so the test sets the record that the parameter
    // functions work on.
    gFilterRecord = &host.Record();
    ParameterMap map;
    map.insert(FourCharCode("SEna"), QStringLiteral("A"));
    map.insert(FourCharCode("HVmb"), 50);
    WriteRepeatParameters(map);
    // The first four bytes are the length, low byte first: 0x20 is 32, and 32 bytes follow, 36 in
    // all. The last byte, 0x32, is the 50 put into the map.
    const std::vector<std::uint8_t> expected = {
        0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x53, 0x45, 0x6E, 0x61, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00,
        0x00, 0x00, 0x02, 0x00, 0x41, 0x48, 0x56, 0x6D, 0x62, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x32};
    EXPECT_EQ(host.HandleBytes(host.Record().parameters), expected);

    // Written again, the old handle goes first.
    VlHandle first = host.Record().parameters;
    WriteRepeatParameters(map);
    EXPECT_NE(host.Record().parameters, nullptr);
    // A released handle reads as empty, unless the new one was given the same address; both are
    // allowed. The count of live handles below then shows that nothing was left behind.
    EXPECT_TRUE(host.HandleBytes(first).empty() || first == host.Record().parameters);
    EXPECT_EQ(host.LiveHandles(), 1);

    ParameterMap read;
    ReadRepeatParameters(read);
    EXPECT_EQ(read, map);
    // The record belongs to the host, which is destroyed at the end of the test, so the global
    // pointer must not outlast it.
    gFilterRecord = nullptr;
}

TEST(RepeatParameters, EveryValueTypeTravels)
{
    ParameterMap map;
    // One value each of bool, negative int, double, string and nested map, so that every kind goes
    // through the stream and back.
    map.insert(FourCharCode("HVse"), true);
    map.insert(FourCharCode("HVmb"), -7);
    map.insert(FourCharCode("HVro"), 12.5);
    map.insert(FourCharCode("HVvc"), QStringLiteral("RGB: 1 2 3 "));
    map.insert(FourCharCode("SEls"), QVariantMap{{QStringLiteral("en_US"), QStringLiteral("Soft")},
                                                 {QStringLiteral("de_DE"), QStringLiteral("Weich")}});
    ParameterMap read;
    ASSERT_TRUE(DecodeParameterStream(EncodeParameterStream(map), read));
    EXPECT_EQ(read, map);
    // A stream cut short keeps what was read before the cut.
    const QByteArray stream = EncodeParameterStream(map);
    ParameterMap partial;
    EXPECT_FALSE(DecodeParameterStream(stream.left(stream.size() - 3), partial));
    EXPECT_FALSE(partial.isEmpty());
    EXPECT_LT(partial.size(), map.size());
}

TEST(RepeatParameters, AHandleShorterThanItsCountIsIgnored)
{
    TestHost host(Document());
    TestHost::CallScope scope(host);
    gFilterRecord = &host.Record();
    std::vector<std::uint8_t> bytes(40, 0);
    // The handle holds 40 bytes, 36 after the count, but claims 1000. Trusting the count would
    // read 964 bytes past the end.
    const std::uint32_t n = 1000;
    std::memcpy(bytes.data(), &n, 4);
    host.Record().parameters = host.MakeHandle(bytes);
    ParameterMap read;
    ReadRepeatParameters(read);
    EXPECT_TRUE(read.isEmpty());
    gFilterRecord = nullptr;
}

TEST(ScriptingDescriptor, MapValuesBecomeOneText)
{
    // The entries come out sorted by key, whatever order they were put in, and each gives its key,
    // type name and value. An empty map gives an empty text, without separators.
    EXPECT_EQ(JoinMapValue(QVariantMap{{QStringLiteral("b"), 2}, {QStringLiteral("a"), QStringLiteral("x")}}),
              QStringLiteral("a -=- QString -=- x -=- b -=- int -=- 2"));
    EXPECT_EQ(JoinMapValue(QVariantMap()), QString());
}

TEST(FilterStart, EachCheckEndsTheStartAndSpeaksOnlyWhenTheDialogWouldShow)
{
    struct Case
    {
        const char* name;
        std::function<void(HostDocument&)> document;
        std::function<void()> filter;
        const char* message; // null: a check without a message
    };
    // Full coverage on every pixel, which makes a selection that takes up the entire layer.
    const auto selectAll = [](HostDocument& d) { d.selection.assign(std::size_t(d.width) * d.height, 255); };
    const Case cases[] = {
        // Documents of four colour planes and of one: a record whose planes do not fit its mode is refused.
        {"CMYK",
         [](HostDocument& d)
         {
             d.imageMode = vlModeCMYK;
             d.colourPlanes = 4;
             d.planes.push_back(d.planes.front());
         },
         [] { answers.supportsCmyk = false; }, nullptr},
        {"grey",
         [](HostDocument& d)
         {
             d.imageMode = vlModeGrayScale;
             d.colourPlanes = 1;
             d.planes.resize(1);
         },
         [] { answers.supportsGrayscale = false; }, nullptr},
        {"minimum size", [](HostDocument&) {}, [] { answers.minimum = QSize(50, 40); },
         "This filter requires the selection to be at least 50 x 40 pixels.  Please make a larger selection "
         "and "
         "run the filter again."},
        {"selection", [](HostDocument&) {}, [] { answers.requiresSelection = true; },
         "This filter requires a selection."},
        {"selection or transparency", [](HostDocument&) {},
         [] { answers.requiresSelectionOrTransparency = true; },
         "This filter requires a selection or a layer with transparency.  The selection or the object in a "
         "layer "
         "should not take up the entire layer."},
        {"entire layer", selectAll, [] { answers.requiresSelectionOrTransparency = true; },
         "Please make a selection or an object in a layer that does not take up the entire layer."},
        {"protected transparency",
         [](HostDocument& d) { d.filterCase = vlFilterCaseProtectedTransparencyNoSelection; }, [] {},
         "This filter requires editable transparency.  Please turn off Lock Transparent Pixels in the Layers "
         "palette."},
        {"floating", [](HostDocument& d) { d.filterCase = vlFilterCaseFloatingSelection; }, [] {},
         "This filter requires a selection or some opaque pixels in the current layer."},
    };
    for (const Case& c : cases)
    {
        for (int playInfo : {vlPlayDisplay, vlPlaySilent})
        {
            ChosenFilterInUse chosen;
            // Has to follow the creation of chosen, which resets the answers.
            c.filter();
            // 12 x 10 is below the 50 x 40 that the minimum size case asks for, and large enough
            // for the cases that set no minimum.
            HostDocument document = Document(12, 10);
            c.document(document);
            testhost::HostOptions options;
            options.playInfo = playInfo;
            TestHost host(document, options);
            const testhost::RunRecord run = host.PlayRecord(Entry());
            ASSERT_FALSE(run.calls.empty());
            // Each call is a pair of selector and result. A start, 3, that returns 1 as the last
            // entry shows that neither "continue" nor "finish" came after it.
            EXPECT_EQ(run.calls.back(), std::make_pair(3, 1)) << c.name << " " << playInfo;
            EXPECT_EQ(answers.dialogRuns, 0) << c.name;
            if (c.message != nullptr && playInfo == vlPlayDisplay)
            {
                EXPECT_EQ(chosen.prompt.messages, QStringList{QString::fromUtf8(c.message)}) << c.name;
            }
            else
            {
                EXPECT_TRUE(chosen.prompt.messages.isEmpty()) << c.name << " " << playInfo;
            }
            // No "finish" follows a refused start, so the start has to release its globals itself.
            EXPECT_EQ(gGlobals, nullptr);
            EXPECT_TRUE(host.Violations().empty()) << c.name << "\n" << host.Report();
        }
    }
}

TEST(FilterStart, ACancelledDialogSavesNothing)
{
    ChosenFilterInUse chosen;
    answers.dialogResult = 1;
    testhost::HostOptions options;
    options.descriptor = {Integer("HVmb", 40)};
    TestHost host(Document(), options);
    // Noted before the run, to show below that the very same handle is still kept: neither
    // replaced nor dropped.
    const VlHandle descriptor = host.KeptDescriptor();
    const testhost::RunRecord run = host.PlayRecord(Entry());
    EXPECT_EQ(run.calls.back(), std::make_pair(3, 1));
    EXPECT_EQ(answers.dialogRuns, 1);
    EXPECT_EQ(host.KeptParameters(), nullptr);
    EXPECT_EQ(host.KeptDescriptor(), descriptor);
    // An empty input rectangle: the cancelled start leaves no request for pixels behind.
    EXPECT_TRUE(host.Record().inRect.right == host.Record().inRect.left);
    EXPECT_TRUE(host.Violations().empty()) << host.Report();
}

namespace
{

// Kept repeat parameters as the plug-in stores them in their handle: the stream's length, then the stream.
VlHandle KeptParameters(TestHost& host, const ParameterMap& kept)
{
    const QByteArray stream = EncodeParameterStream(kept);
    std::vector<std::uint8_t> bytes(4 + std::size_t(stream.size()));
    const std::uint32_t n = std::uint32_t(stream.size());
    // Copied in the machine's own byte order, low byte first on a little-endian one, as the
    // byte-for-byte test above expects.
    std::memcpy(bytes.data(), &n, 4);
    std::memcpy(bytes.data() + 4, stream.constData(), std::size_t(stream.size()));
    return host.MakeHandle(bytes);
}

} // namespace

// A start with both a descriptor and kept repeat parameters runs without the dialog: a silent one takes the
// descriptor's keys in place of the kept parameters (dropping host-level keys such as NLlo); a replay of the
// automation component (NLap) takes the kept parameters.
TEST(FilterStart, TheDescriptorOrForTheAutomationComponentTheKeptParametersWithoutDialog)
{
    const auto map = [](std::initializer_list<std::pair<int, int>> values)
    {
        ParameterMap m;
        for (const auto& [key, value] : values)
        {
            m.insert(key, value);
        }
        return m;
    };
    const int amount = FourCharCode("HVmb");
    struct Case
    {
        const char* name;
        int playInfo;
        std::vector<testhost::DescriptorItem> descriptor;
        ParameterMap kept;
        ParameterMap expected;
    };
    // The amounts differ between the two sources, 40 against 10, so the result tells which one was
    // used. In the silent case the kept HVgr of 5 must vanish too: the descriptor replaces the
    // kept map and is not merged into it.
    const Case cases[] = {
        {"silent",
         vlPlaySilent,
         {Integer("HVmb", 40), Integer("NLlo", 3)},
         map({{amount, 10}, {FourCharCode("HVgr"), 5}}),
         map({{amount, 40}})},
        {"automation component",
         vlPlayDisplay,
         {Boolean("NLap", true), Integer("HVmb", 10)},
         map({{amount, 40}}),
         map({{amount, 40}})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ChosenFilterInUse chosen;
        testhost::HostOptions options;
        options.playInfo = c.playInfo;
        options.descriptor = c.descriptor;
        TestHost host(Document(), options);
        // Must come before the run, since the start is where kept parameters are looked up.
        host.SetKeptParameters(KeptParameters(host, c.kept));
        const testhost::RunRecord run = host.PlayRecord(Entry());
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(answers.dialogRuns, 0);
        ASSERT_FALSE(answers.parameterCalls.empty());
        // The first map handed to the filter is the one the start settled on. It is compared
        // whole, so an extra key fails as well as a wrong value.
        EXPECT_EQ(answers.parameterCalls.front(), c.expected);
        EXPECT_EQ(answers.renders, 1);
        EXPECT_TRUE(host.Violations().empty()) << host.Report();
    }
}

TEST(FilterStart, ThePreferenceBeatsCreateNewLayer)
{
    for (bool disabled : {false, true})
    {
        // The temporary QSettings object writes its value out when it is destroyed at the end of
        // the statement, so the value is stored before the run begins. The main program has
        // pointed the store into a temporary folder.
        QSettings(QStringLiteral("Vorlund"), QStringLiteral("Halvo 2")).setValue(DisableOutputOnNewLayerKey, disabled);
        testhost::HostOptions options;
        options.playInfo = vlPlaySilent;
        options.descriptor = {Boolean("NLnl", true)};
        // The host knows the new-layer event in both rounds, so the preference is the one thing
        // that differs between them.
        options.stringIds = {{kNewLayerEvent, 77}};
        TestHost host(Document(), options);
        // The selectors are sent one by one, not by PlayRecord, so that gGlobals can be looked at
        // between "start" and "finish".
        EXPECT_EQ(host.Call(vlSelectorPrepare, Entry()), 0);
        EXPECT_EQ(host.Call(vlSelectorStart, Entry()), 0);
        ASSERT_NE(gGlobals, nullptr);
        EXPECT_EQ(gGlobals->newLayer, !disabled);
        host.Call(vlSelectorFinish, Entry());
    }
    // The store lasts for the whole program and the listener does not clear it, so a value left
    // here would reach later tests.
    QSettings(QStringLiteral("Vorlund"), QStringLiteral("Halvo 2")).remove(DisableOutputOnNewLayerKey);
}

TEST(FilterStart, ANewLayerRunRendersNothingAndWritesTheHostKeys)
{
    testhost::HostOptions options;
    options.playInfo = vlPlaySilent;
    options.descriptor = {Boolean("NLnl", true)};
    options.stringIds = {{kNewLayerEvent, 77}};
    TestHost host(Picture(12, 10), options);
    const testhost::RunRecord run = host.PlayRecord(Entry());
    // All five selectors run and succeed: a new-layer run is an ordinary run for the host, though
    // it changes no pixel.
    const std::vector<std::pair<int, int>> expected = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}};
    EXPECT_EQ(run.calls, expected);
    EXPECT_EQ(host.Document().planes, host.Source().planes);
    const std::vector<DescriptorItem> items = host.DescriptorItems(host.KeptDescriptor());
    EXPECT_EQ(Text(Find(items, "NLav")), "3");
    ASSERT_NE(Find(items, "NLab"), nullptr);
    EXPECT_TRUE(Find(items, "NLab")->boolean);
    ASSERT_NE(Find(items, "NLdu"), nullptr);
    EXPECT_FALSE(Find(items, "NLdu")->boolean);
    ASSERT_NE(Find(items, "NLde"), nullptr);
    EXPECT_TRUE(Find(items, "NLde")->boolean);
    ASSERT_NE(Find(items, "NLis"), nullptr);
    EXPECT_FALSE(Find(items, "NLis")->boolean);
    EXPECT_EQ(Text(Find(items, "NLfn")), "Halvo");
    EXPECT_EQ(Text(Find(items, "NLfi")), "Vorlund Halvo 2");
    // NLlo is absent altogether, while the keys above must be present even where their value is
    // false.
    EXPECT_EQ(Find(items, "NLlo"), nullptr);
    ASSERT_NE(Find(items, "NLnl"), nullptr);
    EXPECT_TRUE(Find(items, "NLnl")->boolean);
    EXPECT_EQ(Find(items, "HVpm"), nullptr); // never saved
    // The given descriptor held just NLnl, so the filter's own parameters were added by the run.
    EXPECT_NE(Find(items, "HVmb"), nullptr);
    EXPECT_TRUE(host.Violations().empty()) << host.Report();
}

TEST(RecordedRuns, ASilentRecordEqualsTheInMemoryRenderAndItsReplayRepeatsIt)
{
    testhost::HostOptions options;
    options.playInfo = vlPlaySilent;
    options.descriptor = {Integer("HVmb", 40)};
    const HostDocument document = Picture(24, 18);
    // Results are copied out of the inner block, so the host is gone before FakeHostRender makes
    // its application object and switches the pixel memory.
    std::vector<std::vector<std::uint8_t>> recorded;
    std::vector<DescriptorItem> recordedItems;
    std::vector<DescriptorItem> replayedItems;
    {
        TestHost host(document, options);
        EXPECT_EQ(host.PlayRecord(Entry()).result, 0);
        recorded = host.Document().planes;
        recordedItems = host.DescriptorItems(host.KeptDescriptor());
        EXPECT_NE(host.KeptParameters(), nullptr);
        EXPECT_EQ(host.PlayReplay(Entry()).result, 0);
        EXPECT_EQ(host.Document().planes, recorded);
        replayedItems = host.DescriptorItems(host.KeptDescriptor());
        EXPECT_TRUE(host.Violations().empty()) << host.Report();
    }
    ASSERT_NE(Find(recordedItems, "HVmb"), nullptr);
    EXPECT_EQ(Find(recordedItems, "HVmb")->integer, 40);
    // Asserted because the loop below uses one index for both lists; it also holds the replay to
    // the same order of keys.
    ASSERT_EQ(replayedItems.size(), recordedItems.size());
    for (std::size_t i = 0; i < recordedItems.size(); ++i)
    {
        EXPECT_EQ(replayedItems[i].key, recordedItems[i].key);
        EXPECT_EQ(replayedItems[i].integer, recordedItems[i].integer);
        EXPECT_EQ(replayedItems[i].text, recordedItems[i].text);
    }
    ParameterMap parameters;
    parameters.insert(FourCharCode("HVmb"), 40);
    // Ties the recorded pixels to a render that bypasses the plug-in layer. Without this, a record
    // and a replay that were wrong in the same way would pass.
    EXPECT_EQ(recorded, FakeHostRender(document, parameters));
}

TEST(RecordedRuns, TheHandleAloneCarriesTheParameters)
{
    // Two ways for descriptors to be out of reach: the descriptor suite is withheld, or the record
    // lacks the procedure named sSPBasic.
    for (const char* missing : {"suite", "sSPBasic"})
    {
        testhost::HostOptions options;
        options.playInfo = vlPlaySilent;
        // Wrapped in a string to compare the text; comparing the bare pointers would not.
        if (std::string(missing) == "suite")
        {
            options.withheldSuites = {VL_ACTION_DESCRIPTOR_SUITE};
        }
        else
        {
            options.withheldProcedures = {"sSPBasic"};
        }
        TestHost host(Picture(16, 12), options);
        EXPECT_EQ(host.PlayRecord(Entry()).result, 0) << missing;
        EXPECT_NE(host.KeptParameters(), nullptr) << missing;
        // With no descriptor kept, the replay has just the parameter handle to repeat the run
        // from.
        EXPECT_EQ(host.KeptDescriptor(), nullptr) << missing;
        const auto recorded = host.Document().planes;
        EXPECT_EQ(host.PlayReplay(Entry()).result, 0) << missing;
        EXPECT_EQ(host.Document().planes, recorded) << missing;
        EXPECT_TRUE(host.Violations().empty()) << missing << "\n" << host.Report();
    }
}

TEST(RecordedRuns, GreyWithAMaskAndAWideImageEqualTheInMemoryRender)
{
    {
        HostDocument document = Picture(30, 20, 1, 16);
        document.selection.assign(600, 0);
        for (std::size_t i = 0; i < 600; ++i)
        {
            // Steps of 7 that wrap at 256, so partial coverage is tested as well as none and full:
            // pixel 36 has 252 and pixel 37 has 3.
            document.selection[i] = std::uint8_t((i * 7) % 256);
        }
        // Smaller than the 30 x 20 image. Whole planes are compared, so pixels outside the
        // rectangle count as well.
        document.filterRect = {3, 2, 25, 17};
        const std::vector<std::vector<std::uint8_t>> plugged = PlaySilently(document);
        EXPECT_EQ(plugged, FakeHostRender(document, ParameterMap(), VlRect(3, 2, 25, 17)));
    }
    {
        // Wider than a 16-bit rectangle reaches, in many tiles. A light blur (the same transforms) keeps
        // every tile's margins and seams in the comparison at a tenth of the factory amount's cost or less.
        const HostDocument document = Picture(40000, 2);
        const std::vector<std::vector<std::uint8_t>> plugged = PlaySilently(document, {Integer("HVmb", 6)});
        ParameterMap parameters;
        parameters.insert(FourCharCode("HVmb"), 6);
        // Without a selection the plug-in's host still hands a mask, of full coverage.
        EXPECT_EQ(plugged, FakeHostRender(document, parameters, VlRect(0, 0, 40000, 2), false));
        EXPECT_EQ(plugged, FakeHostRender(document, parameters));
        // Guards against a run that did nothing: the blur must have changed the picture for the
        // equalities above to mean something.
        EXPECT_NE(plugged, document.planes);
    }
}

TEST(RecordedRuns, FailuresEndTheRunWithOne)
{
    struct Case
    {
        const char* name;
        std::function<void(HostDocument&, testhost::HostOptions&)> setup;
        // The selector whose call must return 1: 3 is "start" and 4 is "continue".
        int selector;
    };
    const Case cases[] = {
        {"abort after 2 polls", [](HostDocument&, testhost::HostOptions& o) { o.abortAfterPolls = 2; }, 4},
        {"cancel while the mask is read",
         [](HostDocument& d, testhost::HostOptions& o)
         {
             // Gives the document a mask to read, so that the failing advance comes during the
             // start. The code -128 set below must still reach the caller as a plain 1.
             d.selection.assign(std::size_t(d.width) * d.height, 255);
             o.failAdvanceCode = -128;
         },
         3},
        {"protected transparency",
         [](HostDocument& d, testhost::HostOptions&) { d.filterCase = vlFilterCaseProtectedTransparencyNoSelection; },
         3},
        {"no handle procedures", [](HostDocument&, testhost::HostOptions& o) { o.withheldProcedures = {"handleProcs"}; },
         3},
    };
    for (const Case& c : cases)
    {
        RecordingPrompt prompt;
        SetPluginPrompt(&prompt);
        HostDocument document = Picture(20, 14);
        testhost::HostOptions options;
        options.playInfo = vlPlaySilent;
        c.setup(document, options);
        TestHost host(document, options);
        const testhost::RunRecord run = host.PlayRecord(Entry());
        EXPECT_EQ(run.result, 1) << c.name;
        bool found = false;
        // Looks through all calls, not just the last, for the expected selector with result 1.
        for (const auto& [selector, result] : run.calls)
        {
            found = found || (selector == c.selector && result == 1);
        }
        EXPECT_TRUE(found) << c.name;
        // The runs are silent, so even protected transparency, which has a message of its own,
        // must not speak.
        EXPECT_TRUE(prompt.messages.isEmpty()) << c.name;
        if (std::string(c.name) == "no handle procedures")
        {
            EXPECT_EQ(host.KeptParameters(), nullptr);
        }
        EXPECT_TRUE(host.Violations().empty()) << c.name << "\n" << host.Report();
        SetPluginPrompt(nullptr);
        // A run that fails after its start gets no "finish" and may leave its globals. They are
        // released here while the host that serves their memory still lives; only then is the host
        // told of the unloading.
        if (gGlobals != nullptr)
        {
            PluginLibraryUnloading();
            host.PluginUnloaded();
        }
    }
}

TEST(RecordedRuns, ARunThatNeverFinishedLeavesNothingToTheNext)
{
    ChosenFilterInUse chosen;
    // The first render fails, so "continue" ends the run and "finish" is never sent.
    answers.renderResults = {-1};
    testhost::HostOptions options;
    options.playInfo = vlPlayDisplay;
    // Keeps the dialog away although the play mode would show it; the next run must not inherit
    // this.
    options.descriptor = {Boolean("NLap", true)};
    TestHost host(Picture(16, 12), options);
    const testhost::RunRecord first = host.PlayRecord(Entry());
    EXPECT_EQ(first.calls.back().first, 4); // "continue" failed; no "finish"
    EXPECT_NE(first.calls.back().second, 0);
    // Asserted because the next line reads through the pointer; what the failed run left behind is
    // the very subject of this test.
    ASSERT_NE(gGlobals, nullptr);
    EXPECT_TRUE(gGlobals->runFromStratic);
    EXPECT_EQ(answers.dialogRuns, 0);

    // The next run, interactive: fresh globals, so the dialog shows.
    host.DropKeptDescriptor();
    // The filter copies this list when it is made, so it has to be cleared before the second run.
    answers.renderResults.clear();
    const testhost::RunRecord second = host.PlayRecord(Entry());
    EXPECT_EQ(second.calls.back().first, 5);
    // The answers are not reset between the runs, so this total covers both.
    EXPECT_EQ(answers.dialogRuns, 1);
    PluginLibraryUnloading();
    host.PluginUnloaded();
    // After the unloading no host buffer may remain, including those of the run that never
    // finished.
    EXPECT_EQ(host.LiveBuffers(), 0);
    EXPECT_TRUE(host.Violations().empty()) << host.Report();
}
