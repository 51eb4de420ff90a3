/*
 * Manages a block of pixel rows that is either owned or borrowed. The allocating constructor owns
 * its block, while the two view constructors only point into memory that must outlive them. The
 * ownsData flag carries this difference: Release frees by it and a move hands it over. Each
 * constructor that sets up a layout ends its size calculations with SetSteps, which derives the
 * strides counted in samples.
 */
#include "image/VlImageBuffer.h"

#include <cstring>

#include "image/AllocatePixels.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

VlImageBuffer::VlImageBuffer(const VlRect& rect, int bytesPerChannel, int channels)
    : bytesPerChannel(bytesPerChannel), channels(channels), rect(rect), ownsData(true)
{
    // An empty rectangle (right < left included) holds no rows; sizes are counted in 64 bits so that a
    // hostile size fails as out of memory instead of wrapping into a small block. A width or height that an
    // int cannot count is refused as well: every loop over a buffer's rows and columns counts in ints.
    const std::int64_t width = std::max<std::int64_t>(0, rect.Width64());
    const std::int64_t height = std::max<std::int64_t>(0, rect.Height64());
    const std::int64_t pixel = std::int64_t(bytesPerChannel) * channels;
    if (width > INT32_MAX || height > INT32_MAX || pixel < 0 || pixel > INT32_MAX)
    {
        throw std::bad_alloc();
    }
    pixelBytes = static_cast<int>(pixel);
    // Rounds each row up to a multiple of 4 bytes: 5 pixels of 3 bytes take 15, padded to 16. Both
    // factors fit in 31 bits, so the product cannot overflow 64.
    const std::int64_t padded = (width * pixelBytes + 3) / 4 * 4;
    if (padded > INT32_MAX)
    {
        throw std::bad_alloc();
    }
    rowBytes = static_cast<int>(padded);
    SetSteps();
    data = static_cast<unsigned char*>(AllocatePixels(std::uint64_t(height) * std::uint64_t(rowBytes)));
    if (data == nullptr)
    {
        throw std::bad_alloc();
    }
}

// Keeps the parent's rowBytes rather than one computed from the view's width, so that stepping
// down a row lands on the parent's next row.
VlImageBuffer::VlImageBuffer(const VlImageBuffer& parent, const VlRect& rect)
    : data(parent.PixelAddress(rect.left, rect.top)), rowBytes(parent.rowBytes),
      pixelBytes(parent.bytesPerChannel * parent.channels), bytesPerChannel(parent.bytesPerChannel),
      channels(parent.channels), rect(rect)
{
    SetSteps();
}

VlImageBuffer::VlImageBuffer(void* data, int rowBytes, const VlRect& rect, int bytesPerChannel, int channels)
    : data(static_cast<unsigned char*>(data)), rowBytes(rowBytes), pixelBytes(bytesPerChannel * channels),
      bytesPerChannel(bytesPerChannel), channels(channels), rect(rect)
{
    SetSteps();
}

VlImageBuffer::~VlImageBuffer()
{
    Release();
}

// The assignment calls Release first, which reads ownsData, so the members must start out owning
// nothing.
VlImageBuffer::VlImageBuffer(VlImageBuffer&& other) noexcept
{
    *this = std::move(other);
}

VlImageBuffer& VlImageBuffer::operator=(VlImageBuffer&& other) noexcept
{
    // Without this test a self-move would free the very block it is meant to keep.
    if (this != &other)
    {
        Release();
        data = std::exchange(other.data, nullptr);
        rowBytes = other.rowBytes;
        pixelBytes = other.pixelBytes;
        bytesPerChannel = other.bytesPerChannel;
        channels = other.channels;
        rect = other.rect;
        // Ownership leaves the source together with the pointer, so the block is freed once; the
        // source keeps its sizes but has no data.
        ownsData = std::exchange(other.ownsData, false);
        pixelStep = other.pixelStep;
        rowStep = other.rowStep;
        diagonalStep = other.diagonalStep;
    }
    return *this;
}

void VlImageBuffer::SetSteps()
{
    // Avoids dividing by zero; the steps then keep their earlier values. Otherwise, 2-byte samples
    // with 6-byte pixels and 32-byte rows give steps of 3, 16 and 19.
    if (bytesPerChannel <= 0)
    {
        return;
    }
    pixelStep = pixelBytes / bytesPerChannel;
    rowStep = rowBytes / bytesPerChannel;
    diagonalStep = pixelStep + rowStep;
}

void VlImageBuffer::Release()
{
    if (ownsData)
    {
        FreePixels(data);
    }
    data = nullptr;
    ownsData = false;
}

void VlImageBuffer::CopyRect(const VlRect& rect, const VlImageBuffer& source)
{
    // Clipped to both buffers, since rows are addressed by the same coordinates in each.
    const VlRect area = rect.Intersection(source.rect).Intersection(this->rect);
    if (area.IsEmpty() || source.pixelBytes != pixelBytes)
    {
        return;
    }
    // Counts only the pixels inside the area, so row padding and neighbouring pixels stay
    // untouched.
    const std::size_t bytes = std::size_t(area.Width64()) * std::size_t(pixelBytes);
    for (int y = area.top; y < area.bottom; ++y)
    {
        // memmove: a view and its parent may share rows.
        std::memmove(PixelAddress(area.left, y), source.PixelAddress(area.left, y), bytes);
    }
}
