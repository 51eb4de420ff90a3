/*
 * Tests the set-up stage, which prepares the pipeline's context for a tile: blur radius,
 * smoothing, regions, seed, image planes and focus plane. SetupRun builds a request around a
 * destination tile, runs the stage's tasks and returns their result, after which the tests read
 * pipeline.context. The stage needs a live filter, so a LiveTestFilter has to exist during a run.
 * GetInputRect is tested apart from this, with no pixels, against a host that only reports a size.
 * The last test covers HasTransparency, which looks for alpha below full opacity.
 */
#include "render/SetupRenderStage.h"
#include "render/HalvoRenderPipeline.h"

#include "blur/BlurRenderStage.h"

#include "image/Image.h"
#include "render/AbortTester.h"
#include "render/RenderAbortException.h"
#include "support/filter/TestFilter.h"
#include "support/image/FakeHostAdapter.h"
#include "support/render/StageTaskWait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{

// Keys of the parameter map, except HVpp and HVpd, which are values stored under HVpm.
const int HVmb = FourCharCode("HVmb");
const int HVcr = FourCharCode("HVcr");
const int HVsf = FourCharCode("HVsf");
const int HVaa = FourCharCode("HVaa");
const int HVco = FourCharCode("HVco");
const int HVpm = FourCharCode("HVpm");
const int HVpp = FourCharCode("HVpp");
const int HVpd = FourCharCode("HVpd");
const int HVre = FourCharCode("HVre");
const int HVvp = FourCharCode("HVvp");

// A fake host that reports an image rectangle of any size without holding its pixels.
class SizedHost : public FakeHostAdapter
{
public:
    // The base still holds a 4 × 4 picture of 3 channels, so only code that asks for the size, not
    // for pixels, may use a larger rectangle.
    explicit SizedHost(const VlRect& imageRect) : FakeHostAdapter(4, 4, 3, 1), imageRect(imageRect) {}
    VlRect GetImageRect() override { return imageRect; }

    // Public so that a test can change the reported size between cases without building a new host
    // and filter.
    VlRect imageRect;
};

// Offers both ways of noticing an abort: asking through IsAborted, or letting CheckAbort throw.
// The flag is a plain bool, so set it before the run starts.
class FlagAbort : public AbortTester
{
public:
    bool IsAborted() const override { return aborted; }
    void CheckAbort() const override
    {
        if (aborted)
        {
            throw RenderAbortException();
        }
    }
    bool aborted = false;
};

// The cases are filled in by position, so the order of the fields matters. The expected rectangle
// belongs to an output tile of (0, 0, 1000, 1000).
struct InputCase
{
    VlRect image;
    int amount, creamy, zoom;
    VlRect expected;
};

