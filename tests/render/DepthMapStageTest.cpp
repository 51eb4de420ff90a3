// The depth-map stage on a pipeline context: focus values from the selection and the blur regions, strips
// and their centroid sums, parameters, abort, and agreement between the mask sample types.
#include "render/GenerateDepthMapRenderStage.h"
#include "support/render/StageRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>
#include <vector>

namespace
{

// D = 50: a default radial region at the centre (15, 20) has radius 10.
const VlRect kRef(0, 0, 30, 40);

template <typename T>
struct DepthMapRun : StageRun<T, GenerateDepthMapRenderStage>
{
    DepthMapRun()
    {
        this->request.referenceRect = kRef;
        this->pipeline.context.focusPlane = AllocatePlane(ImageFormat::Plane(), kRef);
        this->pipeline.context.selectionEdge = 1.0f;
    }

    VlResult Run(int threads = 4) { return StageRun<T, GenerateDepthMapRenderStage>::Run(threads); }

    float Focus(int x, int y) const { return *this->pipeline.context.focusPlane->SampleAddress(x, y); }
};

using Triple = std::tuple<float, float, float>;

TEST(DepthMapStage, NothingSelectedAndNoRegionsBlursEverything)
{
    DepthMapRun<unsigned char> run;
    *run.pipeline.context.focusPlane->SampleAddress(3, 3) = 0.7f;
    run.pipeline.context.zoomCentroids.assign(9, Triple(1.0f, 1.0f, 1.0f));
    run.parameters[FourCharCode("HVsf")] = 50;
    EXPECT_EQ(run.Run(4), VlResult::Success);
    for (int y = kRef.top; y < kRef.bottom; ++y)
    {
        for (int x = kRef.left; x < kRef.right; ++x)
        {
            ASSERT_EQ(run.Focus(x, y), 0.0f) << x << ", " << y;
        }
    }
    EXPECT_EQ(run.pipeline.context.zoomCentroids, std::vector<Triple>(4, Triple(0.0f, 0.0f, 0.0f)));
    EXPECT_EQ(run.stage.GetProgressWeight(run.request), 0.02);
    VlRect input;
    const int size[2] = {30, 40};
    run.stage.GetInputRect(VlRect(0, 0, 10, 10), kRef, run.request, size, input);
    EXPECT_TRUE(input == VlRect());
}

TEST(DepthMapStage, RegionsScreenedOverTheSelection)
{
    // An 8-bit selection over the left half (x < 10), 128 in rows below 20 and 127 above; a hard edge.
    DepthMapRun<unsigned char> run;
    run.SetMask(VlRect(0, 0, 10, 40), [](int, int y) { return y >= 20 ? 128 : 127; });
    run.pipeline.context.blurRegions.FromString(QStringLiteral("1 0 1 0 0 0.2 0.2 0 0.4"));
    EXPECT_EQ(run.Run(), VlResult::Success);
    EXPECT_EQ(run.Focus(2, 30), 1.0f);
    EXPECT_EQ(run.Focus(2, 5), 0.0f);
    EXPECT_EQ(run.Focus(25, 39), 0.0f);
    EXPECT_EQ(run.Focus(15, 20), 1.0f);
    EXPECT_FLOAT_EQ(run.Focus(25, 20), 0.5f);

    // Inverted: the selection flips, and the unmasked right half counts as selected before the regions.
    run.parameters[FourCharCode("HVse")] = true;
    EXPECT_EQ(run.Run(), VlResult::Success);
    EXPECT_EQ(run.Focus(2, 30), 0.0f);
    EXPECT_EQ(run.Focus(2, 5), 1.0f);
    EXPECT_EQ(run.Focus(25, 39), 1.0f);
    EXPECT_NEAR(run.Focus(9, 20), 1.0f, 1e-5f); // mask 128 inverted to 0, then the region's core

    // A closed curve adds nothing; the selection alone remains.
    run.pipeline.context.blurRegions.FromString(QStringLiteral("1 0 4"));
    run.parameters[FourCharCode("HVse")] = false;
    EXPECT_EQ(run.Run(), VlResult::Success);
    EXPECT_EQ(run.Focus(15, 20), 0.0f);
    EXPECT_EQ(run.Focus(5, 20), 1.0f);
}

TEST(DepthMapStage, SelectionWithoutMaskSelectsNothing)
{
    DepthMapRun<unsigned short> run;
    run.pipeline.context.hostHasSelection = true;
    EXPECT_EQ(run.Run(), VlResult::Success);
    EXPECT_EQ(run.Focus(0, 0), 0.0f);
    run.parameters[FourCharCode("HVse")] = true;
    EXPECT_EQ(run.Run(), VlResult::Success);
    EXPECT_EQ(run.Focus(29, 39), 1.0f);
}

TEST(DepthMapStage, MaskSampleTypesAgree)
{
    // The same coverage as 8-bit, 16-bit and float masks, with a soft edge (HVco 50).
    DepthMapRun<unsigned char> bytes;
    DepthMapRun<unsigned short> words;
    DepthMapRun<float> floats;
    const auto coverage = [](int x, int y) { return float((x * 7 + y * 3) % 256) / 255.0f; };
    bytes.SetMask(kRef, [&](int x, int y) { return std::lround(coverage(x, y) * 255.0f); });
    words.SetMask(kRef, [&](int x, int y) { return std::lround(coverage(x, y) * 32768.0f); });
    floats.SetMask(kRef, coverage);
    for (auto* context : {&bytes.pipeline.context, &words.pipeline.context, &floats.pipeline.context})
    {
        context->selectionEdge = 0.5f;
    }
    EXPECT_EQ(bytes.Run(), VlResult::Success);
    EXPECT_EQ(words.Run(), VlResult::Success);
    EXPECT_EQ(floats.Run(), VlResult::Success);
    for (int y = kRef.top; y < kRef.bottom; ++y)
    {
        for (int x = kRef.left; x < kRef.right; ++x)
        {
            const float expected = std::clamp((coverage(x, y) - 0.25f) * 2.0f, 0.0f, 1.0f);
            ASSERT_NEAR(bytes.Focus(x, y), expected, 1e-5f) << x << ", " << y;
            ASSERT_NEAR(words.Focus(x, y), expected, 1e-4f) << x << ", " << y;
            ASSERT_NEAR(floats.Focus(x, y), expected, 1e-5f) << x << ", " << y;
        }
    }
}

TEST(DepthMapStage, CentroidSumsPerStripWithZoomAndSelection)
{
    // Everything selected: each strip's sums are those of a full rectangle.
    DepthMapRun<unsigned char> run;
    run.SetMask(kRef, [](int, int) { return 255; });
    EXPECT_EQ(run.Run(4), VlResult::Success);
    EXPECT_EQ(run.pipeline.context.zoomCentroids, std::vector<Triple>(4, Triple(0.0f, 0.0f, 0.0f)));

    run.parameters[FourCharCode("HVsf")] = 1;
    EXPECT_EQ(run.Run(4), VlResult::Success);
    ASSERT_EQ(run.pipeline.context.zoomCentroids.size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        // Strip i holds rows 10 i .. 10 i + 9 of 30 columns.
        const float rows = 10.0f;
        const auto [sx, sy, sf] = run.pipeline.context.zoomCentroids[std::size_t(i)];
        EXPECT_EQ(sf, 300.0f);
        EXPECT_EQ(sx, 435.0f * rows);
        EXPECT_EQ(sy, float((10 * i * 10 + 45) * 30));
    }

    // Zoom without a selection sums nothing.
    DepthMapRun<unsigned char> none;
    none.parameters[FourCharCode("HVsf")] = 100;
    none.pipeline.context.blurRegions.FromString(QStringLiteral("1 0 1 0 0 0.2 0.2 0 0.4"));
    EXPECT_EQ(none.Run(3), VlResult::Success);
    EXPECT_EQ(none.pipeline.context.zoomCentroids, std::vector<Triple>(3, Triple(0.0f, 0.0f, 0.0f)));
}

TEST(DepthMapStage, MoreThreadsThanRowsLeaveEmptyStrips)
{
    DepthMapRun<unsigned char> run;
    run.SetMask(kRef, [](int, int) { return 255; });
    run.parameters[FourCharCode("HVsf")] = 10;
    EXPECT_EQ(run.Run(64), VlResult::Success);
    const auto& centroids = run.pipeline.context.zoomCentroids;
    ASSERT_EQ(centroids.size(), 64u);
    for (std::size_t i = 0; i + 1 < centroids.size(); ++i)
    {
        ASSERT_EQ(centroids[i], Triple(0.0f, 0.0f, 0.0f)) << i;
    }
    EXPECT_EQ(std::get<2>(centroids.back()), 1200.0f);
    EXPECT_EQ(run.Focus(29, 39), 1.0f);
    EXPECT_EQ(run.Focus(0, 0), 1.0f);
}

TEST(DepthMapStage, AbortEndsTheStage)
{
    DepthMapRun<unsigned char> run;
    RequestFinalRenderingAbort();
    EXPECT_EQ(run.Run(), VlResult::Cancelled);
    // Without a focus plane there is nothing to fill: no tasks, no failure.
    FinalRenderingAbort fresh;
    run.pipeline.context.focusPlane.reset();
    EXPECT_EQ(run.Run(), VlResult::Success);
    EXPECT_TRUE(run.tasks.empty());
}

} // namespace
