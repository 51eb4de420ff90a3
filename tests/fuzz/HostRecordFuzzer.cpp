// The plug-in inside a careless host: the input describes a small document, how the test host misbehaves
// (record fields, table sizes, withheld procedures and suites, deliveries, failing answers, repeat parameters
// and a descriptor) and which runs it plays. Whatever the host does, every selector answers one of the
// plug-in's codes (0, 1, -1, -108), the plug-in breaks none of the host's rules (no write past a table, no
// procedure past a short table, no buffer or handle left, no guard byte overwritten, nothing the host never
// handed out), and nothing hangs or crashes.

#include "plugin/FilterGlobals.h"
#include "plugin/PhotoshopHostAdapter.h"
#include "plugin/PluginMain.h"
#include "plugin/PluginPrompt.h"

#include "filter/FilterDialogRunner.h"
#include "filter/GeneralFilter.h"
#include "image/Image.h"
#include "image/SingleChannelImage.h"
#include "platform/IPrompt.h"

#include "TestHost.h"

#include "FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>

#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
using testhost::DescriptorItem;
using testhost::HostDocument;
using testhost::HostOptions;
using testhost::HostRect;
using testhost::TestHost;

// The largest document: the render's cost grows with it, and careless sizes are told, not made.
constexpr int kMaxSide = 20;

// MakeOptions tests one bit of a 32-bit word per entry, by index. The 29 names leave room for
// three more; a longer list would shift by 32 or more, which is undefined. The order matters too:
// a name put in the middle moves the bits of those after it, and saved inputs then describe
// another host.
const char* const kProcedures[] = {"abortProc",
                                   "progressProc",
                                   "advanceState",
                                   "displayPixels",
                                   "colorServices",
                                   "bufferProcs",
                                   "handleProcs",
                                   "propertyProcs",
                                   "sSPBasic",
                                   "platformData",
                                   "descriptorParameters",
                                   "bufferProcs.freeProc",
                                   "bufferProcs.unlockProc",
                                   "handleProcs.getSizeProc",
                                   "handleProcs.lockProc",
                                   "handleProcs.disposeProc",
                                   "propertyProcs.getPropertyProc",
                                   "propertyProcs.setPropertyProc",
                                   "sSPBasic.ReleaseSuite",
                                   "ActionControl.StringIDToTypeID",
                                   "ActionDescriptor.GetCount",
                                   "ActionDescriptor.Free",
                                   "ActionDescriptor.GetZString",
                                   "ActionDescriptor.PutZString",
                                   "ActionDescriptor.AsHandle",
                                   "ActionDescriptor.HasKey",
                                   "HandleSuite.Dispose",
                                   "ZString.Release",
                                   "ZString.AsUnicodeCString"};

// Chosen by index from the bits of one byte, so with six suites there are two bits to spare. A
// ninth entry would always see a zero bit and never be withheld.
const char* const kSuites[] = {VL_CHANNEL_PORTS_SUITE, VL_ACTION_CONTROL_SUITE, VL_ACTION_DESCRIPTOR_SUITE,
                               VL_HANDLE_SUITE,        VL_COLOR_SPACE_SUITE,    VL_ZSTRING_SUITE};

// A table the host may report with a wrong length. The size is the true one, from which
// MakeCareless derives the range of lengths it may claim.
struct Table
{
    const char* name;
    std::uint32_t size;
};
// The sizes come from sizeof, so they follow the structures when these change. The names become
// the keys of structSizes and are printed by CheckRun.
const Table kTables[] = {{"record", sizeof(FilterRecord)},
                         {"bufferProcs", sizeof(VlBufferProcs)},
                         {"handleProcs", sizeof(VlHandleProcs)},
                         {"propertyProcs", sizeof(VlPropertyProcs)},
                         {"sSPBasic", sizeof(VlBasicSuite)},
                         {"platformData", sizeof(VlPlatformData)},
                         {"descriptorParameters", sizeof(VlDescriptorParameters)},
                         {"bigDocumentData", sizeof(VlBigDocumentData)},
                         {"ActionControl", sizeof(VlActionControlSuite)},
                         {"ActionDescriptor", sizeof(VlActionDescriptorSuite)},
                         {"HandleSuite", sizeof(VlHandleSuite)},
                         {"ZString", sizeof(VlZStringSuite)}};

