// The region list: its stored text (read, written and round-tripped, including malformed and hostile
// texts), editing, hit testing, overlay bounds and the region centroid.
#include "render/RegionList.h"
#include "render/PlanarRegion.h"
#include "render/RadialRegion.h"

#include <QCoreApplication>
#include <QVariant>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

// The diagonal of this rectangle, sqrt(3000² + 2000²) = 3605.55 pixels, is the unit of a region's
// numbers: an x of 0.1 lies 360.56 pixels right of the middle.
const VlRect kRef(0, 0, 3000, 2000);
const QPointF kCentre(1500.0, 1000.0);
// Count 1, current index 0, then type 1 with its six numbers in the order x, y, rx, ry, angle,
// feather.
const QString kDefaultText = QStringLiteral("1 0 1 0 0 0.2 0.2 0 0.4");

// Dereferences each entry, so it must not be called on a list that may hold null pointers.
std::vector<int> TypesOf(const RegionList& list)
{
    std::vector<int> types;
    for (const auto& region : list.regions)
    {
        types.push_back(region->GetType());
    }
    return types;
}

// The list invariant, and no empty pointers.
void ExpectValid(const RegionList& list)
{
    // An empty list has a negative current index; any other list has one in [0, Count()).
    if (list.regions.empty())
    {
        EXPECT_LT(list.currentIndex, 0);
    }
    else
    {
        EXPECT_GE(list.currentIndex, 0);
        EXPECT_LT(list.currentIndex, list.Count());
    }
    for (const auto& region : list.regions)
    {
        // A fatal assertion returns only from this helper, which is why it must return void; the
        // calling test carries on after it.
        ASSERT_NE(region, nullptr);
    }
}

// One stored text and what must come out of it. The written form is a fixed point: reading it and
// writing it again gives the same text and index.
struct TextCase
{
    const char* name;
    QString text;
    QString written; // ToString after FromString
    int currentIndex;
};

TEST(RegionListTest, ReadsAndWritesTexts)
{
    // The count is only an upper limit: "2147483647 1 4 4 4" yields three regions. Reading stops
    // at a type outside 1 to 4. The index is judged against the regions really read, so "2 1 4 0
    // 4" leaves one region with index 1 and the whole list is emptied. A region with fewer than
    // six numbers left gets its defaults. Items that are no number, or exceed the float range,
    // count as 0, while NaN and infinities give the defaults; a NaN in x or y resets both, so "nan
    // 0.3" becomes "0 0".
    const TextCase cases[] = {
        {"empty list", "0", "0", -1},
        {"empty text", "", "0", -1},
        {"default list", kDefaultText, kDefaultText, 0},
        {"three regions", "3 2 1 0 0 0.2 0.2 0 0.4 2 0 0 50 0.1 0 1 3 0 0 50 0.1 0 1",
         "3 2 1 0 0 0.2 0.2 0 0.4 2 0 0 50 0.1 0 1 3 0 0 50 0.1 0 1", 2},
        {"moved and turned", "1 0 1 -0.123457 0.05 0.3 0.15 1.5708 0.25",
         "1 0 1 -0.123457 0.05 0.3 0.15 1.5708 0.25", 0},
        {"closed curve", "1 0 4", "1 0 4", 0},
        {"exponent forms", "1 0 1 1e-05 1234567 0.2 0.2 0 0.4", "1 0 1 1e-05 1.23457e+06 0.2 0.2 0 0.4", 0},
        {"current index beyond the list", "1 3 1 0 0 0.2 0.2 0 0.4", "0", -1},
        {"negative current index", "1 -1 1 0 0 0.2 0.2 0 0.4", "0", -1},
        {"count larger than the regions", "2 0 1 0 0 0.2 0.2 0 0.4", kDefaultText, 0},
        {"too few numbers", "1 0 1 0.5 0.5", kDefaultText, 0},
        {"planar band length", "1 0 2 0.1 0 7 0.2 0 1", "1 0 2 0.1 0 50 0.2 0 1", 0},
        {"leftover items ignored", "1 0 1 0 0 0.2 0.2 0 0.4 3 0 0 50 0.1 0 1", kDefaultText, 0},
        {"count only", "1", "0", -1},
        {"count and index, no regions", "1 0", "0", -1},
        {"negative count", "-5 0 1 0 0 0.2 0.2 0 0.4", "0", -1},
        {"fractional count", "1.5 0 1 0 0 0.2 0.2 0 0.4", "0", -1},
        {"count beyond int", "99999999999 0 4", "0", -1},
        {"huge count", "2147483647 1 4 4 4", "3 1 4 4 4", 1},
        {"unknown type stops reading", "3 0 1 0 0 0.2 0.2 0 0.4 9 1 2 3 4 5 6 4", kDefaultText, 0},
        {"type zero stops reading", "2 1 4 0 4", "0", -1},
        {"truncated region", "5 0 1 0 0 0.2", kDefaultText, 0},
        {"type not a number", "1 0 x", "0", -1},
        {"double blank", "1  0 1 0 0 0.2 0.2 0 0.4", "0", -1},
        {"numbers that do not read", "1 0 1 abc 0.1 1e39 0.2 1,5 0.3", "1 0 1 0 0.1 0 0.2 0 0.3", 0},
        {"NaN and infinities", "2 1 1 nan 0.3 inf -inf nan inf 2 0.1 NaN 0.1 nan 0.2 nan",
         "2 1 1 0 0 0.2 0.2 0 0.4 2 0 0 50 0.2 0.2 0.4", 1},
        {"leading blank", " 1 0 4", "0", -1},
    };
    for (const TextCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        RegionList list;
        list.AddRegion(2); // FromString replaces everything
        list.FromString(c.text);
        ExpectValid(list);
        EXPECT_EQ(list.ToString(), c.written);
        EXPECT_EQ(list.currentIndex, c.currentIndex);

        // Starts from a fresh list, so that only the written text can carry the regions and the
        // index over.
        RegionList again;
        again.FromString(list.ToString());
        EXPECT_EQ(again.ToString(), c.written);
        EXPECT_EQ(again.currentIndex, c.currentIndex);
    }
}

