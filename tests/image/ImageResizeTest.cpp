/*
 * Checks image resampling in two ways: against rows whose results were worked out by hand, and by
 * properties that hold for any content, such as constant images staying constant and the job count
 * not mattering. MakeImage and MakeRow build sources from a function or a list, Resampled runs one
 * into a fresh destination, and Samples flattens the result for comparison. The later tests split
 * the work with CreateScaleJobs and look at the jobs themselves: their tiles, their shared
 * ownership of the images, and how their results are reduced to one.
 */
#include "image/ImageResize.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{

// Source and destination are shared pointers because jobs hold on to the images they work on.
template <typename T>
using ImagePtr = std::shared_ptr<Image<T>>;

// Meant for 1, 3 or 4 channels: 1 gives gray, 3 gives RGB, and 4 gives RGB with alpha as the last
// sample.
ImageFormat FormatWith(int channels)
{
    if (channels == 1)
    {
        return ImageFormat{ColorModel::Gray, 1, false, 1, 1, 1};
    }
    return ImageFormat{ColorModel::RGB, 3, channels == 4, 1, 1, channels};
}

// Calls value(x, y, c) with the image's absolute coordinates, so a rectangle that starts at (9, 3)
// passes 9 and 3 first, not 0 and 0. Results are converted to T, so they should fit its range. T
// can't be deduced from the arguments and has to be named by the caller.
template <typename T>
ImagePtr<T> MakeImage(const VlRect& rect, int channels, const std::function<int(int, int, int)>& value)
{
    // The deleter hands the image to DeleteImage instead of a plain delete.
    ImagePtr<T> image(new Image<T>(FormatWith(channels), rect), &DeleteImage<Image<T>>);
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        for (int x = rect.left; x < rect.right; ++x)
        {
            for (int c = 0; c < channels; ++c)
            {
                image->PixelAddress(x, y)[c] = T(value(x, y, c));
            }
        }
    }
    return image;
}

// Builds a one-row gray image as wide as the list. The lambda refers to the caller's list, which
// is fine because MakeImage has finished calling it before it returns.
template <typename T>
ImagePtr<T> MakeRow(const std::vector<int>& values)
{
    return MakeImage<T>(VlRect(0, 0, int(values.size()), 1), 1, [&](int x, int, int) { return values[x]; });
}

// Lists samples row by row with the channels innermost, so in an image of n channels sample i
// belongs to channel i % n. Tests rely on this order to find the expected value.
template <typename T>
std::vector<int> Samples(const Image<T>& image)
{
    std::vector<int> samples;
    const VlRect& rect = image.Rect();
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        for (int x = rect.left; x < rect.right; ++x)
        {
            for (int c = 0; c < image.format.totalChannels; ++c)
            {
                samples.push_back(image.PixelAddress(x, y)[c]);
            }
        }
    }
    return samples;
}

// Resamples the whole source into a new destination of the given size, in n jobs.
template <typename T>
ImagePtr<T> Resampled(const ImagePtr<T>& source, int width, int height, int method, int n = 1)
{
    const VlRect destinationRect(0, 0, width, height);
    // The 7s make pixels that no job wrote visible in the comparison that follows.
    ImagePtr<T> destination =
        MakeImage<T>(destinationRect, source->format.totalChannels, [](int, int, int) { return 7; });
    // EXPECT_EQ rather than ASSERT_EQ, since the fatal form returns without a value and can't be
    // used in a function that returns one.
    EXPECT_EQ(ImageResize::Resample<T>(destination, source, source->Rect(), destinationRect, method, n), 0);
    return destination;
}

// The property tests loop over this list, so a method gets their coverage by being named here.
const int kMethods[] = {ScaleMethod::Nearest, ScaleMethod::Triangle,         ScaleMethod::Bicubic,
                        ScaleMethod::Lanczos, ScaleMethod::LanczosUnwidened, ScaleMethod::NearestRounded};

} // namespace

