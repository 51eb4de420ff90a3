/*
 * Builds float planes from a formula or a constant, reads single samples back, and supplies an
 * abort tester that counts how often it is asked. Positions are absolute, so a plane may start at
 * a negative or non-zero coordinate.
 */
#pragma once

#include "image/ImageFormat.h"
#include "image/ImageOperations.h"
#include "image/ProgressUpdateSink.h"
#include "image/SingleChannelImage.h"
#include "render/AbortTester.h"
#include "render/RenderAbortException.h"
#include "support/image/RecordingProgressSink.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace blurtest
{
// The loops write the full rectangle, so nothing depends on the content the plane is allocated
// with.
inline std::shared_ptr<SingleChannelImage<float>> MakePlane(const VlRect& rect,
                                                            const std::function<float(int, int)>& value)
{
    auto plane = AllocatePlane(ImageFormat::Plane(), rect);
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            *plane->SampleAddress(x, y) = value(x, y);
    return plane;
}

inline std::shared_ptr<SingleChannelImage<float>> MakePlane(const VlRect& rect, float value)
{
    return MakePlane(rect, [value](int, int) { return value; });
}

// The position must lie inside the plane's rectangle; there is no check here.
inline float At(const SingleChannelImage<float>& plane, int x, int y)
{
    return *plane.SampleAddress(x, y);
}

// Answers "aborted" from the given call of IsAborted or CheckAbort on (counting from 1); never when 0.
class CountingAbortTester : public AbortTester
{
public:
    explicit CountingAbortTester(int abortAtCall = 0) : abortAtCall(abortAtCall) {}
    bool IsAborted() const override
    {
        ++calls;
        // Once reached, the abort persists: with 4, calls 1 to 3 answer false and later ones true.
        // CheckAbort asks through IsAborted, so it advances the same count.
        return abortAtCall > 0 && calls >= abortAtCall;
    }
    void CheckAbort() const override
    {
        if (IsAborted())
            throw RenderAbortException();
    }
    int abortAtCall;
    mutable std::atomic<int> calls{0}; // blur jobs ask from several threads
};

using RecordingSink = halvo_test::RecordingProgressSink;
} // namespace blurtest