// Keys the filter knows, and any other.
const char* const kKeys[] = {"HVmb", "HVsf", "HVtw", "HVas", "HVcr", "HVro", "HVre", "HVvp",
                             "HVvc", "NLnl", "NLap", "NLab", "SEna", "HVgr", "HVvm", "Intn"};

// Reads exactly four characters, so the key must have at least that many, as the entries of kKeys
// do.
std::uint32_t Code(const char* key)
{
    return VL_FOURCC(key[0], key[1], key[2], key[3]);
}

// A coordinate near the interesting places: 0, the document's sides, the ends of 16 and 32 bits.
std::int32_t Coordinate(FuzzedDataProvider& in, int side)
{
    // Half of the cases sit at or next to a 16-bit or 32-bit limit, because that is where sums and
    // differences of coordinates overflow: a right side of INT32_MIN less a left side of INT32_MAX
    // does not fit 32 bits. Case 5 gives 32766 to 32768, so it also steps just past the 16-bit
    // range.
    switch (in.ConsumeIntegralInRange(0, 7))
    {
    case 0:
        return 0;
    case 1:
        return side;
    case 2:
        return in.ConsumeIntegralInRange(-2, side + 2);
    case 3:
        return INT32_MAX - in.ConsumeIntegralInRange(0, 2);
    case 4:
        return INT32_MIN + in.ConsumeIntegralInRange(0, 2);
    case 5:
        return 32767 + in.ConsumeIntegralInRange(-1, 1);
    case 6:
        return -32768 + in.ConsumeIntegralInRange(0, 1);
    default:
        return in.ConsumeIntegral<std::int32_t>();
    }
}