TEST(RegionListTest, ReadsTheRegionClasses)
{
    RegionList list;
    // A type 4 entry has no numbers after it, so the text may end right at the type.
    list.FromString(QStringLiteral("4 0 1 0.1 0.2 0.3 0.4 0.5 0.6 2 0 0 50 0.1 0 1 3 0 0 50 0.1 0 1 4"));
    EXPECT_EQ(TypesOf(list), (std::vector<int>{1, 2, 3, 4}));
    const auto* radial = dynamic_cast<const RadialRegion*>(list.At(0).get());
    ASSERT_NE(radial, nullptr);
    // The numbers are read as float and x and y then widened to double, so the expected value is
    // the widened 0.1f and not the double 0.1, which differs.
    EXPECT_EQ(radial->x, double(0.1f));
    EXPECT_EQ(radial->y, double(0.2f));
    EXPECT_EQ(radial->rx, 0.3f);
    EXPECT_EQ(radial->ry, 0.4f);
    EXPECT_EQ(radial->angle, 0.5f);
    EXPECT_EQ(radial->feather, 0.6f);
    // Types 2 and 3 share one class and differ only in kind, so the cast alone would not tell them
    // apart.
    const auto* half = dynamic_cast<const PlanarRegion*>(list.At(2).get());
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->kind, 3);
}

TEST(RegionListTest, HostileTextsEndQuickly)
{
    // A maximal count with many regions: bounded by the text, not by the count.
    QString text = QStringLiteral("2147483647 0");
    // Type 4 takes no numbers, so each added item is one whole region and the text holds 100000 of
    // them.
    for (int i = 0; i < 100000; ++i)
    {
        text += QStringLiteral(" 4");
    }
    RegionList list;
    list.FromString(text);
    EXPECT_EQ(list.Count(), 100000);
    EXPECT_EQ(list.currentIndex, 0);

    // Random token soup: never a crash, always a valid list whose text reads back unchanged.
    const char* tokens[] = {"0",    "1",          "2",           "3",    "4",   "5", "-1",
                            "nan",  "inf",        "-inf",        "1e39", "x",   "",  "0.5",
                            "1e-5", "2147483647", "-2147483648", "12",   "0.2", "-0"};
    // A fixed seed repeats the same texts on every run with the same library, so that a failure
    // can be reproduced.
    std::mt19937 random(5);
    // The distribution includes both ends, hence the minus 1 to stay inside the token array.
    std::uniform_int_distribution<int> pick(0, int(std::size(tokens)) - 1);
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 3000; ++round)
    {
        QStringList parts;
        const int n = length(random);
        // With n = 0 the joined text is empty, and an empty token yields a leading, trailing or
        // double blank, so those forms are covered too.
        for (int i = 0; i < n; ++i)
        {
            parts << QString::fromLatin1(tokens[pick(random)]);
        }
        const QString soup = parts.join(QLatin1Char(' '));
        // Adds the random text to a failure message; without it a failing round could not be
        // identified.
        SCOPED_TRACE(soup.toStdString());
        RegionList fromSoup;
        fromSoup.FromString(soup);
        ExpectValid(fromSoup);
        RegionList again;
        // The comparison is with the first written text and not with the soup, since reading may
        // drop or repair items. Only the repaired form has to be stable.
        again.FromString(fromSoup.ToString());
        ASSERT_EQ(again.ToString(), fromSoup.ToString());
    }
}

