/*
 * Checks how the aperture shape selector lists, names and draws its shapes. The pictures depend on
 * the parameters of a live filter, so the fixture holds one, and tests change its parameter map
 * and then ask the control for a new picture. Pictures are compared as plain byte vectors, which
 * makes "same" and "different" exact.
 */
#include "controls/KernelControl.h"

#include "blur/ApertureShapeIds.h"

#include "ControlTestSupport.h"
#include "LiveFilter.h"

#include <QToolButton>
#include <gtest/gtest.h>

#include <cstring>

namespace
{
constexpr int key = FourCharCode("HVas");

// Copies row by row through PixelAddress, so padding between rows stays out of the result. It
// takes one byte per pixel, which fits only one-channel pictures; bottom is exclusive.
std::vector<unsigned char> Pixels(const Image<unsigned char>& picture)
{
    std::vector<unsigned char> pixels;
    for (int y = picture.Rect().top; y < picture.Rect().bottom; ++y)
    {
        const unsigned char* row = picture.PixelAddress(picture.Rect().left, y);
        pixels.insert(pixels.end(), row, row + picture.Rect().Width());
    }
    return pixels;
}

class KernelControlTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(filter.entry, nullptr);
        halvo_test::PinFusionStyle();
    }

    // Declared before the control, so the filter is there when the control is built and outlives
    // it.
    LiveFilter filter;
    KernelControl control{key, QStringLiteral("Aperture"), QString(), QSize(60, 60), nullptr};
};

TEST(IsInternalShapeIdTest, ComparesTheCaseSensitivePrefixOnly)
{
    EXPECT_TRUE(IsInternalShapeId(QStringLiteral("Internal&Heart")));
    // Passes without an ampersand, so the test is on the start of the id and not on the separator.
    EXPECT_TRUE(IsInternalShapeId(QStringLiteral("Internalized")));
    EXPECT_FALSE(IsInternalShapeId(QStringLiteral("internal&Heart")));
    EXPECT_FALSE(IsInternalShapeId(QString()));
    EXPECT_FALSE(IsInternalShapeId(QStringLiteral("User&Internal")));
}

TEST_F(KernelControlTest, ItemsAreTheElevenShapesInTableOrder)
{
    const QStringList items = control.GetItemList();
    ASSERT_EQ(items.size(), 11);
    EXPECT_EQ(items.first(), QStringLiteral("Internal&Circle"));
    EXPECT_EQ(items[1], QStringLiteral("Internal&Heart"));
    EXPECT_EQ(items.last(), QStringLiteral("Internal&11 Blades"));
    EXPECT_EQ(control.GetItemDisplayName(QStringLiteral("Internal&7 Blades")), QStringLiteral("7 Blades"));
    EXPECT_EQ(control.GetItemDisplayName(QStringLiteral("Internal&Circle")), QStringLiteral("Circle"));
    // An id without the internal prefix comes back whole as its own display name.
    EXPECT_EQ(control.GetItemDisplayName(QStringLiteral("User&Star")), QStringLiteral("User&Star"));

    // Stepping does not wrap: the first shape disables the previous button and the last one the
    // next button.
    control.SetValueWithKey(key, QStringLiteral("Internal&Circle"));
    EXPECT_FALSE(control.PreviousButton()->isEnabled());
    control.SetValueWithKey(key, QStringLiteral("Internal&11 Blades"));
    EXPECT_FALSE(control.NextButton()->isEnabled());
}

// The expected radii fit 28 * (1 - 0.003 * creamy) for positive values: 10 gives 27.16 and 100
// gives 19.6. Zero and negative values leave 28.
TEST_F(KernelControlTest, RadiusShrinksWithPositiveCreamyOnly)
{
    struct Case
    {
        int creamy;
        float radius;
    };
    for (const Case& c : {Case{-100, 28.0f}, Case{-1, 28.0f}, Case{0, 28.0f}, Case{10, 27.16f}, Case{100, 19.6f}})
    {
        const ParameterMap parameters = {{FourCharCode("HVcr"), c.creamy}};
        EXPECT_NEAR(KernelControl::ThumbnailRadius(QSize(60, 60), parameters), c.radius, 1e-4) << c.creamy;
    }
    EXPECT_EQ(KernelControl::ThumbnailRadius(QSize(60, 60), ParameterMap()), 28.0f);
    // The shorter side counts: 45 halves to 22 in whole numbers, less a margin of 2 gives 20, as
    // 60 gives 30 - 2 = 28.
    EXPECT_EQ(KernelControl::ThumbnailRadius(QSize(61, 45), ParameterMap()), 20.0f);
}

TEST_F(KernelControlTest, PictureIsTheShapeInGreyAtTheThumbnailSize)
{
    const auto picture = control.GetItemImage(QStringLiteral("Internal&Circle"));
    ASSERT_EQ(picture->Rect(), VlRect(0, 0, 60, 60));
    EXPECT_EQ(picture->buffer.channels, 1);
    EXPECT_EQ(picture->format.colorModel, ColorModel::Gray);
    EXPECT_EQ(*picture->PixelAddress(0, 0), 0);
    EXPECT_EQ(*picture->PixelAddress(59, 59), 0);
    EXPECT_GT(*picture->PixelAddress(30, 12), 128) << "inside the circle, away from a hollow centre";
}

TEST_F(KernelControlTest, EveryPictureReadsTheParametersAfresh)
{
    const QString id = QStringLiteral("Internal&5 Blades");
    filter.Parameters()[FourCharCode("HVro")] = 0;
    filter.Parameters()[FourCharCode("HVbc")] = 0;
    const auto plain = Pixels(*control.GetItemImage(id));
    // A regular five-sided shape turned by 72 degrees looks the same again, so such a turn could
    // not show a change; 36 can.
    filter.Parameters()[FourCharCode("HVro")] = 36;
    const auto turned = Pixels(*control.GetItemImage(id));
    EXPECT_NE(turned, plain);
    // Back at the first value the picture must match byte for byte, so nothing of the turned one
    // lingers.
    filter.Parameters()[FourCharCode("HVro")] = 0;
    EXPECT_EQ(Pixels(*control.GetItemImage(id)), plain);
    filter.Parameters()[FourCharCode("HVbc")] = 80;
    EXPECT_NE(Pixels(*control.GetItemImage(id)), plain);
    // Curvature goes back to 0 first, so that the last difference comes from creamy alone.
    filter.Parameters()[FourCharCode("HVbc")] = 0;
    filter.Parameters()[FourCharCode("HVcr")] = 100;
    EXPECT_NE(Pixels(*control.GetItemImage(id)), plain);
}

// The prefix decides: an unknown internal name still draws a full-size circle, while an id without
// the prefix gives a 1 x 1 picture of value 0.
TEST_F(KernelControlTest, UnknownInternalIdsAreCirclesAndForeignIdsOneBlackPixel)
{
    EXPECT_EQ(Pixels(*control.GetItemImage(QStringLiteral("Internal&Foo"))),
              Pixels(*control.GetItemImage(QStringLiteral("Internal&Circle"))));
    const auto foreign = control.GetItemImage(QStringLiteral("User&Star"));
    EXPECT_EQ(foreign->Rect(), VlRect(0, 0, 1, 1));
    EXPECT_EQ(Pixels(*foreign), std::vector<unsigned char>{0});
}

} // namespace
