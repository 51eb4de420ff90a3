// The focus plane's pixel kernels: region coverage screened into a plane, the selection's focus values
// and the vignette's selection weight, and the centroid sums.
#include "render/ClosedCurveRegion.h"
#include "render/FocusCentroidSums.h"
#include "render/PlanarRegion.h"
#include "render/RadialRegion.h"
#include "render/RasterizeFocusRegions.h"
#include "render/SelectionCoverage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace
{

using halvo::SampleRows;

// The diagonal D is sqrt(3000^2 + 2000^2) = 3605.55 pixels and the centre is (1500, 1000). Region
// sizes are fractions of D.
const VlRect kRef(0, 0, 3000, 2000);

// A small owned plane anywhere in image coordinates.
struct TestPlane
{
    // In the initialisers rect is the parameter, so samples can be sized from it although the
    // field of that name is set later.
    TestPlane(const VlRect& rect, float fill)
        : samples(std::size_t(rect.Width()) * rect.Height(), fill), rect(rect)
    {
    }
    // A view into samples with step 1 between pixels and one width between rows; it owns nothing
    // and must not outlive the plane.
    SampleRows<float> Rows() { return SampleRows<float>{samples.data(), 1, rect.Width(), rect}; }
    float At(int x, int y) const
    {
        // Positions are image coordinates, so the plane's corner is subtracted first. Nothing
        // checks that the pixel lies inside rect.
        return samples[std::size_t(y - rect.top) * rect.Width() + (x - rect.left)];
    }

    std::vector<float> samples;
    VlRect rect;
};

// The coverage one region screens into a single pixel that starts at 0.
float CoverageAt(const SingleRegion& region, int x, int y, const VlRect& reference = kRef)
{
    // Screening a coverage c over 0 gives 1 - (1 - 0) * (1 - c) = c, so the pixel ends up holding
    // the coverage itself.
    TestPlane pixel(VlRect(x, y, x + 1, y + 1), 0.0f);
    halvo::ScreenRegionCoverage(region, pixel.Rows(), reference);
    return pixel.At(x, y);
}

TEST(FocusRegionRaster, DefaultRadialRegionOnItsRings)
{
    // D = 3605.55: rx * D = 721.11, inner ring 432.67, outer ring 1009.55 pixels from (1500, 1000).
    const RadialRegion region;
    // A tolerance of 0 asks for exactly 1 inside the inner ring and exactly 0 beyond the outer
    // one. At 433 pixels, just past the inner ring, 1e-5 also demands a falloff that starts flat:
    // a straight ramp would already have lost about 0.0006.
    struct Row
    {
        int x, y;
        float expected, tolerance;
    } rows[] = {
        {1500, 1000, 1.0f, 0.0f},
        {1500 + 432, 1000, 1.0f, 0.0f},
        {1500, 1000 - 432, 1.0f, 0.0f},
        {1500 + 433, 1000, 1.0f, 1e-5f},
        {1500 + 721, 1000, 0.5f, 1e-3f},
        {1500, 1000 + 721, 0.5f, 1e-3f},
        {1500 + 510, 1000 + 510, 0.5f, 1e-3f}, // 721.2 pixels along the diagonal
        {1500 + 1009, 1000, 0.0f, 1e-5f},
        {1500 + 1010, 1000, 0.0f, 0.0f},
        {0, 0, 0.0f, 0.0f},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.x << ", " << row.y);
        EXPECT_NEAR(CoverageAt(region, row.x, row.y), row.expected, row.tolerance);
    }
}