// Single rows: the vertical pass sees one row (every reflected tap lands on it), so each case shows the
// horizontal weights alone. The 16-bit case resamples the same row times 128; its results show the trace of
// weight that the tables hold just inside distance 1 (entry 4999 stands for 0.9999, not 1).
struct RowCase
{
    // Turned into the test's name at the end of the table, so two labels must still differ once
    // their spaces have become underscores.
    const char* label;
    int method;
    std::vector<int> source;
    int width;
    std::vector<int> expected8;
    // Not simply expected8 times 128, because the 16-bit result keeps precision that 8 bits round
    // away: lanczos halving gives 187 in 8 bits but 23921 in 16, while 187 * 128 is 23936.
    std::vector<int> expected16;
};

class ResampleRow : public ::testing::TestWithParam<RowCase>
{
};

TEST_P(ResampleRow, GivesTheResultsWorkedOutByHand)
{
    const RowCase& c = GetParam();
    EXPECT_EQ(Samples(*Resampled(MakeRow<unsigned char>(c.source), c.width, 1, c.method)), c.expected8);
    std::vector<int> source16;
    for (int v : c.source)
    {
        // 255 * 128 = 32640 stays below the 16-bit full intensity of 32768, so the scaled sources
        // are all in range.
        source16.push_back(v * 128);
    }
    EXPECT_EQ(Samples(*Resampled(MakeRow<unsigned short>(source16), c.width, 1, c.method)), c.expected16);
}

// An example of the trace in the 16-bit results: in triangle doubling, destination column 0 sits
// on source column 0, with column 1 on its right and again, by reflection, on its left. Both get
// weight 0.0001, which moves 1280 by 2 * 0.0001 * (6400 - 1280) = 1.02 and stores 1281. In 8 bits
// the same shift is 0.008 and vanishes in rounding.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResampleRow,
    ::testing::Values(
        // Destination column x takes source column floor((x + 0.5) * 2): 1 and 3.
        RowCase{"nearest halving", ScaleMethod::Nearest, {10, 20, 30, 40}, 2, {20, 40}, {2560, 5120}},
        // floor((x + 0.5) / 2): 0, 0, 1, 1, ...
        RowCase{"nearest doubling",
                ScaleMethod::Nearest,
                {10, 20, 30, 40},
                8,
                {10, 10, 20, 20, 30, 30, 40, 40},
                {1280, 1280, 2560, 2560, 3840, 3840, 5120, 5120}},
        // floor(x * 2 + 0.5): 0 and 2.
        RowCase{"rounded halving", ScaleMethod::NearestRounded, {10, 20, 30, 40}, 2, {10, 30}, {1280, 3840}},
        // floor(x / 2 + 0.5): 0, 1, 1, 2, 2, 3, 3 and 4, which is clamped to the last column.
        RowCase{"rounded doubling",
                ScaleMethod::NearestRounded,
                {10, 20, 30, 40},
                8,
                {10, 20, 20, 30, 30, 40, 40, 40},
                {1280, 2560, 2560, 3840, 3840, 5120, 5120, 5120}},
        // Enlarging leaves the tent at radius 1: halfway positions average their two neighbours; the last one
        // (3.5) averages column 3 with column 4, reflected to column 2.
        RowCase{"triangle doubling",
                ScaleMethod::Triangle,
                {10, 50, 90, 30},
                8,
                {10, 30, 50, 70, 90, 60, 30, 60},
                {1281, 3840, 6400, 8960, 11519, 7680, 3842, 7680}},
        // Halving 8 columns: r = 7/3 * 0.9 = 2.1, so f = 2 and the weights at distances 1, 0, 1, 2 are
        // 1/4, 1/2, 1/4, 0. Column 0 reads columns 1, 0, 1.
        RowCase{"triangle halving",
                ScaleMethod::Triangle,
                {40, 80, 120, 200, 0, 100, 36, 4},
                4,
                {60, 130, 75, 44},
                {7680, 16640, 9600, 5632}},
        // Position 0.5: taps -1, 0, 1, 2 read columns 1, 0, 1, 2 with weights -1/16, 9/16, 9/16, -1/16:
        // -2 + 90 + 18 - 0 = 106. Position 1.5: -10 + 18 + 0 - 0 = 8.
        RowCase{"bicubic doubling",
                ScaleMethod::Bicubic,
                {160, 32, 0, 0},
                8,
                {160, 106, 32, 8, 0, 0, 0, 0},
                {20478, 13568, 4097, 1024, 0, 0, 0, 0}},
        // The cubic overshoots a step: 17/16 * 250 stores 255 (32768 in 16 bits), -1/16 * 250 stores 0.
        RowCase{"bicubic clamps",
                ScaleMethod::Bicubic,
                {0, 0, 250, 250},
                8,
                {0, 0, 0, 125, 250, 255, 250, 255},
                {0, 0, 2, 16000, 31998, 32768, 32000, 32768}},
        // Enlarging: f = 1, the lobe is zero from distance 1 on, and halfway positions weigh their two
        // neighbours alike.
        RowCase{"lanczos doubling",
                ScaleMethod::Lanczos,
                {10, 50, 90, 30},
                8,
                {10, 30, 50, 70, 90, 60, 30, 60},
                {1282, 3840, 6400, 8960, 11518, 7680, 3843, 7680}},
        // Halving: f = 2, weights 0.2671, 0.4658, 0.2671 at distances 1, 0, 1 and none from 2 on:
        // 0.7329 * 255 and 0.2671 * 255.
        RowCase{"lanczos halving",
                ScaleMethod::Lanczos,
                {0, 0, 255, 255, 0, 0, 0, 0},
                4,
                {0, 187, 68, 0},
                {2, 23921, 8718, 0}},
        // The same halving unwidened: f = 1 picks the even columns.
        RowCase{"lanczos unwidened halving",
                ScaleMethod::LanczosUnwidened,
                {0, 0, 255, 255, 0, 0, 0, 0},
                4,
                {0, 255, 0, 0},
                {0, 32634, 6, 0}}),
    [](const ::testing::TestParamInfo<RowCase>& info)
    {
        // Test names may hold letters, digits and underscores, so the other characters are
        // replaced: "nearest halving" becomes nearest_halving.
        std::string name = info.param.label;
        for (char& ch : name)
        {
            // The cast matters because isalnum is undefined for negative values, which a plain
            // char can have.
            if (!std::isalnum(static_cast<unsigned char>(ch)))
            {
                ch = '_';
            }
        }
        return name;
    });

