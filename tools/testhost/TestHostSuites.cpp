/*
 * Provides the suites a plug-in acquires by name and version, and implements the descriptor and
 * string calls behind them. Descriptors and strings are owned by maps in the host, and the plug-in
 * only holds their addresses as opaque references, so an unknown or already freed reference is
 * found by a failed lookup and noted as a violation. A descriptor can be written into a handle as
 * bytes and read back into a new descriptor. As in the other callbacks, current_ and Enter come
 * first.
 */
#include "TestHost.h"

#include <cstring>
#include <string>
#include <vector>

namespace testhost
{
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
    // Name and version must both match, and a suite listed in withheldSuites is treated as if it
    // did not exist.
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
    // The out pointer is cleared on failure, so the plug-in does not go on with an old or unset
    // suite pointer.
    if (found == nullptr)
    {
        *suite = nullptr;
        return vlFailedError;
    }
    *suite = found;
    // The key joins name and version, and ReleaseSuite builds the same text. A positive balance at
    // the end therefore means a suite that was not given back.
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
    // Releases are counted without comparing them to the acquires, so one too many shows up as a
    // negative balance.
    --current_->suiteBalance_[std::string(name) + " " + std::to_string(version)];
    current_->suiteLog_.push_back("-" + std::string(name));
    return vlNoError;
}

namespace
{
constexpr std::uint32_t kDescriptorMagic = VL_FOURCC('V', 'L', 'D', 'S');

// Lowest byte first, whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
void Put32(std::vector<std::uint8_t>& bytes, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
    {
        bytes.push_back(std::uint8_t(v >> (8 * i)));
    }
}

// Reads one value and moves the position on. On failure the position stays where it was and v is
// not touched.
bool Get32(const std::vector<std::uint8_t>& bytes, std::size_t& at, std::uint32_t& v)
{
    // If the position were past the end, the unsigned subtraction would wrap to a huge number and
    // pass the first test, so the second test is needed as well.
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
    // A descriptor with one integer item takes 20 bytes: magic, count, key, type and value at 4
    // bytes each.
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
            // The bits of the double are copied into an integer, so they can be written low half
            // first like the other values.
            std::uint64_t raw;
            std::memcpy(&raw, &item.number, 8);
            Put32(bytes, std::uint32_t(raw));
            Put32(bytes, std::uint32_t(raw >> 32));
            break;
        }
        // Types other than the three above are written as text. DescriptorItems has the same
        // default, and a new type must be added in both places or the reader loses its position.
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

// Reverses MakeDescriptorHandle. Bytes that end early or lack the magic give an empty list, not
// the items read so far. Bytes after the last item are ignored.
std::vector<DescriptorItem> TestHost::DescriptorItems(VlHandle handle) const
{
    const std::vector<std::uint8_t> bytes = HandleBytes(handle);
    std::vector<DescriptorItem> items;
    std::size_t at = 0;
    std::uint32_t magic = 0;
    std::uint32_t count = 0;
    // The order matters, as each Get32 moves the position: the count is read only after the magic
    // has matched.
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
            // A boolean takes a single byte, so Get32 and its length check cannot be used here.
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
            // The remaining bytes are halved instead of doubling the count, as a huge count could
            // overflow when doubled. With 9 bytes left, 4 units are accepted and 5 are refused.
            if (!Get32(bytes, at, v) || (bytes.size() - at) / 2 < v)
            {
                return {};
            }
            for (std::uint32_t k = 0; k < v; ++k, at += 2)
            {
                // The low byte comes first, as it was written.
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
    // Only the names listed in the options are known. Others fail, and no new id is made up for
    // them.
    if (found == current_->options_.stringIds.end())
    {
        return vlFailedError;
    }
    *typeId = found->second;
    return vlNoError;
}

// Looks up the reference without following it, so a freed or made-up one does no harm here. The
// procedure name is used only in the violation text.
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

// Null means either an unknown descriptor or a missing key, but only the first is noted as a
// violation. The pointer refers into the item list, so it must not be kept across a Put.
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

// A key already present is overwritten in its old position, even when the type differs; a new key
// goes to the end. Items added this way therefore keep unique keys and a stable index for GetKey.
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

// Opens each descriptor callback: it may return from the function that uses it, and it declares
// the variable host for the rest of the body. It therefore has to stand as a statement of its own
// at function level, not under an if.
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
    // The address of the new object serves as its reference. It must be taken before the move into
    // the map, because the unique_ptr is empty afterwards.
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
    // Destroys the descriptor along with its items. A later call with the same reference fails the
    // lookup and is reported.
    host.descriptors_.erase(descriptor);
    return vlNoError;
}

// Makes a separate descriptor from the bytes in the handle, so later changes to it do not reach
// the handle. The plug-in has to free it like one it made itself.
VlHostError TestHost::HandleToDescriptor(VlHandle handle, VlDescriptor* descriptor)
{
    VL_DESCRIPTOR_ENTER("HandleToDescriptor");
    // A null out pointer takes the same path as an unknown handle and is reported with the same
    // text.
    if (descriptor == nullptr || host.handles_.count(handle) == 0)
    {
        host.Violation("HandleToDescriptor of a handle it never handed out");
        return vlParameterError;
    }
    auto made = std::make_unique<Descriptor>();
    // Bytes that cannot be read as a descriptor give one without items, and the call still
    // succeeds.
    made->items = host.DescriptorItems(handle);
    *descriptor = reinterpret_cast<VlDescriptor>(made.get());
    host.descriptors_[*descriptor] = std::move(made);
    return vlNoError;
}

// Writes the current items into a new handle. The descriptor stays alive and has to be freed on
// its own.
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
    // A test may set descriptorCount to report a count that does not match the items, which shows
    // how the plug-in copes with a careless host.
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
    // The index is compared with the real number of items and not with the count GetCount may have
    // reported, so a plug-in trusting a false count gets an error here.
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
    // A missing key gives an error but no violation, as asking for it is allowed.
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
    // The descriptor is looked up on its own first. FindItem returns null in both cases, so
    // without this an unknown descriptor would be answered as a missing key.
    if (host.FindDescriptor(descriptor, "HasKey") == nullptr || hasKey == nullptr)
    {
        return vlParameterError;
    }
    *hasKey = host.FindItem(descriptor, key, "HasKey") != nullptr ? 1 : 0;
    return vlNoError;
}

