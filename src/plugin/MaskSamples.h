#pragma once

#include "image/VlImageBuffer.h"
#include "image/VlRect.h"
#include "image/VlResult.h"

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
    for (int y = area.top; y < area.bottom; ++y)
    {
        const unsigned char* from = source.RowAddress(y) + (area.left - source.rect.left);
        T* to = MaskRow<T>(destination, y) + (area.left - destination.rect.left);
        for (int x = 0; x < area.Width(); ++x)
        {
            to[x] = MaskSample<T>::From8(from[x]);
        }
    }
}

// Whether every sample of mask has full coverage (true for an empty mask); stops at the first that has not.
template <typename T>
bool MaskIsFull(const VlImageBuffer& mask)
{
    for (int y = mask.rect.top; y < mask.rect.bottom; ++y)
    {
        const T* row = MaskRow<T>(mask, y);
        for (int x = 0; x < mask.rect.Width(); ++x)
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
    const int samples = rect.Width() * buffer.channels;
    T* first = MaskRow<T>(buffer, rect.top);
    for (int i = 0; i < samples; ++i)
    {
        first[i] = value;
    }
    for (int y = rect.top + 1; y < rect.bottom; ++y)
    {
        std::memcpy(buffer.RowAddress(y), first, std::size_t(samples) * sizeof(T));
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
