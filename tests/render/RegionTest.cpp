// Focus regions: defaults, validation, the numbers' text, hit tests, drags and outlines, worked out
// by hand on a 3000 x 2000 reference rectangle (diagonal 3605.55 pixels).
#include "render/ClosedCurveRegion.h"
#include "render/PlanarRegion.h"
#include "render/RadialRegion.h"

#include <QCoreApplication>
#include <QVariant>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

const VlRect kRef(0, 0, 3000, 2000);
// Radii and centre offsets are multiplied by this to get pixels; rounded to four decimals, so
// tests compare with a tolerance.
constexpr double kDiagonal = 3605.5513;
constexpr double kPi = 3.14159265358979;
const QPointF kCentre(1500.0, 1000.0);
// Also assigned to the double fields x and y, where it stays a NaN.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Holds the space bar for the lifetime of the object.
class SpaceHeld
{
public:
    SpaceHeld() { qApp->setProperty("isSpacePressed", true); }
    // The property belongs to the application object and outlives the test. Resetting it in the
    // destructor also covers a test that a fatal assertion leaves early.
    ~SpaceHeld() { qApp->setProperty("isSpacePressed", false); }
};

// (ux, uy) must be a unit vector for the radius to be the true distance; the tests use (0.6, 0.8)
// or an axis. Positive uy points down the image.
QPointF Along(double radius, double ux, double uy)
{
    return kCentre + QPointF(radius * ux, radius * uy);
}

// The angle difference brought into (-pi, pi].
double AngleDifference(double a, double b)
{
    // fmod keeps the sign of its first operand and returns a value between -2 pi and 2 pi, so a
    // single correction is enough: -3 pi / 2 becomes pi / 2.
    double d = std::fmod(a - b, 2.0 * kPi);
    if (d > kPi)
    {
        d -= 2.0 * kPi;
    }
    if (d <= -kPi)
    {
        d += 2.0 * kPi;
    }
    return d;
}

// Collects the four outputs of GetOverlayPaths, so that a test can compare a region's outline
// before and after a drag.
struct Outline
{
    QPainterPath inner;
    QPainterPath outer;
    QPolygonF handles;
    QPointF centre;
};

Outline OutlineOf(const SingleRegion& region, float scale = 1.0f)
{
    // Starts empty, because GetOverlayPaths adds to the paths and handles it is given.
    Outline outline;
    region.GetOverlayPaths(outline.inner, outline.outer, outline.handles, outline.centre, scale, kRef);
    return outline;
}

TEST(RegionTest, DefaultsOfEveryClass)
{
    const RadialRegion radial;
    EXPECT_EQ(radial.GetType(), 1);
    EXPECT_EQ(radial.x, 0.0);
    EXPECT_EQ(radial.y, 0.0);
    EXPECT_EQ(radial.rx, 0.2f);
    EXPECT_EQ(radial.ry, 0.2f);
    EXPECT_EQ(radial.angle, 0.0f);
    EXPECT_EQ(radial.feather, 0.4f);
    // The area is that of an ellipse in units of the diagonal, rx · ry · pi, without the feather.
    EXPECT_FLOAT_EQ(radial.GetArea(), 0.2f * 0.2f * 3.1415927f);

    for (int kind : {2, 3})
    {
        SCOPED_TRACE(kind);
        const PlanarRegion planar(kind);
        EXPECT_EQ(planar.GetType(), kind);
        EXPECT_EQ(planar.rx, 50.0f);
        EXPECT_EQ(planar.ry, 0.1f);
        EXPECT_EQ(planar.feather, 1.0f);
        // The planar classes keep the ellipse formula, so the long rx of 50 gives them 5 pi, 125
        // times the default radial area.
        EXPECT_FLOAT_EQ(planar.GetArea(), 50.0f * 0.1f * 3.1415927f);
    }

    const ClosedCurveRegion curve;
    EXPECT_EQ(curve.GetType(), 4);
    // A fixed weight that does not depend on any shape.
    EXPECT_EQ(curve.GetArea(), 123.0f);
}

TEST(RegionTest, ResetRestoresDefaultsButKeepsThePlanarKind)
{
    // Kind 3 is used because 2 is the kind a default-constructed region would have; a reset that
    // lost the kind would show.
    PlanarRegion planar(3);
    planar.x = 0.3;
    planar.ry = 0.7f;
    planar.feather = 0.2f;
    planar.hoverHandle = 4;
    planar.activeHandle = 5;
    planar.Reset();
    // The kind says which region type this is and is no setting, so it survives, while position,
    // band width, feather and both handles return to the planar defaults.
    EXPECT_EQ(planar.kind, 3);
    EXPECT_EQ(planar.x, 0.0);
    EXPECT_EQ(planar.ry, 0.1f);
    EXPECT_EQ(planar.feather, 1.0f);
    EXPECT_EQ(planar.hoverHandle, 0);
    EXPECT_EQ(planar.activeHandle, 0);
}

TEST(RegionTest, CloneCopiesClassAndFields)
{
    // Each value set here differs from its default, so a field missed in copying would show up.
    PlanarRegion planar(3);
    planar.x = 0.25;
    planar.y = -0.125;
    planar.ry = 0.3f;
    planar.angle = 1.25f;
    planar.feather = 0.5f;
    planar.hoverHandle = 3;
    planar.activeHandle = 4;
    // Cloning goes through the base class pointer, and the cast below proves that the copy has the
    // full derived class. The handles are copied too, which a drag snapshot relies on.
    const std::unique_ptr<SingleRegion> copy = planar.Clone();
    const auto* clone = dynamic_cast<const PlanarRegion*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->kind, 3);
    EXPECT_EQ(clone->x, 0.25);
    EXPECT_EQ(clone->y, -0.125);
    EXPECT_EQ(clone->ry, 0.3f);
    EXPECT_EQ(clone->angle, 1.25f);
    EXPECT_EQ(clone->feather, 0.5f);
    EXPECT_EQ(clone->hoverHandle, 3);
    EXPECT_EQ(clone->activeHandle, 4);

    // The temporary copy lives until the comparison is done, so the raw pointer taken from it is
    // still valid there.
    EXPECT_NE(dynamic_cast<const RadialRegion*>(RadialRegion().Clone().get()), nullptr);
    EXPECT_NE(dynamic_cast<const ClosedCurveRegion*>(ClosedCurveRegion().Clone().get()), nullptr);
}