VlHostError TestHost::GetInteger(VlDescriptor descriptor, std::uint32_t key, std::int32_t* value)
{
    // The typed getters differ only in the expected type, the name passed along and the field
    // their lambda reads; the common work is left to GetTyped.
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
    // The stored bool is handed out as a byte that is exactly 1 or 0.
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
                             // Each string handed out is a new copy of the item's text, so it
                             // stays valid when the item is replaced or its descriptor is freed.
                             auto text = std::make_unique<std::u16string>(item.text);
                             // The address has to be taken before the move, as it is both the key
                             // in strings_ and the value returned.
                             const auto string = reinterpret_cast<VlZString>(text.get());
                             host.strings_[string] = std::move(text);
                             return string;
                         });
}

// The put functions fill an item with its key, type and the one matching field, then leave
// replacing or adding to Put. An unknown descriptor is reported there too.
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
    // Any byte other than zero counts as true, so a value of 2 is read back as 1.
    item.boolean = value != 0;
    return host.Put(descriptor, std::move(item), "PutBoolean");
}

VlHostError TestHost::PutZString(VlDescriptor descriptor, std::uint32_t key, VlZString value)
{
    VL_DESCRIPTOR_ENTER("PutZString");
    // The reference is looked up before it is used, so a string already released is reported and
    // not read.
    const auto found = host.strings_.find(value);
    if (found == host.strings_.end())
    {
        host.Violation("PutZString of a string it never handed out");
        return vlParameterError;
    }
    DescriptorItem item;
    item.key = key;
    item.type = VL_TYPE_TEXT;
    // The text is copied, so the plug-in still owns its string and has to release it.
    item.text = *found->second;
    return host.Put(descriptor, std::move(item), "PutZString");
}

// Stores a plain C string as text, one unit for each byte up to the terminator. Nothing is
// decoded: two UTF-8 bytes become two units.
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
        // Without the cast to unsigned, a byte such as 0xE9 could be taken as negative and become
        // 0xFFE9 instead of 0x00E9.
        item.text.push_back(char16_t(static_cast<unsigned char>(*c)));
    }
    return host.Put(descriptor, std::move(item), "PutString");
}

#undef VL_DESCRIPTOR_ENTER

VlHostError TestHost::MakeZString(const std::uint16_t* text, std::size_t length, VlZString* string)
{
    // A null text is accepted only with length 0, which makes an empty string.
    if (current_ == nullptr || !current_->Enter("ZString.MakeFromUnicode") || string == nullptr ||
        (text == nullptr && length != 0))
    {
        return vlParameterError;
    }
    // The length is counted in UTF-16 units and the text is copied, so it needs no terminator and
    // the plug-in may reuse its buffer at once.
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
    // Erasing frees the text and tells in one step whether the reference was known. A second
    // release of the same string finds nothing and is reported.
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
    // Text of 5 units needs a buffer of 6. A shorter one is refused before anything is written, so
    // the plug-in does not get a cut-off string. The real size is used here, whatever
    // ZStringLength reported.
    if (bufferLength < text.size() + 1)
    {
        return vlParameterError;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return vlNoError;
}
} // namespace testhost