TEST(RegionListTest, RoundTripKeepsSixSignificantDigits)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> centre(-1.0, 1.0);
    std::uniform_real_distribution<float> radius(0.001f, 1.0f);
    std::uniform_real_distribution<float> turn(-7.0f, 7.0f);
    std::uniform_real_distribution<float> soft(0.0f, 1.5f);
    for (int round = 0; round < 200; ++round)
    {
        RegionList list;
        // Five regions, so that round % 5 below makes each position the current one in turn. Type
        // 1 appears twice to have two regions with free radii.
        for (int type : {1, 2, 3, 4, 1})
        {
            auto region = std::dynamic_pointer_cast<RadialRegion>(list.AddRegion(type));
            // The cast is null for type 4, which is not a RadialRegion and has no numbers to fill
            // in.
            if (region)
            {
                region->x = centre(random);
                region->y = centre(random);
                // Planar regions must keep 50 here: reading forces their rx to 50, so another
                // value would not survive the round trip.
                region->rx = type == 1 ? radius(random) : 50.0f;
                region->ry = radius(random);
                region->angle = turn(random);
                region->feather = soft(random);
            }
        }
        list.SetCurrentIndex(round % 5);
        const QString text = list.ToString();
        RegionList read;
        read.FromString(text);
        // Exact equality holds although the values pass through float, because a float preserves
        // six significant decimal digits.
        ASSERT_EQ(read.ToString(), text);
        ASSERT_EQ(read.currentIndex, round % 5);
        ASSERT_EQ(TypesOf(read), TypesOf(list));
        for (int i = 0; i < list.Count(); ++i)
        {
            const auto* a = dynamic_cast<const RadialRegion*>(list.At(i).get());
            const auto* b = dynamic_cast<const RadialRegion*>(read.At(i).get());
            if (a == nullptr)
            {
                continue;
            }
            ASSERT_NE(b, nullptr);
            // Rounding to six significant digits changes a value by at most 5e-6 of its size, so
            // 1e-5 leaves room for the float conversion. The small absolute term covers values
            // near 0; the radii start at 0.001 and do without it.
            EXPECT_NEAR(b->x, a->x, 1e-5 * std::fabs(a->x) + 1e-12);
            EXPECT_NEAR(b->y, a->y, 1e-5 * std::fabs(a->y) + 1e-12);
            EXPECT_NEAR(b->rx, a->rx, 1e-5f * std::fabs(a->rx));
            EXPECT_NEAR(b->ry, a->ry, 1e-5f * std::fabs(a->ry));
            EXPECT_NEAR(b->angle, a->angle, 1e-5f * std::fabs(a->angle) + 1e-12f);
            EXPECT_NEAR(b->feather, a->feather, 1e-5f * std::fabs(a->feather) + 1e-12f);
        }
    }
}