TEST(FocusRegionRaster, ScreeningCombinesCoverages)
{
    // On R = (0, 0, 30, 40), D = 50: a default radial region reaches r = 1 exactly 10 pixels from its centre
    // (15, 20), where its coverage is exactly one half.
    const VlRect reference(0, 0, 30, 40);
    RegionList list;
    list.AddRegion(SingleRegion::RadialType);
    EXPECT_FLOAT_EQ(CoverageAt(*list.At(0), 25, 20, reference), 0.5f);

    // The second region equals the first, so (25, 20) gets 1 - 0.5 * 0.5 = 0.75. The closed curve
    // must leave that unchanged.
    list.AddRegion(SingleRegion::RadialType);
    list.AddRegion(SingleRegion::ClosedCurveType);
    TestPlane plane(VlRect(24, 19, 26, 21), 0.0f);
    halvo::ScreenRegions(list, plane.Rows(), reference);
    EXPECT_FLOAT_EQ(plane.At(25, 20), 0.75f);

    // Screening onto what is already there: 0.5 under a coverage of 0.5 gives 0.75 as well.
    TestPlane half(VlRect(25, 20, 26, 21), 0.5f);
    halvo::ScreenRegionCoverage(*list.At(0), half.Rows(), reference);
    EXPECT_FLOAT_EQ(half.At(25, 20), 0.75f);
}

TEST(FocusRegionRaster, ClosedCurvesAndEmptyListsChangeNothing)
{
    RegionList list;
    list.AddRegion(SingleRegion::ClosedCurveType);
    // The block lies around the centre of the reference, where a default radial region covers
    // fully, so a curve treated as an area there would show at once. The comparison is exact: 0.25
    // may not even be rounded.
    TestPlane plane(VlRect(1490, 990, 1510, 1010), 0.25f);
    halvo::ScreenRegions(list, plane.Rows(), kRef);
    list.Clear();
    halvo::ScreenRegions(list, plane.Rows(), kRef);
    for (float value : plane.samples)
    {
        EXPECT_EQ(value, 0.25f);
    }
}

TEST(FocusRegionRaster, PlanarBandIsSharpOnItsCentreLine)
{
    // Default band on D = 50: ry * D = 5, feather 1: 1 on the line, 0.5 at 5 pixels, 0 from 10 pixels.
    const VlRect reference(0, 0, 30, 40);
    // With feather 1 the inner edge falls on the centre line and the outer one at twice 5 pixels.
    // Coverage depends only on the distance to the line, so (29, 15) matches (15, 25).
    const PlanarRegion band(SingleRegion::PlanarType);
    EXPECT_FLOAT_EQ(CoverageAt(band, 15, 20, reference), 1.0f);
    EXPECT_NEAR(CoverageAt(band, 0, 20, reference), 1.0f, 1e-4f);
    EXPECT_NEAR(CoverageAt(band, 15, 25, reference), 0.5f, 1e-6f);
    EXPECT_NEAR(CoverageAt(band, 29, 15, reference), 0.5f, 1e-4f);
    EXPECT_EQ(CoverageAt(band, 15, 30, reference), 0.0f);
    EXPECT_EQ(CoverageAt(band, 15, 10, reference), 0.0f);
}

TEST(FocusRegionRaster, HalfPlaneCoversItsSideAndFadesOverTwoWidths)
{
    // Angle 0: everything below the line y = 1000 is covered; above it the coverage reaches 0 at
    // 0.2 * D = 721.1 pixels.
    const PlanarRegion half(SingleRegion::HalfPlanarType);
    // The fade ends at y = 1000 - 721.1 = 278.9. So 640, 360 pixels above the line, is about half
    // way, 280 is still just inside the fade and 278 must be exactly 0.
    struct Row
    {
        int x, y;
        float expected, tolerance;
    } rows[] = {
        {1500, 1999, 1.0f, 0.0f},  {0, 1001, 1.0f, 0.0f},    {2999, 1500, 1.0f, 0.0f},
        {1500, 1000, 1.0f, 1e-5f}, {1500, 640, 0.5f, 2e-3f}, {1500, 280, 0.0f, 1e-4f},
        {1500, 278, 0.0f, 0.0f},   {1500, 0, 0.0f, 0.0f},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.x << ", " << row.y);
        EXPECT_NEAR(CoverageAt(half, row.x, row.y), row.expected, row.tolerance);
    }

    // A quarter turn: the covered side's local +y points to the left of the image.
    PlanarRegion turned(SingleRegion::HalfPlanarType);
    // Half pi turns the fade towards +x: everything left of x = 1500 is covered, 360 pixels to the
    // right is the half-way point, and 722 lies beyond the end at 721.1.
    turned.angle = 1.5707964f;
    EXPECT_NEAR(CoverageAt(turned, 1499, 1000), 1.0f, 1e-5f);
    EXPECT_NEAR(CoverageAt(turned, 0, 0), 1.0f, 1e-5f);
    EXPECT_NEAR(CoverageAt(turned, 1500 + 360, 1000), 0.5f, 2e-3f);
    EXPECT_EQ(CoverageAt(turned, 1500 + 722, 1000), 0.0f);
}