// One region before and after Validate: the fields to set, then the wanted values in the same
// order.
struct ValidateCase
{
    const char* name;
    int kind; // 1 radial, 2 or 3 planar
    double x, y;
    float rx, ry, angle, feather;
    int hover, active;
    double wantX, wantY;
    float wantRx, wantRy, wantAngle, wantFeather;
    int wantHover, wantActive;
};

TEST(RegionTest, ValidateRepairsFields)
{
    // x and y are repaired as a pair, since half a position is of no use; the other numbers are
    // repaired one by one. Only NaN and infinities count as broken, so zero or negative radii and
    // large angles pass. Handles are clamped to 0 to 8. A planar region always ends with rx 50,
    // but a broken ry or feather gets the radial defaults 0.2 and 0.4, not the planar 0.1 and 1.
    const ValidateCase cases[] = {
        {"x NaN resets both", 1, kNaN, 0.3, 0.2f, 0.2f, 0.0f, 0.4f, 0, 0, 0.0, 0.0, 0.2f, 0.2f, 0.0f, 0.4f, 0,
         0},
        {"y NaN resets both", 1, 0.3, kNaN, 0.2f, 0.2f, 0.0f, 0.4f, 0, 0, 0.0, 0.0, 0.2f, 0.2f, 0.0f, 0.4f, 0,
         0},
        {"radii, angle, feather NaN", 1, 0.1, 0.2, kNaN, kNaN, kNaN, kNaN, 0, 0, 0.1, 0.2, 0.2f, 0.2f, 0.0f,
         0.4f, 0, 0},
        {"infinities count as NaN", 1, kInf, 0.1, -kInf, kInf, kInf, -kInf, 0, 0, 0.0, 0.0, 0.2f, 0.2f, 0.0f,
         0.4f, 0, 0},
        {"zero and negative values pass", 1, -2.0, 3.0, 0.0f, -0.5f, 17.0f, -1.0f, 0, 0, -2.0, 3.0, 0.0f,
         -0.5f, 17.0f, -1.0f, 0, 0},
        {"handles clamped", 1, 0, 0, 0.2f, 0.2f, 0.0f, 0.4f, -3, 12, 0, 0, 0.2f, 0.2f, 0.0f, 0.4f, 0, 8},
        {"planar rx forced to 50", 2, 0.1, 0, 3.0f, 0.2f, 0.0f, 1.0f, 0, 0, 0.1, 0, 50.0f, 0.2f, 0.0f, 1.0f,
         0, 0},
        {"planar NaN takes the radial defaults", 3, 0, 0, kNaN, kNaN, 0.0f, kNaN, 9, 9, 0, 0, 50.0f, 0.2f,
         0.0f, 0.4f, 8, 8},
    };
    for (const ValidateCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // PlanarRegion derives from RadialRegion, so one pointer type serves all kinds, and
        // Validate has to be dispatched to the derived class for the planar rows to hold.
        std::unique_ptr<RadialRegion> region;
        if (c.kind == 1)
        {
            region = std::make_unique<RadialRegion>();
        }
        else
        {
            region = std::make_unique<PlanarRegion>(c.kind);
        }
        region->x = c.x;
        region->y = c.y;
        region->rx = c.rx;
        region->ry = c.ry;
        region->angle = c.angle;
        region->feather = c.feather;
        region->hoverHandle = c.hover;
        region->activeHandle = c.active;
        region->Validate();
        // Exact comparisons are intended. They also catch a NaN left behind, since a NaN equals
        // nothing, not even itself.
        EXPECT_EQ(region->x, c.wantX);
        EXPECT_EQ(region->y, c.wantY);
        EXPECT_EQ(region->rx, c.wantRx);
        EXPECT_EQ(region->ry, c.wantRy);
        EXPECT_EQ(region->angle, c.wantAngle);
        EXPECT_EQ(region->feather, c.wantFeather);
        EXPECT_EQ(region->hoverHandle, c.wantHover);
        EXPECT_EQ(region->activeHandle, c.wantActive);
    }
}

TEST(RegionTest, ValidateReplacesAnUnknownPlanarKind)
{
    // The constructor takes the kind as given; only Validate replaces one that is neither 2 nor 3,
    // by 2.
    PlanarRegion planar(7);
    planar.Validate();
    EXPECT_EQ(planar.kind, 2);
    EXPECT_EQ(planar.GetType(), 2);
}

