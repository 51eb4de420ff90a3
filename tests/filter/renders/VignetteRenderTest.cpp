// Whole renders on the fake host through set-up, depth map, blur (at amount 0) and the vignette: untouched
// pixels round-trip through the plane encoding, the natural and the region vignette reach the output, the
// focus plane and the vignette weight show in the preview's mask displays, and tiling changes nothing.
#include "filter/HalvoParameterTable.h"
#include "filter/RenderFinalImage.h"
#include "render/FinalRenderingAbort.h"
#include "render/HalvoRenderPipeline.h"
#include "render/NaturalVignetteShape.h"
#include "render/SelectionCoverage.h"
#include "support/filter/TestFilter.h"
#include "support/image/FakeHostAdapter.h"
#include "support/render/StageTaskWait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

constexpr float kGamma = 2.2f;

template <typename T>
constexpr int kFull = sizeof(T) == 1 ? 255 : 32768;

template <typename T>
constexpr float kScale = sizeof(T) == 1 ? 1.0f / 255.0f : 1.0f / 32768.0f;

// The sample an untouched source sample comes back as: into a plane as (c * scale)^gamma times alpha 1,
// out again as (plane / 1)^(1 / gamma), clamped, scaled and truncated.
template <typename T>
int RoundTrip(int sample)
{
    const float plane = std::pow(float(sample) * kScale<T>, kGamma) * 1.0f;
    return int(halvo::ClampUnit(std::pow((1.0f / 1.0f) * plane, 1.0f / kGamma)) * float(kFull<T>));
}

// A fake host with a live test filter whose pipeline of type T runs set-up, depth map, blur and vignette,
// with the factory parameters and amount 0: the blur stage then only encodes the source into the planes.
template <typename T>
struct Render
{
    Render(int width, int height, int channels, int tileSide)
        : host(width, height, channels, int(sizeof(T))), live(&host), pipeline(live.filter->Pipeline<T>())
    {
        pipeline.tileSide = tileSide;
        halvo::InsertHalvoParameterDefaults(live.entry.currentParameters);
        live.entry.currentParameters[FourCharCode("HVmb")] = 0;
        host.FillSource(
            [](int x, int y, int c)
            { return (x * 37 + y * 101 + c * 53) * (sizeof(T) == 1 ? 1 : 127) % (kFull<T> + 1); });
    }

    void Set(const char (&key)[5], const QVariant& value)
    {
        live.entry.currentParameters[FourCharCode(key)] = value;
    }

    VlResult Final()
    {
        VlResult result = 99;
        RenderFinalImage(result, &host, &live.entry);
        return result;
    }

    // One pass over the whole image as the preview renderer runs it (preview flag set, so the display mode
    // is read), with its output in `preview`.
    VlResult Preview(int displayMode)
    {
        ParameterMap parameters = live.entry.currentParameters;
        parameters[FourCharCode("HVpm")] = displayMode;
        const VlRect image = host.GetImageRect();
        std::unique_ptr<SingleChannelImage<T>> mask;
        if (host.HasMask())
        {
            mask = std::make_unique<SingleChannelImage<T>>(ImageFormat::Plane(), host.GetSelectionRect());
            VlResult got = VlResult::Success;
            host.GetMask(got, mask->Rect(), mask->buffer);
            if (got != VlResult::Success)
            {
                return got;
            }
        }
        FinalRenderingAbort abort;
        RenderRequest<T> request;
        request.imageRect = request.referenceRect = image;
        request.selectionRect = request.renderSelectionRect = host.GetSelectionRect();
        request.mask = request.hostMask = mask.get();
        request.parameters = &parameters;
        request.abortTester = &abort;
        request.preview = true;
        preview = std::make_shared<Image<T>>(host.GetImageFormat(), image);
        request.destination = preview;
        const int size[2] = {image.Width(), image.Height()};
        for (const auto& stage : pipeline.stages)
        {
            VlRect input;
            stage->GetInputRect(image, request.renderSelectionRect, request, size, input);
            input.Intersect(image);
            request.source.reset();
            if (!input.IsEmpty())
            {
                request.source = std::make_shared<Image<T>>(host.GetImageFormat(), input);
                VlResult got = VlResult::Success;
                host.GetSourcePixels(got, request.source->buffer);
                if (got != VlResult::Success)
                {
                    return got;
                }
            }
            const VlResult result = RunStageTasksServingEvents(stage->CreateTasks(4, request));
            if (result != VlResult::Success)
            {
                return result;
            }
        }
        return VlResult::Success;
    }

