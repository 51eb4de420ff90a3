/*
 * Lends the plug-in its raw memory, as buffers known by an id and as handles, and watches what it
 * does with them. Each block lives in the host's own maps with guard bytes after its payload, so a
 * write just past the end can be found when the block is given back. The static procedures are
 * what the record's tables call: they reach the host through current_, pass through Enter first,
 * and look the caller's value up in the map before touching memory. An unknown value becomes a
 * violation instead of an access. Buffers also count against an optional limit, which handles do
 * not.
 */
#include "TestHost.h"

#include <algorithm>
#include <string>
#include <vector>

namespace testhost
{
void TestHost::CheckHandleGuards(const Handle& handle, const char* when)
{
    // The guard is the last kGuardBytes of the vector: for a handle of 20 bytes, indexes 20 to 27.
    for (std::size_t k = handle.bytes.size() - kGuardBytes; k < handle.bytes.size(); ++k)
    {
        // The cast matters where char is signed: 0xA5 would read as -91 and never equal kGuard.
        // The first bad byte ends the check, so one overrun gives one violation.
        if (static_cast<std::uint8_t>(handle.bytes[k]) != kGuard)
        {
            Violation(std::string("guard byte overwritten after a handle, found at ") + when);
            return;
        }
    }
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
    // A negative bufferSpace means no limit. With a limit of 1000 and 900 bytes out, a request for
    // 200 is refused and one for 100 still fits. Guard bytes are not counted. A refusal is an
    // ordinary answer, not a violation.
    if (host.options_.bufferSpace >= 0 && host.bufferBytesOut_ + size > host.options_.bufferSpace)
    {
        *bufferID = nullptr;
        return vlMemoryFullError;
    }
    auto buffer = std::make_unique<Buffer>();
    buffer->size = size;
    // The payload is filled with the guard value too, so a new buffer does not start as zeros,
    // unlike a new handle.
    buffer->bytes.assign(std::size_t(size) + kGuardBytes, kGuard);
    // The id is a running number, not an address: 0x1000, then 0x1010. Since it only counts up
    // here, a freed id is not given out again and a late use of it fails the lookup.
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
    // The guard has to be read before the erase below destroys the bytes.
    for (int k = 0; k < kGuardBytes; ++k)
    {
        if (buffer.bytes[std::size_t(buffer.size) + k] != kGuard)
        {
            host.Violation("guard byte overwritten after a buffer of " + std::to_string(buffer.size) + " bytes");
            break;
        }
    }
    // Subtracted while buffer still refers to a live entry; the erase ends that reference.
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
        // Options can change while buffers are out, so the difference may be negative; it is then
        // reported as 0.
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
    // The handle is the address of the block's master field. The Handle object stays where it is
    // on the heap when the unique_ptr moves into the map, so this address holds until the block is
    // erased.
    VlHandle id = &handle->master;
    handles_[id] = std::move(handle);
    return id;
}

// Goes straight to NewHandle, so it is neither counted as a procedure call nor shortened by the
// careless options.
VlHandle TestHost::MakeHandle(const std::vector<std::uint8_t>& bytes)
{
    VlHandle handle = NewHandle(std::int32_t(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), *handle);
    return handle;
}

// Looks the handle up by its value alone, without dereferencing it, so a stale or made-up handle
// ends in a violation and null. The pointer returned is good until the handle is erased.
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

// For the tests: no call is counted, and an unknown handle gives an empty vector without a
// violation, just as a handle of size 0 does.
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
    // With a handleShortfall of 4, a request for 20 bytes yields a handle of 16, and its guard
    // starts at byte 16. A negative size passes through unchanged, so NewHandle still reports it.
    return current_->NewHandle(current_->Shortened(size));
}

void TestHost::DisposeHandle(VlHandle handle)
{
    // Enter comes before the null test, so disposing of null is counted as a call but is otherwise
    // ignored.
    if (current_ == nullptr || !current_->Enter("handleProcs.disposeProc") || handle == nullptr)
    {
        return;
    }
    TestHost& host = *current_;
    if (Handle* block = host.FindHandle(handle, "disposeProc"))
    {
        host.CheckHandleGuards(*block, "its disposal");
        // A kept handle that the plug-in disposes of must be forgotten here, or the next run would
        // be given a freed one.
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
    // Resizing replaces the bytes, so an address obtained from lockProc would dangle; a locked
    // handle is therefore refused.
    if (block->locks != 0)
    {
        current_->Violation("setSizeProc of a locked handle");
        return vlParameterError;
    }
    std::vector<char> bytes(std::size_t(size) + kGuardBytes, static_cast<char>(kGuard));
    // Growing from 4 to 10 keeps bytes 0 to 3, zeroes 4 to 9 and puts fresh guard bytes at 10 to
    // 17; shrinking from 10 to 4 keeps the first 4.
    const std::size_t keep = std::min<std::size_t>(std::size_t(size), block->bytes.size() - kGuardBytes);
    std::fill(bytes.begin(), bytes.begin() + size, 0);
    std::copy(block->bytes.begin(), block->bytes.begin() + keep, bytes.begin());
    block->bytes = std::move(bytes);
    // The handle's own value stays the same; only the address it points at changes, so it must be
    // dereferenced again after a resize.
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
    // The size without the guard bytes, which is the shortened size when a careless host cut the
    // request.
    return block == nullptr ? 0 : std::int32_t(block->bytes.size() - kGuardBytes);
}
} // namespace testhost
