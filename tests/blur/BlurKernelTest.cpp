/*
 * Checks how a blur kernel gets its focus levels, its outline and its weights, by drawing it into
 * small float planes and reading single samples back. A typical case fills a parameter map, lets
 * CreateKernelShape set up a BlurKernel from it, and has RasterizeKernel write a plane in which
 * offset (0, 0) is the first sample and negative offsets wrap to the far edges. The helpers turn
 * signed offsets into samples, so expectations read as distances from the centre. Rasterised
 * planes are normalised to a sum of one, while thumbnails are centred and hold 1 inside the shape.
 * A kernel drawn before it has a shape gives the identity.
 */
#include "blur/BlurKernel.h"
#include "blur/BuildBlurKernel.h"
#include "blur/KernelShapeFactory.h"
#include "blur/SharedBlurKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
// Builds a plane over the half-open rectangle from (left, top), with every sample set to value.
// Samples are addressed in the rectangle's own coordinates, not from zero, so a plane made at (10,
// 20) has its first sample at (10, 20). A width of 0 gives an empty plane, for which the loops
// write nothing.
std::unique_ptr<SingleChannelImage<float>> MakePlane(int width, int height, float value = 0.0f, int left = 0,
                                                     int top = 0)
{
    auto plane = std::make_unique<SingleChannelImage<float>>(ImageFormat::Plane(),
                                                             VlRect(left, top, left + width, top + height));
    for (int y = top; y < top + height; ++y)
    {
        for (int x = left; x < left + width; ++x)
        {
            *plane->SampleAddress(x, y) = value;
        }
    }
    return plane;
}

void ExpectLevels(const std::vector<FocusLevel>& levels, std::initializer_list<FocusLevel> expected)
{
    // A size mismatch ends this helper before levels[i] could run past the end, but it does not
    // end the calling test, which goes on to its next statement.
    ASSERT_EQ(levels.size(), expected.size());
    size_t i = 0;
    for (const FocusLevel& level : expected)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(levels[i].radius, level.radius, 1e-5f);
        EXPECT_NEAR(levels[i].focus, level.focus, 1e-6f);
        ++i;
    }
}

// Parameters for a shape with no zoom entry; tests that need a zoom insert HVsf themselves. The
// rotation is in degrees, as the tests show by converting it to radians for their own geometry.
ParameterMap Shape(int curvature = 0, int creamy = 0, int rotation = 0)
{
    ParameterMap map;
    map.insert(FourCharCode("HVbc"), curvature);
    map.insert(FourCharCode("HVcr"), creamy);
    map.insert(FourCharCode("HVro"), rotation);
    return map;
}

// The sample of a wrap-around kernel image at the signed offset (c, s): column c right, row s down.
float At(const SingleChannelImage<float>& image, int c, int s)
{
    const VlRect& rect = image.Rect();
    // Negative offsets count back from the far edge: in a plane 32 wide, c = -1 reads column 31
    // and c = -9 column 23. There is no bounds check, so c must stay within -width to width - 1,
    // and s likewise for the height.
    const int col = c >= 0 ? c : rect.Width() + c;
    const int row = s >= 0 ? s : rect.Height() + s;
    return *image.SampleAddress(rect.left + col, rect.top + row);
}

double Sum(const SingleChannelImage<float>& image)
{
    // Adding up in double keeps the rounding of up to 25600 float samples (160 by 160) well below
    // the tolerance of 1e-5 used on the sums.
    double sum = 0.0;
    const VlRect& rect = image.Rect();
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        for (int x = rect.left; x < rect.right; ++x)
        {
            sum += *image.SampleAddress(x, y);
        }
    }
    return sum;
}

// Calls f(c, s, value) for every sample, with its signed wrap-around offset.
void ForEachOffset(const SingleChannelImage<float>& image, const std::function<void(int, int, float)>& f)
{
    const VlRect& rect = image.Rect();
    for (int row = 0; row < rect.Height(); ++row)
    {
        for (int col = 0; col < rect.Width(); ++col)
        {
            // The inverse of the mapping in At. In a plane 32 wide, column 16 is still offset +16
            // and column 17 becomes -15, so each column gets exactly one offset.
            const int c = col <= rect.Width() / 2 ? col : col - rect.Width();
            const int s = row <= rect.Height() / 2 ? row : row - rect.Height();
            f(c, s, *image.SampleAddress(rect.left + col, rect.top + row));
        }
    }
}
} // namespace