TEST(FocusRegionRaster, DegenerateRegionsStayDefined)
{
    struct Row
    {
        const char* name;
        float rx, ry, feather;
        // The plane starts at 0.25, so 0.25 here means the region added nothing and 1 means full
        // coverage. Zero radii and a NaN feather add nothing; a zero feather only makes the edge
        // hard.
        float expectedAtCentre;
    } rows[] = {
        {"zero rx", 0.0f, 0.2f, 0.4f, 0.25f},
        {"zero ry", 0.2f, 0.0f, 0.4f, 0.25f},
        {"zero feather", 0.2f, 0.2f, 0.0f, 1.0f},
        {"negative radii act as their size", -0.2f, -0.2f, 0.4f, 1.0f},
        {"infinite radii cover everything", std::numeric_limits<float>::infinity(),
         std::numeric_limits<float>::infinity(), 0.4f, 1.0f},
        {"NaN feather", 0.2f, 0.2f, std::numeric_limits<float>::quiet_NaN(), 0.25f},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        RadialRegion region;
        region.rx = row.rx;
        region.ry = row.ry;
        region.feather = row.feather;
        // Three by three pixels around the centre: with a zero radius, a plain division would give
        // 0 / 0 in the middle and x / 0 beside it.
        TestPlane plane(VlRect(1499, 999, 1502, 1002), 0.25f);
        halvo::ScreenRegionCoverage(region, plane.Rows(), kRef);
        for (float value : plane.samples)
        {
            // A NaN coverage would spread through the screening into the plane, so every pixel is
            // checked, not only the centre.
            EXPECT_FALSE(std::isnan(value));
        }
        EXPECT_EQ(plane.At(1500, 1000), row.expectedAtCentre);
    }
}

TEST(FocusRegionRaster, ALongListStopsBetweenRegions)
{
    RegionList list;
    list.AddRegion(SingleRegion::RadialType);
    list.AddRegion(SingleRegion::PlanarType);
    int calls = 0;
    TestPlane plane(VlRect(1500, 1000, 1501, 1001), 0.0f);
    // The callback is how a caller stops a long list: it throws, and the exception passes through
    // ScreenRegions to the caller.
    const auto stopAtSecond = [&calls]
    {
        if (++calls == 2)
        {
            throw std::runtime_error("stop");
        }
    };
    EXPECT_THROW(halvo::ScreenRegions(list, plane.Rows(), kRef, stopAtSecond), std::runtime_error);
    EXPECT_EQ(calls, 2);
    // Nothing is rolled back: the radial region's core had already been screened in before the
    // throw.
    EXPECT_EQ(plane.At(1500, 1000), 1.0f);
}

template <typename T>
struct TestMask
{
    // Values are listed row by row and must number width times height, since the view takes its
    // row step from rect.
    TestMask(const VlRect& rect, std::vector<T> values) : samples(std::move(values)), rect(rect) {}
    SampleRows<const T> Rows() const { return SampleRows<const T>{samples.data(), 1, rect.Width(), rect}; }
    std::vector<T> samples;
    VlRect rect;
};