// The two axes are separable: a source a[x] + b[y] halves to the halved a plus the halved b.
TEST(ImageResize, TriangleHalvingFiltersBothAxes)
{
    // Both axes use weights 1/4, 1/2, 1/4 around the even positions. Row 1 of fb is (8 + 2 * 16 +
    // 4) / 4 = 11, and row 0 reflects row 1 above the edge: (8 + 0 + 8) / 4 = 4. The numbers are
    // chosen so that each entry of fa and fb is whole; otherwise rounding could break the plain
    // sum checked below.
    const int a[] = {40, 80, 120, 200, 0, 100, 36, 4};
    const int b[] = {0, 8, 16, 4, 12, 20, 0, 24};
    const int fa[] = {60, 130, 75, 44};
    const int fb[] = {4, 11, 12, 11};
    const auto source =
        MakeImage<unsigned char>(VlRect(0, 0, 8, 8), 1, [&](int x, int y, int) { return a[x] + b[y]; });
    const auto result = Resampled(source, 4, 4, ScaleMethod::Triangle);
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            EXPECT_EQ(result->PixelAddress(x, y)[0], fa[x] + fb[y]) << x << ", " << y;
        }
    }
}

// The 16-bit range ends at 32768, not 65535: an overshoot stores 32768, full intensity passes unchanged.
TEST(ImageResize, SixteenBitResultsClampToFullIntensity)
{
    // Destination column 5 stands at position 2.5, where the taps weigh 17/16 * 32768 = 34816,
    // which is clamped to 32768. Column 1 comes to -1/16 * 32768 and is clamped to 0.
    const auto source = MakeRow<unsigned short>({0, 0, 32768, 32768});
    EXPECT_EQ(Samples(*Resampled(source, 8, 1, ScaleMethod::Bicubic)),
              std::vector<int>({0, 0, 2, 16384, 32766, 32768, 32768, 32768}));
}

