/*
 * Makes a TestHost misbehave in the ways its careless options ask for, to show whether a plug-in
 * notices. Prepare overwrites fields of the filter record and shortens the tables, putting traps
 * in place of procedures past the stated size and saving the bytes there. CheckTails later
 * compares those bytes with the tables, so it depends on the tails that Prepare collected. Deliver
 * falsifies the rectangles, pointers or row sizes of rows that the host has lent. What the plug-in
 * does wrong is reported through the host's Violation.
 */
#include "CarelessHost.h"

#include "TestHost.h"

#include <cstring>
#include <type_traits>

namespace testhost
{
namespace
{
// A procedure slot of a table: where it lies, how to trap it and how to leave it out.
template <typename Table>
struct Slot
{
    // Joined to the table's name with a dot to look the procedure up among the withheld ones.
    const char* name;
    // Offset plus size is the slot's end; a slot counts as present when that end lies within the
    // stated size.
    std::size_t offset;
    std::size_t size;
    void (*trap)(Table&);
    // Sets the slot to null, as a host does that does not offer the procedure. A trap, by
    // contrast, leaves a pointer that can be called.
    void (*clear)(Table&);
};

// What a procedure past the end of a short table does when called anyway: reports it, and fails.
template <typename Table, std::size_t Offset, typename F>
struct Trap;

// Takes the slot's function pointer type apart into result and arguments, so that Call has exactly
// the signature the slot expects. Offset gives two slots of the same signature separate
// instantiations.
template <typename Table, std::size_t Offset, typename R, typename... A>
struct Trap<Table, Offset, R (*)(A...)>
{
    static R Call(A...)
    {
        CarelessHost::Trapped(Table::kName);
        // The result has to fit any signature: null for a pointer, 0 for an unsigned type (bool
        // counts as one, so false), nothing for void, and the error code for what remains.
        if constexpr (std::is_pointer_v<R>)
        {
            return nullptr;
        }
        else if constexpr (std::is_unsigned_v<R>)
        {
            return 0;
        }
        else if constexpr (!std::is_void_v<R>)
        {
            return R(vlFailedError);
        }
    }
};

// The table types with a name for the traps' reports.
#define VL_NAMED(Type, text)                                                                                 \
    struct Named##Type : Type                                                                                \
    {                                                                                                        \
        static constexpr const char* kName = text;                                                           \
    }
// The texts have to equal the names that Prepare passes to Shorten, so that options and reports
// speak of the same table. The wrapper type is there because a string literal cannot be a template
// argument itself.
VL_NAMED(FilterRecord, "record");
VL_NAMED(VlBufferProcs, "bufferProcs");
VL_NAMED(VlHandleProcs, "handleProcs");
VL_NAMED(VlPropertyProcs, "propertyProcs");
VL_NAMED(VlBasicSuite, "sSPBasic");
VL_NAMED(VlActionControlSuite, "ActionControl");
VL_NAMED(VlActionDescriptorSuite, "ActionDescriptor");
VL_NAMED(VlHandleSuite, "HandleSuite");
VL_NAMED(VlZStringSuite, "ZString");
#undef VL_NAMED

// Builds one Slot from a member's name. The member's own type selects the matching Trap, so a
// changed signature needs no change here. The lambdas capture nothing and thus convert to the
// plain function pointers that Slot holds.
#define VL_SLOT(Type, member)                                                                                \
    Slot<Type>                                                                                               \
    {                                                                                                        \
#member, offsetof(Type, member), sizeof(Type::member),                                               \
            [](Type & t)                                                                                     \
        { t.member = &Trap<Named##Type, offsetof(Type, member), decltype(t.member)>::Call; }, [](Type & t)   \
        { t.member = nullptr; }                                                                              \
    }

// A procedure can be withheld or trapped only if it is listed in these arrays. One that is added
// to a table type but not here would go on working past the end of a short table.
const Slot<FilterRecord> kRecordSlots[] = {
    VL_SLOT(FilterRecord, abortProc), VL_SLOT(FilterRecord, progressProc),
    VL_SLOT(FilterRecord, advanceState), VL_SLOT(FilterRecord, displayPixels),
    VL_SLOT(FilterRecord, colorServices)};
const Slot<VlBufferProcs> kBufferSlots[] = {
    VL_SLOT(VlBufferProcs, allocateProc), VL_SLOT(VlBufferProcs, lockProc),
    VL_SLOT(VlBufferProcs, unlockProc), VL_SLOT(VlBufferProcs, freeProc), VL_SLOT(VlBufferProcs, spaceProc)};
const Slot<VlHandleProcs> kHandleSlots[] = {
    VL_SLOT(VlHandleProcs, newProc),     VL_SLOT(VlHandleProcs, disposeProc),
    VL_SLOT(VlHandleProcs, getSizeProc), VL_SLOT(VlHandleProcs, setSizeProc),
    VL_SLOT(VlHandleProcs, lockProc),    VL_SLOT(VlHandleProcs, unlockProc)};
const Slot<VlPropertyProcs> kPropertySlots[] = {VL_SLOT(VlPropertyProcs, getPropertyProc),
                                                VL_SLOT(VlPropertyProcs, setPropertyProc)};
const Slot<VlBasicSuite> kBasicSlots[] = {VL_SLOT(VlBasicSuite, AcquireSuite),
                                          VL_SLOT(VlBasicSuite, ReleaseSuite)};
const Slot<VlActionControlSuite> kActionControlSlots[] = {VL_SLOT(VlActionControlSuite, StringIDToTypeID)};
const Slot<VlActionDescriptorSuite> kActionDescriptorSlots[] = {
    VL_SLOT(VlActionDescriptorSuite, Make),
    VL_SLOT(VlActionDescriptorSuite, Free),
    VL_SLOT(VlActionDescriptorSuite, HandleToDescriptor),
    VL_SLOT(VlActionDescriptorSuite, AsHandle),
    VL_SLOT(VlActionDescriptorSuite, GetCount),
    VL_SLOT(VlActionDescriptorSuite, GetKey),
    VL_SLOT(VlActionDescriptorSuite, GetType),
    VL_SLOT(VlActionDescriptorSuite, HasKey),
    VL_SLOT(VlActionDescriptorSuite, GetInteger),
    VL_SLOT(VlActionDescriptorSuite, GetFloat),
    VL_SLOT(VlActionDescriptorSuite, GetBoolean),
    VL_SLOT(VlActionDescriptorSuite, GetZString),
    VL_SLOT(VlActionDescriptorSuite, PutInteger),
    VL_SLOT(VlActionDescriptorSuite, PutFloat),
    VL_SLOT(VlActionDescriptorSuite, PutBoolean),
    VL_SLOT(VlActionDescriptorSuite, PutZString),
    VL_SLOT(VlActionDescriptorSuite, PutString)};
const Slot<VlHandleSuite> kHandleSuiteSlots[] = {VL_SLOT(VlHandleSuite, New), VL_SLOT(VlHandleSuite, Dispose),
                                                 VL_SLOT(VlHandleSuite, GetSize)};
const Slot<VlZStringSuite> kZStringSlots[] = {
    VL_SLOT(VlZStringSuite, MakeFromUnicode), VL_SLOT(VlZStringSuite, Release),
    VL_SLOT(VlZStringSuite, LengthAsUnicodeCString), VL_SLOT(VlZStringSuite, AsUnicodeCString)};
#undef VL_SLOT

// A handle and a window that the host never handed out, for fields past the end of a short table.
char* strayMaster = nullptr;
// Not null, so a plug-in that merely tests for null takes it for real; the master pointer behind
// it is null.
const VlHandle kStrayHandle = &strayMaster;
constexpr std::uint64_t kStrayWindow = 0x5A5A5A;

// Keeps the low 16 bits, so 40000 becomes -25536. The 32-bit fields written alongside keep the
// full value.
std::int16_t Cut16(int value)
{
    return static_cast<std::int16_t>(value);
}
} // namespace

// Reports the table's size as the options say: traps its procedures past the size, withholds the ones named
// "name.procedure", and remembers the bytes past the size.
template <typename Table, std::size_t N>
void Shorten(TestHost& host, const char* name, Table& table, const Slot<Table> (&slots)[N],
             std::vector<TableTail>& tails)
{
    const auto& withheld = host.Options().withheldProcedures;
    // Withholding comes before trapping and does not depend on the size. A withheld procedure that
    // also lies past a short end is trapped after all, since the second loop overwrites the null.
    for (const Slot<Table>& slot : slots)
    {
        if (withheld.count(std::string(name) + "." + slot.name) != 0)
        {
            slot.clear(table);
        }
    }
    const auto& sizes = host.Options().careless.structSizes;
    const auto found = sizes.find(name);
    // Without an entry the table keeps its size. A size equal to or above the real one is stated
    // as asked, but then nothing lies past the end, so there is nothing to trap or to save.
    if (found == sizes.end() || found->second >= sizeof(Table))
    {
        if (found != sizes.end())
        {
            table.structSize = found->second;
        }
        return;
    }
    table.structSize = found->second;
    for (const Slot<Table>& slot : slots)
    {
        // A slot that is cut in the middle counts as missing: with 8 bytes at offset 24, a size of
        // 28 traps it and a size of 32 leaves it alone.
        if (slot.offset + slot.size > table.structSize)
        {
            slot.trap(table);
        }
    }
    // Saved after the traps are in place, so that these belong to the expected bytes. The start
    // points into the host's own table, which therefore has to stay where it is as long as the
    // tail is in use.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&table);
    tails.push_back(TableTail{name, bytes + table.structSize,
                              std::vector<std::uint8_t>(bytes + table.structSize, bytes + sizeof(Table))});
}

template <typename Table>
void Shorten(TestHost& host, const char* name, Table& table, std::vector<TableTail>& tails)
{
    // For tables without listed procedures. An array cannot have zero elements, so one dummy
    // stands in. Its offset lies past every short size, which means its trap does get called and
    // has to be an empty function, not null.
    const Slot<Table> none[1] = {{"", sizeof(Table), 0, [](Table&) {}, [](Table&) {}}};
    Shorten(host, name, table, none, tails);
}

void CarelessHost::Prepare(TestHost& host)
{
    const CarelessOptions& c = host.options_.careless;
    FilterRecord& r = host.record_;
    VlBigDocumentData& big = host.bigDocumentData_;
    if (c.filterRect)
    {
        const HostRect f = *c.filterRect;
        r.filterRect = VlRect16{Cut16(f.top), Cut16(f.left), Cut16(f.bottom), Cut16(f.right)};
        big.filterRect32 = VlRect32{f.top, f.left, f.bottom, f.right};
        // The mask starts out as an empty rectangle in the corner of the new filter rectangle, so
        // that it does not keep a position from the old one.
        host.WriteRect({f.left, f.top, f.left, f.top}, r.maskRect, big.maskRect32);
    }
    if (c.imageSize || c.wholeSize)
    {
        // The pairs hold the horizontal size first, while the points are built with the vertical
        // one first, hence the swapped indices. If just the whole size is given, the image size is
        // read back from the 32-bit field; if just the image size is given, the whole size follows
        // it.
        const auto image =
            c.imageSize ? *c.imageSize : std::array<std::int32_t, 2>{big.imageSize32.h, big.imageSize32.v};
        const auto whole = c.wholeSize ? *c.wholeSize : image;
        r.imageSize = VlPoint16{Cut16(image[1]), Cut16(image[0])};
        big.imageSize32 = VlPoint32{image[1], image[0]};
        r.wholeSize = VlPoint16{Cut16(whole[1]), Cut16(whole[0])};
        big.wholeSize32 = VlPoint32{whole[1], whole[0]};
    }
    if (c.depth)
    {
        r.depth = Cut16(*c.depth);
    }
    if (c.imageMode)
    {
        r.imageMode = Cut16(*c.imageMode);
    }
    if (c.planes)
    {
        r.planes = Cut16(*c.planes);
    }
    if (c.planeCounts)
    {
        // The order is layer planes, transparency mask, non-layer planes, first for the input and
        // then for the output.
        const std::array<int, 6>& n = *c.planeCounts;
        r.inLayerPlanes = Cut16(n[0]);
        r.inTransparencyMask = Cut16(n[1]);
        r.inNonLayerPlanes = Cut16(n[2]);
        r.outLayerPlanes = Cut16(n[3]);
        r.outTransparencyMask = Cut16(n[4]);
        r.outNonLayerPlanes = Cut16(n[5]);
    }

    std::vector<TableTail>& tails = host.tails_;
    // Tails of an earlier call hold old bytes; if kept, the host's own refilling of a table could
    // look like a write by the plug-in.
    tails.clear();
    Shorten(host, "bufferProcs", host.bufferProcs_, kBufferSlots, tails);
    Shorten(host, "handleProcs", host.handleProcs_, kHandleSlots, tails);
    Shorten(host, "propertyProcs", host.propertyProcs_, kPropertySlots, tails);
    Shorten(host, "sSPBasic", host.basicSuite_, kBasicSlots, tails);
    Shorten(host, "ActionControl", host.actionControlSuite_, kActionControlSlots, tails);
    Shorten(host, "ActionDescriptor", host.actionDescriptorSuite_, kActionDescriptorSlots, tails);
    Shorten(host, "HandleSuite", host.handleSuite_, kHandleSuiteSlots, tails);
    Shorten(host, "ZString", host.zStringSuite_, kZStringSlots, tails);
    Shorten(host, "ChannelPorts", host.channelPortsSuite_, tails);
    Shorten(host, "ColorSpace", host.colorSpaceSuite_, tails);
    // Fields past a short block hold what a plug-in must not use: a window and a handle the host never made.
    const auto sizeOf = [&](const char* name, std::uint32_t full)
    {
        const auto found = c.structSizes.find(name);
        return found == c.structSizes.end() ? full : found->second;
    };
    // The size is stored here, ahead of Shorten, so that it is already in place when Filled is
    // asked about the field.
    host.platformData_.structSize = sizeOf("platformData", sizeof(VlPlatformData));
    if (!Filled(host.platformData_, host.platformData_.hwnd))
    {
        host.platformData_.hwnd = kStrayWindow;
    }
    host.descriptorParameters_.structSize = sizeOf("descriptorParameters", sizeof(VlDescriptorParameters));
    if (!Filled(host.descriptorParameters_, host.descriptorParameters_.descriptor))
    {
        host.descriptorParameters_.descriptor = kStrayHandle;
    }
    // These come after the stray window and handle are stored, and the record after all its
    // changed fields, because Shorten saves the bytes as they are at that moment. A later change
    // would be taken for the plug-in's.
    Shorten(host, "platformData", host.platformData_, tails);
    Shorten(host, "descriptorParameters", host.descriptorParameters_, tails);
    Shorten(host, "bigDocumentData", host.bigDocumentData_, tails);
    Shorten(host, "record", host.record_, kRecordSlots, tails);
}

void CarelessHost::CheckTails(TestHost& host)
{
    for (const TableTail& tail : host.tails_)
    {
        if (std::memcmp(tail.start, tail.bytes.data(), tail.bytes.size()) != 0)
        {
            host.Violation("a write past the end of the short " + tail.name);
            // Reported once; the host's own use of the table starts again from what is there now.
            std::memcpy(const_cast<std::uint8_t*>(tail.start), tail.bytes.data(), tail.bytes.size());
        }
    }
}

void CarelessHost::Deliver(TestHost& host)
{
    const CarelessOptions& c = host.options_.careless;
    const bool lent = host.in_.active || host.out_.active || host.mask_.active;
    // The order of the conditions matters: a delivery is counted only if something is to be
    // spoiled and rows are lent. With deliveryFrom at 3, the first two deliveries stay correct and
    // the third and later ones are spoiled.
    if (c.delivery == Delivery::Whole || !lent || ++host.carelessDeliveries_ < c.deliveryFrom)
    {
        return;
    }
    FilterRecord& r = host.record_;
    VlBigDocumentData& big = host.bigDocumentData_;
    const auto spoil = [&](const TestHost::LentRows& rows, VlRect16& small, VlRect32& wide, void*& data,
                           std::int32_t& rowBytes)
    {
        // Buffers that are not lent are left alone, and so are empty rectangles, which have no row
        // to take away.
        if (!rows.active || rows.rect.IsEmpty())
        {
            return;
        }
        // A copy, so the host goes on knowing what it really lent while the record tells the
        // plug-in something else.
        HostRect rect = rows.rect;
        switch (c.delivery)
        {
        case Delivery::Short:
            // Rows 0 to 64 are announced as 0 to 63, with pointer and row size unchanged.
            --rect.bottom;
            break;
        case Delivery::TurnedOver:
            std::swap(rect.left, rect.right);
            break;
        case Delivery::ShortRows:
            // One byte less than the data of a row, so that rows stepped through by this distance
            // would overlap.
            rowBytes = rows.dataBytes - 1;
            break;
        case Delivery::NoData:
            data = nullptr;
            break;
        // Cannot occur here, since Whole has returned above; the case completes the switch.
        case Delivery::Whole:
            break;
        }
        host.WriteRect(rect, small, wide);
    };
    spoil(host.in_, r.inRect, big.inRect32, r.inData, r.inRowBytes);
    spoil(host.out_, r.outRect, big.outRect32, r.outData, r.outRowBytes);
    spoil(host.mask_, r.maskRect, big.maskRect32, r.maskData, r.maskRowBytes);
}

void CarelessHost::Trapped(const char* table)
{
    // A trap is a plain function called by the plug-in and gets no host passed, so the current one
    // is looked up. Without one the call goes unreported, but it still returns its failure value.
    if (TestHost::current_ != nullptr)
    {
        TestHost::current_->Violation(std::string("a procedure past the end of the short ") + table +
                                      " called");
    }
}
} // namespace testhost