TEST(SelectionFocus, HardEdgeThresholdsAtOneHalfAndInverts)
{
    // A 2 x 1 mask at (1, 0) inside a 4 x 1 strip: the outer pixels lie outside the mask.
    const TestMask<unsigned char> mask(VlRect(1, 0, 3, 1), {128, 127});
    // Kept in a named variable because the kernels take a pointer to the rows, where null means
    // that there is no mask.
    const auto rows = mask.Rows();
    // -1 is not a possible focus value, so a pixel that the kernel skipped would be seen.
    TestPlane plane(VlRect(0, 0, 4, 1), -1.0f);

    halvo::WriteSelectionFocus<unsigned char>(&rows, plane.Rows(), 1.0f, false);
    // 128 / 255 = 0.502 lies above one half and 127 / 255 = 0.498 below it. Pixels outside the
    // mask count as unselected.
    EXPECT_EQ(plane.samples, (std::vector<float>{0.0f, 1.0f, 0.0f, 0.0f}));
    halvo::WriteSelectionFocus<unsigned char>(&rows, plane.Rows(), 1.0f, true);
    // Inversion comes last and covers the pixels outside the mask too, so they turn into 1.
    EXPECT_EQ(plane.samples, (std::vector<float>{1.0f, 0.0f, 1.0f, 1.0f}));
    // A selection without a mask selects nothing.
    halvo::WriteSelectionFocus<unsigned char>(nullptr, plane.Rows(), 1.0f, false);
    EXPECT_EQ(plane.samples, (std::vector<float>(4, 0.0f)));
    halvo::WriteSelectionFocus<unsigned char>(nullptr, plane.Rows(), 1.0f, true);
    EXPECT_EQ(plane.samples, (std::vector<float>(4, 1.0f)));
}

TEST(SelectionFocus, EdgeSetsTheContrast)
{
    const TestMask<unsigned char> bytes(VlRect(0, 0, 4, 1), {0, 51, 255, 200});
    const auto byteRows = bytes.Rows();
    TestPlane plane(VlRect(0, 0, 4, 1), 0.0f);
    // Edge 0 passes the coverage on unchanged, only scaled to 0..1.
    halvo::WriteSelectionFocus<unsigned char>(&byteRows, plane.Rows(), 0.0f, false);
    EXPECT_EQ(plane.samples, (std::vector<float>{0.0f, 51.0f / 255.0f, 1.0f, 200.0f / 255.0f}));

    // Edge 0.5: a line from 0.25 (focus 0) to 0.75 (focus 1).
    const TestMask<float> floats(VlRect(0, 0, 4, 1), {0.25f, 0.375f, 0.5f, 0.75f});
    const auto floatRows = floats.Rows();
    halvo::WriteSelectionFocus<float>(&floatRows, plane.Rows(), 0.5f, false);
    // 0.375 gives (0.375 - 0.25) * 2 = 0.25. All these numbers are exact in binary, which is what
    // allows an exact comparison.
    EXPECT_EQ(plane.samples, (std::vector<float>{0.0f, 0.25f, 0.5f, 1.0f}));

    // Full coverage is 32768 in 16-bit masks, not 65535, so 16384 is exactly one half.
    const TestMask<unsigned short> words(VlRect(0, 0, 4, 1), {0, 16384, 32768, 8192});
    const auto wordRows = words.Rows();
    halvo::WriteSelectionFocus<unsigned short>(&wordRows, plane.Rows(), 0.0f, false);
    EXPECT_EQ(plane.samples, (std::vector<float>{0.0f, 0.5f, 1.0f, 0.25f}));
}

TEST(SelectionFocus, NaNCoverageCountsAsUnselected)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const TestMask<float> mask(VlRect(0, 0, 3, 1), {nan, 2.0f, -1.0f});
    const auto rows = mask.Rows();
    TestPlane plane(VlRect(0, 0, 3, 1), 0.5f);
    // NaN ends as 0, and coverage outside 0..1 is clamped: 2 becomes 1 and -1 becomes 0.
    halvo::WriteSelectionFocus<float>(&rows, plane.Rows(), 0.0f, false);
    EXPECT_EQ(plane.samples, (std::vector<float>{0.0f, 1.0f, 0.0f}));
    halvo::WriteSelectionWeight<float>(&rows, plane.Rows(), 0.0f, true);
    // NaN turns into 0 before the inversion, so here it gives 1 like any unselected pixel.
    EXPECT_EQ(plane.samples, (std::vector<float>{1.0f, 0.0f, 1.0f}));
}