TEST(RegionTest, AppendValuesWritesSixSignificantDigits)
{
    struct Case
    {
        double x, y;
        float rx, ry, angle, feather;
        const char* text;
    };
    // The exponent form starts below 0.0001 and when six digits no longer hold the integer part:
    // 0.0001 and 100000 stay plain, 0.00001 becomes 1e-05 and 1234567 becomes 1.23457e+06, while
    // 123456.7 still rounds to 123457.
    const Case cases[] = {
        {0, 0, 0.2f, 0.2f, 0, 0.4f, "0 0 0.2 0.2 0 0.4"},
        {-0.1234567, 0.05, 0.3f, 0.15f, 1.5707964f, 0.25f, "-0.123457 0.05 0.3 0.15 1.5708 0.25"},
        {0.00001, 1234567, 50, 0.1f, -3, 1, "1e-05 1.23457e+06 50 0.1 -3 1"},
        {0.0001, 100000, 1e-5f, 123456.7f, 0.5f, 0.125f, "0.0001 100000 1e-05 123457 0.5 0.125"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        RadialRegion region;
        region.x = c.x;
        region.y = c.y;
        region.rx = c.rx;
        region.ry = c.ry;
        region.angle = c.angle;
        region.feather = c.feather;
        // An item already in the list shows that the values are appended behind it.
        QStringList values{QStringLiteral("before")};
        region.AppendValues(values);
        // All six numbers go into a single list item, joined by blanks, so the list grows by one
        // and not by six.
        ASSERT_EQ(values.size(), 2);
        EXPECT_EQ(values.at(1), QString::fromLatin1(c.text));
    }
}

TEST(RegionTest, ReadValuesConsumesSixNumbersOrNothing)
{
    struct Case
    {
        const char* items;
        double x, y;
        float rx, ry, angle, feather;
        int left; // items left in the list
    };
    // With fewer than six items nothing is taken from the list and the region gets its defaults,
    // so "0.5 0.5" leaves two items. Splitting an empty text still gives one empty item, hence the
    // 1 left over. 1e39 is beyond the float maximum of about 3.4e38; "1,5" and "0x10" are not read
    // as numbers.
    const Case cases[] = {
        {"0.1 -0.2 0.3 0.4 0.5 0.6 tail", 0.1f, -0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 1},
        {"0.5 0.5", 0, 0, 0.2f, 0.2f, 0, 0.4f, 2},
        {"", 0, 0, 0.2f, 0.2f, 0, 0.4f, 1},
        // Not a number, or too large for a float: 0. NaN and infinities: the defaults.
        {"abc 1e39 1,5 0x10 -1e39 1.5e-1", 0, 0, 0, 0, 0, 0.15f, 0},
        {"nan 0.3 inf -inf nan inf", 0, 0, 0.2f, 0.2f, 0, 0.4f, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.items);
        RadialRegion region;
        // Values other than the defaults, so that the short lists must restore the defaults and
        // not merely leave the fields alone.
        region.x = 0.9;
        region.rx = 0.9f;
        QStringList values = QString::fromLatin1(c.items).split(QLatin1Char(' '));
        region.ReadValues(values);
        EXPECT_EQ(region.x, c.x);
        EXPECT_EQ(region.y, c.y);
        EXPECT_EQ(region.rx, c.rx);
        EXPECT_EQ(region.ry, c.ry);
        EXPECT_EQ(region.angle, c.angle);
        EXPECT_EQ(region.feather, c.feather);
        EXPECT_EQ(values.size(), c.left);
    }
}

TEST(RegionTest, ReadValuesOfAPlanarRegionKeepsItsBandLength)
{
    PlanarRegion planar(3);
    // The third number, 7, is consumed like the others but then replaced by 50, so the items
    // behind it still land in the right fields.
    QStringList values = QStringLiteral("0.1 0 7 0.2 0 1").split(QLatin1Char(' '));
    planar.ReadValues(values);
    EXPECT_EQ(planar.kind, 3);
    EXPECT_EQ(planar.x, double(0.1f));
    EXPECT_EQ(planar.rx, 50.0f);
    EXPECT_EQ(planar.ry, 0.2f);
}

TEST(RegionTest, DefaultRadialGeometryOnTheReference)
{
    const RadialRegion region;
    const QPointF centre = region.GetCentrePixels(kRef);
    EXPECT_DOUBLE_EQ(centre.x(), 1500.0);
    EXPECT_DOUBLE_EQ(centre.y(), 1000.0);
    // Diagonal depends on the rectangle alone and is callable without a region.
    EXPECT_NEAR(SingleRegion::Diagonal(kRef), kDiagonal, 1e-3);

    const Outline outline = OutlineOf(region);
    EXPECT_EQ(outline.centre, centre);
    const QRectF inner = outline.inner.boundingRect();
    const QRectF outer = outline.outer.boundingRect();
    // Inner radius 0.2 · (1 - 0.4) · 3605.55 = 432.67 pixels, outer radius 0.2 · (1 + 0.4) ·
    // 3605.55 = 1009.55.
    EXPECT_NEAR(inner.width() / 2, 432.67, 0.01);
    EXPECT_NEAR(inner.height() / 2, 432.67, 0.01);
    EXPECT_NEAR(outer.width() / 2, 1009.55, 0.01);
    EXPECT_NEAR(inner.center().x(), 1500.0, 1e-3);
    EXPECT_NEAR(outer.center().y(), 1000.0, 1e-3);
    // Index i in this polygon is handle i + 5. The handles sit on the inner ring, in the order
    // right, top, left, bottom for a region that is not turned.
    ASSERT_EQ(outline.handles.size(), 4);
    const QPointF expected[4] = {Along(432.666, 1, 0), Along(432.666, 0, -1), Along(432.666, -1, 0),
                                 Along(432.666, 0, 1)};
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(outline.handles[i].x(), expected[i].x(), 0.01);
        EXPECT_NEAR(outline.handles[i].y(), expected[i].y(), 0.01);
    }
}

TEST(RegionTest, PositiveAngleTurnsClockwiseOnScreen)
{
    RadialRegion region;
    // The radii must differ, as a turned circle would look the same as before.
    region.rx = 0.3f;
    region.ry = 0.1f;
    region.angle = float(kPi / 2);
    const Outline outline = OutlineOf(region);
    // Local +x lands on image +y (down): handle 5 lies below the centre.
    const double innerRx = 0.3 * 0.6 * kDiagonal;
    // The inner rx is 0.3 · 0.6 · 3605.55 = 649 pixels, and the quarter turn puts it wholly into
    // y.
    EXPECT_NEAR(outline.handles[0].x(), 1500.0, 0.01);
    EXPECT_NEAR(outline.handles[0].y(), 1000.0 + innerRx, 0.01);
    EXPECT_EQ(region.HitTest(Along(innerRx, 0, 1), true, kRef, 1.0f), 5);
    // To the right the region now has only its short axis, whose outer ring ends at 0.1 · 1.4 ·
    // 3605.55 = 505 pixels, so 649 pixels lies outside.
    EXPECT_EQ(region.HitTest(Along(innerRx, 1, 0), true, kRef, 1.0f), 0);
}

TEST(RegionTest, FeatherAboveOneDrawsNoInnerOutline)
{
    RadialRegion radial;
    // The inner ring has the factor 1 - feather, which is negative above 1, so there is no ring to
    // draw; the outer one, with 1 + feather, remains.
    radial.feather = 1.5f;
    EXPECT_TRUE(OutlineOf(radial).inner.isEmpty());
    EXPECT_FALSE(OutlineOf(radial).outer.isEmpty());
    PlanarRegion planar;
    // Exactly 1, the planar default, still has its centre line; the limit itself belongs to the
    // drawn side.
    planar.feather = 1.0f;
    EXPECT_FALSE(OutlineOf(planar).inner.isEmpty());
    planar.feather = 1.01f;
    EXPECT_TRUE(OutlineOf(planar).inner.isEmpty());
}

TEST(RegionTest, OverlayPathsAddToWhatTheCallerPasses)
{
    const RadialRegion region;
    Outline outline = OutlineOf(region);
    // The same output objects are passed a second time, at half scale.
    region.GetOverlayPaths(outline.inner, outline.outer, outline.handles, outline.centre, 0.5f, kRef);
    // Four handles from each call. The new ones start at index 4, at half the distance from the
    // region's centre, and the outer path keeps the extent of the first call.
    EXPECT_EQ(outline.handles.size(), 8);
    EXPECT_NEAR(outline.outer.boundingRect().width() / 2, 1009.55, 0.01);
    EXPECT_NEAR(outline.handles[4].x(), 1500.0 + 432.666 / 2, 0.01);
}