// The document itself is well formed: sides from 1 to 20, each plane as large as the sides and
// depth require, and a filter rectangle inside the image. Wrong sizes and depths are added by
// MakeCareless, which changes what the host reports and leaves this data as it is.
HostDocument MakeDocument(FuzzedDataProvider& in)
{
    HostDocument d;
    d.width = in.ConsumeIntegralInRange(1, kMaxSide);
    d.height = in.ConsumeIntegralInRange(1, kMaxSide);
    const int kind = in.ConsumeIntegralInRange(0, 4);
    const int depths[] = {8, 16, 8, 16, 32};
    d.depth = depths[kind];
    d.colourPlanes = kind % 2 == 0 && kind != 4 ? 3 : 1;
    d.imageMode = d.colourPlanes == 3 ? (d.depth == 8 ? vlModeRGB : vlModeRGB48)
                                      : (d.depth == 8    ? vlModeGrayScale
                                         : d.depth == 16 ? vlModeGray16
                                                         : vlModeGray32);
    if (kind == 4)
    {
        d.colourPlanes = 1;
    }
    d.hasTransparency = in.ConsumeBool();
    const std::uint8_t seed = in.ConsumeIntegral<std::uint8_t>();
    // The size of one plane, since samples are stored plane by plane: 20 x 20 at 32 bits takes
    // 1600 bytes.
    const std::size_t bytes = std::size_t(d.width) * d.height * std::size_t(d.depth / 8);
    for (int p = 0; p < d.PlaneCount(); ++p)
    {
        std::vector<std::uint8_t> plane(bytes);
        for (std::size_t i = 0; i < bytes; ++i)
        {
            // The step differs per plane (3, 4, 5 and so on), so that mixed-up channels hold
            // different data. The sum wraps at a byte: seed 250 in plane 0 gives 250, 253, then
            // 256, which is stored as 0.
            plane[i] = std::uint8_t(seed + i * (p + 3));
        }
        d.planes.push_back(std::move(plane));
    }
    // 32-bit samples as floats from 0 to 1, and 16-bit ones up to 32768.
    for (int p = 0; p < d.PlaneCount(); ++p)
    {
        for (int y = 0; y < d.height; ++y)
        {
            for (int x = 0; x < d.width; ++x)
            {
                // The remainder by 32769 keeps 32768 itself reachable: a sample of 300 becomes
                // 39300 and then 6531. This pass has to follow the byte fill above, because it
                // reads the samples that the fill made.
                d.SetSample(p, x, y, (d.Sample(p, x, y) * 131u) % 32769u);
            }
        }
    }
    if (in.ConsumeBool())
    {
        const std::uint8_t coverage = in.ConsumeIntegral<std::uint8_t>();
        // One byte per pixel whatever the document's depth. Without this draw the vector stays
        // empty.
        d.selection.resize(std::size_t(d.width) * d.height);
        for (std::size_t i = 0; i < d.selection.size(); ++i)
        {
            // Every third pixel is unselected and the others get a rising partial coverage:
            // coverage 100 gives 0, 101, 102, 0, 104. Hard and soft edges thus lie next to each
            // other.
            d.selection[i] = (i % 3 == 0) ? 0 : std::uint8_t(coverage + i);
        }
    }
    d.filterRect = d.ImageRect();
    if (in.ConsumeBool())
    {
        const int l = in.ConsumeIntegralInRange(0, d.width - 1);
        const int t = in.ConsumeIntegralInRange(0, d.height - 1);
        // Right and bottom start one past left and top, so the rectangle holds at least one pixel.
        // In a document 20 wide, a left of 19 leaves only 20 for the right side.
        d.filterRect = {l, t, in.ConsumeIntegralInRange(l + 1, d.width),
                        in.ConsumeIntegralInRange(t + 1, d.height)};
    }
    if (in.ConsumeBool())
    {
        // Drawn without regard to the selection and rectangle chosen above, so the case may
        // contradict them.
        d.filterCase = in.ConsumeIntegralInRange(0, 8);
    }
    return d;
}

// Key and type are drawn apart, so a key the filter knows can arrive with a type it does not
// expect. Every value member is filled whatever the type, and a reader that picks the wrong one
// still finds input data there.
DescriptorItem MakeItem(FuzzedDataProvider& in)
{
    DescriptorItem item;
    item.key = in.ConsumeBool() ? Code(in.PickValueInArray(kKeys)) : in.ConsumeIntegral<std::uint32_t>();
    const std::uint32_t types[] = {VL_TYPE_BOOLEAN, VL_TYPE_INTEGER, VL_TYPE_FLOAT, VL_TYPE_TEXT,
                                   VL_FOURCC('e', 'n', 'u', 'm')};
    item.type = in.PickValueInArray(types);
    item.boolean = in.ConsumeBool();
    item.integer = in.ConsumeIntegral<std::int32_t>();
    // The provider draws from the finite range of double, so infinities and NaN do not occur here.
    item.number = in.ConsumeFloatingPoint<double>();
    const std::string text = in.ConsumeRandomLengthString(64);
    // The characters are taken over one for one without decoding, so the text can hold zeros and
    // sequences that are not valid in any encoding.
    item.text.assign(text.begin(), text.end());
    return item;
}

