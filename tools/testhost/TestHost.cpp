#include "TestHost.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace testhost
{
TestHost* TestHost::current_ = nullptr;

namespace
{
constexpr int kGuardBytes = 8;
constexpr std::uint8_t kGuard = 0xA5;
constexpr std::uint32_t kHostSignature = VL_FOURCC('8', 'B', 'I', 'M');
constexpr VlFixed kOne = 0x10000;

// Requests may only be served for whole rates of at least 1.
int RateOf(VlFixed rate)
{
    return std::max(1, int(rate >> 16));
}

int CeilDivide(int value, int divisor)
{
    return (value + divisor - 1) / divisor;
}

std::u16string Utf16(const std::string& utf8)
{
    std::u16string text;
    for (std::size_t i = 0; i < utf8.size();)
    {
        const unsigned char c = utf8[i];
        char32_t code = c;
        int extra = 0;
        if (c >= 0xF0)
        {
            code = c & 0x07;
            extra = 3;
        }
        else if (c >= 0xE0)
        {
            code = c & 0x0F;
            extra = 2;
        }
        else if (c >= 0xC0)
        {
            code = c & 0x1F;
            extra = 1;
        }
        ++i;
        for (int k = 0; k < extra && i < utf8.size(); ++k, ++i)
        {
            code = (code << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
        }
        if (code >= 0x10000)
        {
            code -= 0x10000;
            text.push_back(char16_t(0xD800 + (code >> 10)));
            text.push_back(char16_t(0xDC00 + (code & 0x3FF)));
        }
        else
        {
            text.push_back(char16_t(code));
        }
    }
    return text;
}

std::string Describe(const HostRect& r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

int16_t Cut16(int value)
{
    return static_cast<int16_t>(value);
}
} // namespace

TestHost::TestHost(HostDocument document, HostOptions options)
    : source_(std::move(document)), options_(std::move(options))
{
    if (current_ != nullptr)
    {
        throw std::logic_error("only one test host may exist at a time");
    }
    current_ = this;
    if (!options_.descriptor.empty())
    {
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
    document_ = source_;
    const HostDocument& d = document_;
    const auto withheld = [this](const char* name) { return options_.withheldProcedures.count(name) != 0; };

    record_ = FilterRecord{};
    record_.structSize = sizeof(FilterRecord);
    record_.version = VL_HOST_INTERFACE_VERSION;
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

    descriptorParameters_ =
        VlDescriptorParameters{sizeof(VlDescriptorParameters), VL_HOST_INTERFACE_VERSION, playInfo, 0,
                               keptDescriptor_};
    record_.descriptorParameters = withheld("descriptorParameters") ? nullptr : &descriptorParameters_;

    record_.parameters = keptParameters_;
    record_.maxSpace = options_.maxSpace;
    record_.imageMode = static_cast<int16_t>(d.imageMode);
    record_.depth = static_cast<int16_t>(d.depth);
    record_.filterCase = static_cast<int16_t>(d.FilterCase());
    record_.planes = static_cast<int16_t>(d.PlaneCount());
    record_.imageSize = VlPoint16{Cut16(d.height), Cut16(d.width)};
    record_.wholeSize = record_.imageSize;
    record_.background = VlRGBColor16{options_.background[0], options_.background[1], options_.background[2]};
    record_.foreground = VlRGBColor16{options_.foreground[0], options_.foreground[1], options_.foreground[2]};
    record_.isFloating = d.FilterCase() == vlFilterCaseFloatingSelection ? 1 : 0;
    record_.haveMask = d.HasSelection() ? 1 : 0;
    record_.autoMask = 1;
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
    record_.bigDocumentData = options_.withoutBigDocument ? nullptr : &bigDocumentData_;
    const HostRect filter = d.filterRect;
    record_.filterRect = VlRect16{Cut16(filter.top), Cut16(filter.left), Cut16(filter.bottom), Cut16(filter.right)};
    bigDocumentData_.filterRect32 = VlRect32{filter.top, filter.left, filter.bottom, filter.right};
    // The empty requests the plug-in starts from: the mask request at the filter rectangle's corner.
    WriteRect({filter.left, filter.top, filter.left, filter.top}, record_.maskRect, bigDocumentData_.maskRect32);
    CarelessHost::Prepare(*this);
}

int TestHost::LentBytes() const
{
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

int TestHost::ClaimedPlanes(bool input) const
{
    const FilterRecord& r = record_;
    const int sum = input ? r.inLayerPlanes + r.inTransparencyMask + r.inNonLayerPlanes
                          : r.outLayerPlanes + r.outTransparencyMask + r.outNonLayerPlanes;
    return sum != 0 ? sum : r.planes;
}

bool TestHost::BigCoordinates() const
{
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

void TestHost::WriteRect(const HostRect& rect, VlRect16& small, VlRect32& big)
{
    small = VlRect16{Cut16(rect.top), Cut16(rect.left), Cut16(rect.bottom), Cut16(rect.right)};
    // A host that reports a shorter block keeps out of the fields past its end.
    if (CarelessHost::Filled(bigDocumentData_, big))
    {
        big = VlRect32{rect.top, rect.left, rect.bottom, rect.right};
    }
}

void TestHost::Violation(std::string text)
{
    violations_.push_back(std::move(text));
}

bool TestHost::Enter(const char* procedure)
{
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
    suiteBalance_.clear();
}

void TestHost::EndCall(std::int16_t selector, std::int16_t result)
{
    inCall_ = false;
    CarelessHost::CheckTails(*this);
    for (const auto& [name, balance] : suiteBalance_)
    {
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
    if (selector == vlSelectorFinish || (selector == vlSelectorStart && result != 0))
    {
        CheckLeftovers(selector == vlSelectorFinish ? "finish" : "a failed start");
    }
    // What the plug-in leaves in the record is kept for the next run, as an editor keeps it.
    if (selector != vlSelectorAbout)
    {
        keptParameters_ = record_.parameters;
        if (record_.descriptorParameters != nullptr &&
            CarelessHost::Filled(descriptorParameters_, descriptorParameters_.descriptor))
        {
            keptDescriptor_ = record_.descriptorParameters->descriptor;
        }
    }
}

std::int16_t TestHost::Call(std::int16_t selector, const EntryFunction& entry)
{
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

bool TestHost::RequestPending() const
{
    const HostRect in = ReadRect(record_.inRect, bigDocumentData_.inRect32);
    const HostRect out = ReadRect(record_.outRect, bigDocumentData_.outRect32);
    const HostRect mask = ReadRect(record_.maskRect, bigDocumentData_.maskRect32);
    return !in.IsEmpty() || !out.IsEmpty() || !mask.IsEmpty();
}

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
    if (callParameters && record_.parameters == nullptr && call(vlSelectorParameters) != 0)
    {
        runs_.push_back(run);
        return run;
    }
    if (call(vlSelectorPrepare) != 0 || stopAfterPrepare || call(vlSelectorStart) != 0)
    {
        runs_.push_back(run);
        return run;
    }
    bool continued = true;
    // Each pending request is served before "continue" is called with it. A plug-in that keeps asking for
    // data forever is stopped; no real run needs this many calls.
    for (int guard = 0; RequestPending() && guard < 100000; ++guard)
    {
        inCall_ = true;
        callThread_ = std::this_thread::get_id();
        const VlHostError served = Advance();
        inCall_ = false;
        if (served != vlNoError)
        {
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
    if (continued || options_.finishAfterFailedContinue)
    {
        call(vlSelectorFinish);
    }
    runs_.push_back(run);
    return run;
}

RunRecord TestHost::PlayRecord(const EntryFunction& entry)
{
    NewRecord(options_.playInfo);
    return Play("record", entry, true);
}

RunRecord TestHost::PlayPrepare(const EntryFunction& entry)
{
    NewRecord(vlPlayDisplay);
    return Play("prepare", entry, true, true);
}

RunRecord TestHost::PlayReplay(const EntryFunction& entry)
{
    NewRecord(vlPlaySilent);
    return Play("replay", entry, false);
}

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

void TestHost::CheckGuards(LentRows& rows)
{
    if (!rows.active)
    {
        return;
    }
    for (int y = 0; y < rows.rect.Height(); ++y)
    {
        const std::uint8_t* guard = rows.bytes.data() + std::size_t(y) * rows.rowBytes + rows.dataBytes;
        for (int k = 0; k < kGuardBytes; ++k)
        {
            if (guard[k] != kGuard)
            {
                Violation(std::string("guard byte overwritten after row ") + std::to_string(y) + " of " + rows.name);
                rows.active = false;
                return;
            }
        }
    }
    rows.active = false;
}

void TestHost::CheckHandleGuards(const Handle& handle, const char* when)
{
    for (std::size_t k = handle.bytes.size() - kGuardBytes; k < handle.bytes.size(); ++k)
    {
        if (static_cast<std::uint8_t>(handle.bytes[k]) != kGuard)
        {
            Violation(std::string("guard byte overwritten after a handle, found at ") + when);
            return;
        }
    }
}

void TestHost::TakeBackOutput()
{
    if (!out_.active)
    {
        return;
    }
    const bool intact = [&]
    {
        const std::size_t before = violations_.size();
        CheckGuards(out_);
        return violations_.size() == before;
    }();
    if (!intact || record_.outData != out_.bytes.data())
    {
        if (record_.outData != out_.bytes.data() && record_.outData != nullptr)
        {
            Violation("outData it never handed out");
        }
        // Rows of a damaged buffer are not taken: what else was written there cannot be trusted.
        if (!intact)
        {
            return;
        }
    }
    const int bytes = LentBytes();
    const int pixelBytes = (out_.hiPlane - out_.loPlane + 1) * bytes;
    const int kept = std::min(bytes, document_.BytesPerChannel());
    for (int y = out_.rect.top; y < out_.rect.bottom; ++y)
    {
        const std::uint8_t* row = out_.bytes.data() + std::size_t(y - out_.rect.top) * out_.rowBytes;
        for (int x = out_.rect.left; x < out_.rect.right; ++x)
        {
            for (int p = out_.loPlane; p <= std::min(out_.hiPlane, document_.PlaneCount() - 1); ++p)
            {
                std::memcpy(document_.SampleAddress(p, x, y),
                            row + std::size_t(x - out_.rect.left) * pixelBytes + (p - out_.loPlane) * bytes,
                            kept);
            }
        }
    }
}

void TestHost::ReleaseLent()
{
    in_ = LentRows{};
    out_ = LentRows{};
    mask_ = LentRows{};
}

VlHostError TestHost::AdvanceState()
{
    if (current_ == nullptr || !current_->Enter("advanceState"))
    {
        return vlParameterError;
    }
    return current_->Advance();
}

VlHostError TestHost::Advance()
{
    ++advanceCalls_;
    TakeBackOutput();
    CheckGuards(in_);
    CheckGuards(mask_);
    ReleaseLent();
    record_.inData = record_.outData = record_.maskData = nullptr;
    record_.inRowBytes = record_.outRowBytes = record_.maskRowBytes = 0;

    AdvanceRequest served;
    if (options_.failAdvanceCode != 0 && advanceCalls_ >= options_.failAdvanceFrom)
    {
        served.result = options_.failAdvanceCode;
        advanceLog_.push_back(served);
        return options_.failAdvanceCode;
    }

    // Rows are lent as the record describes them (a careless record may claim another depth or more planes
    // than the document has: those samples are cut or padded with zeros).
    const int bytes = LentBytes();
    const int kept = std::min(bytes, document_.BytesPerChannel());
    // Input and mask come from the document as the run found it, as an editor keeps the layer's pixels until
    // the filter has finished; output is lent from, and goes back into, the document being changed.
    const auto lend = [&](LentRows& rows, const HostRect& rect, int lo, int hi, int rate, bool maskPlane,
                          const HostDocument& from)
    {
        const int pixelBytes = maskPlane ? 1 : (hi - lo + 1) * bytes;
        rows.rect = rect;
        rows.loPlane = lo;
        rows.hiPlane = hi;
        rows.dataBytes = rect.Width() * pixelBytes;
        rows.rowBytes = rows.dataBytes + kGuardBytes;
        rows.bytes.assign(std::size_t(rows.rowBytes) * rect.Height(), kGuard);
        for (int y = rect.top; y < rect.bottom; ++y)
        {
            std::uint8_t* row = rows.bytes.data() + std::size_t(y - rect.top) * rows.rowBytes;
            for (int x = rect.left; x < rect.right; ++x)
            {
                const int sx = x * rate;
                const int sy = y * rate;
                if (maskPlane)
                {
                    row[x - rect.left] = from.selection[std::size_t(sy) * from.width + sx];
                    continue;
                }
                for (int p = lo; p <= hi; ++p)
                {
                    std::uint8_t* sample = row + std::size_t(x - rect.left) * pixelBytes + (p - lo) * bytes;
                    std::memset(sample, 0, std::size_t(bytes));
                    if (p < from.PlaneCount())
                    {
                        std::memcpy(sample, from.SampleAddress(p, sx, sy), std::size_t(kept));
                    }
                }
            }
        }
        rows.active = true;
    };
    const auto planesValid = [&](int lo, int hi, int planes, const char* which)
    {
        if (lo < 0 || hi < lo || hi >= planes)
        {
            Violation(std::string("a plane it never handed out: ") + which + " " + std::to_string(lo) + ".." +
                      std::to_string(hi) + " of " + std::to_string(planes));
            return false;
        }
        return true;
    };
    const auto rectValid = [&](const HostRect& rect, const char* which)
    {
        if (rect.right < rect.left || rect.bottom < rect.top)
        {
            Violation(std::string("a rectangle it never handed out: ") + which + " " + Describe(rect));
            return false;
        }
        return true;
    };
    VlHostError result = vlNoError;

    HostRect in = ReadRect(record_.inRect, bigDocumentData_.inRect32);
    const int inputRate = RateOf(record_.inputRate);
    if (!rectValid(in, "inRect"))
    {
        result = vlParameterError;
        in = {};
    }
    if (!in.IsEmpty())
    {
        const HostRect reduced{0, 0, CeilDivide(document_.width, inputRate), CeilDivide(document_.height, inputRate)};
        in = in.Clipped(reduced);
        if (!in.IsEmpty() &&
            planesValid(record_.inLoPlane, record_.inHiPlane, ClaimedPlanes(true), "input planes"))
        {
            in_.name = "inData";
            lend(in_, in, record_.inLoPlane, record_.inHiPlane, inputRate, false, source_);
            record_.inData = in_.bytes.data();
            record_.inRowBytes = in_.rowBytes;
        }
        else if (!in.IsEmpty())
        {
            result = vlParameterError;
            in = {};
        }
    }
    WriteRect(in, record_.inRect, bigDocumentData_.inRect32);

    HostRect out = ReadRect(record_.outRect, bigDocumentData_.outRect32);
    if (!rectValid(out, "outRect"))
    {
        result = vlParameterError;
        out = {};
    }
    if (!out.IsEmpty())
    {
        out = out.Clipped(document_.ImageRect());
        if (!out.IsEmpty() &&
            planesValid(record_.outLoPlane, record_.outHiPlane, ClaimedPlanes(false), "output planes"))
        {
            out_.name = "outData";
            lend(out_, out, record_.outLoPlane, record_.outHiPlane, 1, false, document_);
            record_.outData = out_.bytes.data();
            record_.outRowBytes = out_.rowBytes;
        }
        else if (!out.IsEmpty())
        {
            result = vlParameterError;
            out = {};
        }
    }
    WriteRect(out, record_.outRect, bigDocumentData_.outRect32);

    HostRect mask = ReadRect(record_.maskRect, bigDocumentData_.maskRect32);
    const int maskRate = RateOf(record_.maskRate);
    if (!rectValid(mask, "maskRect"))
    {
        result = vlParameterError;
        mask = {};
    }
    if (!mask.IsEmpty() && document_.HasSelection())
    {
        const HostRect reduced{0, 0, CeilDivide(document_.width, maskRate), CeilDivide(document_.height, maskRate)};
        mask = mask.Clipped(reduced);
        if (!mask.IsEmpty())
        {
            mask_.name = "maskData";
            lend(mask_, mask, 0, 0, maskRate, true, source_);
            record_.maskData = mask_.bytes.data();
            record_.maskRowBytes = mask_.rowBytes;
        }
        WriteRect(mask, record_.maskRect, bigDocumentData_.maskRect32);
    }
    else if (!mask.IsEmpty())
    {
        // Without a selection there is no mask to lend; the request is left as the plug-in wrote it.
        mask = {};
    }

    served.in = in;
    served.inLoPlane = record_.inLoPlane;
    served.inHiPlane = record_.inHiPlane;
    served.inputRate = inputRate;
    served.out = out;
    served.outLoPlane = record_.outLoPlane;
    served.outHiPlane = record_.outHiPlane;
    served.mask = mask;
    served.maskRate = maskRate;
    served.result = result;
    advanceLog_.push_back(served);
    CarelessHost::Deliver(*this);
    return result;
}

std::uint8_t TestHost::TestAbort()
{
    if (current_ == nullptr || !current_->Enter("abortProc"))
    {
        return 0;
    }
    ++current_->abortPolls_;
    return current_->options_.abortAfterPolls >= 0 && current_->abortPolls_ > current_->options_.abortAfterPolls;
}

void TestHost::UpdateProgress(std::int32_t done, std::int32_t total)
{
    if (current_ == nullptr || !current_->Enter("progressProc"))
    {
        return;
    }
    current_->progressDone_ = done;
    current_->progressTotal_ = total;
}

VlHostError TestHost::DisplayPixels(const PSPixelMap* source, const VlRect32* srcRect, std::int32_t dstRow,
                                    std::int32_t dstCol, void* platformContext)
{
    if (current_ == nullptr || !current_->Enter("displayPixels"))
    {
        return vlParameterError;
    }
    TestHost& host = *current_;
    if (source == nullptr || srcRect == nullptr || platformContext == nullptr)
    {
        host.Violation("displayPixels without a pixel map, rectangle or display context");
        return vlParameterError;
    }
    host.lastPixelMap_ = *source;
    host.displayContexts_.push_back(*static_cast<const VlDisplayContext*>(platformContext));
    if (host.options_.display == 2)
    {
        return vlFailedError;
    }
    auto* context = static_cast<VlDisplayContext*>(platformContext);
    const VlRect32& b = source->bounds;
    if (srcRect->top < b.top || srcRect->left < b.left || srcRect->bottom > b.bottom || srcRect->right > b.right ||
        context->structSize != sizeof(VlDisplayContext) || context->rowBytes < 3 * context->width)
    {
        host.Violation("displayPixels of a rectangle outside its pixel map or into a damaged context");
        return vlParameterError;
    }
    const bool grey = source->imageMode == vlModeGrayScale || source->imageMode == vlModeDuotone;
    for (int y = srcRect->top; y < srcRect->bottom; ++y)
    {
        const int row = dstRow + (y - srcRect->top);
        if (row < 0 || row >= context->height)
        {
            continue;
        }
        const auto* from = static_cast<const std::uint8_t*>(source->baseAddr) + std::size_t(y - b.top) * source->rowBytes;
        std::uint8_t* to = context->bits + std::size_t(row) * context->rowBytes;
        for (int x = srcRect->left; x < srcRect->right; ++x)
        {
            const int column = dstCol + (x - srcRect->left);
            if (column < 0 || column >= context->width)
            {
                continue;
            }
            const std::uint8_t* pixel = from + std::size_t(x - b.left) * source->colBytes;
            std::uint8_t rgb[3] = {pixel[0], grey ? pixel[0] : pixel[source->planeBytes],
                                   grey ? pixel[0] : pixel[2 * source->planeBytes]};
            for (std::uint8_t& v : rgb)
            {
                v = host.options_.display == 1 ? std::uint8_t(255 - v) : v;
            }
            to[3 * column] = rgb[2];
            to[3 * column + 1] = rgb[1];
            to[3 * column + 2] = rgb[0];
        }
    }
    return vlNoError;
}

bool TestHost::ConvertColour(int from, int to, const std::int16_t in[4], std::int16_t out[4])
{
    const auto clamp = [](int v) { return std::int16_t(std::clamp(v, 0, 255)); };
    if (from == to)
    {
        std::copy(in, in + 4, out);
        return true;
    }
    int r = 0;
    int g = 0;
    int b = 0;
    switch (from)
    {
    case vlSpaceRGB:
        r = in[0];
        g = in[1];
        b = in[2];
        break;
    case vlSpaceGray:
        r = g = b = 255 - in[0];
        break;
    case vlSpaceCMYK:
        // Components are ink amounts 0..255 with 255 meaning no ink.
        r = in[0] * in[3] / 255;
        g = in[1] * in[3] / 255;
        b = in[2] * in[3] / 255;
        break;
    case vlSpaceLab:
        // A stand-in the tests can follow: lightness becomes grey, a and b move red and blue.
        r = in[0] + (in[1] - 128);
        g = in[0];
        b = in[0] + (in[2] - 128);
        break;
    default:
        return false;
    }
    switch (to)
    {
    case vlSpaceRGB:
        out[0] = clamp(r);
        out[1] = clamp(g);
        out[2] = clamp(b);
        out[3] = 0;
        return true;
    case vlSpaceGray:
        out[0] = clamp(255 - (r * 30 + g * 59 + b * 11) / 100);
        out[1] = out[2] = out[3] = 0;
        return true;
    case vlSpaceCMYK:
    {
        const int k = std::max({r, g, b});
        out[0] = clamp(k == 0 ? 255 : 255 - (k - r) * 255 / k);
        out[1] = clamp(k == 0 ? 255 : 255 - (k - g) * 255 / k);
        out[2] = clamp(k == 0 ? 255 : 255 - (k - b) * 255 / k);
        out[3] = clamp(k);
        return true;
    }
    default:
        return false;
    }
}

VlHostError TestHost::ColorServices(ColorServicesInfo* info)
{
    if (current_ == nullptr || !current_->Enter("colorServices"))
    {
        return vlParameterError;
    }
    if (info == nullptr || info->infoSize != sizeof(ColorServicesInfo))
    {
        current_->Violation("colour services called without a 56-byte ColorServicesInfo");
        return vlParameterError;
    }
    current_->colourRequests_.push_back(*info);
    if (info->selector == vlColorChooseColor)
    {
        const HostOptions& o = current_->options_;
        if (o.pickSpace < 0)
        {
            return vlUserCanceledError;
        }
        info->resultSpace = static_cast<std::int16_t>(o.pickSpace);
        std::copy(o.pickComponents, o.pickComponents + 4, info->colorComponents);
        return vlNoError;
    }
    if (info->selector != vlColorConvertColor)
    {
        return vlParameterError;
    }
    if (current_->options_.refusedConversions.count({info->sourceSpace, info->resultSpace}) != 0)
    {
        return vlParameterError;
    }
    std::int16_t out[4];
    if (!ConvertColour(info->sourceSpace, info->resultSpace, info->colorComponents, out))
    {
        return vlParameterError;
    }
    std::copy(out, out + 4, info->colorComponents);
    return vlNoError;
}

VlHostError TestHost::AllocateBuffer(std::int32_t size, BufferID* bufferID)
{
    if (current_ == nullptr || !current_->Enter("bufferProcs.allocateProc"))
    {
        return vlParameterError;
    }
    TestHost& host = *current_;
    if (bufferID == nullptr || size < 0)
    {
        host.Violation("allocateProc called with a negative size or no place for the buffer");
        return vlParameterError;
    }
    if (host.options_.bufferSpace >= 0 && host.bufferBytesOut_ + size > host.options_.bufferSpace)
    {
        *bufferID = nullptr;
        return vlMemoryFullError;
    }
    auto buffer = std::make_unique<Buffer>();
    buffer->size = size;
    buffer->bytes.assign(std::size_t(size) + kGuardBytes, kGuard);
    const BufferID id = reinterpret_cast<BufferID>(host.nextBufferId_);
    host.nextBufferId_ += 0x10;
    host.buffers_[id] = std::move(buffer);
    host.bufferBytesOut_ += size;
    *bufferID = id;
    return vlNoError;
}

void* TestHost::LockBuffer(BufferID bufferID, std::uint8_t)
{
    if (current_ == nullptr || !current_->Enter("bufferProcs.lockProc"))
    {
        return nullptr;
    }
    const auto found = current_->buffers_.find(bufferID);
    if (found == current_->buffers_.end())
    {
        current_->Violation("lockProc of a buffer it never handed out");
        return nullptr;
    }
    ++found->second->locks;
    return found->second->bytes.data();
}

void TestHost::UnlockBuffer(BufferID bufferID)
{
    if (current_ == nullptr || !current_->Enter("bufferProcs.unlockProc"))
    {
        return;
    }
    const auto found = current_->buffers_.find(bufferID);
    if (found == current_->buffers_.end())
    {
        current_->Violation("unlockProc of a buffer it never handed out");
        return;
    }
    --found->second->locks;
}

void TestHost::FreeBuffer(BufferID bufferID)
{
    if (current_ == nullptr || !current_->Enter("bufferProcs.freeProc"))
    {
        return;
    }
    TestHost& host = *current_;
    const auto found = host.buffers_.find(bufferID);
    if (found == host.buffers_.end())
    {
        host.Violation("freeProc of a buffer it never handed out");
        return;
    }
    const Buffer& buffer = *found->second;
    for (int k = 0; k < kGuardBytes; ++k)
    {
        if (buffer.bytes[std::size_t(buffer.size) + k] != kGuard)
        {
            host.Violation("guard byte overwritten after a buffer of " + std::to_string(buffer.size) + " bytes");
            break;
        }
    }
    host.bufferBytesOut_ -= buffer.size;
    host.buffers_.erase(found);
}

std::int32_t TestHost::BufferSpace()
{
    if (current_ == nullptr || !current_->Enter("bufferProcs.spaceProc"))
    {
        return 0;
    }
    if (current_->options_.bufferSpace >= 0)
    {
        return std::int32_t(std::max<std::int64_t>(0, current_->options_.bufferSpace - current_->bufferBytesOut_));
    }
    return 1 << 30;
}

VlHandle TestHost::NewHandle(std::int32_t size)
{
    if (size < 0)
    {
        Violation("a handle of negative size was asked for");
        return nullptr;
    }
    auto handle = std::make_unique<Handle>();
    handle->bytes.assign(std::size_t(size) + kGuardBytes, static_cast<char>(kGuard));
    std::fill(handle->bytes.begin(), handle->bytes.begin() + size, 0);
    handle->master = handle->bytes.data();
    VlHandle id = &handle->master;
    handles_[id] = std::move(handle);
    return id;
}

VlHandle TestHost::MakeHandle(const std::vector<std::uint8_t>& bytes)
{
    VlHandle handle = NewHandle(std::int32_t(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), *handle);
    return handle;
}

TestHost::Handle* TestHost::FindHandle(VlHandle handle, const char* procedure)
{
    const auto found = handles_.find(handle);
    if (found == handles_.end())
    {
        Violation(std::string(procedure) + " of a handle it never handed out");
        return nullptr;
    }
    return found->second.get();
}

std::vector<std::uint8_t> TestHost::HandleBytes(VlHandle handle) const
{
    const auto found = handles_.find(handle);
    if (found == handles_.end())
    {
        return {};
    }
    const std::vector<char>& bytes = found->second->bytes;
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end() - kGuardBytes);
}

VlHandle TestHost::NewHandleProc(std::int32_t size)
{
    if (current_ == nullptr || !current_->Enter("handleProcs.newProc"))
    {
        return nullptr;
    }
    return current_->NewHandle(current_->Shortened(size));
}

void TestHost::DisposeHandle(VlHandle handle)
{
    if (current_ == nullptr || !current_->Enter("handleProcs.disposeProc") || handle == nullptr)
    {
        return;
    }
    TestHost& host = *current_;
    if (Handle* block = host.FindHandle(handle, "disposeProc"))
    {
        host.CheckHandleGuards(*block, "its disposal");
        if (handle == host.keptParameters_)
        {
            host.keptParameters_ = nullptr;
        }
        if (handle == host.keptDescriptor_)
        {
            host.keptDescriptor_ = nullptr;
        }
        host.handles_.erase(handle);
    }
}

std::int32_t TestHost::GetHandleSize(VlHandle handle)
{
    if (current_ == nullptr || !current_->Enter("handleProcs.getSizeProc") || handle == nullptr)
    {
        return 0;
    }
    Handle* block = current_->FindHandle(handle, "getSizeProc");
    return block == nullptr ? 0 : std::int32_t(block->bytes.size() - kGuardBytes);
}

VlHostError TestHost::SetHandleSize(VlHandle handle, std::int32_t size)
{
    if (current_ == nullptr || !current_->Enter("handleProcs.setSizeProc"))
    {
        return vlParameterError;
    }
    Handle* block = current_->FindHandle(handle, "setSizeProc");
    if (block == nullptr || size < 0)
    {
        return vlParameterError;
    }
    if (block->locks != 0)
    {
        current_->Violation("setSizeProc of a locked handle");
        return vlParameterError;
    }
    std::vector<char> bytes(std::size_t(size) + kGuardBytes, static_cast<char>(kGuard));
    const std::size_t keep = std::min<std::size_t>(std::size_t(size), block->bytes.size() - kGuardBytes);
    std::fill(bytes.begin(), bytes.begin() + size, 0);
    std::copy(block->bytes.begin(), block->bytes.begin() + keep, bytes.begin());
    block->bytes = std::move(bytes);
    block->master = block->bytes.data();
    return vlNoError;
}

char* TestHost::LockHandle(VlHandle handle, std::uint8_t)
{
    if (current_ == nullptr || !current_->Enter("handleProcs.lockProc"))
    {
        return nullptr;
    }
    Handle* block = current_->FindHandle(handle, "lockProc");
    if (block == nullptr)
    {
        return nullptr;
    }
    ++block->locks;
    return block->master;
}

void TestHost::UnlockHandle(VlHandle handle)
{
    if (current_ == nullptr || !current_->Enter("handleProcs.unlockProc"))
    {
        return;
    }
    if (Handle* block = current_->FindHandle(handle, "unlockProc"))
    {
        --block->locks;
    }
}

VlHandle TestHost::SuiteNewHandle(std::int32_t size)
{
    if (current_ == nullptr || !current_->Enter("HandleSuite.New"))
    {
        return nullptr;
    }
    return current_->NewHandle(current_->Shortened(size));
}

void TestHost::SuiteDisposeHandle(VlHandle handle)
{
    if (current_ == nullptr || !current_->Enter("HandleSuite.Dispose") || handle == nullptr)
    {
        return;
    }
    TestHost& host = *current_;
    if (Handle* block = host.FindHandle(handle, "HandleSuite.Dispose"))
    {
        host.CheckHandleGuards(*block, "its disposal");
        host.handles_.erase(handle);
    }
}

std::int32_t TestHost::SuiteGetHandleSize(VlHandle handle)
{
    if (current_ == nullptr || !current_->Enter("HandleSuite.GetSize") || handle == nullptr)
    {
        return 0;
    }
    Handle* block = current_->FindHandle(handle, "HandleSuite.GetSize");
    return block == nullptr ? 0 : std::int32_t(block->bytes.size() - kGuardBytes);
}

VlHostError TestHost::GetProperty(std::uint32_t signature, std::uint32_t key, std::int32_t index,
                                  std::intptr_t* simple, VlHandle* complex)
{
    if (current_ == nullptr || !current_->Enter("propertyProcs.getPropertyProc"))
    {
        return vlParameterError;
    }
    TestHost& host = *current_;
    if (signature != kHostSignature || index != 0)
    {
        return vlParameterError;
    }
    if (key == VL_FOURCC('p', 'l', 'i', 'p'))
    {
        if (simple == nullptr)
        {
            return vlParameterError;
        }
        *simple = host.options_.plipValue;
        return vlNoError;
    }
    if (key == VL_FOURCC('u', 'n', 'n', 'm'))
    {
        if (complex == nullptr)
        {
            return vlParameterError;
        }
        std::vector<std::uint8_t> bytes;
        if (host.options_.documentNameBytes >= 0)
        {
            bytes.assign(std::size_t(host.options_.documentNameBytes), 0);
            for (std::size_t i = 0; i + 3 < bytes.size(); i += 2)
            {
                bytes[i] = 'n';
            }
        }
        else
        {
            if (host.options_.documentName.empty())
            {
                return vlParameterError;
            }
            std::u16string name = Utf16(host.options_.documentName);
            name.push_back(u'\0');
            bytes.resize(name.size() * 2);
            std::memcpy(bytes.data(), name.data(), bytes.size());
        }
        *complex = host.MakeHandle(bytes);
        return vlNoError;
    }
    return vlParameterError;
}

VlHostError TestHost::SetProperty(std::uint32_t signature, std::uint32_t key, std::int32_t index,
                                  std::intptr_t simple, VlHandle)
{
    if (current_ == nullptr || !current_->Enter("propertyProcs.setPropertyProc"))
    {
        return vlParameterError;
    }
    if (signature == kHostSignature && index == 0 && key == VL_FOURCC('w', 't', 'c', 'h'))
    {
        current_->watchCursor_ = simple;
        return vlNoError;
    }
    return vlParameterError;
}

VlHostError TestHost::AcquireSuite(const char* name, std::int32_t version, const void** suite)
{
    if (current_ == nullptr || !current_->Enter("sSPBasic.AcquireSuite"))
    {
        return vlParameterError;
    }
    TestHost& host = *current_;
    if (name == nullptr || suite == nullptr)
    {
        return vlParameterError;
    }
    const std::string key = name;
    const void* found = nullptr;
    if (host.options_.withheldSuites.count(key) == 0)
    {
        if (key == VL_CHANNEL_PORTS_SUITE && version == VL_CHANNEL_PORTS_SUITE_VERSION)
        {
            found = &host.channelPortsSuite_;
        }
        else if (key == VL_COLOR_SPACE_SUITE && version == VL_COLOR_SPACE_SUITE_VERSION)
        {
            found = &host.colorSpaceSuite_;
        }
        else if (key == VL_HANDLE_SUITE && version == VL_HANDLE_SUITE_VERSION)
        {
            found = &host.handleSuite_;
        }
        else if (key == VL_ACTION_CONTROL_SUITE && version == VL_ACTION_CONTROL_SUITE_VERSION)
        {
            found = &host.actionControlSuite_;
        }
        else if (key == VL_ACTION_DESCRIPTOR_SUITE && version == VL_ACTION_DESCRIPTOR_SUITE_VERSION)
        {
            found = &host.actionDescriptorSuite_;
        }
        else if (key == VL_ZSTRING_SUITE && version == VL_ZSTRING_SUITE_VERSION)
        {
            found = &host.zStringSuite_;
        }
    }
    if (found == nullptr)
    {
        *suite = nullptr;
        return vlFailedError;
    }
    *suite = found;
    ++host.suiteBalance_[key + " " + std::to_string(version)];
    host.suiteLog_.push_back("+" + key);
    return vlNoError;
}

VlHostError TestHost::ReleaseSuite(const char* name, std::int32_t version)
{
    if (current_ == nullptr || !current_->Enter("sSPBasic.ReleaseSuite") || name == nullptr)
    {
        return vlParameterError;
    }
    --current_->suiteBalance_[std::string(name) + " " + std::to_string(version)];
    current_->suiteLog_.push_back("-" + std::string(name));
    return vlNoError;
}

namespace
{
constexpr std::uint32_t kDescriptorMagic = VL_FOURCC('V', 'L', 'D', 'S');

void Put32(std::vector<std::uint8_t>& bytes, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
    {
        bytes.push_back(std::uint8_t(v >> (8 * i)));
    }
}

bool Get32(const std::vector<std::uint8_t>& bytes, std::size_t& at, std::uint32_t& v)
{
    if (bytes.size() - at < 4 || at > bytes.size())
    {
        return false;
    }
    v = 0;
    for (int i = 0; i < 4; ++i)
    {
        v |= std::uint32_t(bytes[at + i]) << (8 * i);
    }
    at += 4;
    return true;
}
} // namespace

// The host's own descriptor format: "VLDS", the item count, then per item its key, its type and its value (a
// byte, a 32-bit integer, 8 bytes of double, or a unit count and UTF-16 units), all little-endian.
VlHandle TestHost::MakeDescriptorHandle(const std::vector<DescriptorItem>& items)
{
    std::vector<std::uint8_t> bytes;
    Put32(bytes, kDescriptorMagic);
    Put32(bytes, std::uint32_t(items.size()));
    for (const DescriptorItem& item : items)
    {
        Put32(bytes, item.key);
        Put32(bytes, item.type);
        switch (item.type)
        {
        case VL_TYPE_BOOLEAN:
            bytes.push_back(item.boolean ? 1 : 0);
            break;
        case VL_TYPE_INTEGER:
            Put32(bytes, std::uint32_t(item.integer));
            break;
        case VL_TYPE_FLOAT:
        {
            std::uint64_t raw;
            std::memcpy(&raw, &item.number, 8);
            Put32(bytes, std::uint32_t(raw));
            Put32(bytes, std::uint32_t(raw >> 32));
            break;
        }
        default:
            Put32(bytes, std::uint32_t(item.text.size()));
            for (char16_t unit : item.text)
            {
                bytes.push_back(std::uint8_t(unit));
                bytes.push_back(std::uint8_t(unit >> 8));
            }
            break;
        }
    }
    return MakeHandle(bytes);
}

std::vector<DescriptorItem> TestHost::DescriptorItems(VlHandle handle) const
{
    const std::vector<std::uint8_t> bytes = HandleBytes(handle);
    std::vector<DescriptorItem> items;
    std::size_t at = 0;
    std::uint32_t magic = 0;
    std::uint32_t count = 0;
    if (!Get32(bytes, at, magic) || magic != kDescriptorMagic || !Get32(bytes, at, count))
    {
        return {};
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        DescriptorItem item;
        std::uint32_t v = 0;
        if (!Get32(bytes, at, item.key) || !Get32(bytes, at, item.type))
        {
            return {};
        }
        switch (item.type)
        {
        case VL_TYPE_BOOLEAN:
            if (at >= bytes.size())
            {
                return {};
            }
            item.boolean = bytes[at++] != 0;
            break;
        case VL_TYPE_INTEGER:
            if (!Get32(bytes, at, v))
            {
                return {};
            }
            item.integer = std::int32_t(v);
            break;
        case VL_TYPE_FLOAT:
        {
            std::uint32_t low = 0;
            std::uint32_t high = 0;
            if (!Get32(bytes, at, low) || !Get32(bytes, at, high))
            {
                return {};
            }
            const std::uint64_t raw = low | (std::uint64_t(high) << 32);
            std::memcpy(&item.number, &raw, 8);
            break;
        }
        default:
            if (!Get32(bytes, at, v) || (bytes.size() - at) / 2 < v)
            {
                return {};
            }
            for (std::uint32_t k = 0; k < v; ++k, at += 2)
            {
                item.text.push_back(char16_t(bytes[at] | (bytes[at + 1] << 8)));
            }
            break;
        }
        items.push_back(std::move(item));
    }
    return items;
}

VlHostError TestHost::StringIdToTypeId(const char* stringId, std::uint32_t* typeId)
{
    if (current_ == nullptr || !current_->Enter("ActionControl.StringIDToTypeID") || stringId == nullptr ||
        typeId == nullptr)
    {
        return vlParameterError;
    }
    const auto found = current_->options_.stringIds.find(stringId);
    if (found == current_->options_.stringIds.end())
    {
        return vlFailedError;
    }
    *typeId = found->second;
    return vlNoError;
}

TestHost::Descriptor* TestHost::FindDescriptor(VlDescriptor descriptor, const char* procedure)
{
    const auto found = descriptors_.find(descriptor);
    if (found == descriptors_.end())
    {
        Violation(std::string(procedure) + " of a descriptor it never handed out");
        return nullptr;
    }
    return found->second.get();
}

DescriptorItem* TestHost::FindItem(VlDescriptor descriptor, std::uint32_t key, const char* procedure)
{
    Descriptor* d = FindDescriptor(descriptor, procedure);
    if (d == nullptr)
    {
        return nullptr;
    }
    for (DescriptorItem& item : d->items)
    {
        if (item.key == key)
        {
            return &item;
        }
    }
    return nullptr;
}

VlHostError TestHost::Put(VlDescriptor descriptor, DescriptorItem item, const char* procedure)
{
    Descriptor* d = FindDescriptor(descriptor, procedure);
    if (d == nullptr)
    {
        return vlParameterError;
    }
    for (DescriptorItem& existing : d->items)
    {
        if (existing.key == item.key)
        {
            existing = std::move(item);
            return vlNoError;
        }
    }
    d->items.push_back(std::move(item));
    return vlNoError;
}

#define VL_DESCRIPTOR_ENTER(name)                                                                               \
    if (current_ == nullptr || !current_->Enter("ActionDescriptor." name))                                       \
    {                                                                                                            \
        return vlParameterError;                                                                                 \
    }                                                                                                            \
    TestHost& host = *current_

VlHostError TestHost::MakeDescriptor(VlDescriptor* descriptor)
{
    VL_DESCRIPTOR_ENTER("Make");
    if (descriptor == nullptr)
    {
        return vlParameterError;
    }
    auto made = std::make_unique<Descriptor>();
    *descriptor = reinterpret_cast<VlDescriptor>(made.get());
    host.descriptors_[*descriptor] = std::move(made);
    return vlNoError;
}

VlHostError TestHost::FreeDescriptor(VlDescriptor descriptor)
{
    VL_DESCRIPTOR_ENTER("Free");
    if (host.FindDescriptor(descriptor, "Free") == nullptr)
    {
        return vlParameterError;
    }
    host.descriptors_.erase(descriptor);
    return vlNoError;
}

VlHostError TestHost::HandleToDescriptor(VlHandle handle, VlDescriptor* descriptor)
{
    VL_DESCRIPTOR_ENTER("HandleToDescriptor");
    if (descriptor == nullptr || host.handles_.count(handle) == 0)
    {
        host.Violation("HandleToDescriptor of a handle it never handed out");
        return vlParameterError;
    }
    auto made = std::make_unique<Descriptor>();
    made->items = host.DescriptorItems(handle);
    *descriptor = reinterpret_cast<VlDescriptor>(made.get());
    host.descriptors_[*descriptor] = std::move(made);
    return vlNoError;
}

VlHostError TestHost::DescriptorAsHandle(VlDescriptor descriptor, VlHandle* handle)
{
    VL_DESCRIPTOR_ENTER("AsHandle");
    Descriptor* d = host.FindDescriptor(descriptor, "AsHandle");
    if (d == nullptr || handle == nullptr)
    {
        return vlParameterError;
    }
    *handle = host.MakeDescriptorHandle(d->items);
    return vlNoError;
}

VlHostError TestHost::GetCount(VlDescriptor descriptor, std::uint32_t* count)
{
    VL_DESCRIPTOR_ENTER("GetCount");
    Descriptor* d = host.FindDescriptor(descriptor, "GetCount");
    if (d == nullptr || count == nullptr)
    {
        return vlParameterError;
    }
    *count = host.options_.careless.descriptorCount.value_or(std::uint32_t(d->items.size()));
    return vlNoError;
}

VlHostError TestHost::GetKey(VlDescriptor descriptor, std::uint32_t index, std::uint32_t* key)
{
    VL_DESCRIPTOR_ENTER("GetKey");
    Descriptor* d = host.FindDescriptor(descriptor, "GetKey");
    if (d == nullptr || key == nullptr || index >= d->items.size())
    {
        return vlParameterError;
    }
    *key = d->items[index].key;
    return vlNoError;
}

VlHostError TestHost::GetType(VlDescriptor descriptor, std::uint32_t key, std::uint32_t* type)
{
    VL_DESCRIPTOR_ENTER("GetType");
    DescriptorItem* item = host.FindItem(descriptor, key, "GetType");
    if (item == nullptr || type == nullptr)
    {
        return vlParameterError;
    }
    *type = item->type;
    return vlNoError;
}

VlHostError TestHost::HasKey(VlDescriptor descriptor, std::uint32_t key, std::uint8_t* hasKey)
{
    VL_DESCRIPTOR_ENTER("HasKey");
    if (host.FindDescriptor(descriptor, "HasKey") == nullptr || hasKey == nullptr)
    {
        return vlParameterError;
    }
    *hasKey = host.FindItem(descriptor, key, "HasKey") != nullptr ? 1 : 0;
    return vlNoError;
}

VlHostError TestHost::GetInteger(VlDescriptor descriptor, std::uint32_t key, std::int32_t* value)
{
    VL_DESCRIPTOR_ENTER("GetInteger");
    return host.GetTyped(descriptor, key, VL_TYPE_INTEGER, "GetInteger", value,
                         [](const DescriptorItem& item) { return item.integer; });
}

VlHostError TestHost::GetFloat(VlDescriptor descriptor, std::uint32_t key, double* value)
{
    VL_DESCRIPTOR_ENTER("GetFloat");
    return host.GetTyped(descriptor, key, VL_TYPE_FLOAT, "GetFloat", value,
                         [](const DescriptorItem& item) { return item.number; });
}

VlHostError TestHost::GetBoolean(VlDescriptor descriptor, std::uint32_t key, std::uint8_t* value)
{
    VL_DESCRIPTOR_ENTER("GetBoolean");
    return host.GetTyped(descriptor, key, VL_TYPE_BOOLEAN, "GetBoolean", value,
                         [](const DescriptorItem& item) { return std::uint8_t(item.boolean ? 1 : 0); });
}

VlHostError TestHost::GetZString(VlDescriptor descriptor, std::uint32_t key, VlZString* value)
{
    VL_DESCRIPTOR_ENTER("GetZString");
    // The string is lent to the plug-in, which gives it back through ReleaseZString.
    return host.GetTyped(descriptor, key, VL_TYPE_TEXT, "GetZString", value,
                         [&host](const DescriptorItem& item)
                         {
                             auto text = std::make_unique<std::u16string>(item.text);
                             const auto string = reinterpret_cast<VlZString>(text.get());
                             host.strings_[string] = std::move(text);
                             return string;
                         });
}

VlHostError TestHost::PutInteger(VlDescriptor descriptor, std::uint32_t key, std::int32_t value)
{
    VL_DESCRIPTOR_ENTER("PutInteger");
    DescriptorItem item;
    item.key = key;
    item.type = VL_TYPE_INTEGER;
    item.integer = value;
    return host.Put(descriptor, std::move(item), "PutInteger");
}

VlHostError TestHost::PutFloat(VlDescriptor descriptor, std::uint32_t key, double value)
{
    VL_DESCRIPTOR_ENTER("PutFloat");
    DescriptorItem item;
    item.key = key;
    item.type = VL_TYPE_FLOAT;
    item.number = value;
    return host.Put(descriptor, std::move(item), "PutFloat");
}

VlHostError TestHost::PutBoolean(VlDescriptor descriptor, std::uint32_t key, std::uint8_t value)
{
    VL_DESCRIPTOR_ENTER("PutBoolean");
    DescriptorItem item;
    item.key = key;
    item.type = VL_TYPE_BOOLEAN;
    item.boolean = value != 0;
    return host.Put(descriptor, std::move(item), "PutBoolean");
}

VlHostError TestHost::PutZString(VlDescriptor descriptor, std::uint32_t key, VlZString value)
{
    VL_DESCRIPTOR_ENTER("PutZString");
    const auto found = host.strings_.find(value);
    if (found == host.strings_.end())
    {
        host.Violation("PutZString of a string it never handed out");
        return vlParameterError;
    }
    DescriptorItem item;
    item.key = key;
    item.type = VL_TYPE_TEXT;
    item.text = *found->second;
    return host.Put(descriptor, std::move(item), "PutZString");
}

VlHostError TestHost::PutString(VlDescriptor descriptor, std::uint32_t key, const char* value)
{
    VL_DESCRIPTOR_ENTER("PutString");
    if (value == nullptr)
    {
        return vlParameterError;
    }
    DescriptorItem item;
    item.key = key;
    item.type = VL_TYPE_TEXT;
    for (const char* c = value; *c != '\0'; ++c)
    {
        item.text.push_back(char16_t(static_cast<unsigned char>(*c)));
    }
    return host.Put(descriptor, std::move(item), "PutString");
}

#undef VL_DESCRIPTOR_ENTER

VlHostError TestHost::MakeZString(const std::uint16_t* text, std::size_t length, VlZString* string)
{
    if (current_ == nullptr || !current_->Enter("ZString.MakeFromUnicode") || string == nullptr ||
        (text == nullptr && length != 0))
    {
        return vlParameterError;
    }
    auto made = std::make_unique<std::u16string>(reinterpret_cast<const char16_t*>(text), length);
    *string = reinterpret_cast<VlZString>(made.get());
    current_->strings_[*string] = std::move(made);
    return vlNoError;
}

VlHostError TestHost::ReleaseZString(VlZString string)
{
    if (current_ == nullptr || !current_->Enter("ZString.Release"))
    {
        return vlParameterError;
    }
    if (current_->strings_.erase(string) == 0)
    {
        current_->Violation("Release of a string it never handed out");
        return vlParameterError;
    }
    return vlNoError;
}

VlHostError TestHost::ZStringLength(VlZString string, std::size_t* length)
{
    if (current_ == nullptr || !current_->Enter("ZString.LengthAsUnicodeCString") || length == nullptr)
    {
        return vlParameterError;
    }
    const auto found = current_->strings_.find(string);
    if (found == current_->strings_.end())
    {
        current_->Violation("LengthAsUnicodeCString of a string it never handed out");
        return vlParameterError;
    }
    *length = current_->options_.careless.textLength.value_or(found->second->size());
    return vlNoError;
}

VlHostError TestHost::ZStringText(VlZString string, std::uint16_t* buffer, std::size_t bufferLength)
{
    if (current_ == nullptr || !current_->Enter("ZString.AsUnicodeCString") || buffer == nullptr)
    {
        return vlParameterError;
    }
    const auto found = current_->strings_.find(string);
    if (found == current_->strings_.end())
    {
        current_->Violation("AsUnicodeCString of a string it never handed out");
        return vlParameterError;
    }
    const std::u16string& text = *found->second;
    if (bufferLength < text.size() + 1)
    {
        return vlParameterError;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return vlNoError;
}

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