TEST(RegionTest, PlanarOutlines)
{
    const double w = 0.1 * 2.0 * kDiagonal; // band edge: ry (1 + feather) D
    for (int kind : {2, 3})
    {
        SCOPED_TRACE(kind);
        const PlanarRegion region(kind);
        const Outline outline = OutlineOf(region);
        // For planar regions the inner path is the centre line, so its box has no height. With rx
        // 50 on each side it is 100 diagonals long and runs far past the image.
        const QRectF line = outline.inner.boundingRect();
        EXPECT_NEAR(line.top(), 1000.0, 1e-6);
        EXPECT_NEAR(line.height(), 0.0, 1e-6);
        EXPECT_NEAR(line.width(), 100.0 * kDiagonal, 1.0);
        const QRectF edges = outline.outer.boundingRect();
        EXPECT_NEAR(edges.top(), 1000.0 - w, 0.01);
        // Kind 3 has only the upper edge line, which makes the top and bottom of its outer box the
        // same; kind 2 has one on either side of the centre.
        EXPECT_NEAR(edges.bottom(), kind == 2 ? 1000.0 + w : 1000.0 - w, 0.01);
        // A planar region shows a single handle, its centre point, and none for the radii.
        ASSERT_EQ(outline.handles.size(), 1);
        EXPECT_EQ(outline.handles[0], kCentre);
    }
}

TEST(RegionTest, OverlayRects)
{
    const RadialRegion radial;
    // The outer ring spans 490.45 to 2509.55 across and -9.55 to 2009.55 down. The top becomes -9,
    // not -10, so the fraction is dropped towards zero, while the right and bottom edges end one
    // pixel further.
    EXPECT_EQ(radial.GetOverlayRect(true, kRef), VlRect(490, -9, 2510, 2010));
    // Without the full overlay only a marker box is left, one pixel to each side of the centre.
    EXPECT_EQ(radial.GetOverlayRect(false, kRef), VlRect(1499, 999, 1501, 1001));

    const PlanarRegion planar;
    const VlRect band = planar.GetOverlayRect(true, kRef);
    // The edges lie 721.11 pixels from the centre line, at 278.89 and 1721.11. Sideways the box
    // reaches 50 diagonals either way, about 180278 pixels, and the checks below allow one pixel
    // for rounding.
    EXPECT_EQ(band.top, 278);
    EXPECT_EQ(band.bottom, 1722);
    EXPECT_NEAR(band.left, -178777, 1);
    EXPECT_NEAR(band.right, 181778, 1);

    // Huge numbers from outside saturate instead of overflowing.
    RadialRegion huge;
    // The radius in pixels is far beyond the int range. Converting such a value to int directly is
    // undefined, so the edges must be limited first.
    huge.rx = 1e30f;
    const VlRect hugeRect = huge.GetOverlayRect(true, kRef);
    EXPECT_EQ(hugeRect.left, std::numeric_limits<int>::min());
    EXPECT_EQ(hugeRect.right, std::numeric_limits<int>::max());

    // A closed curve has nothing to draw, so it adds no area to be repainted.
    EXPECT_TRUE(ClosedCurveRegion().GetOverlayRect(true, kRef).IsEmpty());
}

TEST(RegionTest, CentreInPixels)
{
    RadialRegion region;
    // The position is stored as an offset from the middle of the reference in units of its
    // diagonal, for x and y alike, so 0.1 · 3605.55 pixels to the right gives x = 0.1.
    region.SetCentrePixels(QPointF(1500.0 + 0.1 * kDiagonal, 1000.0 - 0.25 * kDiagonal), kRef);
    EXPECT_NEAR(region.x, 0.1, 1e-7);
    EXPECT_NEAR(region.y, -0.25, 1e-7);
    // Converting back must give the same pixel again, or a region would creep a little with each
    // move.
    const QPointF back = region.GetCentrePixels(kRef);
    EXPECT_NEAR(back.x(), 1500.0 + 0.1 * kDiagonal, 1e-3);
    EXPECT_NEAR(back.y(), 1000.0 - 0.25 * kDiagonal, 1e-3);

    // The reference's origin is not added: the centre is relative to its size only.
    const VlRect shifted(100, 50, 3100, 2050);
    EXPECT_EQ(RadialRegion().GetCentrePixels(shifted), QPointF(1500.0, 1000.0));
}

TEST(RegionTest, PointerAngle)
{
    const RadialRegion region;
    struct Case
    {
        double dx, dy;
        double expected; // atan2(dy, dx) modulo 2 pi, in (-2 pi, 0]
    };
    // Image y points down, so (0, 100) is below the centre: atan2 gives pi / 2, and subtracting a
    // full turn gives -3 pi / 2. Angles that are already 0 or negative stay as they are; the tiny
    // negative dy checks that such an angle near 0 does not jump by a full turn.
    const Case cases[] = {{100, 0, 0.0},          {0, -100, -kPi / 2},      {-100, 0, -kPi},
                          {0, 100, -3 * kPi / 2}, {100, 100, -7 * kPi / 4}, {100, -1e-9, 0.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
        const float a = region.GetPointerAngle(kCentre + QPointF(c.dx, c.dy), kRef);
        EXPECT_NEAR(a, c.expected, 1e-6);
        // The range is half open: 0 itself is allowed, -2 pi is not, so each direction has a
        // single value.
        EXPECT_LE(a, 0.0f);
        EXPECT_GT(a, -2 * kPi);
    }
}

TEST(RegionTest, MarkerToleranceFollowsTheZoom)
{
    struct Case
    {
        float zoom;
        double distance;
        int handle;
    };
    // Zoom 0 (and anything below 1e-7) counts as 1: 20 image pixels; zoom 2: 10 image pixels.
    const Case cases[] = {{0.0f, 19.9, 1}, {0.0f, 20.1, 0}, {1.0f, 19.9, 1}, {2.0f, 9.9, 1},
                          {2.0f, 10.1, 0}, {0.5f, 39.9, 1}, {0.5f, 40.1, 0}};
    const RadialRegion radial;
    const PlanarRegion planar(3);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " distance " << c.distance);
        // (0.6, -0.8) has length 1, so the point is exactly the given distance away, on a slanted
        // line that would expose a check made per axis.
        const QPointF point = Along(c.distance, 0.6, -0.8);
        // Without the full test only the marker at the centre can answer, as handle 1, and it does
        // so alike for both classes.
        EXPECT_EQ(radial.HitTest(point, false, kRef, c.zoom), c.handle);
        EXPECT_EQ(planar.HitTest(point, false, kRef, c.zoom), c.handle);
    }
}