// The blur stage asks for the same input as the set-up stage.
TEST(SetupRenderStageTest, InputRectIsTheKernelMarginAndSixteenMore)
{
    // The diagonal is √(6000² + 4000²) = 7211.1, and the radius is diagonal × 0.0005 × amount, so
    // 72.111 at amount 20.
    const VlRect large(0, 0, 6000, 4000);
    // The margin is radius × (1 + creamy / 100), rounded to nearest: amount 100 gives 396.61 and
    // so 397. The aligned size adds its surplus at the right and bottom only: 1000 + 2 × 397 =
    // 1794 becomes 1808, which puts the right edge at 1808 - 397 + 16 = 1427. With zoom, the
    // larger of the two reaches is used on all four sides.
    const InputCase cases[] = {
        // Radius 72.111 × 1.1 = 79.32: margin 79, 1158 aligned to 1168, then 16 more on every side.
        {large, 20, 10, 0, VlRect(-95, -95, 1105, 1105)},
        // No amount: only the alignment and the 16 pixels.
        {large, 0, 10, 0, VlRect(-16, -16, 1024, 1024)},
        {large, -20, 10, 0, VlRect(-16, -16, 1024, 1024)},
        // Negative creamy counts as 0.
        {large, 20, -50, 0, VlRect(-88, -88, 1096, 1096)},
        // Zoom stretches the reach: aspect 3 gives 137 across, 46 down.
        {large, 20, 10, 50, VlRect(-153, -153, 1159, 1159)},
        {large, 20, 10, 100, VlRect(-193, -193, 1199, 1199)},
        {large, 100, 10, 0, VlRect(-413, -413, 1427, 1427)},
        // Out-of-range values read as the nearest end of their range.
        {large, 1000, 10, 0, VlRect(-413, -413, 1427, 1427)},
        {large, 20, 10, -100, VlRect(-95, -95, 1105, 1105)},
        {large, 20, 500, 0, VlRect(-160, -160, 1168, 1168)},
        // A diagonal of 50000: its squares overflow 32 bits.
        {VlRect(0, 0, 40000, 30000), 20, 0, 0, VlRect(-516, -516, 1516, 1516)},
    };
    SizedHost host(large);
    LiveTestFilter live(&host);
    // The reference stays valid after the temporary pointer is gone because the pipeline still
    // owns the stage.
    SetupRenderStage<unsigned char>& stage =
        *std::dynamic_pointer_cast<SetupRenderStage<unsigned char>>(live.filter->pipeline8.stages.at(0));
    // Built on the same pipeline but not added to its stages; it is only asked for its input
    // rectangle.
    BlurRenderStage<unsigned char> blur(&live.filter->pipeline8);
    for (const InputCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.image.right << "x" << c.image.bottom << " amount " << c.amount
                                        << " creamy " << c.creamy << " zoom " << c.zoom);
        // Host and size argument have to describe the same image, so both follow the case.
        host.imageRect = c.image;
        ParameterMap parameters{{HVmb, c.amount}, {HVcr, c.creamy}, {HVsf, c.zoom}};
        // The parameters are enough here: the rectangle is worked out before there is a source or
        // a destination.
        RenderRequest<unsigned char> request;
        request.parameters = &parameters;
        const int size[2] = {c.image.Width(), c.image.Height()};
        VlRect input;
        stage.GetInputRect(VlRect(0, 0, 1000, 1000), VlRect(), request, size, input);
        EXPECT_EQ(input, c.expected);
        VlRect blurInput;
        blur.GetInputRect(VlRect(0, 0, 1000, 1000), VlRect(), request, size, blurInput);
        EXPECT_EQ(blurInput, c.expected);
    }
}

TEST(SetupRenderStageTest, OneTaskWithoutProgressShare)
{
    FakeHostAdapter host(8, 8, 3, 1);
    LiveTestFilter live(&host);
    auto& stage = *live.filter->pipeline8.stages.at(0);
    const ParameterMap parameters;
    RenderRequest<unsigned char> request;
    request.parameters = &parameters;
    for (const int threads : {1, 2, 8, 64})
    {
        const auto tasks = stage.CreateTasks(threads, request);
        // The thread count makes no difference: there is one context to fill, and a second task
        // would fill it again.
        ASSERT_EQ(tasks.size(), 1u);
        // The task keeps the address of the request, not a copy, so the request must outlive its
        // tasks.
        EXPECT_EQ(tasks[0]->request, &request);
        EXPECT_EQ(tasks[0]->stage, &stage);
        EXPECT_FALSE(tasks[0]->GetProgressSink());
    }
    // A weight of 0 means that finishing this stage does not advance the progress of the whole
    // render.
    EXPECT_EQ(stage.GetProgressWeight(request), 0.0);
}

// Runs the set-up stage of a pipeline over a destination tile, as a driver does.
template <typename T>
class SetupRun
{
public:
    // The request points at this object's own parameters and abort members. A copy of a SetupRun
    // would therefore still read the original's map and flag, so pass it by reference.
    SetupRun(HalvoRenderPipeline<T>& pipeline, const VlRect& reference, const VlRect& tile,
             const ImageFormat& format)
        : pipeline(pipeline)
    {
        request.imageRect = reference;
        request.referenceRect = reference;
        // The tile's rectangle decides where the context's planes lie, and its format how many
        // there are.
        request.destination = std::make_shared<Image<T>>(format, tile);
        request.parameters = &parameters;
        request.abortTester = &abort;
    }

    // Creates new tasks on each call, so a test can change the parameters, the source or the host
    // and run again on the same object.
    VlResult Run()
    {
        return RunStageTasksServingEvents(pipeline.stages.at(0)->CreateTasks(4, request), &sinks);
    }