void MakeCareless(FuzzedDataProvider& in, const HostDocument& d, HostOptions& o)
{
    testhost::CarelessOptions& c = o.careless;
    const std::uint32_t tables = in.ConsumeIntegral<std::uint16_t>();
    for (std::size_t i = 0; i < std::size(kTables); ++i)
    {
        // Each table reported short with a chance of one in sixteen.
        if ((tables >> (i % 16) & 1) != 0 && in.ConsumeIntegralInRange(0, 3) == 0)
        {
            // The claimed length runs from 0 to 8 bytes above the true size. It can therefore end
            // in the middle of a member, and it can also promise a little more than there is.
            c.structSizes[kTables[i].name] = in.ConsumeIntegralInRange<std::uint32_t>(0, kTables[i].size + 8);
        }
    }
    // Each bit decides on one field by itself, so any mix of true and false fields can occur. A
    // field whose bit is clear is not touched and keeps its default.
    const std::uint8_t fields = in.ConsumeIntegral<std::uint8_t>();
    if ((fields & 1) != 0)
    {
        // The four sides are drawn independently, so the rectangle may be empty, turned over or
        // far outside the image.
        c.filterRect = HostRect{Coordinate(in, d.width), Coordinate(in, d.height), Coordinate(in, d.width),
                                Coordinate(in, d.height)};
    }
    if ((fields & 2) != 0)
    {
        c.imageSize = {{Coordinate(in, d.width), Coordinate(in, d.height)}};
    }
    if ((fields & 4) != 0)
    {
        c.wholeSize = {{Coordinate(in, d.width), Coordinate(in, d.height)}};
    }
    if ((fields & 8) != 0)
    {
        const int depths[] = {0, 8, 16, 32, 1, 24, -8};
        // The list mixes the three depths MakeDocument uses with others. Even a valid value can be
        // a lie: 32 told for an 8-bit document promises four times the bytes its planes hold.
        c.depth = in.PickValueInArray(depths);
    }
    if ((fields & 16) != 0)
    {
        c.imageMode = in.ConsumeIntegralInRange(-1, 19);
    }
    if ((fields & 32) != 0)
    {
        std::array<int, 6> counts;
        for (int& n : counts)
        {
            n = in.ConsumeIntegralInRange(-2, 6);
        }
        c.planeCounts = counts;
    }
    if ((fields & 64) != 0)
    {
        c.planes = in.ConsumeIntegralInRange(-2, 7);
    }
    const testhost::Delivery deliveries[] = {testhost::Delivery::Whole, testhost::Delivery::Short,
                                             testhost::Delivery::TurnedOver, testhost::Delivery::ShortRows,
                                             testhost::Delivery::NoData};
    // Three draws in four deliver properly, so that most runs get past the first delivery and
    // reach the later code.
    c.delivery =
        in.ConsumeIntegralInRange(0, 3) == 0 ? in.PickValueInArray(deliveries) : testhost::Delivery::Whole;
    c.deliveryFrom = in.ConsumeIntegralInRange(1, 6);
    if (in.ConsumeIntegralInRange(0, 7) == 0)
    {
        // The count has no relation to the items really in the descriptor, of which there are at
        // most four. 4000000000 is above INT32_MAX and turns into -294967296 when read as a signed
        // 32-bit number.
        c.descriptorCount = in.ConsumeBool() ? 4000000000u : in.ConsumeIntegral<std::uint32_t>();
    }
    if (in.ConsumeIntegralInRange(0, 7) == 0)
    {
        // With SIZE_MAX, adding one for a terminator wraps round to 0, which would make a tiny
        // allocation for a huge text.
        c.textLength = in.ConsumeBool() ? SIZE_MAX : in.ConsumeIntegral<std::size_t>();
    }
    c.handleShortfall = in.ConsumeIntegralInRange(0, 7) == 0 ? in.ConsumeIntegralInRange(1, 64) : 0;
    c.withoutResult = in.ConsumeIntegralInRange(0, 31) == 0;
}

