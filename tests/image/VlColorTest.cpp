/*
 * Checks how a colour of four short components and a model number is built, written as text, read
 * back and converted to bytes, floats or a QColor. Conversions between different models go through
 * a process-wide host callback, so the tests that convert colours install their own callback, or
 * none, for the length of a scope. A conversion that fails must leave zeros or an invalid QColor,
 * not stale values. The last test covers the sample buffer that the float conversions write to.
 */
#include "image/VlColor.h"
#include "image/HostColorConverter.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace
{
// Stands in for a host: RGB to Gray averages, Gray to RGB repeats, everything else is unsupported.
int TestConversion(int sourceModel, const short source[4], int targetModel, short target[4])
{
    if (sourceModel == ColorModel::RGB && targetModel == ColorModel::Gray)
    {
        // Adding 1 before dividing rounds to the nearest integer: 200, 100, 0 gives 301 / 3 = 100,
        // while a sum of 302 would give 101.
        const short grey = short((source[0] + source[1] + source[2] + 1) / 3);
        target[0] = target[1] = target[2] = target[3] = grey;
        return 0;
    }
    if (sourceModel == ColorModel::Gray && targetModel == ColorModel::RGB)
    {
        target[0] = target[1] = target[2] = source[0];
        target[3] = 255;
        return 0;
    }
    return -1; // leaves target as it was
}

// Installs a converter and puts the earlier one back when the scope ends, also when a fatal
// assertion returns early. Without this the global callback would leak into later tests. Nested
// scopes unwind in the right order because each remembers what it replaced.
class ScopedConverter
{
public:
    explicit ScopedConverter(HostColorConversion conversion)
        : previous(HostColorConverter.exchange(conversion))
    {
    }
    ~ScopedConverter() { HostColorConverter = previous; }

private:
    HostColorConversion previous;
};

void ExpectColor(const VlColor& color, int model, short c0, short c1, short c2, short c3)
{
    EXPECT_EQ(color.model, model);
    EXPECT_EQ(color.components[0], c0);
    EXPECT_EQ(color.components[1], c1);
    EXPECT_EQ(color.components[2], c2);
    EXPECT_EQ(color.components[3], c3);
}
} // namespace

TEST(VlColor, Construction)
{
    ExpectColor(VlColor(), 0, 192, 192, 192, 0);
    ExpectColor(VlColor(255, 128, 0), 0, 255, 128, 0, 0);
    ExpectColor(VlColor(QColor(10, 20, 30, 40)), 0, 10, 20, 30, 0);
}

TEST(VlColor, TextForm)
{
    VlColor lab;
    lab.model = ColorModel::Lab;
    lab.components[0] = 50;
    lab.components[1] = -20;
    lab.components[2] = 10;
    VlColor cmyk;
    cmyk.model = ColorModel::CMYK;
    cmyk.components[3] = 7;
    VlColor grey;
    grey.model = ColorModel::Gray;
    VlColor hsb;
    hsb.model = ColorModel::HSB;
    VlColor unknown;
    // A model number without a name: the text has no label and just the first three components.
    unknown.model = 500;

    const struct
    {
        VlColor color;
        const char* text;
    } cases[] = {
        {VlColor(), "RGB: 192 192 192 "},
        {VlColor(255, 255, 255), "RGB: 255 255 255 "},
        {lab, "Lab: 50 -20 10 "},
        {cmyk, "CMYK: 192 192 192 7 "},
        {grey, "Gray: 192 "},
        {hsb, "HSB: 192 192 192 "},
        {unknown, "192 192 192 "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.color.ToString(), QString(c.text));
        // Only named models can be read back. The round trip compares texts, not components,
        // because the text of a Gray colour holds one component and says nothing of the other
        // three.
        if (c.color.model < 5)
        {
            VlColor back(1, 2, 3);
            EXPECT_TRUE(back.FromString(c.color.ToString()));
            EXPECT_EQ(back.model, c.color.model);
            EXPECT_EQ(back.ToString(), c.color.ToString());
        }
    }
}

