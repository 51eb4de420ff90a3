// The vignette stage on a pipeline context: the conversion of the planes into 8-bit, 16-bit and float
// samples, the shapes and display modes, alpha, the vignette colour, progress weights, strips and abort.
#include "image/HostColorConverter.h"
#include "render/VignetteRenderStage.h"
#include "support/render/StageRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{

// The planes hold linear light, display value to the power 2.2, and the normal display mode
// applies the inverse power when it writes samples.
constexpr float kGamma = 2.2f;
// These three go into the context's displayMode. The three after them are values of the parameter
// HVvm, which selects the vignette shape.
const int kNormal = FourCharCode("HVpp");
const int kShowBlurMask = FourCharCode("HVpd");
const int kShowVignetteMask = FourCharCode("HVpv");
const int kNatural = FourCharCode("HVvn");
const int kBlurRegions = FourCharCode("HVvr");
const int kOwnRegions = FourCharCode("HVvu");

// The alpha flag describes the destination pixel and raises its sample count from 3 to 4; the
// colour channel count stays 3.
ImageFormat Rgb(bool alpha = false)
{
    return ImageFormat{ColorModel::RGB, 3, alpha, 1, 1, alpha ? 4 : 3};
}

ImageFormat Grey()
{
    return ImageFormat{ColorModel::Gray, 1, false, 1, 1, 1};
}

// A plane value whose display-space value is exactly 0.5 in single precision.
float LinearHalf()
{
    // pow rounds, so this first guess can miss by a last bit or so. The loop then steps to the
    // neighbouring float, up when the display value is below 0.5 and down when it is above. It
    // gives up after 64 steps, which is why the conversion test asserts the result before relying
    // on it.
    float p = std::pow(0.5f, kGamma);
    for (int i = 0; i < 64 && std::pow(p, 1.0f / kGamma) != 0.5f; ++i)
    {
        p = std::nextafter(p, std::pow(p, 1.0f / kGamma) < 0.5f ? 1.0f : 0.0f);
    }
    return p;
}

// Builds a context, a request and a destination that agree on one rectangle. A test then changes
// planes, parameters or context, calls Run() and reads the result with Sample(). T is the sample
// type of the destination; the planes are float for each T.
template <typename T>
struct VignetteRun : StageRun<T, VignetteRenderStage>
{
    // The alphaPlane flag adds an alpha plane to the context and is independent of the alpha in
    // the format, which only shapes the destination. A test of alpha has to set both.
    VignetteRun(const ImageFormat& format, const VlRect& rect, bool alphaPlane = false)
        : destination(std::make_shared<Image<T>>(format, rect))
    {
        RenderContext& context = this->pipeline.context;
        context.colorChannelCount = format.colorChannels;
        context.hasAlpha = alphaPlane;
        // Colour planes come first, so the alpha plane of an RGB run has index 3, wherever alpha
        // sits in the destination pixel.
        context.planeCount = format.colorChannels + (alphaPlane ? 1 : 0);
        context.gamma = kGamma;
        context.displayMode = kNormal;
        for (int k = 0; k < context.planeCount; ++k)
        {
            context.planes.push_back(AllocatePlane(ImageFormat::Plane(), rect));
            FillPlane(*context.planes.back(), 0.0f, rect);
        }
        this->request.referenceRect = rect;
        this->request.destination = destination;
    }

    // Returns a reference, so tests assign through it. The coordinates must lie inside the run's
    // rectangle.
    float& PlaneAt(int k, int x, int y)
    {
        return *this->pipeline.context.planes[std::size_t(k)]->SampleAddress(x, y);
    }
    void FillPlaneWith(int k, float value)
    {
        FillPlane(*this->pipeline.context.planes[std::size_t(k)], value, destination->Rect());
    }
    // Every colour plane holds the linear value of display value v.
    void FillColour(float display)
    {
        // Stops at the colour planes; an alpha plane keeps the 0 from the constructor until a test
        // fills it.
        for (int k = 0; k < this->pipeline.context.colorChannelCount; ++k)
        {
            FillPlaneWith(k, std::pow(display, kGamma));
        }
    }