TEST(ImageResize, RoundedResampleOfATileOverTheSourceRectangleIsACopy)
{
    const auto source = MakeImage<unsigned char>(VlRect(0, 0, 4, 4), 3,
                                                 [](int x, int y, int c) { return 50 * c + 4 * y + x; });
    const auto destination = MakeImage<unsigned char>(VlRect(0, 0, 4, 4), 3, [](int, int, int) { return 0; });
    // The extents claim a halving, but a tile over the source's own rectangle is copied as it stands.
    ASSERT_EQ(ImageResize::Resample<unsigned char>(destination, source, VlRect(0, 0, 8, 8),
                                                   VlRect(0, 0, 4, 4), ScaleMethod::NearestRounded, 1),
              0);
    // Had the halving been applied, pixel (1, 0) would have read column floor(1 * 2 + 0.5) = 2 and
    // stored 2; the copy stores 1.
    EXPECT_EQ(Samples(*destination), Samples(*source));
}

// A destination that holds only part of the scaled image (a preview's visible area) gets the same pixels as
// that part of the whole, since positions are absolute.
TEST(ImageResize, PartOfTheDestinationMatchesTheWholeResample)
{
    // From 23 x 17 to 31 x 12 the image is enlarged across and reduced down, so one run uses both
    // kinds of scaling.
    const auto source = MakeImage<unsigned char>(
        VlRect(0, 0, 23, 17), 3, [](int x, int y, int c) { return (x * 37 + y * 11 + c * 50) % 256; });
    for (int method : kMethods)
    {
        SCOPED_TRACE(method);
        const auto whole = Resampled(source, 31, 12, method);
        const VlRect part(9, 3, 20, 10);
        const auto destination = MakeImage<unsigned char>(part, 3, [](int, int, int) { return 0; });
        // The destination rectangle passed is still the full 31 x 12, since it sets the scale; the
        // smaller image just limits which pixels are written. Two jobs run here against one for
        // the whole, so a seam between tiles is checked as well.
        ASSERT_EQ(ImageResize::Resample<unsigned char>(destination, source, source->Rect(),
                                                       VlRect(0, 0, 31, 12), method, 2),
                  0);
        for (int y = part.top; y < part.bottom; ++y)
        {
            for (int x = part.left; x < part.right; ++x)
            {
                for (int c = 0; c < 3; ++c)
                {
                    ASSERT_EQ(destination->PixelAddress(x, y)[c], whole->PixelAddress(x, y)[c])
                        << x << ", " << y;
                }
            }
        }
    }
}

// Holds no state; it exists so that the tests below run once with 8-bit and once with 16-bit
// samples.
template <typename T>
class ResampleProperties : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(ResampleProperties, SampleTypes);

TYPED_TEST(ResampleProperties, ConstantImagesStayConstant)
{
    using T = TypeParam;
    // The value of full intensity, which in 16 bits is 32768 and not the largest value the type
    // can hold.
    const int full = sizeof(T) == 1 ? 255 : 32768;
    const int levels[] = {0, 1, full / 3, full - 1, full};
    // The four channels hold 1, full / 3, full - 1 and full: 1, 85, 254 and 255 in 8 bits. Values
    // next to the ends of the range show up weights that don't add up to one, as well as rounding
    // that drifts.
    const auto source = MakeImage<T>(VlRect(0, 0, 41, 29), 4, [&](int, int, int c) { return levels[c + 1]; });
    // Covers reducing, the same size, enlarging, strong reducing and a single pixel that stands
    // for the whole image.
    const std::pair<int, int> sizes[] = {{20, 15}, {41, 29}, {97, 61}, {7, 3}, {1, 1}};
    for (int method : kMethods)
    {
        for (const auto& [width, height] : sizes)
        {
            SCOPED_TRACE(testing::Message() << "method " << method << ", " << width << "x" << height);
            const auto result = Resampled(source, width, height, method, 3);
            const std::vector<int> samples = Samples(*result);
            for (std::size_t i = 0; i < samples.size(); ++i)
            {
                ASSERT_EQ(samples[i], levels[i % 4 + 1]) << "sample " << i;
            }
        }
    }
}