TEST(RegionTest, RadialHitTestHandlesAndRings)
{
    const RadialRegion region;
    const double inner = 432.666; // (1 - 0.4) 0.2 D
    const double outer = 1009.554;
    // Handles are tested before rings: the spot of handle 5 also lies on the inner ring, yet 5 is
    // the answer. The offset (12, 15) is 19.2 pixels long, just inside the 20 pixel handle
    // tolerance. For the outer ring at 1009.55, 1019.0 is 9.4 pixels off and hits, 1020.5 is 10.9
    // off and misses; 995.0 is 14.6 pixels inside and counts as the body, handle 2.
    struct Case
    {
        const char* name;
        QPointF point;
        int handle;
    };
    // Ring tolerance: 20 (3 - 2 * 0.2) = 52 in the ring measure, which is the pixel radius / rx, so
    // 10.4 pixels for this circle.
    const Case cases[] = {
        {"handle 5", Along(inner, 1, 0), 5},
        {"handle 6", Along(inner, 0, -1), 6},
        {"handle 7", Along(inner, -1, 0), 7},
        {"handle 8", Along(inner, 0, 1), 8},
        {"near handle 8", Along(inner, 0, 1) + QPointF(12, 15), 8},
        {"outer ring", Along(outer, 0.6, 0.8), 4},
        {"just inside outer tolerance", Along(1019.0, 0.6, 0.8), 4},
        {"just beyond outer tolerance", Along(1020.5, 0.6, 0.8), 0},
        {"inner ring", Along(inner, 0.6, 0.8), 3},
        {"inner ring tolerance", Along(442.0, 0.6, 0.8), 3},
        {"inside", Along(700.0, 0.6, 0.8), 2},
        {"inside near outer ring", Along(995.0, 0.6, 0.8), 2},
        {"centre", kCentre, 2},
        {"outside", Along(1200.0, 0.6, 0.8), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(region.HitTest(c.point, true, kRef, 1.0f), c.handle);
    }
}

TEST(RegionTest, RadiusHandleFade)
{
    const RadialRegion region; // mean inner radius 432.67 pixels
    struct Case
    {
        float zoom;
        float fade;
    };
    // Tolerance t = 20 / zoom: shown from 2 t <= 432.67, hidden below 1.5 t > 432.67.
    const Case cases[] = {{1.0f, 0.0f},
                          {20.0f / 215.0f, 0.0f},
                          {20.0f / (432.666f / 1.75f), 0.5f},
                          {20.0f / 288.0f, 0.99538f},
                          {0.05f, 1.0f},
                          {0.0f, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.zoom);
        // Between the two limits the fade runs linearly with radius / t, from 0 at 2 to 1 at 1.5.
        // A t of 288 gives 432.666 / 288 = 1.5023 and a fade of (2 - 1.5023) / 0.5 = 0.9954. Zoom
        // 0 counts as 1, as in the hit test.
        EXPECT_NEAR(RadiusHandleFade(region, kRef, c.zoom), c.fade, 2e-4);
    }
}

TEST(RegionTest, HiddenRadiusHandlesFallBackToTheRings)
{
    RadialRegion region;
    region.rx = region.ry = 0.01f; // mean inner radius 21.6 pixels, below 1.5 x 20
    // The rest of the test only has a meaning while the handles are hidden, so it stops here
    // otherwise.
    ASSERT_GE(RadiusHandleFade(region, kRef, 1.0f), 0.99f);
    const double inner = 0.01 * 0.6 * kDiagonal;
    // On handle 5's spot the inner ring answers; halfway in, the inside.
    EXPECT_EQ(region.HitTest(Along(inner, 1, 0), true, kRef, 1.0f), 3);
    EXPECT_EQ(region.HitTest(Along(inner, 0, 1), true, kRef, 1.0f), 3);
    // Scaling the inner radius by 1.4 / 0.6 gives the outer one, 50.5 pixels.
    EXPECT_EQ(region.HitTest(Along(inner * 1.4 / 0.6, 0, 1), true, kRef, 1.0f), 4);
    EXPECT_EQ(region.HitTest(Along(inner / 2, 1, 0), true, kRef, 1.0f), 2);
    // Zoomed in far enough the same spot is the handle again.
    EXPECT_EQ(region.HitTest(Along(inner, 1, 0), true, kRef, 4.0f), 5);
}

TEST(RegionTest, PlanarHitTest)
{
    const double h = 0.1 * 2.0 * kDiagonal; // 721.11: the edge lines
    struct Case
    {
        const char* name;
        int kind;
        QPointF point;
        int handle;
    };
    // The edge lines answer within 20 pixels (h + 15 hits, 800 is 79 too far), and so does the
    // centre line. The centre point goes before that line: (5, 5) is close to both and gives 5. A
    // half-plane is soft only above its centre line, so 300 below it is outside, while 300 above
    // is inside.
    const Case cases[] = {
        {"upper edge", 2, kCentre + QPointF(300, -h), 4},
        {"lower edge", 2, kCentre + QPointF(300, h + 15), 4},
        {"half-plane edge", 3, kCentre + QPointF(-900, -h + 19), 4},
        {"half-plane has no lower edge", 3, kCentre + QPointF(300, h), 0},
        {"centre point", 2, kCentre + QPointF(5, 5), 5},
        {"centre point of half-plane", 3, kCentre + QPointF(-12, 12), 5},
        {"centre line", 2, kCentre + QPointF(300, 5), 3},
        {"centre line of half-plane", 3, kCentre + QPointF(-2000, -19), 3},
        {"inside below", 2, kCentre + QPointF(300, 300), 2},
        {"inside above", 2, kCentre + QPointF(300, -300), 2},
        {"half-plane soft side", 3, kCentre + QPointF(300, -300), 2},
        {"half-plane sharp side", 3, kCentre + QPointF(300, 300), 0},
        {"beyond the band", 2, kCentre + QPointF(300, 800), 0},
        {"beyond the half-plane", 3, kCentre + QPointF(300, -800), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const PlanarRegion region(c.kind);
        EXPECT_EQ(region.HitTest(c.point, true, kRef, 1.0f), c.handle);
    }
}

TEST(RegionTest, RotatedHalfPlaneHasItsSoftSideOnLocalMinusY)
{
    PlanarRegion region(3);
    region.angle = float(kPi / 2); // local +y points to image -x
    // Local -y now points to image +x, so the soft side is on the right, where 300 is well within
    // the band's 721 pixels.
    EXPECT_EQ(region.HitTest(kCentre + QPointF(300, 0), true, kRef, 1.0f), 2);
    EXPECT_EQ(region.HitTest(kCentre + QPointF(-300, 0), true, kRef, 1.0f), 0);
    // The centre line has turned too and runs vertically through the centre.
    EXPECT_EQ(region.HitTest(kCentre + QPointF(0, 500), true, kRef, 1.0f), 3);
}

TEST(RegionTest, SpaceHeldSilencesEveryHitTest)
{
    const RadialRegion radial;
    const PlanarRegion planar;
    // Both points must hit while the bar is up; only then do the zeros below show the effect of
    // the space bar.
    ASSERT_EQ(radial.HitTest(kCentre, true, kRef, 1.0f), 2);
    ASSERT_EQ(planar.HitTest(kCentre, false, kRef, 1.0f), 1);
    // Created after the checks above, and it keeps the bar held until the end of the test.
    const SpaceHeld space;
    for (bool full : {false, true})
    {
        EXPECT_EQ(radial.HitTest(kCentre, full, kRef, 1.0f), 0);
        EXPECT_EQ(radial.HitTest(Along(432.666, 1, 0), full, kRef, 1.0f), 0);
        EXPECT_EQ(planar.HitTest(kCentre, full, kRef, 1.0f), 0);
        EXPECT_EQ(planar.HitTest(kCentre + QPointF(300, 300), full, kRef, 1.0f), 0);
    }
}

TEST(RegionTest, ActiveHandle)
{
    RadialRegion radial;
    // The return value tells whether a drag can start: handle 0 means nothing was hit and is
    // refused.
    EXPECT_TRUE(radial.SetActiveHandle(kCentre, 6, kRef));
    EXPECT_EQ(radial.activeHandle, 6);
    radial.ClearActiveHandle(kCentre, kRef);
    EXPECT_EQ(radial.activeHandle, 0);
    EXPECT_FALSE(radial.SetActiveHandle(kCentre, 0, kRef));

    PlanarRegion planar;
    EXPECT_TRUE(planar.SetActiveHandle(kCentre, 3, kRef));
    EXPECT_EQ(planar.activeHandle, 3);

    ClosedCurveRegion curve;
    // A closed curve refuses the handle and keeps activeHandle at 0, so no drag begins on it.
    EXPECT_FALSE(curve.SetActiveHandle(kCentre, 5, kRef));
    EXPECT_EQ(curve.activeHandle, 0);
}

// Starts a drag on `handle` at `press` and moves the pointer to `pointer`.
void DragTo(SingleRegion& region, int handle, const QPointF& press, const QPointF& pointer,
            Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Drag acts on the handle made active here, so this call has to come first.
    ASSERT_TRUE(region.SetActiveHandle(press, handle, kRef));
    // The copy holds the region as it was at the press. Drag gets it along with the press point,
    // and can so work from the start of the drag instead of adding up steps on an already changed
    // region.
    const std::unique_ptr<SingleRegion> snapshot = region.Clone();
    region.Drag(pointer, modifiers, press, *snapshot, kRef);
}

TEST(RegionTest, BodyMoveWithAndWithoutShift)
{
    struct Case
    {
        QPointF by;
        Qt::KeyboardModifiers modifiers;
        QPointF moved;
    };
    // With Shift a move close to an axis keeps only the larger part, (-30, -10) to (-30, 0).
    // Nearer to a diagonal both parts get the same size, as (30, 20) to (20, 20), while (-30, -20)
    // gives (-30, -30). Control changes nothing, alone or together with Shift.
    const Case cases[] = {
        {{-30, -20}, Qt::NoModifier, {-30, -20}},
        {{-30, -20}, Qt::ShiftModifier, {-30, -30}},
        {{30, 20}, Qt::ShiftModifier, {20, 20}},
        {{-30, 20}, Qt::ShiftModifier, {-20, 20}},
        {{-30, -10}, Qt::ShiftModifier, {-30, 0}},
        {{5, 40}, Qt::ShiftModifier, {0, 40}},
        {{30, -25}, Qt::ShiftModifier, {25, -25}},
        {{40, -5}, Qt::ShiftModifier | Qt::ControlModifier, {40, 0}},
        {{10, 40}, Qt::ControlModifier, {10, 40}},
    };
    for (int kind : {1, 2, 3})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " by " << c.by.x() << ", " << c.by.y());
            std::unique_ptr<RadialRegion> region;
            if (kind == 1)
            {
                region = std::make_unique<RadialRegion>();
            }
            else
            {
                region = std::make_unique<PlanarRegion>(kind);
            }
            region->x = 0.05;
            const QPointF start = region->GetCentrePixels(kRef);
            // The press is off the centre on purpose: the region must move by the pointer's way
            // since the press, not jump to the pointer.
            const QPointF press = start + QPointF(40, 30);
            // Handle 2 moves every kind; a planar region also moves by its centre point, 5.
            const std::vector<int> handles = kind == 1 ? std::vector<int>{2} : std::vector<int>{2, 5};
            for (int handle : handles)
            {
                // The drag for the previous handle has moved the region, so its position is set
                // back to the one that start was taken from.
                region->x = 0.05;
                region->y = 0.0;
                DragTo(*region, handle, press, press + c.by, c.modifiers);
                const QPointF moved = region->GetCentrePixels(kRef) - start;
                EXPECT_NEAR(moved.x(), c.moved.x(), 1e-6);
                EXPECT_NEAR(moved.y(), c.moved.y(), 1e-6);
            }
        }
    }
}