TEST(RegionListTest, BuildsTheStoredTexts)
{
    RegionList list;
    // Clearing a list that is already empty must leave it usable.
    list.Clear();
    list.AddRegion(1);
    EXPECT_EQ(list.ToString(), kDefaultText);

    RegionList planar;
    planar.AddRegion(2);
    EXPECT_EQ(planar.ToString(), QStringLiteral("1 0 2 0 0 50 0.1 0 1"));

    RegionList three;
    three.AddRegion(1);
    three.AddRegion(2);
    three.AddRegion(3);
    EXPECT_EQ(three.ToString(), QStringLiteral("3 2 1 0 0 0.2 0.2 0 0.4 2 0 0 50 0.1 0 1 3 0 0 50 0.1 0 1"));

    RegionList moved;
    // AddRegion returns a shared pointer to the region held by the list, so writing through it
    // changes what ToString gives.
    auto region = std::dynamic_pointer_cast<RadialRegion>(moved.AddRegion(1));
    region->x = -0.1234567;
    region->y = 0.05;
    region->rx = 0.3f;
    region->ry = 0.15f;
    // Six significant digits turn 1.5707964 into 1.5708 and the x of -0.1234567 into -0.123457.
    region->angle = 1.5707964f;
    region->feather = 0.25f;
    EXPECT_EQ(moved.ToString(), QStringLiteral("1 0 1 -0.123457 0.05 0.3 0.15 1.5708 0.25"));

    RegionList curve;
    curve.AddRegion(4);
    EXPECT_EQ(curve.ToString(), QStringLiteral("1 0 4"));

    RegionList empty;
    EXPECT_EQ(empty.ToString(), QStringLiteral("0"));
    EXPECT_EQ(empty.currentIndex, -1);
}

TEST(RegionListTest, AddRegionOfAnUnknownTypeAddsNothing)
{
    RegionList list;
    list.AddRegion(1);
    // 0 and 5 are the neighbours of the valid range 1 to 4. A refused type returns null and leaves
    // both the regions and the current index alone, as the unchanged text shows.
    for (int type : {0, 5, -1})
    {
        EXPECT_EQ(list.AddRegion(type), nullptr);
    }
    EXPECT_EQ(list.ToString(), kDefaultText);
}

TEST(RegionListTest, AddRegionMakesTheNewRegionCurrent)
{
    RegionList list;
    // New regions go to the end, so the first keeps index 0 while the current index moves on to 1.
    const auto first = list.AddRegion(1);
    const auto second = list.AddRegion(3);
    EXPECT_EQ(list.currentIndex, 1);
    EXPECT_EQ(list.At(1), second);
    EXPECT_EQ(list.At(0), first);
    EXPECT_EQ(second->GetType(), 3);
}

TEST(RegionListTest, DeleteCurrent)
{
    struct Case
    {
        int count;
        int current;
        std::vector<int> types;
        // The index stays where it is, so the following region becomes current, unless it now
        // points past the end: deleting index 2 of three regions gives 1, and deleting the only
        // region gives -1.
        int currentAfter;
    };
    // The regions are of types 1, 2, 3 in order.
    const Case cases[] = {
        {3, 1, {1, 3}, 1}, {3, 2, {1, 2}, 1}, {3, 0, {2, 3}, 0}, {1, 0, {}, -1}, {0, -1, {}, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.count << " regions, current " << c.current);
        RegionList list;
        for (int i = 0; i < c.count; ++i)
        {
            list.AddRegion(i + 1);
        }
        // For the empty list the -1 is refused, which leaves the index at the -1 it already has.
        list.SetCurrentIndex(c.current);
        list.DeleteCurrent();
        EXPECT_EQ(TypesOf(list), c.types);
        EXPECT_EQ(list.currentIndex, c.currentAfter);
    }
}

TEST(RegionListTest, IndexesOutsideTheListAreRefused)
{
    RegionList list;
    list.AddRegion(1);
    list.AddRegion(2);
    for (int index : {-1, 2, 100})
    {
        list.SetCurrentIndex(index);
        // After two additions the current index is 1. A refused index leaves it there instead of
        // being clamped to the nearest valid one.
        EXPECT_EQ(list.currentIndex, 1);
        EXPECT_EQ(list.At(index), nullptr);
    }
    list.SetCurrentIndex(0);
    EXPECT_EQ(list.currentIndex, 0);

    // A current index broken from outside: deleting does nothing, validating empties.
    list.currentIndex = 7;
    // Index 7 points at none of the two regions, so there is nothing to delete and the index is
    // not repaired here.
    list.DeleteCurrent();
    EXPECT_EQ(list.Count(), 2);
    // Same rule as for reading a text: a list with regions but an invalid index is emptied as a
    // whole, not given a new index.
    list.Validate();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.currentIndex, -1);
}