    HalvoRenderPipeline<T>& pipeline;
    ParameterMap parameters;
    FlagAbort abort;
    RenderRequest<T> request;
    std::vector<std::shared_ptr<RenderStageTaskProgress>> sinks;
};

// The third value says whether there is alpha. In kRgba it is the last of the four samples, index
// 3.
const ImageFormat kRgb{ColorModel::RGB, 3, false, 1, 1, 3};
const ImageFormat kRgba{ColorModel::RGB, 3, true, 1, 1, 4};
const ImageFormat kGray{ColorModel::Gray, 1, false, 1, 1, 1};

TEST(SetupRenderStageTest, FillsTheContextWithoutSelection)
{
    FakeHostAdapter host(40, 30, 3, 1);
    LiveTestFilter live(&host);
    auto& pipeline = live.filter->pipeline8;
    SetupRun<unsigned char> run(pipeline, VlRect(0, 0, 40, 30), VlRect(16, 8, 32, 20), kRgb);
    // HVaa is set although the host has no selection: smoothing must stay 0 all the same.
    run.parameters = {{HVmb, 20},
                      {HVcr, 10},
                      {HVsf, 0},
                      {HVaa, 20},
                      {HVco, 100},
                      {HVpm, HVpd},
                      {HVre, QStringLiteral("1 0 1 0 0 0.2 0.2 0 0.4")},
                      {HVvp, QStringLiteral("0")}};

    ASSERT_EQ(run.Run(), VlResult::Success);
    const RenderContext& context = pipeline.context;
    EXPECT_EQ(context.colorChannelCount, 3);
    EXPECT_EQ(context.planeCount, 3);
    EXPECT_FALSE(context.hasAlpha);
    EXPECT_FALSE(context.hostHasSelection);
    // A final render always renders normally, whatever the map says.
    EXPECT_EQ(context.displayMode, HVpp);
    EXPECT_FLOAT_EQ(context.gamma, 2.2f);
    // The diagonal of 40 × 30 is 50, so the radius is 50 × 0.0005 × 20 = 0.5.
    EXPECT_EQ(context.blurRadius, std::sqrt(2500.0f) * 0.0005f * 20.0f);
    EXPECT_EQ(context.smoothing, 0.0f);
    EXPECT_EQ(context.smoothingExtentX, 0);
    EXPECT_EQ(context.smoothingExtentY, 0);
    EXPECT_FLOAT_EQ(context.selectionEdge, 1.0f);
    ASSERT_EQ(context.planes.size(), 3u);
    for (const auto& plane : context.planes)
    {
        ASSERT_TRUE(plane);
        EXPECT_EQ(plane->Rect(), VlRect(16, 8, 32, 20));
        EXPECT_EQ(plane->format, ImageFormat::Plane());
        EXPECT_EQ(plane->extraValue, 0.0f);
    }
    ASSERT_TRUE(context.focusPlane);
    // Unlike the planes, which cover the tile, the focus plane covers the whole reference
    // rectangle.
    EXPECT_EQ(context.focusPlane->Rect(), VlRect(0, 0, 40, 30));
    EXPECT_EQ(context.blurRegions.Count(), 1);
    EXPECT_EQ(context.blurRegions.currentIndex, 0);
    EXPECT_EQ(context.vignetteRegions.Count(), 0);
    EXPECT_EQ(context.vignetteRegions.currentIndex, -1);
    EXPECT_EQ(context.renderSeed, pipeline.seed);
    ASSERT_EQ(run.sinks.size(), 1u);
    // The task reports itself complete even though its stage has no weight in the total.
    EXPECT_EQ(run.sinks[0]->Value(), 1.0);
}