// At the same size every position falls on a pixel. The kernels' tables hold a trace of weight just inside
// distance 1, which shows only in 16 bits.
TYPED_TEST(ResampleProperties, SameSizeIsTheIdentity)
{
    using T = TypeParam;
    const int full = sizeof(T) == 1 ? 255 : 32768;
    // The remainder by full + 1 spreads the values over 0 to full, both included, so neighbouring
    // pixels can differ by nearly the whole range.
    const auto source =
        MakeImage<T>(VlRect(0, 0, 33, 21), 3,
                     [&](int x, int y, int c) { return (x * 7919 + y * 104729 + c * 31) % (full + 1); });
    for (int method : kMethods)
    {
        SCOPED_TRACE(method);
        // The nearest methods read a single pixel and so have no trace to allow for. For the
        // others a tolerance is needed in 16 bits: a triangle neighbour of weight 0.0001 can shift
        // a sample by up to 3.3, and two neighbours on each axis by about 13, which is within 16.
        const bool exact =
            sizeof(T) == 1 || method == ScaleMethod::Nearest || method == ScaleMethod::NearestRounded;
        const std::vector<int> expected = Samples(*source);
        const std::vector<int> result = Samples(*Resampled(source, 33, 21, method, 4));
        for (std::size_t i = 0; i < result.size(); ++i)
        {
            ASSERT_NEAR(result[i], expected[i], exact ? 0 : 16) << "sample " << i;
        }
    }
}

TYPED_TEST(ResampleProperties, TheNumberOfJobsDoesNotChangeThePixels)
{
    using T = TypeParam;
    const int full = sizeof(T) == 1 ? 255 : 32768;
    const auto source =
        MakeImage<T>(VlRect(0, 0, 37, 23), 3,
                     [&](int x, int y, int c) { return (x * x * 13 + y * 101 + c * 977) % (full + 1); });
    const std::pair<int, int> sizes[] = {{16, 11}, {50, 31}};
    for (int method : kMethods)
    {
        for (const auto& [width, height] : sizes)
        {
            SCOPED_TRACE(testing::Message() << "method " << method << ", " << width << "x" << height);
            const std::vector<int> single = Samples(*Resampled(source, width, height, method, 1));
            // 600 jobs are more than the 16 x 11 = 176 pixels of the smaller size, so some of them
            // have nothing to do and must not disturb the result.
            for (int n : {2, 3, 5, 8, 600})
            {
                ASSERT_EQ(Samples(*Resampled(source, width, height, method, n)), single) << n << " jobs";
            }
        }
    }
}

TEST(ImageResize, CreatesExactlyNJobsWhoseTilesCoverTheDestination)
{
    const auto source = MakeImage<unsigned char>(VlRect(0, 0, 8, 8), 1, [](int, int, int) { return 1; });
    const auto destination =
        MakeImage<unsigned char>(VlRect(0, 0, 10, 6), 1, [](int, int, int) { return 0; });
    // 0 is treated as 1. With 100 jobs for 60 pixels at least 40 tiles are empty, but those jobs
    // still have to exist, so the caller gets the number it asked for.
    for (int n : {0, 1, 4, 7, 100})
    {
        SCOPED_TRACE(n);
        std::vector<std::shared_ptr<ScaleTileData<unsigned char>>> jobs;
        ImageResize::CreateScaleJobs<unsigned char>(jobs, destination, source, VlRect(0, 0, 8, 8),
                                                    VlRect(0, 0, 10, 6), ScaleMethod::Bicubic, n);
        ASSERT_EQ(int(jobs.size()), std::max(n, 1));
        int covered = 0;
        for (const auto& job : jobs)
        {
            const VlRect tile = job->destinationTile->Rect();
            // Empty tiles are counted as 0 explicitly, because an inverted rectangle could have
            // two negative sides whose product is positive.
            covered += tile.IsEmpty() ? 0 : tile.Width() * tile.Height();
            if (!tile.IsEmpty())
            {
                EXPECT_TRUE(tile.IsInside(destination->Rect()));
                // A view: it writes into the destination's own pixels.
                EXPECT_EQ(job->destinationTile->Samples(), destination->PixelAddress(tile.left, tile.top));
            }
            EXPECT_EQ(job->source, source);
            EXPECT_EQ(job->method, ScaleMethod::Bicubic);
            // A job carries the full destination extents beside its own tile, since source
            // positions are worked out from the whole and not from the tile's corner.
            EXPECT_EQ(job->destinationRect, VlRect(0, 0, 10, 6));
        }
        // The tile areas must add up to 10 * 6, so no part of the destination is left out.
        EXPECT_EQ(covered, 60);
    }
}