TEST(ZoomAspect, AspectAndSectorCounts)
{
    struct Case
    {
        float zoom;
        float aspect;
        int sectors;
    };
    // The expected aspects follow 1 + zoom / 25, so 37 gives 2.48. The sector counts fit five per
    // unit of aspect above 1, rounded up and at least five once there is any stretch: 2.48 gives
    // 7.4, hence 8, while 1.5 would give 3 and is raised to 5.
    const Case cases[] = {
        {0.0f, 1.0f, 0}, {25.0f, 2.0f, 5}, {100.0f, 5.0f, 20}, {12.5f, 1.5f, 5}, {37.0f, 2.48f, 8}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.zoom);
        EXPECT_FLOAT_EQ(ZoomAspect(c.zoom), c.aspect);
        BlurKernel kernel;
        kernel.SetShape(nullptr, 0.0f, 0.0f, 0.0f, 10.0f, ZoomAspect(c.zoom));
        EXPECT_EQ(kernel.GetZoomStepCount(), c.sectors);
    }
    // An aspect below 1 gets no zoom sectors, just like an aspect of exactly 1.
    BlurKernel squeezed;
    squeezed.SetShape(nullptr, 0.0f, 0.0f, 0.0f, 10.0f, 0.5f);
    EXPECT_EQ(squeezed.GetZoomStepCount(), 0);
}

TEST(BuildFocusLevels, UniformPlanes)
{
    // An evenly sharp plane needs only the sharp level {0, 1}, which is not added a second time.
    // An evenly blurred one yields its own level at the full radius of 20, followed by the sharp
    // level.
    ExpectLevels(BuildFocusLevels(*MakePlane(8, 8, 1.0f), 20.0f, 1.0f), {{0.0f, 1.0f}});
    ExpectLevels(BuildFocusLevels(*MakePlane(8, 8, 0.0f), 20.0f, 1.0f), {{20.0f, 0.0f}, {0.0f, 1.0f}});
    // Values outside 0..1 join the end buckets.
    ExpectLevels(BuildFocusLevels(*MakePlane(8, 8, -0.5f), 20.0f, 1.0f), {{20.0f, 0.0f}, {0.0f, 1.0f}});
    ExpectLevels(BuildFocusLevels(*MakePlane(8, 8, 1.5f), 20.0f, 1.0f), {{0.0f, 1.0f}});
    EXPECT_TRUE(BuildFocusLevels(*MakePlane(0, 8), 20.0f, 1.0f).empty());
}

TEST(BuildFocusLevels, HalfSharpHalfBlurredGivesTwoAscendingLevels)
{
    // The plane's origin is (10, 20), so the levels must be gathered over its rectangle and not
    // from zero. Rows 20 and 21 of the four become fully blurred, the other two stay sharp, and
    // the levels come out in order of rising focus.
    auto plane = MakePlane(6, 4, 1.0f, 10, 20);
    for (int y = 20; y < 22; ++y)
    {
        for (int x = 10; x < 16; ++x)
        {
            *plane->SampleAddress(x, y) = 0.0f;
        }
    }
    ExpectLevels(BuildFocusLevels(*plane, 20.0f, 1.0f), {{20.0f, 0.0f}, {0.0f, 1.0f}});
}

TEST(BuildFocusLevels, FewBucketsAndSharpLevel)
{
    // density * radius below 0.5: one bucket (radius 0) holds every pixel; no sharp level is added.
    auto plane = MakePlane(2, 1);
    *plane->SampleAddress(0, 0) = 0.2f;
    *plane->SampleAddress(1, 0) = 0.4f;
    // The level's focus is the mean of the pixels in the bucket, (0.2 + 0.4) / 2 = 0.3, and not
    // the nominal focus of the bucket.
    ExpectLevels(BuildFocusLevels(*plane, 0.3f, 1.0f), {{0.0f, 0.3f}});

    // Density 2 at radius 0.3 makes two buckets; both pixels fall into the blurred one (radius 0.3), so
    // the sharp level follows.
    ExpectLevels(BuildFocusLevels(*plane, 0.3f, 2.0f), {{0.3f, 0.3f}, {0.0f, 1.0f}});
}