    VlResult Run(int threads = 3) { return StageRun<T, VignetteRenderStage>::Run(threads); }

    // c counts samples in memory order within the pixel, so with alpha first, 0 is alpha and the
    // colours are 1 to 3.
    T Sample(int x, int y, int c) const { return destination->PixelAddress(x, y)[c]; }

    // Shared with the request, so what the stage writes can be read here after Run().
    std::shared_ptr<Image<T>> destination;
};

// Plane values along one row of a 5 x 1 grey image: display 0.5, 1, above 1, negative, 0.
template <typename T>
void FillConversionRow(VignetteRun<T>& run)
{
    const float values[] = {LinearHalf(), 1.0f, 2.0f, -0.25f, 0.0f};
    for (int x = 0; x < 5; ++x)
    {
        run.PlaneAt(0, x, 0) = values[x];
    }
}

TEST(VignetteStage, DefaultsConvertThePlanesOnly)
{
    // The exact values below depend on this: a display value one bit under 0.5 would truncate to
    // 16383 instead of 16384 in 16 bits.
    ASSERT_EQ(std::pow(LinearHalf(), 1.0f / kGamma), 0.5f);
    VignetteRun<unsigned char> bytes(Grey(), VlRect(0, 0, 5, 1));
    FillConversionRow(bytes);
    EXPECT_EQ(bytes.stage.GetProgressWeight(bytes.request), 0.02);
    ASSERT_EQ(bytes.Run(), VlResult::Success);
    // Samples are truncated, not rounded: 0.5 * 255 = 127.5 gives 127. The value 2 is clipped to
    // 255, and the negative one, whose power is not a number, comes out as 0.
    const int expected8[] = {127, 255, 255, 0, 0};
    for (int x = 0; x < 5; ++x)
    {
        EXPECT_EQ(bytes.Sample(x, 0, 0), expected8[x]) << x;
    }

    VignetteRun<unsigned short> words(Grey(), VlRect(0, 0, 5, 1));
    FillConversionRow(words);
    ASSERT_EQ(words.Run(), VlResult::Success);
    // Full scale in 16 bits is 32768, not 65535, so 0.5 lands exactly on 16384.
    const int expected16[] = {16384, 32768, 32768, 0, 0};
    for (int x = 0; x < 5; ++x)
    {
        EXPECT_EQ(words.Sample(x, 0, 0), expected16[x]) << x;
    }

    VignetteRun<float> floats(Grey(), VlRect(0, 0, 5, 1));
    FillConversionRow(floats);
    ASSERT_EQ(floats.Run(), VlResult::Success);
    EXPECT_EQ(floats.Sample(0, 0, 0), 0.5f);
    EXPECT_EQ(floats.Sample(1, 0, 0), 1.0f);
    // Float samples are not clipped: 2 becomes about 1.37. The negative value stays NaN, because a
    // negative base has no real power 1 / 2.2.
    EXPECT_EQ(floats.Sample(2, 0, 0), std::pow(2.0f, 1.0f / kGamma));
    EXPECT_TRUE(std::isnan(floats.Sample(3, 0, 0)));
}

TEST(VignetteStage, ProgressWeightGrowsWhenTheVignetteRuns)
{
    struct Row
    {
        int amount, desaturation, recovery;
        // The larger weight is 0.02 plus 0.08 rounded to single precision, 0.07999999821186066.
        // The comparison is exact, so these digits matter.
        double expected;
    } rows[] = {
        {0, 0, 0, 0.02},
        {0, 0, 100, 0.02},
        {0, 50, 0, 0.09999999821186066},
        {1, 0, 0, 0.09999999821186066},
        {-1, 0, 0, 0.09999999821186066},
        {0, 1, 0, 0.09999999821186066},
        {0, -30, 0, 0.02},
    };
    // One run serves all rows, since each row overwrites the same keys. An amount of either sign
    // or a positive desaturation raises the weight; recovery alone or a negative desaturation does
    // not.
    VignetteRun<unsigned char> run(Grey(), VlRect(0, 0, 1, 1));
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.amount << " " << row.desaturation << " " << row.recovery);
        run.parameters[FourCharCode("HVva")] = row.amount;
        run.parameters[FourCharCode("HVst")] = row.desaturation;
        run.parameters[FourCharCode("HVvh")] = row.recovery;
        run.parameters[FourCharCode("HVvm")] = kNatural;
        EXPECT_EQ(run.stage.GetProgressWeight(run.request), row.expected);
    }
}

