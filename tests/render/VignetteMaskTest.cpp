// The weight plane of the region vignette, and the typed entry points of the rasteriser and the shading on
// plane views: what they write, what they leave alone, progress and abort.
#include "image/SingleChannelImage.h"
#include "render/AbortTester.h"
#include "render/BuildVignetteMask.h"
#include "render/RasterizeFocusRegions.h"
#include "render/RenderAbortException.h"
#include "render/VignetteShading.h"
#include "support/image/RecordingProgressSink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

// D = 50: a default radial region at the centre (15, 20) has radius 10, core 6, edge 14.
const VlRect kRef(0, 0, 30, 40);

class CountingAbort : public AbortTester
{
public:
    explicit CountingAbort(int abortAtCheck) : abortAt(abortAtCheck) {}
    bool IsAborted() const override { return abortAt > 0 && checks + 1 >= abortAt; }
    void CheckAbort() const override
    {
        ++checks;
        if (abortAt > 0 && checks >= abortAt)
        {
            throw RenderAbortException();
        }
    }
    mutable int checks = 0;
    int abortAt;
};

using RecordingSink = halvo_test::RecordingProgressSink;

std::shared_ptr<SingleChannelImage<float>> Plane(const VlRect& rect, float fill)
{
    auto plane = AllocatePlane(ImageFormat::Plane(), rect);
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        for (int x = rect.left; x < rect.right; ++x)
        {
            *plane->SampleAddress(x, y) = fill;
        }
    }
    return plane;
}

template <typename T>
std::unique_ptr<SingleChannelImage<T>> Mask(const VlRect& rect, int value)
{
    auto mask = std::make_unique<SingleChannelImage<T>>(ImageFormat::Plane(), rect);
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        for (int x = rect.left; x < rect.right; ++x)
        {
            *mask->SampleAddress(x, y) = T(value);
        }
    }
    return mask;
}

TEST(BuildVignetteMask, NoSelectionAndNoRegionsLeaveTheWholeImageToTheVignette)
{
    auto weight = Plane(VlRect(0, 0, 4, 3), 0.7f);
    RegionList none;
    RecordingSink sink;
    BuildVignetteMask<unsigned char>(nullptr, kRef, false, true, 0.0f, none, *weight, &sink, nullptr);
    for (int y = 0; y < 3; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            EXPECT_EQ(*weight->SampleAddress(x, y), 0.0f);
        }
    }
    EXPECT_EQ(sink.reports, (std::vector<double>{0.0, 0.5, 1.0}));
}

TEST(BuildVignetteMask, SelectionCoverageThenRegionsScreenedOn)
{
    // A 16-bit mask of a quarter selection over (0, 0, 10, 40), a weight strip over (8, 18, 14, 21).
    const auto mask = Mask<unsigned short>(VlRect(0, 0, 10, 40), 8192);
    auto weight = Plane(VlRect(8, 18, 14, 21), -1.0f);
    RegionList none;
    BuildVignetteMask<unsigned short>(mask.get(), kRef, true, false, 0.0f, none, *weight, nullptr, nullptr);
    EXPECT_EQ(*weight->SampleAddress(9, 19), 0.25f);
    EXPECT_EQ(*weight->SampleAddress(10, 19), 0.0f);

    // Inverted: 1 - coverage inside the mask, 1 outside it.
    BuildVignetteMask<unsigned short>(mask.get(), kRef, true, true, 0.0f, none, *weight, nullptr, nullptr);
    EXPECT_EQ(*weight->SampleAddress(9, 19), 0.75f);
    EXPECT_EQ(*weight->SampleAddress(13, 20), 1.0f);

    // A default region adds its coverage: full in its core (x 9..21), screened onto the selection.
    RegionList one;
    one.AddRegion(SingleRegion::RadialType);
    BuildVignetteMask<unsigned short>(mask.get(), kRef, true, false, 0.0f, one, *weight, nullptr, nullptr);
    EXPECT_EQ(*weight->SampleAddress(13, 20), 1.0f);
    const float edge = *weight->SampleAddress(8, 20); // 7 pixels left of the centre: inside the soft edge
    EXPECT_GT(edge, 0.25f);
    EXPECT_LT(edge, 1.0f);

    // A selection the request carries no mask for selects nothing.
    BuildVignetteMask<unsigned short>(nullptr, kRef, true, true, 0.0f, none, *weight, nullptr, nullptr);
    EXPECT_EQ(*weight->SampleAddress(9, 19), 1.0f);
}