    int PreviewSample(int x, int y, int c) const { return preview->PixelAddress(x, y)[c]; }
    float Focus(int x, int y) const { return *pipeline.context.focusPlane->SampleAddress(x, y); }

    FakeHostAdapter host;
    LiveTestFilter live;
    TestPipeline<T>& pipeline;
    std::shared_ptr<Image<T>> preview;
};

template <typename T>
class VignetteRenderTest : public testing::Test
{
};

using SampleTypes = testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(VignetteRenderTest, SampleTypes);

TYPED_TEST(VignetteRenderTest, UntouchedPixelsRoundTripThroughThePlanes)
{
    using T = TypeParam;
    for (int channels : {1, 3})
    {
        SCOPED_TRACE(channels);
        Render<T> render(13, 9, channels, 5);
        ASSERT_EQ(render.Final(), VlResult::Success);
        for (int y = 0; y < 9; ++y)
        {
            for (int x = 0; x < 13; ++x)
            {
                for (int c = 0; c < channels; ++c)
                {
                    const int source = render.host.SourceSample(x, y, c);
                    ASSERT_EQ(render.host.ResultSample(x, y, c), RoundTrip<T>(source)) << x << ", " << y;
                }
            }
        }
        EXPECT_EQ(render.host.ResultSample(0, 0, 0), 0);
    }
}

TYPED_TEST(VignetteRenderTest, FullScaleAndBlackSurviveExactly)
{
    using T = TypeParam;
    Render<T> render(6, 4, 3, 0);
    render.host.FillSource([](int x, int, int) { return x % 2 == 0 ? kFull<T> : 0; });
    ASSERT_EQ(render.Final(), VlResult::Success);
    for (int x = 0; x < 6; ++x)
    {
        EXPECT_EQ(render.host.ResultSample(x, 2, 1), x % 2 == 0 ? kFull<T> : 0);
    }
}

TYPED_TEST(VignetteRenderTest, NaturalVignetteDarkensTheOuterAreaAndTilesAgree)
{
    using T = TypeParam;
    // A flat grey image: the darkening of each pixel follows the natural weight of its place.
    const int grey = kFull<T> / 2;
    std::vector<int> tiled;
    for (int side : {7, 0})
    {
        SCOPED_TRACE(side);
        Render<T> render(40, 30, 1, side);
        render.host.FillSource([=](int, int, int) { return grey; });
        render.Set("HVvm", FourCharCode("HVvn"));
        render.Set("HVva", -100);
        ASSERT_EQ(render.Final(), VlResult::Success);

        // The factory size, feather and roundness, as percentages times 0.01 in single precision (80 * 0.01f
        // is 0.79999995, so the blended sides are 37 and 33).
        const auto shape =
            NaturalVignetteShape::Make(90 * 0.01f, 50 * 0.01f, 80 * 0.01f, VlRect(0, 0, 40, 30));
        std::vector<int> samples;
        for (int y = 0; y < 30; ++y)
        {
            for (int x = 0; x < 40; ++x)
            {
                const float display = std::pow(std::pow(float(grey) * kScale<T>, kGamma), 1.0f / kGamma);
                const float expected = std::max(0.0f, display - (1.0f - shape.WeightAt(x, y)));
                const int sample = render.host.ResultSample(x, y, 0);
                ASSERT_NEAR(sample, expected * float(kFull<T>), 2.0) << x << ", " << y;
                samples.push_back(sample);
            }
        }
        // The centre is shaded with weight 1: only the display-space round trip, within a step.
        EXPECT_NEAR(render.host.ResultSample(20, 15, 0), RoundTrip<T>(grey), 1);
        EXPECT_LT(render.host.ResultSample(0, 0, 0), RoundTrip<T>(grey) / 2);
        if (tiled.empty())
        {
            tiled = samples;
        }
        else
        {
            EXPECT_EQ(samples, tiled);
        }
    }
}