// Every choice is drawn from the input in a fixed order, so a draw added, removed or moved changes
// the meaning of all that follows in a saved input. New draws disturb least at the end.
HostOptions MakeOptions(FuzzedDataProvider& in, const HostDocument& d)
{
    HostOptions o;
    const std::uint32_t withheld = in.ConsumeIntegral<std::uint32_t>();
    for (std::size_t i = 0; i < std::size(kProcedures); ++i)
    {
        // Rarely: a host without its advance or buffer procedures runs nothing.
        if ((withheld >> i & 1) != 0 && in.ConsumeIntegralInRange(0, 3) == 0)
        {
            o.withheldProcedures.insert(kProcedures[i]);
        }
    }
    const std::uint8_t suites = in.ConsumeIntegral<std::uint8_t>();
    for (std::size_t i = 0; i < std::size(kSuites); ++i)
    {
        if ((suites >> i & 1) != 0 && in.ConsumeBool())
        {
            o.withheldSuites.insert(kSuites[i]);
        }
    }
    // A provider that has run out answers the lowest value of a range, so each test of the form
    // "range from 0 equals 0" holds for a spent input. An empty input therefore gives a host with
    // these limits switched on, not a plain one.
    o.withoutBigDocument = in.ConsumeIntegralInRange(0, 3) == 0;
    o.zeroPlaneCounts = in.ConsumeIntegralInRange(0, 3) == 0;
    if (in.ConsumeIntegralInRange(0, 3) == 0)
    {
        // Only -1, -108 and 1 are among the answers CheckRun accepts. For -128, -12100, -50 and 7
        // the plug-in has to answer with a code of its own instead of passing the host's on.
        const std::int32_t codes[] = {-1, -108, -128, -12100, -50, 1, 7};
        o.failAdvanceCode = in.PickValueInArray(codes);
        o.failAdvanceFrom = in.ConsumeIntegralInRange(1, 12);
    }
    // Here and in the two similar limits below, -1 lies outside the drawn range and marks the
    // limit as not set, while 0 is a real value: the limit is reached at once.
    o.abortAfterPolls = in.ConsumeIntegralInRange(0, 3) == 0 ? in.ConsumeIntegralInRange(0, 20) : -1;
    o.finishAfterFailedContinue = in.ConsumeBool();
    // Any 32-bit value, including zero and negative amounts.
    o.maxSpace = in.ConsumeIntegral<std::int32_t>();
    o.bufferSpace =
        in.ConsumeIntegralInRange(0, 3) == 0 ? in.ConsumeIntegralInRange<std::int64_t>(0, 1 << 20) : -1;
    o.documentNameBytes = in.ConsumeIntegralInRange(0, 3) == 0 ? in.ConsumeIntegralInRange(0, 600) : -1;
    o.plipValue = in.ConsumeIntegralInRange(0, 1);
    if (in.ConsumeBool())
    {
        o.refusedConversions = {
            {vlSpaceRGB, vlSpaceGray}, {vlSpaceGray, vlSpaceRGB}, {vlSpaceCMYK, vlSpaceRGB}};
    }
    o.display = in.ConsumeIntegralInRange(0, 2);
    o.pickSpace = in.ConsumeIntegralInRange(-1, 8);
    for (std::int16_t& v : o.pickComponents)
    {
        v = in.ConsumeIntegral<std::int16_t>();
    }
    if (in.ConsumeBool())
    {
        o.stringIds = {{"97E6EE9C-F28D-478c-82B5-7BBD53C36CE6", in.ConsumeIntegral<std::uint32_t>()},
                       {"Running from VlStratic", in.ConsumeIntegralInRange<std::uint32_t>(0, 1)}};
    }
    const int items = in.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < items; ++i)
    {
        o.descriptor.push_back(MakeItem(in));
    }
    o.playInfo = in.ConsumeIntegralInRange(0, 3);
    // Comes last and writes only to o.careless, so it overrides nothing chosen above.
    MakeCareless(in, d, o);
    return o;
}

// The dialog stands in for the real one: it asks the adapter for some of what the preview shows (the
// pyramid, a scaled source and mask at a size from the input, source pixels, colours; each resample costs a
// weight table per job, so the input chooses which) and is accepted or cancelled.
struct DialogPlan
{
    int size[2] = {8, 8};
    VlRect area;
    int answer = 1;
    unsigned asks = 0;
};
// The dialog function receives nothing from the fuzz target, so its plan travels through this
// global. It is filled before the first play and stays the same for all plays of one input.
DialogPlan dialogPlan;

