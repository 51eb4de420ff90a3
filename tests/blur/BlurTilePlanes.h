/*
 * Makes float planes addressed by the coordinates of their own rect, and abort testers that either
 * stay quiet or fire at a chosen poll. A test can fill a plane, pass part of it on through a view
 * and read single samples back, all in one coordinate system.
 */
#pragma once

#include "image/ProgressUpdateSink.h"
#include "image/SingleChannelImage.h"
#include "render/AbortTester.h"
#include "render/RenderAbortException.h"
#include "support/image/RecordingProgressSink.h"

#include <functional>
#include <memory>
#include <vector>

// Small float planes and test doubles for the blur task's tile functions.
namespace blurtile
{
using PlaneList = std::vector<std::shared_ptr<SingleChannelImage<float>>>;

inline std::shared_ptr<SingleChannelImage<float>> Plane(const VlRect& rect,
                                                        const std::function<float(int, int)>& value)
{
    auto plane = AllocatePlane(ImageFormat::Plane(), rect);
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        // Right and bottom are exclusive and coordinates may be negative: left -2 and right 3 give
        // value the x positions -2 to 2.
        for (int x = rect.left; x < rect.right; ++x)
        {
            *plane->SampleAddress(x, y) = value(x, y);
        }
    }
    return plane;
}

inline std::shared_ptr<SingleChannelImage<float>> Plane(const VlRect& rect, float value)
{
    return Plane(rect, [value](int, int) { return value; });
}

// A non-owning view of plane over rect.
inline std::shared_ptr<SingleChannelImage<float>> View(SingleChannelImage<float>& plane, const VlRect& rect)
{
    // The shared_ptr owns only the view object, so plane must outlive it.
    return std::make_shared<SingleChannelImage<float>>(plane, rect);
}

inline float At(const SingleChannelImage<float>& plane, int x, int y)
{
    return *plane.SampleAddress(x, y);
}

class NeverAbort : public AbortTester
{
public:
    bool IsAborted() const override { return false; }
    void CheckAbort() const override {}
};

// Aborts from the n-th check on (1: the first), counting IsAborted and CheckAbort alike.
class AbortAtCheck : public AbortTester
{
public:
    explicit AbortAtCheck(int n) : n(n) {}
    // The count rises before the comparison: with n = 3 the first two polls pass, and the third
    // and later ones report an abort.
    bool IsAborted() const override { return ++calls >= n; }
    void CheckAbort() const override
    {
        // Polling through IsAborted advances the shared count exactly once per call.
        if (IsAborted())
        {
            throw RenderAbortException();
        }
    }
    int n;
    mutable int calls = 0;
};

using RecordingSink = halvo_test::RecordingProgressSink;
} // namespace blurtile