TEST(BuildFocusLevels, SparseBucketsSwallowTheirNeighbours)
{
    // 64 pixels, radius 4: five buckets of radius 4, 3, 2, 1, 0 and a threshold of 64 / 5 = 12.
    const float values[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    // The counts add up to 64 and so fill the 8 by 8 plane exactly. Buckets 1, 2 and 3 merge to 9
    // + 10 + 8 = 27 pixels, and their level is the mean weighted by pixels: radius (9 * 3 + 10 * 2
    // + 8 * 1) / 27 = 55 / 27, focus (2.25 + 5 + 6) / 27 = 13.25 / 27.
    const int counts[] = {30, 9, 10, 8, 7};
    auto plane = MakePlane(8, 8);
    int index = 0;
    for (int bucket = 0; bucket < 5; ++bucket)
    {
        for (int k = 0; k < counts[bucket]; ++k, ++index)
        {
            *plane->SampleAddress(index % 8, index / 8) = values[bucket];
        }
    }
    // Bucket 0 is crowded and stands alone; bucket 2 (10 < 12) swallows buckets 3 and 1; bucket 4 finds
    // both neighbours empty.
    ExpectLevels(BuildFocusLevels(*plane, 4.0f, 1.0f),
                 {{4.0f, 0.0f}, {55.0f / 27.0f, 13.25f / 27.0f}, {0.0f, 1.0f}});

    // The kernel takes the radius from its shape settings, so with radius 4 and density 1 it must
    // arrive at the same three levels as the direct call.
    BlurKernel kernel;
    kernel.SetShape(nullptr, 0.0f, 0.0f, 0.0f, 4.0f, 1.0f);
    kernel.SetLevelsFromPlane(*plane, 1.0f);
    EXPECT_EQ(kernel.levels.size(), 3u);
}

TEST(RasterizeKernel, EveryShapeSumsToOneAroundTheCentre)
{
    struct Case
    {
        const char* id;
        int curvature, creamy, zoom;
        float focus, strength, angle;
    };
    const Case cases[] = {
        {"Internal&Circle", 0, 0, 0, 0.0f, 0.0f, 0.0f},
        {"Internal&Circle", 0, 30, 50, 0.2f, 1.0f, 0.7f},
        {"Internal&Circle", 0, -60, 0, 0.0f, 0.0f, 0.0f},
        {"Internal&Heart", 0, 10, 0, 0.0f, 0.0f, 0.0f},
        {"Internal&Heart", 0, -40, 25, 0.5f, 0.6f, 2.0f},
        {"Internal&3 Blades", 0, 0, 0, 0.0f, 0.0f, 0.0f},
        {"Internal&5 Blades", -100, 0, 0, 0.0f, 0.0f, 0.0f},
        {"Internal&8 Blades", 60, 20, 100, 0.3f, 1.0f, 1.0f},
        {"Internal&11 Blades", 100, -100, 0, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.curvature << " " << c.creamy << " " << c.zoom);
        ParameterMap map = Shape(c.curvature, c.creamy);
        map.insert(FourCharCode("HVsf"), c.zoom);
        BlurKernel kernel;
        CreateKernelShape(c.id, map, 9.0f, kernel);
        // The plane starts filled with 5 and with its corner at (3, 7). Samples the rasteriser
        // left untouched would spoil the sum, and offsets have to be counted from the rectangle's
        // corner.
        auto image = MakePlane(160, 160, 5.0f, 3, 7);
        RasterizeKernel(kernel, c.focus, c.strength, c.angle, *image);
        EXPECT_NEAR(Sum(*image), 1.0, 1e-5);
        float largest = 0.0f;
        ForEachOffset(*image,
                      [&](int, int, float v)
                      {
                          EXPECT_GE(v, 0.0f);
                          largest = std::max(largest, v);
                      });
        // A negative HVcr value hollows out the middle, so the largest weight then lies near the
        // rim and the centre cannot be expected to hold it.
        if (c.creamy >= 0)
        {
            EXPECT_FLOAT_EQ(At(*image, 0, 0), largest); // the centre is inside the shape
        }
    }
}

// The expectations rest on where a pixel is sampled: x = c + 0.0001 and y = -s + 0.0001, with y
// pointing up. An offset lying exactly on the radius thus falls inside on one side and outside on
// the other, which makes the disc lopsided by one pixel at its four extremes.
TEST(RasterizeKernel, CircleOfRadiusTenAndItsSlightAsymmetry)
{
    BlurKernel kernel;
    CreateKernelShape("Internal&Circle", Shape(), 10.0f, kernel);
    auto image = MakePlane(32, 32);
    RasterizeKernel(kernel, 0.0f, 0.0f, 0.0f, *image);
    const float inside = At(*image, 0, 0);
    EXPECT_GT(inside, 0.0f);
    EXPECT_FLOAT_EQ(At(*image, 0, 10), inside); // ten rows below, sampled at y = -9.9999
    EXPECT_EQ(At(*image, 0, 11), 0.0f);
    EXPECT_EQ(At(*image, 0, -10), 0.0f); // ten rows above, sampled at y = 10.0001
    EXPECT_FLOAT_EQ(At(*image, -9, 0), inside);
    EXPECT_FLOAT_EQ(At(*image, 10, 0), 0.0f); // sampled at x = 10.0001
    // The diagonal shows that the outline is round: (7, 7) lies 9.9 from the centre and is inside
    // the radius of 10, while (8, 8) lies 11.3 away.
    EXPECT_FLOAT_EQ(At(*image, 7, 7), inside);
    EXPECT_EQ(At(*image, 8, 8), 0.0f);

    // Every pixel of the disc has the same weight, so the weight is one over the pixel count.
    int count = 0;
    ForEachOffset(*image, [&](int, int, float v) { count += v > 0.0f ? 1 : 0; });
    EXPECT_NEAR(inside, 1.0f / float(count), 1e-7f);
}

TEST(RasterizeKernel, VanishingKernelIsTheIdentity)
{
    BlurKernel kernel;
    // The kernel already carries a shape when the loop begins, so every call in the loop has to
    // replace an earlier one.
    CreateKernelShape("Internal&Heart", Shape(), 10.0f, kernel);
    for (const char* id : {"Internal&Circle", "Internal&Heart", "Internal&6 Blades"})
    {
        SCOPED_TRACE(id);
        CreateKernelShape(id, Shape(), 10.0f, kernel);
        auto image = MakePlane(16, 16, 3.0f);
        // At focus 1 the kernel shrinks to nothing. Instead of an empty plane, whose sum could not
        // be normalised, the result is a single 1 at offset (0, 0), and the 3 that filled the
        // plane is gone. The values are exact, so they are compared without a tolerance.
        RasterizeKernel(kernel, 1.0f, 0.0f, 0.0f, *image);
        EXPECT_EQ(At(*image, 0, 0), 1.0f);
        EXPECT_EQ(Sum(*image), 1.0);
    }
    BlurKernel empty; // no shape at all
    auto image = MakePlane(4, 4, 3.0f);
    RasterizeKernel(empty, 0.0f, 0.0f, 0.0f, *image);
    EXPECT_EQ(At(*image, 0, 0), 1.0f);
    EXPECT_EQ(Sum(*image), 1.0);
}

TEST(RasterizeKernel, PolygonKernelIsZeroOutsideAndPositiveInside)
{
    // Six straight blades turned by 20 degrees, radius 12: inside a regular hexagon whose tips lie on the
    // circle of radius 12.
    const float radius = 12.0f;
    const float rotation = 20.0f * 0.017453292f;
    BlurKernel kernel;
    CreateKernelShape("Internal&6 Blades", Shape(0, 0, 20), radius, kernel);
    auto image = MakePlane(40, 40);
    RasterizeKernel(kernel, 0.0f, 0.0f, 0.0f, *image);
    const float step = 2.0f * 3.14159265f / 6.0f;
    ForEachOffset(*image,
                  [&](int c, int s, float v)
                  {
                      // These are the same sample positions the rasteriser uses: shifted by
                      // 0.0001, and with the row offset negated because rows run down while the
                      // outline's y runs up.
                      const float x = float(c) + 0.0001f;
                      const float y = float(-s) + 0.0001f;
                      // Signed depth inside the hexagon: the least distance to its six side lines.
                      float depth = 1e9f;
                      for (int i = 0; i < 6; ++i)
                      {
                          // The side normals lie halfway between the tips, here at 50, 110, 170
                          // degrees and so on. Each side is 12 * cos(30 degrees) = 10.39 from the
                          // centre. A point is inside when it is behind all six side lines, so the
                          // smallest of the six distances decides.
                          const float normal = rotation + (float(i) + 0.5f) * step;
                          const float apothem = radius * std::cos(step / 2.0f);
                          depth = std::min(depth, apothem - (x * std::cos(normal) + y * std::sin(normal)));
                      }
                      // Samples within 0.01 of a side are left undecided, because float rounding
                      // alone can put them on either side of it.
                      if (depth > 0.01f)
                      {
                          EXPECT_GT(v, 0.0f) << c << ", " << s;
                      }
                      else if (depth < -0.01f)
                      {
                          EXPECT_EQ(v, 0.0f) << c << ", " << s;
                      }
                  });
}

TEST(RasterizeKernel, HeartPointsDownAndTurnsWithRotation)
{
    const float radius = 40.0f;
    // Probes in units of the radius, x right and y up, turned with the heart.
    for (int degrees : {0, 90, 200})
    {
        SCOPED_TRACE(degrees);
        BlurKernel kernel;
        CreateKernelShape("Internal&Heart", Shape(0, 0, degrees), radius, kernel);
        auto image = MakePlane(100, 100);
        RasterizeKernel(kernel, 0.0f, 0.0f, 0.0f, *image);
        const float a = float(degrees) * 0.017453292f;
        auto probe = [&](float ux, float uy)
        {
            // Turns the probe counter-clockwise with y up, then scales it to pixels; the row
            // offset is the negated y. The probe at (0, -0.72) lands 29 rows below the centre at 0
            // degrees, and 29 columns to the right of it at 90 degrees.
            const float x = (ux * std::cos(a) - uy * std::sin(a)) * radius;
            const float y = (ux * std::sin(a) + uy * std::cos(a)) * radius;
            return At(*image, int(std::lround(x)), -int(std::lround(y)));
        };
        EXPECT_GT(probe(0.0f, -0.72f), 0.0f); // just above the tip
        EXPECT_EQ(probe(0.0f, -0.88f), 0.0f); // below the tip
        EXPECT_EQ(probe(0.0f, 0.66f), 0.0f);  // above the dip, between the lobes
        EXPECT_GT(probe(-0.4f, 0.6f), 0.0f);  // in the left lobe
        EXPECT_GT(probe(0.4f, 0.6f), 0.0f);   // in the right lobe
        EXPECT_GT(probe(0.0f, 0.0f), 0.0f);   // the centre
    }
}

TEST(RasterizeKernel, ZoomStretchFollowsTheAngle)
{
    // Aspect 3 at full strength: three times longer along the angle than across it.
    ParameterMap map = Shape();
    // An HVsf value of 50 gives the aspect 1 + 50 / 25 = 3. With radius 8 the shape reaches about
    // 8 across the angle and 24 along it.
    map.insert(FourCharCode("HVsf"), 50);
    for (const char* id : {"Internal&Circle", "Internal&9 Blades"})
    {
        BlurKernel kernel;
        CreateKernelShape(id, map, 8.0f, kernel);
        ASSERT_FLOAT_EQ(kernel.aspect, 3.0f);
        for (float angle : {0.0f, 3.14159265f / 2.0f, 3.14159265f / 4.0f})
        {
            SCOPED_TRACE(testing::Message() << id << " angle " << angle);
            auto image = MakePlane(64, 64);
            RasterizeKernel(kernel, 0.0f, 1.0f, angle, *image);
            EXPECT_NEAR(Sum(*image), 1.0, 1e-5);
            const float along[2] = {std::cos(angle), std::sin(angle)};
            // The direction along the angle, turned a quarter counter-clockwise. Both use y up, so
            // the probe negates y to get a row offset.
            const float across[2] = {-along[1], along[0]};
            auto probe = [&](const float* direction, float distance) {
                return At(*image, int(std::lround(direction[0] * distance)),
                          -int(std::lround(direction[1] * distance)));
            };
            // A distance of 16 is inside only because of the stretch, since it is twice the plain
            // radius. 12 across and 28 along lie past the shape's two half-lengths, and 28 is
            // still below half the plane's width of 64, so no probe wraps round to the opposite
            // side.
            EXPECT_GT(probe(along, 16.0f), 0.0f);
            EXPECT_GT(probe(along, -16.0f), 0.0f);
            EXPECT_EQ(probe(across, 12.0f), 0.0f);
            EXPECT_EQ(probe(across, -12.0f), 0.0f);
            EXPECT_EQ(probe(along, 28.0f), 0.0f);
        }
    }
}

TEST(RasterizeKernel, NegativeCreamyKeepsOnlyTheRim)
{
    BlurKernel kernel;
    CreateKernelShape("Internal&Circle", Shape(0, -100), 10.0f, kernel);
    auto image = MakePlane(32, 32);
    RasterizeKernel(kernel, 0.0f, 0.0f, 0.0f, *image);
    EXPECT_NEAR(Sum(*image), 1.0, 1e-5);
    // At -100 the core, out to 9 of the radius of 10, is completely empty, so only a ring one
    // pixel wide carries weight. (5, 3) is 5.8 from the centre and well within the core, while (9,
    // 0) is sampled at 9.0001 and just reaches the ring.
    EXPECT_EQ(At(*image, 0, 0), 0.0f);
    EXPECT_EQ(At(*image, 5, 3), 0.0f);
    EXPECT_GT(At(*image, 9, 0), 0.0f);
    EXPECT_GT(At(*image, 0, -9), 0.0f);
    EXPECT_EQ(At(*image, 0, 9), 0.0f); // sampled at 8.9999, inside the core of radius 9

    // The same hollow profile on an outline shape: dark middle, bright border.
    CreateKernelShape("Internal&4 Blades", Shape(0, -60), 10.0f, kernel);
    RasterizeKernel(kernel, 0.0f, 0.0f, 0.0f, *image);
    EXPECT_NEAR(Sum(*image), 1.0, 1e-5);
    EXPECT_LT(At(*image, 0, 0), 0.5f * At(*image, 7, 0));
}

TEST(RasterizeKernel, OnlyTheBoundingBoxIsWrittenAndSmallImagesAreSafe)
{
    BlurKernel kernel;
    CreateKernelShape("Internal&Circle", Shape(), 5.0f, kernel);
    // The plane is filled with 9 beforehand, so the zeros expected beyond 5 pixels from the centre
    // show that old contents are cleared there as well.
    auto image = MakePlane(30, 20, 9.0f);
    RasterizeKernel(kernel, 0.0f, 0.0f, 0.0f, *image);
    ForEachOffset(*image,
                  [&](int c, int s, float v)
                  {
                      if (std::abs(c) > 5 || std::abs(s) > 5)
                      {
                          EXPECT_EQ(v, 0.0f) << c << ", " << s;
                      }
                  });

    // An image too small for the kernel holds what fits, still normalised.
    CreateKernelShape("Internal&Heart", Shape(), 20.0f, kernel);
    auto small = MakePlane(8, 5);
    RasterizeKernel(kernel, 0.0f, 0.0f, 0.0f, *small);
    EXPECT_NEAR(Sum(*small), 1.0, 1e-5);
}

TEST(DrawThumbnail, CentredUnnormalisedWithASoftEdge)
{
    BlurKernel kernel;
    CreateKernelShape("Internal&Circle", Shape(), 40.0f, kernel);
    auto image = MakePlane(100, 100, 7.0f, 5, 5);
    kernel.DrawThumbnail(0.0f, 0.0f, 0.0f, *image);
    // A thumbnail has no wrap-around: the shape's centre is at column 50, row 50 of the plane,
    // whose corner is at (5, 5). Rows count downwards, so subtracting from the row moves up.
    auto at = [&](int col, int row) { return *image->SampleAddress(5 + col, 5 + row); };
    EXPECT_EQ(at(50, 50), 1.0f);
    EXPECT_EQ(at(50 + 20, 50 - 20), 1.0f);
    EXPECT_EQ(at(0, 0), 0.0f);
    // The edge runs from 0.975 r to 1.025 r even for a hard-edged kernel: half way at the radius.
    EXPECT_NEAR(at(50 + 40, 50), 0.5f, 0.01f);
    EXPECT_NEAR(at(50, 50 - 40), 0.5f, 0.01f);
    // With radius 40 the soft edge runs from 39 to 41. A point at 39.6 lies in its inner half and
    // so holds more than 0.5 but less than 1; a point at 42 is already past the edge.
    EXPECT_GT(at(50 + 28, 50 - 28), 0.5f); // 39.6 from the centre
    EXPECT_LT(at(50 + 28, 50 - 28), 1.0f);
    EXPECT_EQ(at(50 + 42, 50), 0.0f);

    // A heart thumbnail shows its tip at the bottom.
    CreateKernelShape("Internal&Heart", Shape(), 40.0f, kernel);
    kernel.DrawThumbnail(0.0f, 0.0f, 0.0f, *image);
    // 28 pixels are 0.7 of the radius. Below the centre that is still inside the tip, above it
    // that is in the dip between the lobes, and (-16, 24 up) is the left lobe at full value.
    EXPECT_GT(at(50, 50 + 28), 0.0f);
    EXPECT_EQ(at(50, 50 - 28), 0.0f);
    EXPECT_EQ(at(50 - 16, 50 - 24), 1.0f);
}

TEST(SharedBlurKernel, GivesEveryCallerTheSameLevelsAndAShapeOfItsOwn)
{
    // Two tasks rasterise at the same time: they must not share the shape that rasterising prepares.
    SharedBlurKernel shared;
    ParameterMap parameters;
    parameters.insert(FourCharCode("HVmb"), 40);
    parameters.insert(FourCharCode("HVas"), QStringLiteral("Internal&Heart"));
    // The focus rises from 0 to 1 across the columns, which spreads the pixels over several
    // levels. An even plane would give two at most, too few for the comparison to mean much.
    SingleChannelImage<float> focus(ImageFormat::Plane(), VlRect(0, 0, 20, 10));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            *focus.SampleAddress(x, y) = float(x) / 19.0f;
    const BlurKernel a = shared.Get(parameters, 6.0f, focus);
    const BlurKernel b = shared.Get(parameters, 6.0f, focus);
    // Built directly from the same inputs, this kernel serves as the reference for both shared
    // copies: a is compared by focus and b by radius.
    BlurKernel own;
    BuildBlurKernel(parameters, 6.0f, focus, own);
    ASSERT_EQ(a.levels.size(), own.levels.size());
    ASSERT_GT(a.levels.size(), 2u);
    for (size_t i = 0; i < own.levels.size(); ++i)
    {
        EXPECT_EQ(a.levels[i].focus, own.levels[i].focus);
        EXPECT_EQ(b.levels[i].radius, own.levels[i].radius);
    }
    // Both pointers must be set before they are compared and a.shape is read. Equal levels with
    // different shape pointers mean that the work is shared but the shape is not.
    ASSERT_TRUE(a.shape && b.shape);
    EXPECT_NE(a.shape.get(), b.shape.get());
    EXPECT_EQ(a.shape->kind, own.shape->kind);
    EXPECT_EQ(a.radius, own.radius);
}