TEST(SetupRenderStageTest, SelectionGrowsThePlanesBySmoothing)
{
    const struct
    {
        int smoothBlending;
        // The factor is a float just below 0.05, so 20 gives 0.99999994 and not 1. The test
        // compares exactly, which is why the expected values are written with the same factor.
        float smoothing;
        // Whole pixels added on every side. Cutting off the fraction would turn 0.99999994 into 0
        // and lose the margin.
        int extent;
    } cases[] = {
        {20, 0.99999994f, 1},
        {0, 0.0f, 0},
        {100, 100 * 0.049999997f, 5},
        // No control, so no upper limit: a document's value is used as it is. A negative width would shrink
        // the planes below the tile and reads as 0.
        {-50, 0.0f, 0},
        {400, 400 * 0.049999997f, 20},
    };
    FakeHostAdapter host(40, 30, 3, 1);
    // The mask is what makes the host report a selection; without one the same HVaa gives no
    // smoothing.
    host.SetMask(VlRect(4, 4, 36, 26), 1);
    LiveTestFilter live(&host);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.smoothBlending);
        SetupRun<unsigned char> run(live.filter->pipeline8, VlRect(0, 0, 40, 30), VlRect(16, 8, 32, 20),
                                    kRgb);
        // The other keys are left out, and the run has to succeed without them.
        run.parameters = {{HVaa, c.smoothBlending}};
        ASSERT_EQ(run.Run(), VlResult::Success);
        const RenderContext& context = live.filter->pipeline8.context;
        EXPECT_TRUE(context.hostHasSelection);
        EXPECT_EQ(context.smoothing, c.smoothing);
        EXPECT_EQ(context.smoothingExtentX, c.extent);
        EXPECT_EQ(context.smoothingExtentY, c.extent);
        for (const auto& plane : context.planes)
        {
            // The planes are not cut at the image: an extent of 20 gives (-4, -12, 52, 40) in an
            // image of 40 × 30.
            EXPECT_EQ(plane->Rect(), VlRect(16, 8, 32, 20).Inflated(c.extent));
        }
    }
}

TEST(SetupRenderStageTest, ParametersWithAControlAreClampedToItsRange)
{
    FakeHostAdapter host(40, 30, 1, 1);
    LiveTestFilter live(&host);
    const float diagonal = std::sqrt(2500.0f);
    const struct
    {
        int amount, zoom, edge;
        // Zoom z gives aspect 1 + z / 25, and the context keeps the radius divided by √aspect: at
        // zoom 100 that is 0.5 / √5 = 0.224. The input margin is multiplied by √aspect instead.
        // The selection edge is its parameter over 100, so 250 gives 2.5 and -40 gives -0.4.
        float radius, selectionEdge;
    } cases[] = {
        // Amount and zoom have controls and are clamped to them; the selection edge has none and keeps what
        // a document gives it.
        {100, 0, 0, diagonal * 0.0005f * 100.0f, 0.0f},
        {5000, 0, 250, diagonal * 0.0005f * 100.0f, 2.5f},
        {-30, 0, -40, 0.0f, -0.4f},
        {20, 0, 150, diagonal * 0.0005f * 20.0f, 1.5f},
        // Zoom 100 is aspect 5; below 0 it would make the aspect negative and the radius NaN.
        {20, 100, 50, diagonal * 0.0005f * 20.0f * (1.0f / std::sqrt(5.0f)), 0.5f},
        {20, -300, 50, diagonal * 0.0005f * 20.0f, 0.5f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.amount << " " << c.zoom << " " << c.edge);
        SetupRun<unsigned char> run(live.filter->pipeline8, VlRect(0, 0, 40, 30), VlRect(0, 0, 8, 8), kGray);
        run.parameters = {{HVmb, c.amount}, {HVsf, c.zoom}, {HVco, c.edge}};
        ASSERT_EQ(run.Run(), VlResult::Success);
        EXPECT_FLOAT_EQ(live.filter->pipeline8.context.blurRadius, c.radius);
        EXPECT_FLOAT_EQ(live.filter->pipeline8.context.selectionEdge, c.selectionEdge);
    }
}

TEST(SetupRenderStageTest, PreviewReadsTheDisplayMode)
{
    FakeHostAdapter host(16, 16, 3, 1);
    LiveTestFilter live(&host);
    SetupRun<unsigned char> run(live.filter->pipeline8, VlRect(0, 0, 16, 16), VlRect(0, 0, 16, 16), kRgb);
    // Only a preview takes the display mode from the map; the same map in a final render gives
    // HVpp.
    run.request.preview = true;
    run.parameters = {{HVpm, HVpd}};
    ASSERT_EQ(run.Run(), VlResult::Success);
    EXPECT_EQ(live.filter->pipeline8.context.displayMode, HVpd);
    // The request points at this map, so the second run sees it empty and the mode falls back to
    // 0.
    run.parameters.clear();
    ASSERT_EQ(run.Run(), VlResult::Success);
    EXPECT_EQ(live.filter->pipeline8.context.displayMode, 0);
}