TEST(VignetteStage, VignetteMaskDisplayShowsTheWeight)
{
    // RGB with an alpha plane; the selection covers x < 2 with 51 (0.2) in row 0 and 255 in row 1.
    VignetteRun<unsigned char> run(Rgb(true), VlRect(0, 0, 4, 2), true);
    run.SetMask(VlRect(0, 0, 2, 2), [](int, int y) { return y == 0 ? 51 : 255; });
    run.pipeline.context.displayMode = kShowVignetteMask;
    // Colour 0.9 and alpha 0.3 are there to be noticed: the mask display must replace both, with
    // the weight in the colour samples and 255 in alpha.
    run.FillColour(0.9f);
    run.FillPlaneWith(3, 0.3f);
    run.parameters[FourCharCode("HVvm")] = kBlurRegions;
    run.parameters[FourCharCode("HVva")] = -100;
    EXPECT_EQ(run.Run(), VlResult::Success);
    for (int c = 0; c < 3; ++c)
    {
        // 51 / 255 = 0.2 is written back as 51. With the display gamma applied it would be about
        // 122. Pixels outside the mask's rectangle count as unselected and give 0.
        EXPECT_EQ(run.Sample(0, 0, c), 51);
        EXPECT_EQ(run.Sample(1, 1, c), 255);
        EXPECT_EQ(run.Sample(2, 0, c), 0);
        EXPECT_EQ(run.Sample(3, 1, c), 0);
    }
    for (int x = 0; x < 4; ++x)
    {
        EXPECT_EQ(run.Sample(x, 0, 3), 255);
        EXPECT_EQ(run.Sample(x, 1, 3), 255);
    }

    // Its own regions instead: one region five diagonals wide covers it all.
    run.pipeline.context.vignetteRegions.FromString(QStringLiteral("1 0 1 0 0 5 5 0 0.4"));
    run.parameters[FourCharCode("HVvm")] = kOwnRegions;
    // The second run overwrites the same destination. Pixel (2, 0) was 0 under the selection, so
    // 255 shows that the weight now comes from the regions.
    EXPECT_EQ(run.Run(), VlResult::Success);
    EXPECT_EQ(run.Sample(2, 0, 0), 255);
}

TEST(VignetteStage, MaskDisplaysWriteWithoutGammaAndWithoutVignette)
{
    for (int mode : {kShowBlurMask, kShowVignetteMask})
    {
        SCOPED_TRACE(mode);
        VignetteRun<unsigned char> run(Grey(), VlRect(0, 0, 2, 2));
        run.pipeline.context.displayMode = mode;
        run.FillPlaneWith(0, 0.25f);
        run.parameters[FourCharCode("HVvm")] = kNatural;
        run.parameters[FourCharCode("HVva")] = -100;
        EXPECT_EQ(run.Run(), VlResult::Success);
        // 0.25 * 255 = 63.75 truncates to 63. Gamma would give 135, and the amount of -100 must
        // have no effect in either mode. With the natural shape even the vignette mask display
        // shows the plane.
        EXPECT_EQ(run.Sample(0, 0, 0), 63);
        EXPECT_EQ(run.Sample(1, 1, 0), 63);
    }
    // The blur-mask display with a region shape keeps the planes (the focus plane) as they are.
    VignetteRun<unsigned short> run(Grey(), VlRect(0, 0, 2, 2));
    run.pipeline.context.displayMode = kShowBlurMask;
    run.FillPlaneWith(0, 0.5f);
    run.parameters[FourCharCode("HVvm")] = kBlurRegions;
    run.parameters[FourCharCode("HVva")] = 100;
    EXPECT_EQ(run.Run(), VlResult::Success);
    // 0.5 * 32768 = 16384, again without gamma, which would have lifted 0.5 to about 0.73.
    EXPECT_EQ(run.Sample(1, 0, 0), 16384);
}