// Each low bit of asks switches on one request, and each request frees its images at the end of
// its block, before the next begins. Results are not looked at: a refusal is a legitimate answer,
// and errors show up as host violations or crashes.
int PlayDialog(GeneralFilter&, QWidget*, int)
{
    PhotoshopHostAdapter* adapter = gGlobals != nullptr ? gGlobals->adapter : nullptr;
    if (adapter == nullptr)
    {
        return 0;
    }
    const unsigned asks = dialogPlan.asks;
    const ImageFormat format = adapter->GetImageFormat();
    VlResult result;
    // The later requests do not depend on this bit, so the preview and the scaled images are asked
    // for both with and without a pyramid.
    if ((asks & 1) != 0)
    {
        adapter->BuildImagePyramid();
    }
    if ((asks & 2) != 0)
    {
        // The area and the size are drawn separately, so the area may be empty, start at negative
        // coordinates or reach beyond the scaled image.
        Image<unsigned char> preview(format, dialogPlan.area);
        adapter->GetPreviewSource(result, preview, dialogPlan.size, 1);
    }
    if ((asks & 4) != 0)
    {
        SingleChannelImage<unsigned char> mask(ImageFormat::Plane(), dialogPlan.area);
        adapter->GetScaledMask(result, mask, dialogPlan.size);
    }
    if ((asks & 8) != 0)
    {
        VlImageBuffer scaled(dialogPlan.area, 1, format.totalChannels);
        adapter->GetScaledSource(result, scaled, dialogPlan.size, 1);
    }
    if ((asks & 16) != 0)
    {
        // Uses the adapter's own sample size, unlike the scaled requests, which work on 8-bit
        // samples. The buffer is then handed back as the result whether or not the read succeeded.
        VlImageBuffer source(dialogPlan.area, adapter->GetBytesPerChannel(), format.totalChannels);
        adapter->GetSourcePixels(result, source);
        adapter->PutResultPixels(result, source);
    }
    if ((asks & 32) != 0)
    {
        int model = 0;
        short colour[4] = {10, 20, 30, 0};
        adapter->PickColor(result, model, colour);
        short converted[4] = {0, 0, 0, 0};
        // Converts whatever model and components PickColor left behind, which are the starting
        // values if it changed nothing.
        adapter->ConvertColor(model, colour, 2, converted);
        auto image = std::make_unique<Image<unsigned char>>(format, VlRect(0, 0, 3, 2));
        // The rectangle has two rows, so rowBytes times 2 fills the whole image, any row padding
        // included.
        std::memset(image->buffer.data, 60, std::size_t(image->buffer.rowBytes) * 2);
        adapter->ColorCorrect(*image, nullptr);
    }
    // Called even when no pyramid was asked for, so the adapter must accept that too.
    adapter->DestroyImagePyramid();
    return dialogPlan.answer;
}

// The plug-in's messages, answered at once.
class AnsweringPrompt : public IPrompt
{
public:
    PromptAnswer ShowMessage(const QString&, const QString&, PromptIcon, PromptButtons,
                             PromptAnswer answer) override
    {
        // Gives back the answer that was passed in, so no run waits for a user.
        return answer;
    }
    // Acts as a cancelled choice and leaves the output text untouched.
    bool ChooseFolder(const QString&, const std::function<QString()>&, QString*) override { return false; }
};

void Entry(std::int16_t selector, FilterRecord* record, std::intptr_t* data, std::int16_t* result)
{
    // The plug-in installs the real dialog whenever it makes its globals; this one stands in for it.
    SetFilterDialogRunner(&PlayDialog);
    PluginMain(selector, record, data, result, 0);
    SetFilterDialogRunner(&PlayDialog);
}