// The argument is the sample value of full opacity for T, which the caller supplies because it is
// not the type's maximum for 16 bits.
template <typename T>
void ExpectAlphaDetection(T opaque)
{
    FakeHostAdapter host(8, 8, 3, 1);
    LiveTestFilter live(&host);
    auto& pipeline = live.filter->Pipeline<T>();
    SetupRun<T> run(pipeline, VlRect(0, 0, 8, 8), VlRect(0, 0, 4, 4), kRgba);
    // The source reaches 2 pixels beyond the tile on every side, so the scan can be tested on
    // pixels outside the tile.
    auto source = std::make_shared<Image<T>>(kRgba, VlRect(-2, -2, 6, 6));
    for (int y = -2; y < 6; ++y)
    {
        for (int x = -2; x < 6; ++x)
        {
            T* p = source->PixelAddress(x, y);
            // Black colour samples show that low colour values are not taken for transparency.
            p[0] = p[1] = p[2] = 0;
            p[3] = opaque;
        }
    }
    run.request.source = source;
    ASSERT_EQ(run.Run(), VlResult::Success);
    // An alpha channel in the format is not enough: while every alpha sample is opaque, no fourth
    // plane is made.
    EXPECT_FALSE(pipeline.context.hasAlpha);
    EXPECT_EQ(pipeline.context.planeCount, 3);

    // One sample of the margin below full opacity is enough.
    source->PixelAddress(5, -2)[3] = T(opaque - 1);
    // The request shares the image changed above, so running again is enough to see the new
    // sample.
    ASSERT_EQ(run.Run(), VlResult::Success);
    EXPECT_TRUE(pipeline.context.hasAlpha);
    EXPECT_EQ(pipeline.context.colorChannelCount, 3);
    EXPECT_EQ(pipeline.context.planeCount, 4);
    EXPECT_EQ(pipeline.context.planes.size(), 4u);
}

TEST(SetupRenderStageTest, TransparencyAddsAnAlphaPlane)
{
    ExpectAlphaDetection<unsigned char>(255);
    ExpectAlphaDetection<unsigned short>(32768);
}

TEST(SetupRenderStageTest, EveryRunReplacesThePlanes)
{
    FakeHostAdapter host(16, 16, 3, 1);
    LiveTestFilter live(&host);
    // The context is a member of the pipeline, so this reference holds across runs while its
    // contents are replaced.
    auto& context = live.filter->pipeline8.context;
    SetupRun<unsigned char> first(live.filter->pipeline8, VlRect(0, 0, 16, 16), VlRect(0, 0, 8, 8), kRgb);
    ASSERT_EQ(first.Run(), VlResult::Success);
    // Weak references, so that the test itself does not keep the old planes alive.
    const std::weak_ptr<SingleChannelImage<float>> oldPlane = context.planes[0];
    const std::weak_ptr<SingleChannelImage<float>> oldFocus = context.focusPlane;

    SetupRun<unsigned char> second(live.filter->pipeline8, VlRect(0, 0, 16, 16), VlRect(8, 8, 16, 16), kGray);
    ASSERT_EQ(second.Run(), VlResult::Success);
    // The first run object still exists here, so its request must not hold on to the planes
    // either.
    EXPECT_TRUE(oldPlane.expired());
    EXPECT_TRUE(oldFocus.expired());
    // Three planes for RGB shrink to one for gray: the list is rebuilt, not added to.
    ASSERT_EQ(context.planes.size(), 1u);
    EXPECT_EQ(context.planes[0]->Rect(), VlRect(8, 8, 16, 16));
}