// A list with the default radial region current at the image centre and two more radial regions whose
// centres lie at `b` and `c`.
RegionList ThreeRegions(const QPointF& b, const QPointF& c)
{
    RegionList list;
    // Index 0 lies at b, index 1 at c and index 2 at the centre. The first two are not current, so
    // a hit test sees only their markers.
    list.AddRegion(1)->SetCentrePixels(b, kRef);
    list.AddRegion(1)->SetCentrePixels(c, kRef);
    list.AddRegion(1);
    list.SetCurrentIndex(2);
    return list;
}

TEST(RegionListTest, HitTestPrefersTheNearestMarker)
{
    const RegionList list = ThreeRegions(kCentre + QPointF(500, 0), kCentre + QPointF(510, 0));
    // Starts at a value that is no handle, so the checks prove that HitTest writes it.
    int handle = -7;
    // Both markers are within the 20 pixel tolerance, at distances 7 and 3, so the closer region 1
    // must win over the earlier one.
    EXPECT_EQ(list.HitTest(kCentre + QPointF(507, 0), kRef, 1.0f, handle), 1);
    EXPECT_EQ(handle, 1);
    EXPECT_EQ(list.HitTest(kCentre + QPointF(503, 0), kRef, 1.0f, handle), 0);
    EXPECT_EQ(handle, 1);

    // Equal centres: the earlier region wins.
    const RegionList twins = ThreeRegions(kCentre + QPointF(500, 0), kCentre + QPointF(500, 0));
    EXPECT_EQ(twins.HitTest(kCentre + QPointF(505, 3), kRef, 1.0f, handle), 0);

    // Away from the markers the current region answers in full.
    EXPECT_EQ(list.HitTest(kCentre + QPointF(0, 300), kRef, 1.0f, handle), 2);
    EXPECT_EQ(handle, 2);
    // 432.666 pixels is where handle 5 of the default region sits. The nearest marker is 67 pixels
    // away and does not interfere.
    EXPECT_EQ(list.HitTest(kCentre + QPointF(432.666, 0), kRef, 1.0f, handle), 2);
    EXPECT_EQ(handle, 5);

    // Nothing there.
    EXPECT_EQ(list.HitTest(QPointF(2900, 100), kRef, 1.0f, handle), -1);
    EXPECT_EQ(handle, 0);
}

TEST(RegionListTest, MarkerTakesPrecedenceOverTheCurrentRegion)
{
    // The outer ring has the radius 0.2 · (1 + 0.4) · 3605.55 = 1009.554 pixels; (0.6, 0.8) is a
    // unit vector, so the point lies right on it.
    const QPointF onOuterRing = kCentre + QPointF(0.6 * 1009.554, 0.8 * 1009.554);
    RegionList alone;
    alone.AddRegion(1);
    int handle = 0;
    // Shows that the point does hit the ring when no marker is near; otherwise the result below
    // would prove nothing about precedence.
    ASSERT_EQ(alone.HitTest(onOuterRing, kRef, 1.0f, handle), 0);
    ASSERT_EQ(handle, 4);

    // The offset (6, -8) puts the marker of region 1 ten pixels from the point, inside its
    // tolerance, although the current region's ring is hit exactly.
    const RegionList list = ThreeRegions(QPointF(100, 100), onOuterRing + QPointF(6, -8));
    EXPECT_EQ(list.HitTest(onOuterRing, kRef, 1.0f, handle), 1);
    EXPECT_EQ(handle, 1);
}

TEST(RegionListTest, HitTestWhileSpaceIsHeld)
{
    const RegionList list = ThreeRegions(kCentre + QPointF(500, 0), kCentre + QPointF(510, 0));
    // HitTest reads this property from the application object, so it affects all lists and regions
    // at once.
    qApp->setProperty("isSpacePressed", true);
    int handle = 3;
    const int hit = list.HitTest(kCentre + QPointF(505, 0), kRef, 1.0f, handle);
    const int current = list.HitTest(kCentre, kRef, 1.0f, handle);
    // Reset before the checks, since the property outlives this test and would silence the hit
    // tests of later ones.
    qApp->setProperty("isSpacePressed", false);
    EXPECT_EQ(hit, -1);
    EXPECT_EQ(current, -1);
    EXPECT_EQ(handle, 0);
}

