#pragma once

#include "image/VlRect.h"

// A raw block of pixel rows covering rect in image coordinates. Owning buffers take their memory from
// AllocatePixels and pad rows to a multiple of 4 bytes; views point into another buffer or into memory of
// the caller and never free it. Steps are counted in samples, so pointer arithmetic needs no multiplication
// by the sample size. Sample c of pixel (x, y) is at data + (y - rect.top) * rowBytes +
// (x - rect.left) * pixelBytes + c * bytesPerChannel. No locks: tasks write disjoint rectangles.
class VlImageBuffer
{
public:
    VlImageBuffer() = default;
    // An owning buffer; throws std::bad_alloc when the memory cannot be had (or the size cannot be counted,
    // which includes a width or height beyond INT_MAX).
    VlImageBuffer(const VlRect& rect, int bytesPerChannel, int channels);
    // A view of parent over rect (not clipped to the parent: reading outside it is the caller's error).
    VlImageBuffer(const VlImageBuffer& parent, const VlRect& rect);
    // A view of memory the caller owns and keeps alive.
    VlImageBuffer(void* data, int rowBytes, const VlRect& rect, int bytesPerChannel, int channels);
    virtual ~VlImageBuffer();

    VlImageBuffer(VlImageBuffer&& other) noexcept;
    VlImageBuffer& operator=(VlImageBuffer&& other) noexcept;
    VlImageBuffer(const VlImageBuffer&) = delete;
    VlImageBuffer& operator=(const VlImageBuffer&) = delete;

    // Copies the pixels of rect that lie in both this buffer and source from source, whole rows at a time.
    // The pixels of both must be of one size (a pixel of another size would be read or written past a row);
    // where they differ nothing is copied.
    void CopyRect(const VlRect& rect, const VlImageBuffer& source);

    unsigned char* RowAddress(int y) const { return data + (std::ptrdiff_t(y) - rect.top) * rowBytes; }
    unsigned char* PixelAddress(int x, int y) const
    {
        return RowAddress(y) + (std::ptrdiff_t(x) - rect.left) * pixelBytes;
    }

    unsigned char* data = nullptr;
    int rowBytes = 0;
    int pixelBytes = 0;
    int bytesPerChannel = 0;
    int channels = 0;
    VlRect rect;
    bool ownsData = false;
    int pixelStep = 0;
    int rowStep = 0;
    int diagonalStep = 0;

private:
    void SetSteps();
    void Release();
};
