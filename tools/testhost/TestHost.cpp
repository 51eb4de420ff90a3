/*
 * Plays the part of an image editor for a plug-in: it fills a filter record, calls the entry point
 * selector by selector, serves the data requests in between and collects broken rules as
 * violations. NewRecord prepares a run from a fresh copy of the source document, and Play then
 * drives parameters, prepare, start, continue and finish. Call wraps the entry point in BeginCall
 * and EndCall, which mark when callbacks are allowed and check what was left behind. The
 * parameters and descriptor handles left in the record are carried over to the next run.
 */
#include "TestHost.h"

#include <sstream>
#include <stdexcept>

namespace testhost
{
namespace
{
constexpr VlFixed kOne = 0x10000;

// Keeps the low 16 bits, so 40000 turns into -25536. The 32-bit fields of bigDocumentData_ carry
// the full coordinates.
int16_t Cut16(int value)
{
    return static_cast<int16_t>(value);
}
} // namespace

TestHost* TestHost::current_ = nullptr;

TestHost::TestHost(HostDocument document, HostOptions options)
    : source_(std::move(document)), options_(std::move(options))
{
    // Thrown before current_ is set. The destructor does not run for an object whose constructor
    // threw, so the existing host stays registered.
    if (current_ != nullptr)
    {
        throw std::logic_error("only one test host may exist at a time");
    }
    current_ = this;
    if (!options_.descriptor.empty())
    {
        // Must happen before NewRecord, which copies keptDescriptor_ into the descriptor
        // parameters.
        keptDescriptor_ = MakeDescriptorHandle(options_.descriptor);
    }
    NewRecord(options_.playInfo);
}

TestHost::~TestHost()
{
    current_ = nullptr;
}

void TestHost::NewRecord(int playInfo)
{
    ReleaseLent();
    // Starts from the untouched source, so pixels changed in one run do not become the input of
    // the next.
    document_ = source_;
    record_ = FilterRecord{};
    record_.structSize = sizeof(FilterRecord);
    record_.version = VL_HOST_INTERFACE_VERSION;
    OfferProcedures(playInfo);
    DescribeDocument();
    // Runs last, when the procedures and the document are already described in the record.
    CarelessHost::Prepare(*this);
}

void TestHost::OfferProcedures(int playInfo)
{
    // A block's name withholds the whole block, a dotted name a single entry: "bufferProcs" makes
    // the record's pointer null, while "bufferProcs.lockProc" leaves the block in place with a
    // null lockProc.
    const auto withheld = [this](const char* name) { return options_.withheldProcedures.count(name) != 0; };
    record_.abortProc = withheld("abortProc") ? nullptr : &TestAbort;
    record_.progressProc = withheld("progressProc") ? nullptr : &UpdateProgress;
    record_.advanceState = withheld("advanceState") ? nullptr : &AdvanceState;
    record_.displayPixels = withheld("displayPixels") ? nullptr : &DisplayPixels;
    record_.colorServices = withheld("colorServices") ? nullptr : &ColorServices;

    bufferProcs_ = VlBufferProcs{sizeof(VlBufferProcs), VL_HOST_INTERFACE_VERSION,
                                 withheld("bufferProcs.allocateProc") ? nullptr : &AllocateBuffer,
                                 withheld("bufferProcs.lockProc") ? nullptr : &LockBuffer,
                                 withheld("bufferProcs.unlockProc") ? nullptr : &UnlockBuffer,
                                 withheld("bufferProcs.freeProc") ? nullptr : &FreeBuffer,
                                 withheld("bufferProcs.spaceProc") ? nullptr : &BufferSpace};
    // The record points at members of this host, here and for the other blocks, so it is valid
    // only while the host exists at this address.
    record_.bufferProcs = withheld("bufferProcs") ? nullptr : &bufferProcs_;

    handleProcs_ = VlHandleProcs{sizeof(VlHandleProcs), VL_HOST_INTERFACE_VERSION,
                                 withheld("handleProcs.newProc") ? nullptr : &NewHandleProc,
                                 withheld("handleProcs.disposeProc") ? nullptr : &DisposeHandle,
                                 withheld("handleProcs.getSizeProc") ? nullptr : &GetHandleSize,
                                 withheld("handleProcs.setSizeProc") ? nullptr : &SetHandleSize,
                                 withheld("handleProcs.lockProc") ? nullptr : &LockHandle,
                                 withheld("handleProcs.unlockProc") ? nullptr : &UnlockHandle};
    record_.handleProcs = withheld("handleProcs") ? nullptr : &handleProcs_;

    propertyProcs_ = VlPropertyProcs{sizeof(VlPropertyProcs), VL_HOST_INTERFACE_VERSION,
                                     withheld("propertyProcs.getPropertyProc") ? nullptr : &GetProperty,
                                     withheld("propertyProcs.setPropertyProc") ? nullptr : &SetProperty};
    record_.propertyProcs = withheld("propertyProcs") ? nullptr : &propertyProcs_;

    basicSuite_ = VlBasicSuite{sizeof(VlBasicSuite), VL_HOST_INTERFACE_VERSION, &AcquireSuite, &ReleaseSuite};
    record_.sSPBasic = withheld("sSPBasic") ? nullptr : &basicSuite_;
    channelPortsSuite_ = VlChannelPortsSuite{sizeof(VlChannelPortsSuite), VL_CHANNEL_PORTS_SUITE_VERSION};
    colorSpaceSuite_ = VlColorSpaceSuite{sizeof(VlColorSpaceSuite), VL_COLOR_SPACE_SUITE_VERSION};
    handleSuite_ = VlHandleSuite{sizeof(VlHandleSuite), VL_HANDLE_SUITE_VERSION, &SuiteNewHandle,
                                 &SuiteDisposeHandle, &SuiteGetHandleSize};
    actionControlSuite_ = VlActionControlSuite{sizeof(VlActionControlSuite), VL_ACTION_CONTROL_SUITE_VERSION,
                                               &StringIdToTypeId};
    actionDescriptorSuite_ = VlActionDescriptorSuite{
        sizeof(VlActionDescriptorSuite), VL_ACTION_DESCRIPTOR_SUITE_VERSION, &MakeDescriptor, &FreeDescriptor,
        &HandleToDescriptor, &DescriptorAsHandle, &GetCount, &GetKey, &GetType, &HasKey, &GetInteger, &GetFloat,
        &GetBoolean, &GetZString, &PutInteger, &PutFloat, &PutBoolean, &PutZString, &PutString};
    zStringSuite_ = VlZStringSuite{sizeof(VlZStringSuite), VL_ZSTRING_SUITE_VERSION, &MakeZString, &ReleaseZString,
                                   &ZStringLength, &ZStringText};

    platformData_ = VlPlatformData{sizeof(VlPlatformData), VL_HOST_INTERFACE_VERSION, options_.hostWindow};
    record_.platformData = withheld("platformData") ? nullptr : &platformData_;

    // Hands over the descriptor kept from the options or from an earlier run, together with this
    // run's playInfo.
    descriptorParameters_ =
        VlDescriptorParameters{sizeof(VlDescriptorParameters), VL_HOST_INTERFACE_VERSION, playInfo, 0,
                               keptDescriptor_};
    record_.descriptorParameters = withheld("descriptorParameters") ? nullptr : &descriptorParameters_;
}

void TestHost::DescribeDocument()
{
    const HostDocument& d = document_;
    record_.parameters = keptParameters_;
    record_.maxSpace = options_.maxSpace;
    record_.imageMode = static_cast<int16_t>(d.imageMode);
    record_.depth = static_cast<int16_t>(d.depth);
    record_.filterCase = static_cast<int16_t>(d.FilterCase());
    record_.planes = static_cast<int16_t>(d.PlaneCount());
    // Vertical comes first in these points, as top comes before left in the rectangles.
    record_.imageSize = VlPoint16{Cut16(d.height), Cut16(d.width)};
    record_.wholeSize = record_.imageSize;
    record_.background = VlRGBColor16{options_.background[0], options_.background[1], options_.background[2]};
    record_.foreground = VlRGBColor16{options_.foreground[0], options_.foreground[1], options_.foreground[2]};
    record_.isFloating = d.FilterCase() == vlFilterCaseFloatingSelection ? 1 : 0;
    record_.haveMask = d.HasSelection() ? 1 : 0;
    record_.autoMask = 1;
    // With zeroPlaneCounts the counts keep the values of the fresh record, and ClaimedPlanes can
    // fall back to planes.
    if (!options_.zeroPlaneCounts)
    {
        record_.inLayerPlanes = record_.outLayerPlanes = static_cast<int16_t>(d.colourPlanes);
        record_.inTransparencyMask = record_.outTransparencyMask = d.hasTransparency ? 1 : 0;
    }
    record_.inputRate = kOne;
    record_.maskRate = kOne;

    bigDocumentData_ = VlBigDocumentData{};
    bigDocumentData_.structSize = sizeof(VlBigDocumentData);
    bigDocumentData_.version = VL_HOST_INTERFACE_VERSION;
    bigDocumentData_.wholeSize32 = VlPoint32{d.height, d.width};
    bigDocumentData_.imageSize32 = VlPoint32{d.height, d.width};
    // The block is filled in even when it is withheld. BigCoordinates then sees the null pointer
    // and the 16-bit rectangles are used.
    record_.bigDocumentData = options_.withoutBigDocument ? nullptr : &bigDocumentData_;
    const HostRect filter = d.filterRect;
    record_.filterRect = VlRect16{Cut16(filter.top), Cut16(filter.left), Cut16(filter.bottom), Cut16(filter.right)};
    bigDocumentData_.filterRect32 = VlRect32{filter.top, filter.left, filter.bottom, filter.right};
    // The empty requests the plug-in starts from: the mask request at the filter rectangle's corner.
    WriteRect({filter.left, filter.top, filter.left, filter.top}, record_.maskRect, bigDocumentData_.maskRect32);
}

int TestHost::LentBytes() const
{
    // Goes by the record's depth, not the document's, so a value changed there takes effect. 0
    // counts as 8 bits, and an unlisted depth falls back to the document's own size.
    switch (record_.depth)
    {
    case 0:
    case 8:
        return 1;
    case 16:
        return 2;
    case 32:
        return 4;
    default:
        return document_.BytesPerChannel();
    }
}

// Adds up the layer, transparency and non-layer planes of one side: 3 colour planes and 1 for
// transparency give 4. A sum of 0 means the counts were not given, and planes is used.
int TestHost::ClaimedPlanes(bool input) const
{
    const FilterRecord& r = record_;
    const int sum = input ? r.inLayerPlanes + r.inTransparencyMask + r.inNonLayerPlanes
                          : r.outLayerPlanes + r.outTransparencyMask + r.outNonLayerPlanes;
    return sum != 0 ? sum : r.planes;
}

bool TestHost::BigCoordinates() const
{
    // The pointer is tested before it is followed, and the flag is read only when Filled accepts
    // the field.
    return record_.bigDocumentData != nullptr &&
           CarelessHost::Filled(*record_.bigDocumentData,
                                record_.bigDocumentData->PluginUsing32BitCoordinates) &&
           record_.bigDocumentData->PluginUsing32BitCoordinates != 0;
}

HostRect TestHost::ReadRect(const VlRect16& small, const VlRect32& big) const
{
    if (BigCoordinates())
    {
        return {big.left, big.top, big.right, big.bottom};
    }
    return {small.left, small.top, small.right, small.bottom};
}

// The 16-bit rectangle is written in either coordinate mode. big must be a field of
// bigDocumentData_, because Filled is asked about that block.
void TestHost::WriteRect(const HostRect& rect, VlRect16& small, VlRect32& big)
{
    small = VlRect16{Cut16(rect.top), Cut16(rect.left), Cut16(rect.bottom), Cut16(rect.right)};
    // A host that reports a shorter block keeps out of the fields past its end.
    if (CarelessHost::Filled(bigDocumentData_, big))
    {
        big = VlRect32{rect.top, rect.left, rect.bottom, rect.right};
    }
}

// Only records the text; the run goes on, so one run can gather several violations for Report.
void TestHost::Violation(std::string text)
{
    violations_.push_back(std::move(text));
}

// Decides whether a callback may go ahead: a call or a CallScope must be open, and the thread must
// be the one that opened it. False means a violation was recorded.
bool TestHost::Enter(const char* procedure)
{
    // Counted before the checks, so Calls includes refused callbacks.
    ++calls_[procedure];
    if (!inCall_ && scopes_ == 0)
    {
        Violation(std::string("callback outside a call: ") + procedure);
        return false;
    }
    if (std::this_thread::get_id() != callThread_)
    {
        Violation(std::string("callback off the calling thread: ") + procedure);
        return false;
    }
    return true;
}

int TestHost::Calls(const std::string& procedure) const
{
    const auto found = calls_.find(procedure);
    return found == calls_.end() ? 0 : found->second;
}

TestHost::CallScope::CallScope(TestHost& host) : host_(host)
{
    // Scopes nest by counting. Only the outermost one sets the thread, and not during a call,
    // where BeginCall has already set it.
    if (host_.scopes_++ == 0 && !host_.inCall_)
    {
        host_.callThread_ = std::this_thread::get_id();
    }
}

TestHost::CallScope::~CallScope()
{
    --host_.scopes_;
}

void TestHost::BeginCall()
{
    inCall_ = true;
    callThread_ = std::this_thread::get_id();
    // Suites are balanced per selector, so acquiring in one call and releasing in another is
    // reported in both.
    suiteBalance_.clear();
}

void TestHost::EndCall(std::int16_t selector, std::int16_t result)
{
    // Cleared first, so a callback that arrives after the entry point returned is reported by
    // Enter unless a CallScope is open.
    inCall_ = false;
    CarelessHost::CheckTails(*this);
    for (const auto& [name, balance] : suiteBalance_)
    {
        // A positive or negative balance counts alike: too few releases and too many are both
        // violations.
        if (balance != 0)
        {
            Violation("unequal suite acquire and release in selector " + std::to_string(selector) + ": " + name +
                      " (" + std::to_string(balance) + ")");
        }
    }
    if (!descriptors_.empty())
    {
        Violation("descriptors left after selector " + std::to_string(selector) + ": " +
                  std::to_string(descriptors_.size()));
        // Dropped once reported, so the next selector does not report the same descriptors again.
        // The strings below are treated the same way.
        descriptors_.clear();
    }
    if (!strings_.empty())
    {
        Violation("strings left after selector " + std::to_string(selector) + ": " + std::to_string(strings_.size()));
        strings_.clear();
    }
    // Output still lent at the end of the call is taken back now; input and mask rows go.
    TakeBackOutput();
    CheckGuards(in_);
    CheckGuards(mask_);
    // Buffers and handles may live from one selector to the next, so they count as left over only
    // when the run ends here. This comes before the kept handles are updated, so CheckLeftovers
    // spares the previously kept ones as well as those now in the record.
    if (selector == vlSelectorFinish || (selector == vlSelectorStart && result != 0))
    {
        CheckLeftovers(selector == vlSelectorFinish ? "finish" : "a failed start");
    }
    // What the plug-in leaves in the record is kept for the next run, as an editor keeps it.
    if (selector != vlSelectorAbout)
    {
        keptParameters_ = record_.parameters;
        // When the descriptor block was withheld, the handle kept earlier stays as it is.
        if (record_.descriptorParameters != nullptr &&
            CarelessHost::Filled(descriptorParameters_, descriptorParameters_.descriptor))
        {
            keptDescriptor_ = record_.descriptorParameters->descriptor;
        }
    }
}

std::int16_t TestHost::Call(std::int16_t selector, const EntryFunction& entry)
{
    // Starts at 0, so an entry point that writes no result counts as successful. With
    // withoutResult it gets a null pointer and the outcome is 0 whatever it does.
    std::int16_t result = 0;
    BeginCall();
    entry(selector, selector == vlSelectorAbout ? nullptr : &record_, &data_,
          options_.careless.withoutResult ? nullptr : &result);
    EndCall(selector, result);
    return result;
}

std::int16_t TestHost::CallAbout(const EntryFunction& entry)
{
    return Call(vlSelectorAbout, entry);
}

// One non-empty rectangle of the three is enough. They are read in the coordinate size the plug-in
// has chosen.
bool TestHost::RequestPending() const
{
    const HostRect in = ReadRect(record_.inRect, bigDocumentData_.inRect32);
    const HostRect out = ReadRect(record_.outRect, bigDocumentData_.outRect32);
    const HostRect mask = ReadRect(record_.maskRect, bigDocumentData_.maskRect32);
    return !in.IsEmpty() || !out.IsEmpty() || !mask.IsEmpty();
}

// Runs one sequence of selectors and adds it to runs_ on every path out. run.calls lists each
// selector with its result, and run.result is the first failure, or 0.
RunRecord TestHost::Play(const char* name, const EntryFunction& entry, bool callParameters, bool stopAfterPrepare)
{
    RunRecord run;
    run.name = name;
    const auto call = [&](std::int16_t selector)
    {
        const std::int16_t result = Call(selector, entry);
        run.calls.emplace_back(selector, result);
        if (result != 0 && run.result == 0)
        {
            run.result = result;
        }
        return result;
    };
    // Skipped when the record already has parameters from an earlier run, so a second recording
    // does not ask for them again.
    if (callParameters && record_.parameters == nullptr && call(vlSelectorParameters) != 0)
    {
        runs_.push_back(run);
        return run;
    }
    // No finish follows a failed or deliberately ended prepare, so the buffers are taken back here
    // without being reported as left over.
    if (call(vlSelectorPrepare) != 0 || stopAfterPrepare)
    {
        TakeBackAbandoned();
        runs_.push_back(run);
        return run;
    }
    // Unlike after prepare, nothing is taken back: EndCall has already reported what a failed
    // start left behind.
    if (call(vlSelectorStart) != 0)
    {
        runs_.push_back(run);
        return run;
    }
    bool continued = true;
    // Each pending request is served before "continue" is called with it. A plug-in that keeps asking for
    // data forever is stopped; no real run needs this many calls.
    for (int guard = 0; RequestPending() && guard < 100000; ++guard)
    {
        // Set by hand because Advance runs between two selectors, where Enter would otherwise
        // refuse callbacks. BeginCall is not used, so the suite balance and the checks of EndCall
        // stay out of it.
        inCall_ = true;
        callThread_ = std::this_thread::get_id();
        const VlHostError served = Advance();
        inCall_ = false;
        if (served != vlNoError)
        {
            // -1 stands for the host's own step in place of a selector, so a failed Advance shows
            // up in Report as "-1=" and its error.
            run.calls.emplace_back(-1, served);
            run.result = served;
            continued = false;
            break;
        }
        if (call(vlSelectorContinue) != 0)
        {
            continued = false;
            break;
        }
    }
    // Reaching the limit of the loop leaves continued true, so finish is called then as well.
    if (continued || options_.finishAfterFailedContinue)
    {
        call(vlSelectorFinish);
    }
    else
    {
        TakeBackAbandoned();
    }
    runs_.push_back(run);
    return run;
}

// Frees the buffers of a run that ended without finish. Their number is no violation, but damaged
// guard bytes are.
void TestHost::TakeBackAbandoned()
{
    for (const auto& [id, buffer] : buffers_)
    {
        // The guard bytes lie from size to the end of the block: for a buffer of 100 bytes, a
        // write to index 100 is found here.
        if (!std::all_of(buffer->bytes.begin() + buffer->size, buffer->bytes.end(),
                         [](std::uint8_t b) { return b == kGuard; }))
        {
            Violation("guard byte overwritten after a buffer of " + std::to_string(buffer->size) + " bytes");
        }
    }
    buffers_.clear();
    // Reset together with buffers_, so the count of bytes handed out matches the empty list.
    bufferBytesOut_ = 0;
}

RunRecord TestHost::PlayRecord(const EntryFunction& entry)
{
    NewRecord(options_.playInfo);
    return Play("record", entry, true);
}

// Stops after prepare, so start and the pixel requests are never reached.
RunRecord TestHost::PlayPrepare(const EntryFunction& entry)
{
    NewRecord(vlPlayDisplay);
    return Play("prepare", entry, true, true);
}

// Leaves out the parameters selector: the plug-in has to work from the handles kept from an
// earlier run or from the options' descriptor.
RunRecord TestHost::PlayReplay(const EntryFunction& entry)
{
    NewRecord(vlPlaySilent);
    return Play("replay", entry, false);
}

// Drops the buffers and handles of the unloaded plug-in without reporting them. The kept
// parameters and descriptor survive, so a newly loaded plug-in can be given them.
void TestHost::PluginUnloaded()
{
    ReleaseLent();
    buffers_.clear();
    bufferBytesOut_ = 0;
    for (auto it = handles_.begin(); it != handles_.end();)
    {
        if (it->first == keptParameters_ || it->first == keptDescriptor_)
        {
            ++it;
        }
        else
        {
            // erase returns the next valid iterator; incrementing the erased one would be
            // undefined.
            it = handles_.erase(it);
        }
    }
}

void TestHost::CheckLeftovers(const char* when)
{
    if (!buffers_.empty())
    {
        Violation("buffers left after " + std::string(when) + ": " + std::to_string(buffers_.size()));
    }
    int handles = 0;
    for (const auto& [handle, block] : handles_)
    {
        // Done for every handle, including those the editor keeps, since an overrun matters
        // whoever owns the block.
        CheckHandleGuards(*block, when);
        // The handles the editor keeps for the next run are its own, also when the record no longer shows
        // them.
        if (handle != record_.parameters && handle != keptParameters_ && handle != keptDescriptor_ &&
            (record_.descriptorParameters == nullptr || handle != record_.descriptorParameters->descriptor))
        {
            ++handles;
        }
    }
    if (handles != 0)
    {
        Violation("handles left after " + std::string(when) + ": " + std::to_string(handles));
    }
}

// Gives one line per run, with "selector=result" pairs in calling order, then the totals and one
// line per violation.
std::string TestHost::Report() const
{
    std::ostringstream report;
    for (const RunRecord& run : runs_)
    {
        report << "run " << run.name << ":";
        for (const auto& [selector, result] : run.calls)
        {
            report << " " << selector << "=" << result;
        }
        report << "\n";
    }
    report << "advanceState calls: " << advanceCalls_ << "\n";
    report << "buffers left: " << buffers_.size() << "\n";
    if (violations_.empty())
    {
        report << "violations: none\n";
    }
    else
    {
        report << "violations: " << violations_.size() << "\n";
        for (const std::string& v : violations_)
        {
            report << "violation: " << v << "\n";
        }
    }
    return report.str();
}
} // namespace testhost
