#pragma once

#include "image/ImageFormat.h"

#include <algorithm>

// The pixel an image iterator exposes, and on its own a small colour value. data points at the samples in
// view: the pixel's own storage, or an image pixel while an iterator walks.
template <typename T>
class Pixel
{
public:
    // Up to four colour samples and alpha.
    static constexpr int kMaxSamples = 5;

    Pixel() = default;
    explicit Pixel(const ImageFormat& format) : format(format) {}

    // A copy holds the samples in view at the time of copying, in its own storage.
    Pixel(const Pixel& other) : format(other.format)
    {
        std::copy_n(other.data, std::clamp(other.format.totalChannels, 0, kMaxSamples), storage);
    }
    // Assigning could silently detach an iterator's pixel from its image; write through data instead.
    Pixel& operator=(const Pixel&) = delete;

    T& operator[](int sample) { return data[sample]; }
    const T& operator[](int sample) const { return data[sample]; }

    ImageFormat format;
    T storage[kMaxSamples] = {};
    T* data = storage;
};
