/*
 * Checks the pictures that the filter carries as Qt resources, reading them back through their
 * resource paths. Creating the entry object registers the set and deleting it takes the set away,
 * so the fixture keeps one alive around each test. One table of paths and sizes drives the
 * loading, cursor, registration and contact sheet tests, while the hot spot and corner tests probe
 * single pixels of named pictures. The last test writes an image file for viewing.
 */
#include "image/app/FilterResources.h"
#include "filter/GeneralFilter.h"
#include "support/image/FakeHostAdapter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include <array>
#include <cmath>
#include <vector>

namespace
{

struct PictureCase
{
    const char* path;
    // Width and height in pixels. It is not always the number in the file name:
    // arrow_16_cursor.png is 17 pixels wide and high.
    int side;
    // Selects the picture for the test of transparent ground, dark shape and light rim; the
    // eyedropper is marked too, although it lies among the icons.
    bool cursor;
};

// Every picture of the filter dialog's set, with its size; cursors must show on any image.
const std::vector<PictureCase> kPictures = {
    {":/icons/hand_24_normal.png", 24, false},
    {":/icons/hand_24_active.png", 24, false},
    {":/icons/magnifying_glass_24_normal.png", 24, false},
    {":/icons/magnifying_glass_24_active.png", 24, false},
    {":/icons/magnifying_glass_zoom_in_24_normal.png", 24, false},
    {":/icons/magnifying_glass_zoom_in_24_active.png", 24, false},
    {":/icons/magnifying_glass_zoom_out_24_normal.png", 24, false},
    {":/icons/magnifying_glass_zoom_out_24_active.png", 24, false},
    {":/icons/inpreview_24_normal.png", 24, false},
    {":/icons/inpreview_24_active.png", 24, false},
    {":/icons/help_24_normal.png", 24, false},
    {":/icons/help_24_active.png", 24, false},
    {":/icons/split_none_24_normal.png", 24, false},
    {":/icons/split_horizontal_AB_24_normal.png", 24, false},
    {":/icons/split_vertical_BA_24_normal.png", 24, false},
    {":/icons/split_horizontal_BA_24_normal.png", 24, false},
    {":/icons/split_vertical_AB_24_normal.png", 24, false},
    {":/icons/color_picker_menu_16_normal.png", 16, false},
    {":/icons/eyedropper_16_normal.png", 16, true},
    {":/icons/reset_16.png", 16, false},
    {":/icons/red_x_16.png", 16, false},
    {":/icons/radial_tool.png", 24, false},
    {":/icons/planar_tool.png", 24, false},
    {":/icons/half_planar_tool.png", 24, false},
    {":/cursors/magnifying_glass_zoom_in_16_cursor.png", 16, true},
    {":/cursors/magnifying_glass_zoom_out_16_cursor.png", 16, true},
    {":/cursors/arrow_16_cursor.png", 17, true},
    {":/cursors/arrow_head_16_cursor.png", 16, true},
    {":/cursors/expand_16_cursor.png", 16, true},
    {":/cursors/pan_16_cursor.png", 16, true},
    {":/cursors/rotation_16_cursor.png", 16, true},
    {":/cursors/directional_resize_16_cursor.png", 16, true},
    {":/corner.png", 30, false},
};

int Alpha(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

// Holds a live filter for the length of a test, because the resource paths resolve only while the
// set is registered. A test that deletes the filter itself must set made to null, or TearDown
// would delete it a second time.
class FilterResources : public testing::Test
{
protected:
    void SetUp() override
    {
        made = CreateFilter(&host, 0);
        ASSERT_NE(made, nullptr);
    }
    // Runs even when the assertion in SetUp has failed, so made can be null here for that reason
    // as well.
    void TearDown() override
    {
        if (made != nullptr)
        {
            DeleteGeneralFilter(made);
        }
    }

    FakeHostAdapter host{8, 8, 3, 1};
    IGeneralFilter* made = nullptr;
};

TEST_F(FilterResources, EveryPictureLoadsWithItsSize)
{
    for (const PictureCase& picture : kPictures)
    {
        SCOPED_TRACE(picture.path);
        const QImage image(QString::fromLatin1(picture.path));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(picture.side, picture.side));
    }
}

TEST_F(FilterResources, CursorsHaveATransparentGroundAndADarkShapeWithALightRim)
{
    for (const PictureCase& picture : kPictures)
    {
        if (!picture.cursor)
        {
            continue;
        }
        SCOPED_TRACE(picture.path);
        const QImage image = QImage(QString::fromLatin1(picture.path)).convertToFormat(QImage::Format_ARGB32);
        ASSERT_TRUE(image.hasAlphaChannel());
        int clear = 0;
        int dark = 0;
        int light = 0;
        for (int y = 0; y < image.height(); ++y)
        {
            for (int x = 0; x < image.width(); ++x)
            {
                const QRgb pixel = image.pixel(x, y);
                // Sorts pixels into three groups and ignores the rest, so half-transparent edge
                // pixels and middle greys count for nothing. In a 16 x 16 cursor more than 64 of
                // the 256 pixels must be fully clear, while one opaque dark and one opaque light
                // pixel are enough.
                if (qAlpha(pixel) == 0)
                {
                    ++clear;
                }
                else if (qAlpha(pixel) == 255 && qGray(pixel) < 64)
                {
                    ++dark;
                }
                else if (qAlpha(pixel) == 255 && qGray(pixel) > 192)
                {
                    ++light;
                }
            }
        }
        const int area = image.width() * image.height();
        EXPECT_GT(clear, area / 4);
        EXPECT_GT(dark, 0);
        EXPECT_GT(light, 0);
    }
}

// The hot spots that the dialog and the region control use must fall on the drawn shapes.
TEST_F(FilterResources, HotSpotsLieOnTheShapes)
{
    const QImage eyedropper(QStringLiteral(":/icons/eyedropper_16_normal.png"));
    EXPECT_GT(Alpha(eyedropper, 0, 15), 128) << "the tip is the bottom-left pixel";
    // The opposite corners must be empty, so a picture that is mirrored or fills its whole square
    // does not pass.
    EXPECT_EQ(Alpha(eyedropper, 15, 15), 0);
    EXPECT_EQ(Alpha(eyedropper, 0, 0), 0);

    for (const char* path : {":/cursors/arrow_16_cursor.png", ":/cursors/arrow_head_16_cursor.png"})
    {
        SCOPED_TRACE(path);
        const QImage pointer(QString::fromLatin1(path));
        EXPECT_GT(Alpha(pointer, 0, 0), 128) << "the tip is the top-left pixel";
        // Uses the picture's own width, since one of the two pointers is 17 pixels wide and the
        // other 16.
        EXPECT_EQ(Alpha(pointer, pointer.width() - 1, 0), 0);
    }

    // The lens of the zoom cursors is centred on (6, 5): the ring crosses row 5 and column 6 equally far on
    // either side of it.
    for (const char* path : {":/cursors/magnifying_glass_zoom_in_16_cursor.png",
                             ":/cursors/magnifying_glass_zoom_out_16_cursor.png"})
    {
        SCOPED_TRACE(path);
        const QImage lens = QImage(QString::fromLatin1(path)).convertToFormat(QImage::Format_ARGB32);
        // Accepts only dark, nearly opaque pixels, so the light rim and the soft edges do not
        // shift the measured ends of the ring.
        const auto ink = [&](int x, int y)
        { return qAlpha(lens.pixel(x, y)) > 200 && qGray(lens.pixel(x, y)) < 96; };
        std::vector<int> across;
        std::vector<int> down;
        for (int i = 0; i < 16; ++i)
        {
            if (ink(i, 5))
            {
                across.push_back(i);
            }
            if (ink(6, i))
            {
                down.push_back(i);
            }
        }
        // Calling front or back on an empty vector is undefined, so the test has to stop here if
        // no ink was found.
        ASSERT_FALSE(across.empty());
        ASSERT_FALSE(down.empty());
        // The outermost dark pixels must have their midpoint on the centre. Ends at column 2 and
        // column 10, for example, add up to 12, twice the centre column 6. Ink between the ends,
        // such as a sign inside the lens, does not affect the sum.
        EXPECT_EQ(across.front() + across.back(), 2 * 6);
        EXPECT_EQ(down.front() + down.back(), 2 * 5);
    }

    // The resize arrow lies along the x axis through the centre, symmetric about it.
    const QImage resize = QImage(QStringLiteral(":/cursors/directional_resize_16_cursor.png"));
    // Columns 2 and 14 both lie 6 pixels from the centre at 8. The same distances up and down must
    // be clear, which rules out a vertical arrow or a cross.
    EXPECT_GT(Alpha(resize, 8, 8), 128);
    EXPECT_GT(Alpha(resize, 2, 8), 128);
    EXPECT_GT(Alpha(resize, 14, 8), 128);
    EXPECT_EQ(Alpha(resize, 8, 2), 0);
    EXPECT_EQ(Alpha(resize, 8, 14), 0);
}

TEST_F(FilterResources, CornerContinuesTheShadowRings)
{
    // Grey of the shadow by distance from the solid quarter, rising from 144 next to it to 190,
    // one step below the plain 191 around it.
    constexpr std::array<int, 14> kRing = {144, 151, 157, 163, 168, 173, 177,
                                           180, 183, 185, 187, 188, 189, 190};
    const QImage corner(QStringLiteral(":/corner.png"));
    ASSERT_FALSE(corner.hasAlphaChannel());
    // Also checks that the pixel is a neutral grey. It uses EXPECT because the ASSERT macros
    // return without a value and cannot stand in a lambda that returns one.
    const auto grey = [&](int x, int y)
    {
        const QRgb pixel = corner.pixel(x, y);
        EXPECT_EQ(qRed(pixel), qGreen(pixel)) << x << "," << y;
        EXPECT_EQ(qRed(pixel), qBlue(pixel)) << x << "," << y;
        return qRed(pixel);
    };
    for (int y = 0; y < 15; ++y)
    {
        for (int x = 0; x < 15; ++x)
        {
            ASSERT_EQ(grey(x, y), 191) << x << "," << y;
        }
    }
    // Ring i is column 15 + i on the right and row 15 + i at the bottom: ring 0 at 15 has 144 and
    // ring 13 at 28 has 190. Index 29 lies past the last ring.
    for (int i = 0; i < 14; ++i)
    {
        for (int along = 0; along < 15; ++along)
        {
            ASSERT_EQ(grey(15 + i, along), kRing[i]) << "right edge ring " << i << " row " << along;
            ASSERT_EQ(grey(along, 15 + i), kRing[i]) << "bottom edge ring " << i << " column " << along;
        }
    }
    // Worked examples in the corner quarter: distances 5 (3, 4), 10 (6, 8), 12.7 rounds to 13 (9, 9),
    // 14.1 and beyond reach the surround.
    EXPECT_EQ(grey(15 + 3, 15 + 4), kRing[5]);
    EXPECT_EQ(grey(15 + 6, 15 + 8), kRing[10]);
    EXPECT_EQ(grey(15 + 9, 15 + 9), kRing[13]);
    // The distance 14.1 rounds to 14, one past the last index of kRing, so the pixel has the plain
    // 191.
    EXPECT_EQ(grey(15 + 10, 15 + 10), 191);
    EXPECT_EQ(grey(29, 29), 191);
    EXPECT_EQ(grey(29, 0), 191);
    EXPECT_EQ(grey(0, 29), 191);
}

TEST_F(FilterResources, DeletingTheEntryObjectUnregistersTheSetAndTheNextFilterRegistersItAgain)
{
    // A second registration changes nothing: one removal takes the set away.
    RegisterFilterResources();
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/corner.png")));
    DeleteGeneralFilter(made);
    // Keeps TearDown from deleting the same object again if a later assertion ends the test.
    made = nullptr;
    EXPECT_FALSE(QFile::exists(QStringLiteral(":/corner.png")));
    EXPECT_FALSE(QFile::exists(QStringLiteral(":/cursors/pan_16_cursor.png")));
    EXPECT_FALSE(QFile::exists(QStringLiteral(":/icons/hand_24_normal.png")));

    made = CreateFilter(&host, 0);
    ASSERT_NE(made, nullptr);
    for (const PictureCase& picture : kPictures)
    {
        EXPECT_TRUE(QFile::exists(QString::fromLatin1(picture.path))) << picture.path;
    }
}

// Not a check: lays every picture out at 1x and 4x on a light and a dark ground, for a person to look at.
TEST_F(FilterResources, WritesAContactSheet)
{
    constexpr int kColumns = 4;
    // A cell has two 36-pixel steps for the pictures at 1x, two steps of 4 * 30 + 12 = 132 for
    // those at 4x, and 16 to spare: 72 + 264 + 16 = 352. The 30 is the side of the largest
    // picture, so a larger one in the table needs a larger cell.
    constexpr int kCellWidth = 2 * 36 + 2 * (4 * 30 + 12) + 16;
    constexpr int kCellHeight = 4 * 30 + 30;
    // Rounds up so that a partly filled last row gets its space: 33 pictures in 4 columns give 36
    // / 4 = 9 rows.
    const int rows = (static_cast<int>(kPictures.size()) + kColumns - 1) / kColumns;
    QImage sheet(kColumns * kCellWidth, rows * kCellHeight, QImage::Format_RGB32);
    sheet.fill(QColor(128, 128, 128));
    QPainter painter(&sheet);
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    const QColor grounds[] = {QColor(242, 242, 242), QColor(45, 45, 45)};
    for (std::size_t i = 0; i < kPictures.size(); ++i)
    {
        const QImage image(QString::fromLatin1(kPictures[i].path));
        // Index 5 falls in column 1 and row 1, so its cell starts at 352 + 6 = 358 across and 150
        // + 6 = 156 down.
        const int left = static_cast<int>(i % kColumns) * kCellWidth + 6;
        const int top = static_cast<int>(i / kColumns) * kCellHeight + 6;
        int x = left;
        for (const QColor& ground : grounds)
        {
            painter.fillRect(x, top, 34, 34, ground);
            painter.drawImage(x + 2, top + 2, image);
            x += 36;
        }
        for (const QColor& ground : grounds)
        {
            painter.fillRect(x, top, 4 * image.width() + 8, 4 * image.height() + 8, ground);
            painter.drawImage(QRect(x + 4, top + 4, 4 * image.width(), 4 * image.height()), image);
            x += 4 * 30 + 12;
        }
        painter.setPen(Qt::white);
        painter.drawText(left, top + kCellHeight - 14, QString::fromLatin1(kPictures[i].path));
    }
    // Painting has to end before the image under the painter is saved.
    painter.end();
    const QString path = QStringLiteral(HALVO_CONTACT_SHEET);
    ASSERT_TRUE(sheet.save(path, "PNG")) << path.toStdString();
}

} // namespace
