#pragma once

#include "support/image/FakeHostAdapter.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace preview_test
{

// A photo-like 8-bit sample: sky over ground, soft coloured blobs, texture and a few specular highlights, so
// that a blur visibly changes it. Channel 3 (alpha, where the host has one) is an opaque ellipse that fades
// out towards the corners.
inline int PhotoSample(int x, int y, int c, int width, int height)
{
    const float u = float(x) / float(width);
    const float v = float(y) / float(height);
    if (c == 3)
    {
        const float d = (u - 0.5f) * (u - 0.5f) / 0.2f + (v - 0.5f) * (v - 0.5f) / 0.16f;
        return int(std::clamp((1.6f - d) * 255.0f, 0.0f, 255.0f));
    }
    float value = v < 0.45f ? 0.55f + 0.35f * (1.0f - v / 0.45f) * (c == 2 ? 1.0f : 0.7f)
                            : 0.25f + 0.15f * std::sin(9.0f * u + 3.0f * v) + (c == 1 ? 0.08f : 0.0f);
    for (int b = 0; b < 6; ++b)
    {
        const float bx = 0.15f + 0.14f * float(b);
        const float by = 0.5f + 0.2f * std::sin(float(b) * 1.7f);
        const float d2 = (u - bx) * (u - bx) * 2.25f + (v - by) * (v - by);
        value += 0.3f * std::exp(-d2 * 60.0f) * (c == b % 3 ? 1.0f : 0.4f);
    }
    value += 0.05f * std::sin(float(x) * 0.9f) * std::sin(float(y) * 0.7f);
    if ((x % 37 == 11) && (y % 29 == 7))
    {
        value = 1.0f;
    }
    return int(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// An 8-bit RGB (or grey) host holding the photo, with an alpha channel when asked.
inline std::unique_ptr<FakeHostAdapter> MakePhotoHost(int width, int height, int colorChannels = 3,
                                                      bool alpha = false)
{
    auto host = std::make_unique<FakeHostAdapter>(width, height, colorChannels, 1);
    if (alpha)
    {
        host->AddAlphaChannel();
    }
    host->FillSource([&](int x, int y, int c)
                     { return PhotoSample(x, y, c == colorChannels ? 3 : c, width, height); });
    return host;
}

} // namespace preview_test