TEST(VignetteStage, RegionShapeWithoutSelectionOrRegionsShadesEverything)
{
    VignetteRun<unsigned short> run(Rgb(), VlRect(0, 0, 3, 3));
    run.FillColour(0.6f);
    // No mask is set and the region list is left empty. The weight is then full for all pixels, so
    // amount 100 turns 0.6 into the white vignette colour.
    run.parameters[FourCharCode("HVvm")] = kOwnRegions;
    run.parameters[FourCharCode("HVvc")] = QStringLiteral("RGB: 255 255 255 ");
    run.parameters[FourCharCode("HVva")] = 100;
    EXPECT_EQ(run.Run(), VlResult::Success);
    for (int y = 0; y < 3; ++y)
    {
        for (int x = 0; x < 3; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                ASSERT_EQ(run.Sample(x, y, c), 32768) << x << ", " << y << ", " << c;
            }
        }
    }
}

TEST(VignetteStage, InvertedSelectionShadesTheSelectedArea)
{
    // Selected (255) for x < 2, unselected right of it; inverted, the vignette falls on the selection.
    VignetteRun<unsigned char> run(Grey(), VlRect(0, 0, 4, 1));
    run.SetMask(VlRect(0, 0, 4, 1), [](int x, int) { return x < 2 ? 255 : 0; });
    run.FillColour(0.61f);
    run.parameters[FourCharCode("HVvm")] = kBlurRegions;
    run.parameters[FourCharCode("HVsy")] = FourCharCode("HVmu");
    run.parameters[FourCharCode("HVva")] = -100;
    run.parameters[FourCharCode("HVse")] = true;
    EXPECT_EQ(run.Run(), VlResult::Success);
    EXPECT_EQ(run.Sample(0, 0, 0), 0);
    EXPECT_EQ(run.Sample(1, 0, 0), 0);
    // Repeats the trip through linear light in float, as the stage does. 0.61 * 255 = 155.55
    // truncates to 155 with room on both sides, whereas 0.6 would sit right on 153 and could flip
    // to 152.
    const int untouched = int(std::pow(std::pow(0.61f, kGamma), 1.0f / kGamma) * 255.0f);
    EXPECT_EQ(run.Sample(2, 0, 0), untouched);
    EXPECT_EQ(run.Sample(3, 0, 0), untouched);
}

TEST(VignetteStage, AlphaIsDividedOutAndWritten)
{
    // Colour 0.5 at alpha 0.5, encoded as the blur leaves it; a pixel of alpha 0; alpha first in the
    // destination.
    ImageFormat format = Rgb(true);
    // Moves alpha to sample 0 of the destination; the alpha plane keeps index 3.
    format.alphaLast = 0;
    VignetteRun<unsigned char> run(format, VlRect(0, 0, 2, 1), true);
    const float a = std::pow(0.5f, kGamma);
    for (int k = 0; k < 3; ++k)
    {
        // The plane holds colour times alpha, both linear: about 0.2176 * 0.2176 = 0.0474. The
        // stage has to divide by alpha before the gamma to get 0.5 back.
        run.PlaneAt(k, 0, 0) = std::pow(0.5f, kGamma) * a;
        // Nonzero colour under alpha 0 has no quotient. The expected output is 0 in all four
        // samples rather than infinity clipped to 255.
        run.PlaneAt(k, 1, 0) = 0.25f;
    }
    run.PlaneAt(3, 0, 0) = a;
    run.PlaneAt(3, 1, 0) = 0.0f;
    EXPECT_EQ(run.Run(), VlResult::Success);
    // Multiplies by the reciprocal instead of dividing, because the two can differ in the last
    // bit, and an exact comparison after truncation may notice.
    const int half = int(std::pow((1.0f / a) * (std::pow(0.5f, kGamma) * a), 1.0f / kGamma) * 255.0f);
    // Alpha goes through the same gamma as the colours, so 0.2176 is written as about half of 255.
    EXPECT_EQ(run.Sample(0, 0, 0), int(std::pow(a, 1.0f / kGamma) * 255.0f));
    for (int c = 1; c < 4; ++c)
    {
        EXPECT_EQ(run.Sample(0, 0, c), half);
        EXPECT_EQ(run.Sample(1, 0, c), 0);
    }
    EXPECT_EQ(run.Sample(1, 0, 0), 0);
}