TYPED_TEST(VignetteRenderTest, RegionVignetteFollowsItsRegionsOrTheSelection)
{
    using T = TypeParam;
    // Its own region: a disc of radius 0.2 diagonals (10 pixels on 40 x 30) at the centre; white outside.
    Render<T> own(40, 30, 3, 16);
    own.Set("HVvm", FourCharCode("HVvu"));
    own.Set("HVvp", QStringLiteral("1 0 1 0 0 0.2 0.2 0 0.2"));
    own.Set("HVva", 100);
    ASSERT_EQ(own.Final(), VlResult::Success);
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_NEAR(own.host.ResultSample(20, 15, c), RoundTrip<T>(own.host.SourceSample(20, 15, c)), 1);
        EXPECT_EQ(own.host.ResultSample(0, 0, c), kFull<T>);
        EXPECT_EQ(own.host.ResultSample(39, 29, c), kFull<T>);
    }

    // Following the blur regions (none here) and a selection of the left half: the vignette falls
    // on the unselected right half only.
    Render<T> selected(40, 30, 1, 16);
    selected.host.SetMask(VlRect(0, 0, 40, 30), int(sizeof(T)));
    selected.host.FillMask([](int x, int) { return x < 20 ? kFull<T> : 0; });
    selected.Set("HVre", QStringLiteral("0"));
    selected.Set("HVsy", FourCharCode("HVmu"));
    selected.Set("HVva", -100);
    ASSERT_EQ(selected.Final(), VlResult::Success);
    for (int y : {0, 14, 29})
    {
        EXPECT_NEAR(selected.host.ResultSample(3, y, 0), RoundTrip<T>(selected.host.SourceSample(3, y, 0)),
                    1);
        EXPECT_EQ(selected.host.ResultSample(25, y, 0), 0);
    }
}

TYPED_TEST(VignetteRenderTest, FocusPlaneOfTheFinalRenderAndThroughTheBlurMaskDisplay)
{
    using T = TypeParam;
    // The default blur region on 40 x 30 (D = 50): in focus within 6 pixels of (20, 15), blurred from 14.
    Render<T> render(40, 30, 3, 16);
    ASSERT_EQ(render.Final(), VlResult::Success);
    EXPECT_EQ(render.Focus(20, 15), 1.0f);
    EXPECT_FLOAT_EQ(render.Focus(30, 15), 0.5f);
    EXPECT_EQ(render.Focus(0, 0), 0.0f);

    ASSERT_EQ(render.Preview(FourCharCode("HVpd")), VlResult::Success);
    for (int y = 0; y < 30; ++y)
    {
        for (int x = 0; x < 40; ++x)
        {
            const int expected = int(render.Focus(x, y) * float(kFull<T>));
            for (int c = 0; c < 3; ++c)
            {
                ASSERT_EQ(render.PreviewSample(x, y, c), expected) << x << ", " << y;
            }
        }
    }
    EXPECT_EQ(render.PreviewSample(20, 15, 0), kFull<T>);
    EXPECT_EQ(render.PreviewSample(0, 0, 0), 0);

    // With a 16-bit selection of the top rows and a hard edge, the selection joins the region.
    Render<T> selected(40, 30, 1, 16);
    selected.host.SetMask(VlRect(0, 0, 40, 30), 2);
    selected.host.FillMask([](int, int y) { return y < 5 ? 16400 : 16300; });
    ASSERT_EQ(selected.Preview(FourCharCode("HVpd")), VlResult::Success);
    EXPECT_EQ(selected.PreviewSample(0, 4, 0), kFull<T>);
    EXPECT_EQ(selected.PreviewSample(0, 5, 0), 0);
    EXPECT_EQ(selected.PreviewSample(20, 15, 0), kFull<T>);
}

TYPED_TEST(VignetteRenderTest, VignetteWeightThroughTheVignetteMaskDisplay)
{
    using T = TypeParam;
    Render<T> render(40, 30, 3, 16);
    render.Set("HVvm", FourCharCode("HVvu"));
    render.Set("HVvp", QStringLiteral("1 0 2 0 0 50 0.1 0 1"));
    render.Set("HVva", -100);
    ASSERT_EQ(render.Preview(FourCharCode("HVpv")), VlResult::Success);
    // A horizontal band through the centre: the weight is 1 on its line and 0 from 10 pixels away.
    EXPECT_EQ(render.PreviewSample(20, 15, 0), kFull<T>);
    EXPECT_NEAR(render.PreviewSample(39, 15, 2), kFull<T>, kFull<T> / 100);
    EXPECT_EQ(render.PreviewSample(5, 0, 0), 0);
    EXPECT_EQ(render.PreviewSample(5, 29, 1), 0);
    const int half = render.PreviewSample(20, 20, 0);
    EXPECT_NEAR(half, kFull<T> / 2, kFull<T> / 100);

    // The natural shape shows nothing of itself: the planes go out without gamma and without vignette.
    render.Set("HVvm", FourCharCode("HVvn"));
    ASSERT_EQ(render.Preview(FourCharCode("HVpv")), VlResult::Success);
    const float plane = std::pow(float(render.host.SourceSample(0, 0, 0)) * kScale<T>, kGamma);
    EXPECT_EQ(render.PreviewSample(0, 0, 0), int(halvo::ClampUnit(plane) * float(kFull<T>)));
}

} // namespace