TEST(VlColor, FromString)
{
    // Reading is all or nothing: each failing row expects the default colour untouched, even where
    // some numbers were valid, as in "RGB: 10 20". The label is case-sensitive and needs white
    // space after its colon, values must fit a short, and components the model does not use keep
    // their old value, as the 192s after "Gray: 77" show.
    const struct
    {
        const char* text;
        bool read;
        int model;
        short c0, c1, c2, c3;
    } cases[] = {
        {"RGB: 204 204 204 ", true, 0, 204, 204, 204, 0},
        {"RGB: 0 255 255 ", true, 0, 0, 255, 255, 0},
        {"Gray: 77", true, 4, 77, 192, 192, 0},
        {"Lab: 50 -20 10", true, 3, 50, -20, 10, 0},
        {"  CMYK:\t1 2\n3 4 ", true, 2, 1, 2, 3, 4},
        {"rgb: 1 2 3", false, 0, 192, 192, 192, 0},
        {"RGB:1 2 3", false, 0, 192, 192, 192, 0},
        {"", false, 0, 192, 192, 192, 0},
        {"Gray:", false, 0, 192, 192, 192, 0},
        {"RGB: 10 20", false, 0, 192, 192, 192, 0},
        {"RGB: 10 x 30", false, 0, 192, 192, 192, 0},
        {"Lab: 40000 0 0", false, 0, 192, 192, 192, 0},
        {"Lab: -32768 32767 0", true, 3, -32768, 32767, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        VlColor color;
        EXPECT_EQ(color.FromString(QString(c.text)), c.read);
        ExpectColor(color, c.model, c.c0, c.c1, c.c2, c.c3);
    }
}

TEST(VlColor, ConversionsWithoutAHostFailToBlackExceptToTheOwnModel)
{
    ScopedConverter none(nullptr);
    unsigned char r = 1, g = 1, b = 1;
    // RGB to RGB needs no host, so this works with a null callback; 300 % 256 is 44.
    EXPECT_EQ(VlColor(10, 20, 300 % 256).GetRGB(r, g, b), VlResult::Success);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 44);
    EXPECT_EQ(VlColor(10, 20, 30).ToQColor(), QColor(10, 20, 30, 255));

    VlColor grey;
    grey.model = ColorModel::Gray;
    EXPECT_EQ(grey.GetRGB(r, g, b), VlResult::Failure);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    EXPECT_FALSE(grey.ToQColor().isValid());

    Pixel<float> pixel(ImageFormat{ColorModel::RGB, 3, false, 1, 1, 3});
    // Non-zero samples show that the failed conversion below clears the pixel.
    pixel[0] = pixel[1] = pixel[2] = 0.5f;
    EXPECT_EQ(grey.ToFloats(pixel), VlResult::Failure);
    EXPECT_EQ(pixel[0], 0.0f);
    EXPECT_EQ(pixel[2], 0.0f);
}

TEST(VlColor, ConversionsGoThroughTheHost)
{
    ScopedConverter host(&TestConversion);

    VlColor grey;
    grey.model = ColorModel::Gray;
    grey.components[0] = 300; // only the low byte reaches RGB bytes
    unsigned char r, g, b;
    EXPECT_EQ(grey.GetRGB(r, g, b), VlResult::Success);
    EXPECT_EQ(r, 44);
    EXPECT_EQ(g, 44);
    EXPECT_EQ(b, 44);

    Pixel<float> greyPixel(ImageFormat{ColorModel::Gray, 1, false, 1, 1, 1});
    // The host averages to 100, and samples are scaled by 1 / 255.
    EXPECT_EQ(VlColor(200, 100, 0).ToFloats(greyPixel), VlResult::Success);
    EXPECT_FLOAT_EQ(greyPixel[0], 100.0f / 255.0f);

    Pixel<float> rgbPixel(ImageFormat{ColorModel::RGB, 3, true, 1, 1, 4});
    rgbPixel[3] = 0.25f;
    EXPECT_EQ(VlColor(255, 51, 0).ToFloats(rgbPixel), VlResult::Success);
    EXPECT_FLOAT_EQ(rgbPixel[0], 1.0f);
    EXPECT_FLOAT_EQ(rgbPixel[1], 0.2f);
    EXPECT_FLOAT_EQ(rgbPixel[2], 0.0f);
    EXPECT_FLOAT_EQ(rgbPixel[3], 0.25f); // alpha is not a colour sample

    // A pair the host does not support fails instead of handing back whatever was in the buffer.
    VlColor lab;
    lab.model = ColorModel::Lab;
    EXPECT_FALSE(lab.ToQColor().isValid());
    // The nines would show through if the output were not cleared when the host refuses the pair.
    short out[4] = {9, 9, 9, 9};
    EXPECT_EQ(lab.ConvertTo(ColorModel::CMYK, out), VlResult::Failure);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[3], 0);
}

TEST(Pixel, CopiesHoldTheSamplesInView)
{
    float image[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    Pixel<float> view(ImageFormat{ColorModel::RGB, 3, false, 1, 1, 3});
    EXPECT_EQ(view.data, view.storage);
    // Points the view at foreign memory. The copy must take the three samples seen there, 0.2 to
    // 0.4, into its own storage, so the later write to the image does not reach it.
    view.data = image + 1;
    Pixel<float> copy(view);
    image[1] = 9.0f;
    EXPECT_EQ(copy.data, copy.storage);
    EXPECT_FLOAT_EQ(copy[0], 0.2f);
    EXPECT_FLOAT_EQ(copy[2], 0.4f);
}