TEST(BuildVignetteMask, AbortStopsBetweenSteps)
{
    auto weight = Plane(VlRect(0, 0, 2, 2), 0.0f);
    RegionList regions;
    regions.AddRegion(SingleRegion::RadialType);
    regions.AddRegion(SingleRegion::PlanarType);
    for (int at : {1, 2, 3, 4})
    {
        SCOPED_TRACE(at);
        CountingAbort abort(at);
        EXPECT_THROW(
            BuildVignetteMask<float>(nullptr, kRef, false, false, 0.0f, regions, *weight, nullptr, &abort),
            RenderAbortException);
    }
    CountingAbort never(0);
    BuildVignetteMask<float>(nullptr, kRef, false, false, 0.0f, regions, *weight, nullptr, &never);
    EXPECT_EQ(never.checks, 4); // after the selection, before each region, at the end
}

TEST(RasterizeFocusRegions, WritesOnlyThroughTheViewInPlaneCoordinates)
{
    auto plane = Plane(kRef, 0.0f);
    SingleChannelImage<float> strip(*plane, VlRect(0, 19, 30, 21));
    RegionList list;
    list.AddRegion(SingleRegion::RadialType);
    RasterizeFocusRegions(list, strip, kRef);
    EXPECT_EQ(*plane->SampleAddress(15, 20), 1.0f);
    EXPECT_EQ(*plane->SampleAddress(15, 19), 1.0f);
    EXPECT_FLOAT_EQ(*plane->SampleAddress(25, 20), 0.5f);
    EXPECT_EQ(*plane->SampleAddress(15, 18), 0.0f);
    EXPECT_EQ(*plane->SampleAddress(15, 21), 0.0f);

    CountingAbort abort(1);
    EXPECT_THROW(RasterizeFocusRegions(list, strip, kRef, &abort), RenderAbortException);
}

TEST(ApplyVignette, ShadesPlaneViewsAndReportsThroughTheSink)
{
    // Two grey rows of a 3 x 4 plane; the view covers rows 1 and 2 only.
    auto plane = Plane(VlRect(0, 0, 3, 4), std::pow(0.5f, 2.2f));
    std::vector<std::shared_ptr<SingleChannelImage<float>>> views{
        std::make_shared<SingleChannelImage<float>>(*plane, VlRect(0, 1, 3, 3))};
    const auto weight = Plane(VlRect(0, 1, 3, 3), 0.0f);
    RecordingSink sink;
    ApplyRegionVignette(views, halvo::kVignetteStyleBlack, 2.2f, {1.0f}, -1.0f, 0.0f, 0.0f, *weight, &sink,
                        nullptr);
    EXPECT_EQ(sink.reports, (std::vector<double>{0.0, 0.0, 0.5, 1.0}));
    for (int x = 0; x < 3; ++x)
    {
        EXPECT_EQ(*plane->SampleAddress(x, 0), std::pow(0.5f, 2.2f));
        EXPECT_EQ(*plane->SampleAddress(x, 1), 0.0f);
        EXPECT_EQ(*plane->SampleAddress(x, 2), 0.0f);
        EXPECT_EQ(*plane->SampleAddress(x, 3), std::pow(0.5f, 2.2f));
    }

    // The natural shape around (2, 2) of a 4 x 4 reference (radii 2.84) leaves the pixels near the centre
    // as they were, and lightens the far corner of the view.
    CountingAbort abort(0);
    ApplyNaturalVignette(views, 0, 2.2f, {1.0f}, 1.0f, 0.0f, 0.0f, 0.9f, 0.5f, 0.8f, VlRect(0, 0, 4, 4),
                         nullptr, &abort);
    EXPECT_EQ(abort.checks, 2);
    EXPECT_EQ(*plane->SampleAddress(1, 1), 0.0f);
    EXPECT_EQ(*plane->SampleAddress(2, 2), 0.0f);
    EXPECT_GT(*plane->SampleAddress(0, 1), 0.0f);
}

} // namespace
