#pragma once

#include "image/VlImageBuffer.h"
#include "image/VlRect.h"
#include "image/VlResult.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

// Coverage samples of one-channel masks at the three depths: 0 is not covered; full coverage is 255 (8-bit),
// 32768 (16-bit) or 1.0 (float). The host's selection always arrives as bytes and is converted on copying.
template <typename T>
struct MaskSample;

template <>
struct MaskSample<unsigned char>
{
    static constexpr unsigned char kFull = 255;
    static bool Covered(unsigned char v) { return v != 0; }
    static unsigned char From8(unsigned char v) { return v; }
};

template <>
struct MaskSample<unsigned short>
{
    static constexpr unsigned short kFull = 32768;
    static bool Covered(unsigned short v) { return v != 0; }
    static unsigned short From8(unsigned char v) { return static_cast<unsigned short>((v * 32768u + 128u) / 255u); }
};

template <>
struct MaskSample<float>
{
    static constexpr float kFull = 1.0f;
    // Negative values and NaN are not covered.
    static bool Covered(float v) { return v > 0.0f; }
    static float From8(unsigned char v) { return float(v) / 255.0f; }
};

template <typename T>
const T* MaskRow(const VlImageBuffer& plane, int y)
{
    return reinterpret_cast<const T*>(plane.RowAddress(y));
}

template <typename T>
T* MaskRow(VlImageBuffer& plane, int y)
{
    return reinterpret_cast<T*>(plane.RowAddress(y));
}

// The bounding rectangle of the covered samples of plane; (0, 0, 0, 0) when none is covered.
template <typename T>
VlRect MaskBounds(const VlImageBuffer& plane)
{
    const VlRect r = plane.rect;
    // No row is visited of a plane without columns, however many rows it claims.
    if (r.IsEmpty())
    {
        return VlRect();
    }
    VlRect bounds(r.right, r.bottom, r.left, r.top);
    for (int y = r.top; y < r.bottom; ++y)
    {
        const T* row = MaskRow<T>(plane, y);
        for (int x = r.left; x < r.right; ++x)
        {
            if (MaskSample<T>::Covered(row[x - r.left]))
            {
                bounds.left = std::min(bounds.left, x);
                bounds.top = std::min(bounds.top, y);
                bounds.right = std::max(bounds.right, x + 1);
                bounds.bottom = std::max(bounds.bottom, y + 1);
            }
        }
    }
    return bounds.IsEmpty() ? VlRect() : bounds;
}

// Converts the 8-bit samples of source into destination where their rectangles overlap.
template <typename T>
void CopyMaskSamples(const VlImageBuffer& source, VlImageBuffer& destination)
{
    const VlRect area = source.rect.Intersection(destination.rect);
    const std::int64_t width = area.Width64();
    for (int y = area.top; y < area.bottom; ++y)
    {
        const unsigned char* from = source.PixelAddress(area.left, y);
        T* to = reinterpret_cast<T*>(destination.PixelAddress(area.left, y));
        for (std::int64_t x = 0; x < width; ++x)
        {
            to[x] = MaskSample<T>::From8(from[x]);
        }
    }
}

// Whether every sample of mask has full coverage (true for an empty mask); stops at the first that has not.
template <typename T>
bool MaskIsFull(const VlImageBuffer& mask)
{
    if (mask.rect.IsEmpty())
    {
        return true;
    }
    const std::int64_t width = mask.rect.Width64();
    for (int y = mask.rect.top; y < mask.rect.bottom; ++y)
    {
        const T* row = MaskRow<T>(mask, y);
        for (std::int64_t x = 0; x < width; ++x)
        {
            if (!(row[x] == MaskSample<T>::kFull))
            {
                return false;
            }
        }
    }
    return true;
}

// Sets every sample of every channel of buffer to value: the first row is filled, the others copy it.
template <typename T>
void FillSamples(VlImageBuffer& buffer, T value)
{
    const VlRect rect = buffer.rect;
    if (rect.IsEmpty())
    {
        return;
    }
    const std::size_t samples = std::size_t(rect.Width64()) * std::size_t(std::max(buffer.channels, 0));
    T* first = MaskRow<T>(buffer, rect.top);
    for (std::size_t i = 0; i < samples; ++i)
    {
        first[i] = value;
    }
    for (int y = rect.top + 1; y < rect.bottom; ++y)
    {
        std::memcpy(buffer.RowAddress(y), first, samples * sizeof(T));
    }
}

// A new mask buffer of T over rect, every sample value. Throws std::bad_alloc when the memory cannot be had.
template <typename T>
void FillMask(VlResult& result, VlImageBuffer*& mask, const VlRect& rect, T value)
{
    auto made = std::make_unique<VlImageBuffer>(rect, int(sizeof(T)), 1);
    FillSamples<T>(*made, value);
    mask = made.release();
    result = VlResult::Success;
}