TEST(ImageResize, JobsKeepTheirDestinationAlive)
{
    auto source = MakeImage<unsigned char>(VlRect(0, 0, 8, 8), 1, [](int x, int, int) { return 10 * x; });
    auto destination = MakeImage<unsigned char>(VlRect(0, 0, 4, 4), 1, [](int, int, int) { return 0; });
    std::vector<std::shared_ptr<ScaleTileData<unsigned char>>> jobs;
    ImageResize::CreateScaleJobs<unsigned char>(jobs, destination, source, VlRect(0, 0, 8, 8),
                                                VlRect(0, 0, 4, 4), ScaleMethod::Nearest, 2);
    // A weak pointer watches the image without keeping it alive. Once the two local pointers are
    // reset, the jobs are what holds the images.
    const std::weak_ptr<Image<unsigned char>> watch = destination;
    destination.reset();
    source.reset();
    ASSERT_FALSE(watch.expired());
    for (const auto& job : jobs)
    {
        EXPECT_EQ(ScaleTile<unsigned char>()(job), 0);
    }
    // Destination column 3 takes source column floor(3.5 * 2) = 7, which holds 70. This read has
    // to come before the jobs are cleared, since the lock gives null once the image is gone.
    EXPECT_EQ(watch.lock()->PixelAddress(3, 0)[0], 70);
    jobs.clear();
    EXPECT_TRUE(watch.expired());
}

TEST(ImageResize, UnknownMethodsAndEmptyExtentsWriteNothing)
{
    const auto source = MakeImage<unsigned char>(VlRect(0, 0, 8, 8), 1, [](int, int, int) { return 200; });
    // Both kinds of case return 0: a method outside the known ones, here 6 and -1, and extents
    // without area, such as a rectangle with height but no width, count as nothing to do and not
    // as errors. The source is 200 throughout, so a single written pixel would stand out among the
    // 7s.
    const struct
    {
        int method;
        VlRect sourceRect;
        VlRect destinationRect;
    } cases[] = {
        {6, VlRect(0, 0, 8, 8), VlRect(0, 0, 4, 4)},
        {-1, VlRect(0, 0, 8, 8), VlRect(0, 0, 4, 4)},
        {ScaleMethod::Bicubic, VlRect(0, 0, 8, 8), VlRect()},
        {ScaleMethod::Lanczos, VlRect(0, 0, 8, 8), VlRect(0, 0, 0, 4)},
        {ScaleMethod::Nearest, VlRect(), VlRect(0, 0, 4, 4)},
        {ScaleMethod::NearestRounded, VlRect(0, 0, 8, 8), VlRect()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.method);
        const auto destination =
            MakeImage<unsigned char>(VlRect(0, 0, 4, 4), 1, [](int, int, int) { return 7; });
        EXPECT_EQ(ImageResize::Resample<unsigned char>(destination, source, c.sourceRect, c.destinationRect,
                                                       c.method, 2),
                  0);
        EXPECT_EQ(Samples(*destination), std::vector<int>(16, 7));
    }
}

TEST(ImageResize, AJobWithoutImagesFails)
{
    EXPECT_EQ(ScaleTile<unsigned char>()(nullptr), -1);
    // A freshly made job has no source and no tile. Like a null job it must report -1 instead of
    // being dereferenced.
    auto job = std::make_shared<ScaleTileData<unsigned short>>();
    EXPECT_EQ(ScaleTile<unsigned short>()(job), -1);
}

TEST(ImageResize, ReduceKeepsTheLastFailure)
{
    // A later failure replaces an earlier one, so -108 then -1 gives -1 and the reverse order
    // gives -108. A 0 leaves the total alone, which is why -108 then 0 stays -108. A positive
    // result is no valid outcome and is recorded as -1.
    const struct
    {
        std::vector<int> results;
        int expected;
    } cases[] = {
        {{0, 0, 0}, 0}, {{0, -108, -1}, -1}, {{0, -1, -108}, -108},
        {{1}, -1},      {{-108, 0}, -108},   {{-1, 1, 0}, -1},
    };
    for (const auto& c : cases)
    {
        // Starts out as success: the case with three zeros has to end at 0.
        VlResult total;
        for (int result : c.results)
        {
            ReduceScaleResult(total, result);
        }
        EXPECT_EQ(int(total), c.expected) << ::testing::PrintToString(c.results);
    }
}
