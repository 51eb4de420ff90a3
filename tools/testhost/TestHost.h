#pragma once

#include "CarelessHost.h"
#include "HostDocument.h"
#include "HostOptions.h"
#include "HostRect.h"

#include "plugin/VlHostInterface.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace testhost
{
// The plug-in's entry point as the host calls it: a function of a loaded library, or a test's own function.
using EntryFunction = std::function<void(std::int16_t selector, FilterRecord* record, std::intptr_t* data,
                                         std::int16_t* result)>;

// One advanceState as the host served it: the rectangles after clipping (empty when nothing was asked).
struct AdvanceRequest
{
    HostRect in;
    int inLoPlane = 0;
    int inHiPlane = 0;
    int inputRate = 1;
    HostRect out;
    int outLoPlane = 0;
    int outHiPlane = 0;
    HostRect mask;
    int maskRate = 1;
    std::int32_t result = 0;
};

// The selectors of one run and what the plug-in answered.
struct RunRecord
{
    std::string name;
    // (selector, result); selector -1 is the host's own delivery of a pending request, listed when it failed.
    std::vector<std::pair<int, int>> calls;
    // 0 when every call succeeded, else the first non-zero result.
    int result = 0;
};

// A stand-in image editor for the filter plug-in, in process. It fills a FilterRecord from a document, offers
// the procedures and suites of VlHostInterface.h, plays selectors in the order an editor does, and checks the
// plug-in's use of it: a procedure called off the calling thread or outside a call, unequal suite acquire and
// release within a call, buffers or handles left at the end of a run, guard bytes after handed-out rows
// overwritten, and buffers, handles, rectangles or planes it never handed out. Each finding is a violation,
// kept in order; nothing found is never used.
//
// One test host exists at a time (the record's procedures carry no context and reach it through a
// process-wide pointer). It makes no Qt application object and runs every selector on the thread that calls
// it.
//
// Its parts: TestHost.cpp the record, the calls and runs, the checks at their ends and the report;
// TestHostPixels.cpp the document's pixels lent and taken back (advanceState) and displayPixels;
// TestHostMemory.cpp buffers and handles; TestHostSuites.cpp the suites, descriptors and strings;
// TestHostServices.cpp abort, progress, colour services and the host's properties.
class TestHost
{
public:
    explicit TestHost(HostDocument document, HostOptions options = {});
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // The document as the plug-in left it; each run starts again from the source document.
    HostDocument& Document() { return document_; }
    const HostDocument& Source() const { return source_; }
    HostOptions& Options() { return options_; }
    FilterRecord& Record() { return record_; }

    // A fresh record over a fresh copy of the source document, carrying the parameters handle and descriptor
    // kept from earlier runs. playInfo as the descriptor parameters report it (the first record made by the
    // constructor takes the options' playInfo).
    void NewRecord(int playInfo = vlPlayDisplay);

    // Calls one selector with the current record (null for "about") and returns what the plug-in answered.
    std::int16_t Call(std::int16_t selector, const EntryFunction& entry);
    // The "about" selector: a null record.
    std::int16_t CallAbout(const EntryFunction& entry);
    // A whole interactive run: 1 (only without a parameters handle), 2, 3, 4 while a request is pending, 5.
    RunRecord PlayRecord(const EntryFunction& entry);
    // A silent run (playInfo 2) of a fresh record with the kept parameters handle and descriptor.
    RunRecord PlayReplay(const EntryFunction& entry);
    // The start of a run that the editor abandons after "prepare": 1 (only without a parameters handle), 2.
    // A run the editor abandons (no "finish" after a successful "start", or none after "prepare") is over for
    // it: it takes back at once every buffer the plug-in still holds, so that the plug-in's touching one
    // later is a violation, as it would be after an unload.
    RunRecord PlayPrepare(const EntryFunction& entry);
    // The plug-in was unloaded: the host takes back every buffer and handle it still lent, except the kept
    // parameters and descriptor.
    void PluginUnloaded();

    // While alive, the record's procedures may be called on this thread as if a selector call were running
    // (for tests that drive the record themselves).
    class CallScope
    {
    public:
        explicit CallScope(TestHost& host);
        ~CallScope();

    private:
        TestHost& host_;
    };

    const std::vector<std::string>& Violations() const { return violations_; }
    // How often a procedure (by its member name, suites as "Suite.Function") was called, and how many calls
    // there were in all.
    int Calls(const std::string& procedure) const;
    int CallCount() const
    {
        int total = 0;
        for (const auto& [procedure, count] : calls_)
        {
            total += count;
        }
        return total;
    }
    const std::vector<AdvanceRequest>& AdvanceLog() const { return advanceLog_; }
    // Every successful acquire ("+name") and every release ("-name") of a suite, in order.
    const std::vector<std::string>& SuiteLog() const { return suiteLog_; }
    const std::vector<RunRecord>& Runs() const { return runs_; }
    // The handle the host keeps for the next run of the filter, and the bytes of any live handle.
    VlHandle KeptParameters() const { return keptParameters_; }
    VlHandle KeptDescriptor() const { return keptDescriptor_; }
    std::vector<std::uint8_t> HandleBytes(VlHandle handle) const;
    // A handle made by the host itself (as if kept from an earlier session).
    VlHandle MakeHandle(const std::vector<std::uint8_t>& bytes);
    // A descriptor handle in the host's own format, and the items of one (empty for a damaged handle).
    VlHandle MakeDescriptorHandle(const std::vector<DescriptorItem>& items);
    std::vector<DescriptorItem> DescriptorItems(VlHandle handle) const;
    void SetKeptDescriptor(VlHandle handle) { keptDescriptor_ = handle; }
    // The editor drops the descriptor it kept (the next run gets none).
    void DropKeptDescriptor()
    {
        handles_.erase(keptDescriptor_);
        keptDescriptor_ = nullptr;
    }
    void SetKeptParameters(VlHandle handle) { keptParameters_ = handle; }
    int LiveBuffers() const { return int(buffers_.size()); }
    int LiveHandles() const { return int(handles_.size()); }
    std::int32_t LastProgressDone() const { return progressDone_; }
    std::int32_t LastProgressTotal() const { return progressTotal_; }
    std::intptr_t WatchCursor() const { return watchCursor_; }
    // The last pixel map displayPixels received, and the display contexts it drew into, as they were.
    const PSPixelMap& LastPixelMap() const { return lastPixelMap_; }
    const std::vector<VlDisplayContext>& DisplayContexts() const { return displayContexts_; }
    // The colour-services requests in order.
    const std::vector<ColorServicesInfo>& ColourRequests() const { return colourRequests_; }
    // The report: runs, counts and violations, one item a line.
    std::string Report() const;

    // The host's colour conversion between two spaces (0..255 components); false for a refused pair.
    static bool ConvertColour(int from, int to, const std::int16_t in[4], std::int16_t out[4]);

private:
    friend class CarelessHost;

    // Every buffer, handle and lent row is followed by guard bytes of this value.
    static constexpr int kGuardBytes = 8;
    static constexpr std::uint8_t kGuard = 0xA5;

    struct Buffer
    {
        std::vector<std::uint8_t> bytes; // size bytes, then guard bytes
        std::int32_t size = 0;
        int locks = 0;
    };
    struct Handle
    {
        char* master = nullptr; // what the VlHandle points at
        std::vector<char> bytes;
        int locks = 0;
    };
    // Pixel rows lent by advanceState, each followed by guard bytes.
    struct LentRows
    {
        std::vector<std::uint8_t> bytes;
        HostRect rect;
        int loPlane = 0;
        int hiPlane = 0;
        int rowBytes = 0;
        int dataBytes = 0;
        const char* name = "";
        bool active = false;
    };

    // Called first by every procedure: counts the call and reports one made off the calling thread or outside
    // a call; false when the procedure must not run.
    bool Enter(const char* procedure);
    void Violation(std::string text);
    // The steps of NewRecord: the procedures, tables and suites offered (each unless withheld), then the
    // document's fields.
    void OfferProcedures(int playInfo);
    void DescribeDocument();
    void BeginCall();
    void EndCall(std::int16_t selector, std::int16_t result);
    void CheckGuards(LentRows& rows);
    void TakeBackOutput();
    void ReleaseLent();
    void CheckLeftovers(const char* when);
    // Takes back every buffer still out, after a run the editor abandoned (guard bytes checked).
    void TakeBackAbandoned();
    void CheckHandleGuards(const Handle& handle, const char* when);
    bool RequestPending() const;
    HostRect ReadRect(const VlRect16& small, const VlRect32& big) const;
    void WriteRect(const HostRect& rect, VlRect16& small, VlRect32& big);
    bool BigCoordinates() const;
    // Bytes per sample and planes as the record describes them (the document's when its depth is none).
    int LentBytes() const;
    int ClaimedPlanes(bool input) const;
    VlHandle NewHandle(std::int32_t size);
    // The size a careless host hands out for a handle of size bytes.
    std::int32_t Shortened(std::int32_t size) const
    {
        return size < 0 ? size : std::max(0, size - options_.careless.handleShortfall);
    }
    Handle* FindHandle(VlHandle handle, const char* procedure);
    RunRecord Play(const char* name, const EntryFunction& entry, bool callParameters, bool stopAfterPrepare = false);

    // Procedures.
    static std::uint8_t TestAbort();
    static void UpdateProgress(std::int32_t done, std::int32_t total);
    static VlHostError AdvanceState();
    static VlHostError DisplayPixels(const PSPixelMap* source, const VlRect32* srcRect, std::int32_t dstRow,
                                     std::int32_t dstCol, void* platformContext);
    static VlHostError ColorServices(ColorServicesInfo* info);
    static VlHostError AllocateBuffer(std::int32_t size, BufferID* bufferID);
    static void* LockBuffer(BufferID bufferID, std::uint8_t moveHigh);
    static void UnlockBuffer(BufferID bufferID);
    static void FreeBuffer(BufferID bufferID);
    static std::int32_t BufferSpace();
    static VlHandle NewHandleProc(std::int32_t size);
    static void DisposeHandle(VlHandle handle);
    static std::int32_t GetHandleSize(VlHandle handle);
    static VlHostError SetHandleSize(VlHandle handle, std::int32_t size);
    static char* LockHandle(VlHandle handle, std::uint8_t moveHigh);
    static void UnlockHandle(VlHandle handle);
    static VlHandle SuiteNewHandle(std::int32_t size);
    static void SuiteDisposeHandle(VlHandle handle);
    static std::int32_t SuiteGetHandleSize(VlHandle handle);
    static VlHostError GetProperty(std::uint32_t signature, std::uint32_t key, std::int32_t index,
                                   std::intptr_t* simple, VlHandle* complex);
    static VlHostError SetProperty(std::uint32_t signature, std::uint32_t key, std::int32_t index,
                                   std::intptr_t simple, VlHandle complex);
    static VlHostError StringIdToTypeId(const char* stringId, std::uint32_t* typeId);
    static VlHostError MakeDescriptor(VlDescriptor* descriptor);
    static VlHostError FreeDescriptor(VlDescriptor descriptor);
    static VlHostError HandleToDescriptor(VlHandle handle, VlDescriptor* descriptor);
    static VlHostError DescriptorAsHandle(VlDescriptor descriptor, VlHandle* handle);
    static VlHostError GetCount(VlDescriptor descriptor, std::uint32_t* count);
    static VlHostError GetKey(VlDescriptor descriptor, std::uint32_t index, std::uint32_t* key);
    static VlHostError GetType(VlDescriptor descriptor, std::uint32_t key, std::uint32_t* type);
    static VlHostError HasKey(VlDescriptor descriptor, std::uint32_t key, std::uint8_t* hasKey);
    static VlHostError GetInteger(VlDescriptor descriptor, std::uint32_t key, std::int32_t* value);
    static VlHostError GetFloat(VlDescriptor descriptor, std::uint32_t key, double* value);
    static VlHostError GetBoolean(VlDescriptor descriptor, std::uint32_t key, std::uint8_t* value);
    static VlHostError GetZString(VlDescriptor descriptor, std::uint32_t key, VlZString* value);
    static VlHostError PutInteger(VlDescriptor descriptor, std::uint32_t key, std::int32_t value);
    static VlHostError PutFloat(VlDescriptor descriptor, std::uint32_t key, double value);
    static VlHostError PutBoolean(VlDescriptor descriptor, std::uint32_t key, std::uint8_t value);
    static VlHostError PutZString(VlDescriptor descriptor, std::uint32_t key, VlZString value);
    static VlHostError PutString(VlDescriptor descriptor, std::uint32_t key, const char* value);
    static VlHostError MakeZString(const std::uint16_t* text, std::size_t length, VlZString* string);
    static VlHostError ReleaseZString(VlZString string);
    static VlHostError ZStringLength(VlZString string, std::size_t* length);
    static VlHostError ZStringText(VlZString string, std::uint16_t* buffer, std::size_t bufferLength);
    static VlHostError AcquireSuite(const char* name, std::int32_t version, const void** suite);
    static VlHostError ReleaseSuite(const char* name, std::int32_t version);

    VlHostError Advance();
    // The steps of Advance: each request of the record served (clipped, lent, written back) into served,
    // whose result becomes a parameter error for a request it cannot serve.
    void ServeInput(AdvanceRequest& served);
    void ServeOutput(AdvanceRequest& served);
    void ServeMask(AdvanceRequest& served);
    // Fills rows with rect of from (at rate; the selection for a mask plane, else planes lo..hi), guard bytes
    // after each row.
    void Lend(LentRows& rows, const HostRect& rect, int lo, int hi, int rate, bool maskPlane,
              const HostDocument& from);
    // A violation, and false, for planes or a rectangle turned over that the host never handed out.
    bool PlanesValid(int lo, int hi, int planes, const char* which);
    bool RectValid(const HostRect& rect, const char* which);

    static TestHost* current_;

    HostDocument source_;
    HostDocument document_;
    HostOptions options_;

    FilterRecord record_{};
    VlBufferProcs bufferProcs_{};
    VlHandleProcs handleProcs_{};
    VlPropertyProcs propertyProcs_{};
    VlPlatformData platformData_{};
    VlDescriptorParameters descriptorParameters_{};
    VlBigDocumentData bigDocumentData_{};
    VlBasicSuite basicSuite_{};
    VlChannelPortsSuite channelPortsSuite_{};
    VlColorSpaceSuite colorSpaceSuite_{};
    VlHandleSuite handleSuite_{};
    VlActionControlSuite actionControlSuite_{};
    VlActionDescriptorSuite actionDescriptorSuite_{};
    VlZStringSuite zStringSuite_{};
    struct Descriptor
    {
        std::vector<DescriptorItem> items;
    };
    // Descriptors and strings lent to the plug-in, keyed by the values it holds.
    std::map<VlDescriptor, std::unique_ptr<Descriptor>> descriptors_;
    std::map<VlZString, std::unique_ptr<std::u16string>> strings_;
    Descriptor* FindDescriptor(VlDescriptor descriptor, const char* procedure);
    DescriptorItem* FindItem(VlDescriptor descriptor, std::uint32_t key, const char* procedure);
    // The body of the typed getters: the item under key, when it holds that type, goes through read into
    // value; no item, no value to write to or another type is a parameter error.
    template <typename Value, typename Read>
    VlHostError GetTyped(VlDescriptor descriptor, std::uint32_t key, std::uint32_t type,
                         const char* procedure, Value* value, Read read)
    {
        const DescriptorItem* item = FindItem(descriptor, key, procedure);
        if (item == nullptr || value == nullptr || item->type != type)
        {
            return vlParameterError;
        }
        *value = read(*item);
        return vlNoError;
    }
    VlHostError Put(VlDescriptor descriptor, DescriptorItem item, const char* procedure);
    std::intptr_t data_ = 0;

    bool inCall_ = false;
    int scopes_ = 0;
    std::thread::id callThread_;
    std::map<std::string, int> suiteBalance_;
    std::map<std::string, int> calls_;
    std::vector<std::string> violations_;
    std::vector<AdvanceRequest> advanceLog_;
    std::vector<std::string> suiteLog_;
    std::vector<RunRecord> runs_;

    std::map<BufferID, std::unique_ptr<Buffer>> buffers_;
    std::uintptr_t nextBufferId_ = 0x1000;
    std::int64_t bufferBytesOut_ = 0;
    std::map<VlHandle, std::unique_ptr<Handle>> handles_;
    VlHandle keptParameters_ = nullptr;
    VlHandle keptDescriptor_ = nullptr;

    LentRows in_;
    LentRows out_;
    LentRows mask_;
    int advanceCalls_ = 0;
    int abortPolls_ = 0;
    std::int32_t progressDone_ = -1;
    std::int32_t progressTotal_ = -1;
    std::intptr_t watchCursor_ = -1;
    PSPixelMap lastPixelMap_{};
    std::vector<VlDisplayContext> displayContexts_;
    std::vector<ColorServicesInfo> colourRequests_;
    // The careless side: the bytes past the ends of tables reported short, and the deliveries counted.
    std::vector<TableTail> tails_;
    int carelessDeliveries_ = 0;
};
} // namespace testhost