TEST(RegionTest, RadiusHandleDragPutsTheOppositeHandleUnderThePointer)
{
    // Handles 6 and 8 turn the region so that the ry axis lies along the pointer with the other handle
    // of the pair under it; handles 5 and 7 stay under it.
    struct Case
    {
        int handle;
        int handleUnderPointer; // index into the handles polygon: 0 is handle 5
    };
    const Case cases[] = {{5, 0}, {6, 3}, {7, 2}, {8, 1}};
    // A 3-4-5 triangle, so the distance of 500 pixels is exact and the direction lies off both
    // axes.
    const QPointF pointer = kCentre + QPointF(300, 400); // 500 pixels out
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.handle);
        RadialRegion region;
        const Outline before = OutlineOf(region);
        // Pressed right on the handle's own spot, taken from the outline: handle 5 is index 0.
        DragTo(region, c.handle, before.handles[c.handle - 5], pointer);
        const Outline after = OutlineOf(region);
        EXPECT_NEAR(after.handles[c.handleUnderPointer].x(), pointer.x(), 1e-3);
        EXPECT_NEAR(after.handles[c.handleUnderPointer].y(), pointer.y(), 1e-3);
        // A radius handle sits at radius · (1 - feather) · diagonal. Solving for 500 pixels and a
        // feather of 0.4 gives 500 / 2163.33 = 0.2311.
        const double radius = 500.0 / (0.6 * kDiagonal);
        // Odd handles belong to rx and even ones to ry. The other radius and the feather must not
        // change, which the exact comparisons below check.
        EXPECT_NEAR(c.handle % 2 == 1 ? region.rx : region.ry, radius, 1e-6);
        EXPECT_EQ(c.handle % 2 == 1 ? region.ry : region.rx, 0.2f);
        EXPECT_EQ(region.feather, 0.4f);
    }
    RadialRegion region;
    DragTo(region, 6, OutlineOf(region).handles[1], pointer);
    // The pointer's angle in (-2 pi, 0] is 0.9273 - 2 pi = -5.3559, and the ry axis needs another
    // quarter turn, giving -6.9267. The result is not brought back into one turn.
    EXPECT_NEAR(region.angle, std::atan2(400.0, 300.0) - 2 * kPi - kPi / 2, 1e-5);
}