TEST(RegionListTest, ClearHoverAndActiveHandles)
{
    RegionList list;
    for (int type : {1, 2, 4})
    {
        auto region = list.AddRegion(type);
        region->hoverHandle = 5;
        // Both handles get values the clearing can be told by: the cleared one goes to 0, and the
        // other is clamped to the range 0 to 8, so 12 becomes 8.
        region->activeHandle = 12;
    }
    list.ClearHoverHandles();
    for (const auto& region : list.regions)
    {
        EXPECT_EQ(region->hoverHandle, 0);
        EXPECT_EQ(region->activeHandle, 8); // validated
        // Below the range this time, so the next call has to clamp it up to 0.
        region->hoverHandle = -4;
    }
    list.ClearActiveHandles();
    for (const auto& region : list.regions)
    {
        EXPECT_EQ(region->activeHandle, 0);
        EXPECT_EQ(region->hoverHandle, 0); // validated
    }
}

TEST(RegionListTest, OverlayRect)
{
    RegionList empty;
    // The result starts as one pixel at the reference's top left corner, and the regions' boxes
    // are joined to it.
    EXPECT_EQ(empty.GetOverlayRect(kRef), VlRect(0, 0, 1, 1));
    EXPECT_EQ(empty.GetOverlayRect(VlRect(10, 20, 110, 220)), VlRect(10, 20, 11, 21));

    RegionList list;
    list.AddRegion(1)->SetCentrePixels(QPointF(2800.5, 1900.5), kRef);
    list.AddRegion(1);
    list.AddRegion(4);
    list.SetCurrentIndex(1);
    // The current region in full, the other as a marker box, the closed curve as nothing.
    EXPECT_EQ(list.GetOverlayRect(kRef), VlRect(0, -9, 2801, 2010));
    // Now region 0 counts in full: its outer radius of 1009.55 around (2800.5, 1900.5) reaches
    // 3810.05 and 2910.05, giving 3811 and 2911. Left and top stay 0 because of the starting
    // pixel, although the region itself begins further in.
    list.SetCurrentIndex(0);
    const VlRect other = list.GetOverlayRect(kRef);
    EXPECT_EQ(other.top, 0);
    EXPECT_EQ(other.left, 0);
    EXPECT_EQ(other.right, 3811);
    EXPECT_EQ(other.bottom, 2911);
}

TEST(RegionListTest, Centroid)
{
    struct Case
    {
        const char* name;
        QString text;
        QPointF centroid;
    };
    // Each centre is weighted by its area. Band: 1000 + 500 · 5 / 5.04 = 1496.0317. With the
    // closed curve, 1500 · 0.12566 / 123.12566 = 1.53092. When the area sum is 0 (the rx of -0.2
    // gives a negative area) or a number leaves the float range (1e30 · 1e30, or 1e37 times the
    // diagonal), the middle of the reference is used.
    const Case cases[] = {
        {"empty", "0", {1499.5, 999.5}},
        {"one radial", "1 0 1 0.1 -0.05 0.2 0.2 0 0.4", {1500.0 + 360.5551, 1000.0 - 180.2776}},
        // Areas 0.04 pi and 5 pi: the band dominates.
        {"radial and band",
         QStringLiteral("2 0 1 0 0 0.2 0.2 0 0.4 2 0 %1 50 0.1 0 1").arg(500.0 / 3605.5513, 0, 'g', 9),
         {1500.0, 1496.0317}},
        // A closed curve weighs 123 at (0, 0).
        {"radial and closed curve", "2 0 1 0 0 0.2 0.2 0 0.4 4", {1.53092, 1.02061}},
        {"areas cancelling", "2 0 1 0.3 0 0.2 0.2 0 0.4 1 0.3 0 -0.2 0.2 0 0.4", {1499.5, 999.5}},
        {"area overflowing", "1 0 1 0.3 0 1e30 1e30 0 0.4", {1499.5, 999.5}},
        {"centre overflowing", "1 0 1 1e37 0 0.2 0.2 0 0.4", {1499.5, 999.5}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RegionList list;
        list.FromString(c.text);
        const QPointF centroid = ComputeRegionCentroid(list, kRef);
        EXPECT_NEAR(centroid.x(), c.centroid.x(), 2e-3);
        EXPECT_NEAR(centroid.y(), c.centroid.y(), 2e-3);
    }
    RegionList empty;
    // The fallback middle counts the last pixel and not the exclusive edge: (100 + 200) / 2 = 150
    // and (50 + 149) / 2 = 99.5.
    EXPECT_EQ(ComputeRegionCentroid(empty, VlRect(100, 50, 201, 150)), QPointF(150.0, 99.5));
}

} // namespace