// Stands in for the host's colour conversion. It answers 77 for grey whatever the source colour,
// so 77 in the output proves that it was called, and it refuses other target models with -1.
int ConvertToFixedGrey(int, const short[4], int targetModel, short target[4])
{
    if (targetModel != ColorModel::Gray)
    {
        return -1;
    }
    target[0] = 77;
    target[1] = target[2] = target[3] = 0;
    return 0;
}

TEST(VignetteStage, ColourComesFromItsTextInTheImagesModel)
{
    struct Row
    {
        const char* name;
        ImageFormat format;
        QString text;
        HostColorConversion converter;
        std::vector<int> expected;
    } rows[] = {
        {"red on RGB", Rgb(), QStringLiteral("RGB: 255 0 0 "), nullptr, {255, 0, 0}},
        {"unreadable text gives grey", Rgb(), QStringLiteral("RGB: red"), nullptr, {192, 192, 192}},
        {"converted to grey by the host", Grey(), QStringLiteral("RGB: 255 0 0 "), &ConvertToFixedGrey, {77}},
        {"no converter gives white", Grey(), QStringLiteral("RGB: 255 0 0 "), nullptr, {255}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The converter is global state. It is set before the run and cleared at the end of the
        // row; the checks between are EXPECT, so a mismatch still reaches the reset.
        HostColorConverter.store(row.converter);
        VignetteRun<unsigned char> run(row.format, VlRect(0, 0, 2, 2));
        run.FillColour(0.6f);
        run.parameters[FourCharCode("HVvm")] = kOwnRegions;
        run.parameters[FourCharCode("HVvc")] = row.text;
        // With own regions selected but none defined, amount 100 covers the whole image, so each
        // sample is the vignette colour itself.
        run.parameters[FourCharCode("HVva")] = 100;
        EXPECT_EQ(run.Run(), VlResult::Success);
        for (int c = 0; c < row.format.colorChannels; ++c)
        {
            // A tolerance of one absorbs the truncation after the gamma, where 192 may arrive as
            // 191.
            EXPECT_NEAR(run.Sample(1, 1, c), row.expected[std::size_t(c)], 1) << c;
        }
        HostColorConverter.store(nullptr);
    }
}

TEST(VignetteStage, NaturalShapeAndStripCountsAgree)
{
    // A darkening natural vignette over 16-bit RGB: a task per row, more tasks than rows, one task.
    const VlRect rect(0, 0, 24, 10);
    std::vector<unsigned short> first;
    for (int threads : {10, 40, 1})
    {
        SCOPED_TRACE(threads);
        VignetteRun<unsigned short> run(Rgb(), rect);
        for (int k = 0; k < 3; ++k)
        {
            for (int y = 0; y < 10; ++y)
            {
                for (int x = 0; x < 24; ++x)
                {
                    // Display values run from 0 to (23 + 9 + 2) / 40 = 0.85, so nothing clips. The
                    // offset k makes the channels differ, which gives the desaturation something
                    // to work on.
                    run.PlaneAt(k, x, y) = std::pow(float(x + y + k) / 40.0f, kGamma);
                }
            }
        }
        run.parameters[FourCharCode("HVvm")] = kNatural;
        run.parameters[FourCharCode("HVva")] = -80;
        run.parameters[FourCharCode("HVst")] = 30;
        run.parameters[FourCharCode("HVvs")] = 20;
        EXPECT_EQ(run.Run(threads), VlResult::Success);
        // Progress has to end at exactly 1 in each sink, also when there are more tasks than the
        // 10 rows.
        for (const auto& sink : run.sinks)
        {
            EXPECT_EQ(sink->Value(), 1.0);
        }
        std::vector<unsigned short> samples;
        for (int y = 0; y < 10; ++y)
        {
            for (int x = 0; x < 24; ++x)
            {
                for (int c = 0; c < 3; ++c)
                {
                    samples.push_back(run.Sample(x, y, c));
                }
            }
        }
        // The first thread count supplies the reference, and its own comparison below is trivially
        // equal. The other two must match it bit for bit.
        if (first.empty())
        {
            first = samples;
            // The centre is untouched; a corner is darker than its plane value alone would give.
            EXPECT_EQ(run.Sample(12, 5, 0),
                      int(std::pow(std::pow(17.0f / 40.0f, kGamma), 1.0f / kGamma) * 32768.0f));
            // Plane 0 at (23, 9) holds display value 32 / 40 = 0.8, or 26214 in 16 bits. The
            // margin of 1000 rules out a mere rounding difference.
            EXPECT_LT(run.Sample(23, 9, 0), int(32.0f / 40.0f * 32768.0f) - 1000);
        }
        EXPECT_EQ(samples, first);
    }
}

TEST(VignetteStage, ParametersAreClampedToTheirControls)
{
    // Out of range, then the nearest values in range.
    std::vector<unsigned char> outputs[2];
    // The arrays are read in parallel: index 0 holds the values out of range, index 1 the limit
    // each should fall back to, such as 100 for 5000 and 0 for -40.
    const int amounts[] = {5000, 100};
    const int sizes[] = {-40, 0};
    const int feathers[] = {900, 100};
    for (int i = 0; i < 2; ++i)
    {
        VignetteRun<unsigned char> run(Grey(), VlRect(0, 0, 8, 8));
        run.FillColour(0.3f);
        run.parameters[FourCharCode("HVvm")] = kNatural;
        run.parameters[FourCharCode("HVva")] = amounts[i];
        run.parameters[FourCharCode("HVvs")] = sizes[i];
        run.parameters[FourCharCode("HVvf")] = feathers[i];
        EXPECT_EQ(run.Run(), VlResult::Success);
        for (int y = 0; y < 8; ++y)
        {
            for (int x = 0; x < 8; ++x)
            {
                outputs[i].push_back(run.Sample(x, y, 0));
            }
        }
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

// The highlight recovery has no control: a document's value reaches the shading unchanged, while the keys
// with a control are clamped to it.
TEST(VignetteStage, RecoveryKeepsItsStoredValue)
{
    const struct
    {
        int recovery;
        float expected;
    } cases[] = {{0, 0.0f}, {40, 0.4f}, {150, 1.5f}, {-20, -0.2f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.recovery);
        // Stored numbers are percentages: 150 reads as 1.5 and -20 as -0.2, while the amount of
        // 250 is first limited to 100 and reads as 1.
        const ParameterMap parameters = {{FourCharCode("HVvh"), c.recovery}, {FourCharCode("HVva"), 250}};
        const VignetteParameters read = VignetteParameters::Read(parameters);
        EXPECT_FLOAT_EQ(read.recovery, c.expected);
        EXPECT_FLOAT_EQ(read.amount, 1.0f);
    }
}

TEST(VignetteStage, AbortAndBrokenContextsEndTheStage)
{
    VignetteRun<unsigned char> run(Grey(), VlRect(0, 0, 4, 4));
    // The request is global and must be pending before Run() starts.
    RequestFinalRenderingAbort();
    EXPECT_EQ(run.Run(), VlResult::Cancelled);
    // Declared for the effect of its construction: the runs below expect Failure, so the abort
    // must no longer be pending.
    FinalRenderingAbort fresh;

    // Planes that do not cover the destination, or too few of them, fail instead of reading outside.
    run.pipeline.context.planes[0] = AllocatePlane(ImageFormat::Plane(), VlRect(0, 0, 4, 2));
    EXPECT_EQ(run.Run(), VlResult::Failure);
    // planeCount still says 1 while the vector is empty, so the stage has to check the vector's
    // size and not trust the count.
    run.pipeline.context.planes.clear();
    EXPECT_EQ(run.Run(), VlResult::Failure);
}

} // namespace