TEST(SelectionWeight, ScalesBySampleRangeAndInverts)
{
    // 2 x 2 mask at (1, 1) inside a 3 x 3 plane.
    const TestMask<unsigned char> mask(VlRect(1, 1, 3, 3), {0, 255, 102, 51});
    const auto rows = mask.Rows();
    TestPlane plane(VlRect(0, 0, 3, 3), -1.0f);
    halvo::WriteSelectionWeight<unsigned char>(&rows, plane.Rows(), 0.0f, false);
    // The comparisons are exact, so the expected values multiply by a rounded 1 / 255 instead of
    // dividing by 255; the two can differ in the last bit.
    const float k = 1.0f / 255.0f;
    // The mask fills the lower right four of the nine pixels; the fifth value is the mask's own 0,
    // the zeros before it lie outside the mask.
    EXPECT_EQ(plane.samples, (std::vector<float>{0, 0, 0, 0, 0, 255 * k, 0, 102 * k, 51 * k}));
    halvo::WriteSelectionWeight<unsigned char>(&rows, plane.Rows(), 0.0f, true);
    EXPECT_EQ(plane.samples, (std::vector<float>{1, 1, 1, 1, 1, 1 - 255 * k, 1, 1 - 102 * k, 1 - 51 * k}));
}

TEST(FocusCentroid, SumsWeightedPositionsInPlaneCoordinates)
{
    TestPlane plane(VlRect(2, 3, 6, 5), 1.0f);
    // Built by hand because Rows() gives a writable view, while the sum takes a view of const
    // samples.
    auto sums = halvo::SumFocusCentroid(SampleRows<const float>{plane.samples.data(), 1, 4, plane.rect});
    EXPECT_EQ(sums.sumWeight, 8.0);
    // Positions count from the image origin, not from the plane's corner, and without a half-pixel
    // offset: (2 + 3 + 4 + 5) * 2 = 28, and for y (3 + 4) * 4 = 28.
    EXPECT_EQ(sums.sumX, 28.0);
    EXPECT_EQ(sums.sumY, 28.0);

    // The two sums above happen to be equal, so a single pixel tells the axes apart. Index 5 is
    // (3, 4), which at weight 0.5 gives 1.5 and 2.
    plane.samples = {0, 0, 0, 0, 0, 0.5f, 0, 0};
    sums = halvo::SumFocusCentroid(SampleRows<const float>{plane.samples.data(), 1, 4, plane.rect});
    EXPECT_EQ(sums.sumWeight, 0.5);
    EXPECT_EQ(sums.sumX, 1.5);
    EXPECT_EQ(sums.sumY, 2.0);
}

TEST(FocusCentroid, DoubleSumsKeepGrowingOverLargeStrips)
{
    // 4000 x 500 fully in focus: in float the x sums would stall far below the true value.
    TestPlane plane(VlRect(0, 0, 4000, 500), 1.0f);
    const auto sums =
        halvo::SumFocusCentroid(SampleRows<const float>{plane.samples.data(), 1, 4000, plane.rect});
    EXPECT_EQ(sums.sumWeight, 2000000.0);
    // This is 3,999,000,000. Floats of that size lie 256 apart, so adding small x values would
    // change nothing; a double holds every whole number up to 2^53, so the sum can be compared
    // exactly.
    EXPECT_EQ(sums.sumX, 3999.0 * 4000.0 / 2.0 * 500.0);
    EXPECT_EQ(sums.sumY, 499.0 * 500.0 / 2.0 * 4000.0);
}

} // namespace