TEST(RegionTest, RadiusHandleDragWithShiftSnapsToEighthTurns)
{
    RadialRegion region;
    const QPointF pointer = kCentre + QPointF(300, 310);
    DragTo(region, 5, OutlineOf(region).handles[0], pointer, Qt::ShiftModifier);
    // The pointer's direction 45.9 degrees snaps to 45 (as -315 degrees), plus 0.0001.
    EXPECT_NEAR(region.angle, -7 * 0.7853982 + 0.0001, 1e-5);
    // Snapping only concerns the angle: the radius still follows the pointer's full distance,
    // 431.4 pixels, giving 0.1994.
    EXPECT_NEAR(region.rx, std::hypot(300.0, 310.0) / (0.6 * kDiagonal), 1e-6);
}

TEST(RegionTest, FeatherRingDrags)
{
    // Rings of the default region: inner 432.67, outer 1009.55 pixels.
    const double inner = 432.666;
    const double outer = 1009.554;
    struct Case
    {
        const char* name;
        int handle;
        double press, pointer;
        double wantInner, wantOuter;
        double wantFeather; // -1 when not checked exactly
    };
    // The rings have the radii r (1 - f) D and r (1 + f) D, so f = (outer - inner) / (outer +
    // inner) and r = (outer + inner) / (2 D). Pulling the outer ring to 1200 gives f = 767.33 /
    // 1632.67 = 0.47, with the inner ring in place. A ring dragged past the other takes it along:
    // both end at the pointer and f is 0, never negative.
    const Case cases[] = {
        {"outer ring outward keeps the inner ring", 4, outer, 1200.0, inner, 1200.0,
         (1200.0 - inner) / (1200.0 + inner)},
        {"outer ring inward keeps the inner ring", 4, outer, 600.0, inner, 600.0,
         (600.0 - inner) / (600.0 + inner)},
        {"outer ring inside the inner ring", 4, outer, 300.0, 300.0, 300.0, 0.0},
        {"inner ring inward keeps the outer ring", 3, inner, 200.0, 200.0, outer,
         (outer - 200.0) / (outer + 200.0)},
        {"inner ring outward keeps the outer ring", 3, inner, 800.0, 800.0, outer,
         (outer - 800.0) / (outer + 800.0)},
        {"inner ring beyond the outer ring", 3, inner, 1100.0, 1100.0, 1100.0, 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RadialRegion region;
        DragTo(region, c.handle, Along(c.press, 0.6, 0.8), Along(c.pointer, 0.6, 0.8));
        const Outline outline = OutlineOf(region);
        EXPECT_NEAR(outline.inner.boundingRect().width() / 2, c.wantInner, 0.05);
        EXPECT_NEAR(outline.outer.boundingRect().width() / 2, c.wantOuter, 0.05);
        EXPECT_NEAR(region.feather, c.wantFeather, 1e-5);
        // Dragging a ring scales both radii by the same factor, so a circle stays a circle, and
        // the angle is not touched.
        EXPECT_NEAR(region.rx, region.ry, 1e-6);
        EXPECT_EQ(region.angle, 0.0f);
    }
}

TEST(RegionTest, PlanarRotateAndWidthDrags)
{
    PlanarRegion region;
    // The pointer goes from the right of the centre to below it, a quarter turn clockwise on the
    // screen; the region turns by this difference.
    DragTo(region, 3, kCentre + QPointF(300, 0), kCentre + QPointF(0, 300));
    // The angle may differ from pi / 2 by whole turns, so the difference is brought into one turn
    // before comparing.
    EXPECT_NEAR(AngleDifference(region.angle, kPi / 2), 0.0, 1e-6);
    // The focus line now runs vertically through the centre.
    const QRectF line = OutlineOf(region).inner.boundingRect();
    EXPECT_NEAR(line.width(), 0.0, 0.05);
    EXPECT_NEAR(line.center().x(), 1500.0, 1e-3);

    PlanarRegion turned;
    turned.angle = 0.3f;
    // The snap applies to the resulting angle and not to the turn: 17.2 + 44.0 = 61.2 degrees,
    // whose nearest eighth turn is 45. The 0.0001 below is the same small offset as for the radial
    // handles.
    DragTo(turned, 3, kCentre + QPointF(300, 0), kCentre + QPointF(300, 290), Qt::ShiftModifier);
    // 0.3 + 44 degrees snaps to an eighth turn.
    EXPECT_NEAR(AngleDifference(turned.angle, kPi / 4), 0.0001, 1e-5);

    const double edge = 0.1 * 2.0 * kDiagonal;
    PlanarRegion band;
    DragTo(band, 4, kCentre + QPointF(200, edge), kCentre + QPointF(250, 1000));
    // The band's ry grows with the ratio of the distances from the centre line, 0.1 · 1000 /
    // 721.11 = 0.1387. The sideways part, 200 to 250, has no influence.
    EXPECT_NEAR(band.ry, 0.1 * 1000.0 / edge, 1e-6);
    EXPECT_NEAR(OutlineOf(band).outer.boundingRect().bottom(), 2000.0, 0.05);

    PlanarRegion thin;
    DragTo(thin, 4, kCentre + QPointF(200, -edge), kCentre + QPointF(250, 0));
    // On the centre line the width would be 0; it is held at 0.001, so the edges never fall
    // together completely.
    EXPECT_EQ(thin.ry, 0.001f);
}

TEST(RegionTest, OtherHandlesDragNothing)
{
    // Handle 1 is the marker. It can be made active, but a drag on it must change nothing.
    for (int handle : {1})
    {
        RadialRegion radial;
        DragTo(radial, handle, kCentre, kCentre + QPointF(100, 50));
        EXPECT_EQ(radial.x, 0.0);
        EXPECT_EQ(radial.rx, 0.2f);
        PlanarRegion planar;
        DragTo(planar, handle, kCentre, kCentre + QPointF(100, 50));
        EXPECT_EQ(planar.x, 0.0);
        EXPECT_EQ(planar.angle, 0.0f);
    }
    PlanarRegion planar;
    // Planar regions have no radius handles, so these numbers do nothing for them.
    for (int handle : {6, 7, 8})
    {
        DragTo(planar, handle, kCentre, kCentre + QPointF(100, 50));
        EXPECT_EQ(planar.x, 0.0);
        EXPECT_EQ(planar.ry, 0.1f);
    }
    ClosedCurveRegion curve;
    const ClosedCurveRegion snapshot;
    // Set directly, to reach Drag with an active handle on a class whose SetActiveHandle refused
    // one above.
    curve.activeHandle = 2;
    curve.Drag(kCentre + QPointF(10, 10), Qt::NoModifier, kCentre, snapshot, kRef);
    EXPECT_EQ(curve.GetCentrePixels(kRef), QPointF(0, 0));
}

TEST(RegionTest, DegenerateDragsStayFiniteAndUsable)
{
    // A radius handle dragged onto the centre gives a zero radius.
    RadialRegion collapsed;
    DragTo(collapsed, 5, OutlineOf(collapsed).handles[0], kCentre);
    EXPECT_EQ(collapsed.rx, 0.0f);
    // There is no result to check: the call only has to return for a region whose rx is 0, where
    // measuring in units of rx has no finite value.
    collapsed.HitTest(kCentre + QPointF(3, 4), true, kRef, 1.0f);
    const VlRect rect = collapsed.GetOverlayRect(true, kRef);
    // With no width left the box is still one pixel wide, so its left and right edges do not
    // coincide.
    EXPECT_EQ(rect.left, 1500);
    EXPECT_EQ(rect.right, 1501);

    // A feather of 1 puts the outer ring of a press at infinity and the radius handles on the centre.
    RadialRegion hard;
    hard.feather = 1.0f;
    DragTo(hard, 3, Along(100, 1, 0), Along(200, 1, 0));
    RadialRegion hardRadius;
    hardRadius.feather = 1.0f;
    DragTo(hardRadius, 6, Along(100, 1, 0), Along(200, 1, 0));
    // A press on the centre itself.
    RadialRegion pressedOnCentre;
    // The press has distance 0 from the centre, so it gives no ring size to scale from.
    DragTo(pressedOnCentre, 4, kCentre, Along(200, 1, 0));
    // A width drag pressed on the centre line of a band.
    PlanarRegion band;
    // The same for the width: the press is 0 away from the centre line, which is the divisor of
    // the ratio used for ry.
    DragTo(band, 4, kCentre + QPointF(100, 0), kCentre + QPointF(100, 50));
    // The planar band fits into the same array through its base class, so all four are checked
    // alike.
    const RadialRegion* const dragged[] = {&hard, &hardRadius, &pressedOnCentre, &band};
    for (const RadialRegion* region : dragged)
    {
        // One infinite or NaN field would make Validate fall back to defaults and lose the user's
        // region, so each number is checked.
        EXPECT_TRUE(std::isfinite(region->x) && std::isfinite(region->y));
        EXPECT_TRUE(std::isfinite(region->rx) && std::isfinite(region->ry));
        EXPECT_TRUE(std::isfinite(region->angle) && std::isfinite(region->feather));
    }
}

TEST(RegionTest, ClosedCurveIsNeutral)
{
    ClosedCurveRegion curve;
    QStringList values{QStringLiteral("0.1"), QStringLiteral("0.2")};
    // Nothing is written and, below, nothing consumed, so in a stored list the items after a type
    // 4 remain for the next region.
    curve.AppendValues(values);
    EXPECT_EQ(values.size(), 2);
    curve.ReadValues(values);
    EXPECT_EQ(values.size(), 2);
    EXPECT_EQ(curve.GetCentrePixels(kRef), QPointF(0, 0));
    // A closed curve has no position: setting one is ignored and the centre remains (0, 0).
    curve.SetCentrePixels(QPointF(100, 100), kRef);
    EXPECT_EQ(curve.GetCentrePixels(kRef), QPointF(0, 0));
    EXPECT_EQ(curve.GetPointerAngle(QPointF(100, 300), kRef), 0.0f);
    // The point (0, 0) matters here, as it is the reported centre and would hit if the curve had a
    // marker.
    for (const QPointF& point : {QPointF(0, 0), kCentre, QPointF(10, 10)})
    {
        EXPECT_EQ(curve.HitTest(point, false, kRef, 1.0f), 0);
        EXPECT_EQ(curve.HitTest(point, true, kRef, 1.0f), 0);
    }
    Outline outline = OutlineOf(curve);
    EXPECT_TRUE(outline.inner.isEmpty());
    EXPECT_TRUE(outline.outer.isEmpty());
    EXPECT_TRUE(outline.handles.isEmpty());
    // The handle range of 0 to 8 also applies to a class that has no handles of its own.
    curve.hoverHandle = 11;
    curve.Validate();
    EXPECT_EQ(curve.hoverHandle, 8);
}

} // namespace