TEST(SetupRenderStageTest, SeedFollowsTheImageIndex)
{
    FakeHostAdapter host(16, 16, 3, 1);
    // Three images have the indices 0 to 2, so the two advances below end on the last one.
    host.SetImageCount(3);
    LiveTestFilter live(&host);
    auto& pipeline = live.filter->pipeline8;
    EXPECT_GE(pipeline.seed, 0);
    EXPECT_LT(pipeline.seed, 1000);
    SetupRun<unsigned char> run(pipeline, VlRect(0, 0, 16, 16), VlRect(0, 0, 8, 8), kRgb);
    ASSERT_EQ(run.Run(), VlResult::Success);
    EXPECT_EQ(pipeline.context.renderSeed, pipeline.seed);
    ASSERT_TRUE(host.AdvanceToNextImage(false));
    ASSERT_TRUE(host.AdvanceToNextImage(false));
    ASSERT_EQ(run.Run(), VlResult::Success);
    // The pipeline's own seed stays fixed and the image index is added to it: a seed of 7 gives 7,
    // 8 and 9 for the three images.
    EXPECT_EQ(pipeline.context.renderSeed, pipeline.seed + 2);
}

TEST(SetupRenderStageTest, AbortedBeforeItStartsLeavesTheContext)
{
    FakeHostAdapter host(16, 16, 3, 1);
    LiveTestFilter live(&host);
    SetupRun<unsigned char> run(live.filter->pipeline8, VlRect(0, 0, 16, 16), VlRect(0, 0, 8, 8), kRgb);
    run.abort.aborted = true;
    EXPECT_EQ(run.Run(), VlResult::Cancelled);
    // The filter is new and has run nothing before, so empty planes mean that the stage stopped
    // before writing any.
    EXPECT_TRUE(live.filter->pipeline8.context.planes.empty());
    EXPECT_FALSE(live.filter->pipeline8.context.focusPlane);
}

TEST(SetupRenderStageTest, WithoutALiveFilterTheRunFails)
{
    FakeHostAdapter host(16, 16, 3, 1);
    auto live = std::make_unique<LiveTestFilter>(&host);
    // This second owner keeps the filter and its pipeline alive once the LiveTestFilter is gone;
    // only its registration as the current filter ends.
    auto filter = live->filter;
    live.reset();
    ASSERT_EQ(CurrentGeneralFilter, nullptr);
    SetupRun<unsigned char> run(filter->pipeline8, VlRect(0, 0, 16, 16), VlRect(0, 0, 8, 8), kRgb);
    // The missing filter has to come back as a result, not as an exception leaving Run.
    EXPECT_EQ(run.Run(), VlResult::Failure);
}

} // namespace

namespace
{

TEST(HasTransparencyTest, LooksForAlphaBelowFullOpacity)
{
    // Here alpha is sample 0 and the colours follow, so a scan that assumes alpha comes last would
    // read a colour.
    const ImageFormat alphaFirst{ColorModel::RGB, 3, true, 1, 0, 4};
    for (const ImageFormat& format : {kRgba, alphaFirst})
    {
        SCOPED_TRACE(format.alphaLast);
        // The rectangle does not start at 0, so addressing has to respect the image's own origin.
        Image<float> image(format, VlRect(3, 3, 7, 5));
        for (int y = 3; y < 5; ++y)
        {
            for (int x = 3; x < 7; ++x)
            {
                float* p = image.PixelAddress(x, y);
                p[0] = p[1] = p[2] = p[3] = 1.0f;
                // Colour samples below 1 are not alpha.
                p[format.alphaLast ? 0 : 1] = 0.25f;
            }
        }
        EXPECT_FALSE(HasTransparency(image));
        // The last pixel of the last row, which a scan that stops one short would miss.
        image.PixelAddress(6, 4)[format.AlphaIndex()] = 0.999f;
        EXPECT_TRUE(HasTransparency(image));
    }
    Image<unsigned char> opaque(kRgb, VlRect(0, 0, 2, 2));
    // Without an alpha channel the answer is false whatever the samples hold.
    EXPECT_FALSE(HasTransparency(opaque));
    // The format has alpha but there are no pixels, so nothing can be below full opacity.
    Image<unsigned short> empty(kRgba, VlRect());
    EXPECT_FALSE(HasTransparency(empty));
}

} // namespace