// The run's answers are the plug-in's codes, and the host found no violation (reported with what made the
// host careless, to read a finding by).
void CheckRun(const TestHost& host, const HostOptions& options, const testhost::RunRecord& run)
{
    for (const auto& [selector, answer] : run.calls)
    {
        // The host's own failures (-1 in the list) may carry any code it chose.
        FUZZ_CHECK(selector < 0 || answer == 0 || answer == 1 || answer == -1 || answer == -108);
    }
    // Printed before the check at the end, because FUZZ_CHECK aborts the process and nothing after
    // it would be written.
    if (!host.Violations().empty())
    {
        std::string careless = "withheld:";
        for (const std::string& name : options.withheldProcedures)
        {
            careless += " " + name;
        }
        careless += "\nwithheld suites:";
        for (const std::string& name : options.withheldSuites)
        {
            careless += " " + name;
        }
        careless += "\nshort tables:";
        for (const auto& [name, length] : options.careless.structSizes)
        {
            careless += " " + name + "=" + std::to_string(length);
        }
        std::fprintf(stderr, "%s%s\n", host.Report().c_str(), careless.c_str());
    }
    FUZZ_CHECK(host.Violations().empty());
}
} // namespace

// Runs once, before the first input. The variables must be set before Qt or the plug-in reads
// them. They point the home, settings and runtime folders into the scratch folder, so a run
// neither reads nor changes the user's own settings, and the offscreen platform needs no display.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const QByteArray root = fuzz::ScratchFolder().path().toLocal8Bit();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("HALVO_ROOT", root.constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
    setenv("XDG_RUNTIME_DIR", root.constData(), 1);
    setenv("HOME", root.constData(), 1);
    // Static because SetPluginPrompt is given its address, and the prompt has to outlive this
    // function.
    static AnsweringPrompt prompt;
    SetPluginPrompt(&prompt);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const HostDocument document = MakeDocument(in);
    const HostOptions options = MakeOptions(in, document);
    // Up to 60, three times the largest document side, so both enlarging and reducing occur; 0 is
    // included as well.
    dialogPlan.size[0] = in.ConsumeIntegralInRange(0, 3 * kMaxSide);
    dialogPlan.size[1] = in.ConsumeIntegralInRange(0, 3 * kMaxSide);
    dialogPlan.area =
        VlRect(in.ConsumeIntegralInRange(-2, kMaxSide), in.ConsumeIntegralInRange(-2, kMaxSide),
               in.ConsumeIntegralInRange(-2, 3 * kMaxSide), in.ConsumeIntegralInRange(-2, 3 * kMaxSide));
    dialogPlan.answer = in.ConsumeIntegralInRange(0, 1);
    dialogPlan.asks = in.ConsumeIntegral<std::uint8_t>();
    const int plays = in.ConsumeIntegralInRange(0, 7);
    // Up to 64 arbitrary bytes stand in for parameters kept from an earlier run, in a form the
    // plug-in need not have written. The vector is shorter, or empty, when the input runs out, and
    // then no handle is made.
    const std::vector<std::uint8_t> parameters =
        in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 64));

    // One host serves all plays of this input, so each later play starts from what the earlier
    // ones left behind.
    TestHost host(document, options);
    if (!parameters.empty())
    {
        host.SetKeptParameters(host.MakeHandle(parameters));
    }
    const testhost::EntryFunction entry = &Entry;
    // Recording always comes first, and the bits of plays add further runs in a fixed order: 5
    // means record, replay, record again.
    CheckRun(host, options, host.PlayRecord(entry));
    if ((plays & 1) != 0)
    {
        CheckRun(host, options, host.PlayReplay(entry));
    }
    if ((plays & 2) != 0)
    {
        CheckRun(host, options, host.PlayPrepare(entry));
    }
    if ((plays & 4) != 0)
    {
        CheckRun(host, options, host.PlayRecord(entry));
    }
    // Whatever a run left (a failed "continue" keeps its globals) goes as when the editor unloads the
    // plug-in.
    if (gGlobals != nullptr)
    {
        // The plug-in lets go of its globals first, and only then is the host told that it is
        // gone. Without this step gGlobals would survive into the next input, while the host of
        // this one ends with the function.
        PluginLibraryUnloading();
        host.PluginUnloaded();
    }
    // Checked once more because unloading can itself break a rule, after the last CheckRun has
    // passed.
    FUZZ_CHECK(host.Violations().empty());
    return 0;
}
