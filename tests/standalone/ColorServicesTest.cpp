/*
 * Exercises the standalone host's colour conversion and colour picking, and the correction of
 * image pixels between ICC profiles. The StandaloneColorServices tests pass plain component arrays
 * seeded with values that show what a call wrote. The correction tests build small RGB images with
 * MakeImage, put the forced-sRGB setting and the display profile in place first, and then call
 * Correct. A source size of 0 stands for no source profile, and a null output pointer for
 * correction in place. LinearRedProfile differs from sRGB in its red curve alone, so red shows
 * whether a profile was applied while green and blue hold still.
 */
#include "standalone/DisplayColorCorrection.h"
#include "standalone/StandaloneColorServices.h"

#include "image/ColorModel.h"
#include "image/SettingsKeys.h"
#include "platform/ScriptedPrompt.h"
#include "support/TemporarySettingsStore.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <lcms2.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace
{

using Components = std::array<short, 4>;

const ImageFormat kRgb{ColorModel::RGB, 3, false, 1, 1, 3};

// The callback gives one sample for x, y and channel. Its result is narrowed to a byte, so
// callbacks must stay within 0 to 255; 256 would be stored as 0.
std::unique_ptr<Image<unsigned char>> MakeImage(int width, int height,
                                                const std::function<int(int, int, int)>& value)
{
    auto image = std::make_unique<Image<unsigned char>>(kRgb, VlRect(0, 0, width, height));
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                image->PixelAddress(x, y)[c] = static_cast<unsigned char>(value(x, y, c));
            }
        }
    }
    return image;
}

// All bytes of the image's rows, padding included.
std::vector<unsigned char> RawBytes(const Image<unsigned char>& image)
{
    // Reads rowBytes times the height from the first row on, so a stray write into the padding
    // shows up in a comparison just as a changed pixel does.
    const unsigned char* data = image.buffer.data;
    return std::vector<unsigned char>(data, data + std::size_t(image.buffer.rowBytes) * image.Rect().Height());
}

int Gradient(int x, int y, int c)
{
    // The channel offset of 85 keeps the three samples of a pixel apart, and the remainder keeps
    // the sum in a byte: x 15, y 15, c 2 gives 240 + 75 + 170 = 485, stored as 229.
    return (x * 16 + y * 5 + c * 85) % 256;
}

// Takes over the profile handle and closes it, so a caller can pass a freshly created profile
// straight in and must not use the handle afterwards.
QByteArray SaveProfile(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    // With a null buffer lcms reports just the size needed; the second call then fills an array of
    // that size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(qsizetype(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// An RGB profile with sRGB's white point and primaries whose red curve alone is linear instead of sRGB's.
QByteArray LinearRedProfile()
{
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.6400, 0.3300, 1.0}, {0.3000, 0.6000, 1.0}, {0.1500, 0.0600, 1.0}};
    // Parameters in the order lcms expects for type 4: gamma, a, b, c, d. From d upwards the curve
    // is (a * x + b) to the power gamma, below it c * x.
    const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    // Green and blue share one curve object, which is why there are two curves to free and not
    // three. They are freed after the profile has been written to bytes.
    cmsToneCurve* curves[3] = {linear, curve, curve};
    const QByteArray bytes = SaveProfile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    cmsFreeToneCurve(linear);
    return bytes;
}

const unsigned char* Data(const QByteArray& bytes)
{
    // The pointer is valid while the array lives unchanged. For an empty array it is still not
    // null, so the size of 0 passed beside it is what says that there is no profile.
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

class DisplayColorCorrectionTest : public ::testing::Test
{
protected:
    void ForceSrgb(bool force) { QSettings().setValue(QLatin1String(ForceSrgbDefaultColorSpaceKey), force); }

    // Declared first, so the temporary settings are set up before the other members and outlive
    // them.
    halvo_test::TemporarySettingsStore store;
    QByteArray displayProfile;
    int displayQueries = 0;
    // The callback reads displayProfile at the time of the call, so a test can swap the profile
    // between two corrections. Both members it uses are declared above it and therefore exist
    // before it and are destroyed after it.
    DisplayColorCorrection correction{[this]
                                      {
                                          ++displayQueries;
                                          return displayProfile;
                                      }};
};

} // namespace

// CMYK counts ink downwards here, 255 being none, so red is cyan * black / 255. Grey is the mean
// lifted to a whole number, 62 / 3 = 20.67 giving 21, and goes into all four components; the
// fourth RGB input, 9, plays no part.
TEST(StandaloneColorServices, ConvertsBetweenModels)
{
    struct Case
    {
        const char* label;
        int from;
        Components input;
        int to;
        int code;
        Components expected;
    };
    // The output starts as {-7, -7, -7, -7}: pairs the host cannot convert leave it so.
    const Case cases[] = {
        {"same model", ColorModel::Lab, {1, -2, 3, 4}, ColorModel::Lab, 0, {1, -2, 3, 4}},
        {"no ink", ColorModel::CMYK, {255, 255, 255, 255}, ColorModel::RGB, 0, {255, 255, 255, 255}},
        {"full ink", ColorModel::CMYK, {0, 0, 0, 0}, ColorModel::RGB, 0, {0, 0, 0, 255}},
        // Red 255 * (100 / 255) * (130 / 255) = 50.98 truncates to 50 (rounding would give 51).
        {"truncated", ColorModel::CMYK, {100, 0, 0, 130}, ColorModel::RGB, 0, {50, 0, 0, 255}},
        {"grey", ColorModel::RGB, {10, 20, 32, 9}, ColorModel::Gray, 0, {21, 21, 21, 21}},
        {"two thirds lifted", ColorModel::RGB, {1, 1, 0, 0}, ColorModel::Gray, 0, {1, 1, 1, 1}},
        {"Lab to RGB", ColorModel::Lab, {50, 0, 0, 0}, ColorModel::RGB, -1, {-7, -7, -7, -7}},
        {"HSB to RGB", ColorModel::HSB, {50, 0, 0, 0}, ColorModel::RGB, -1, {-7, -7, -7, -7}},
        {"RGB to CMYK", ColorModel::RGB, {50, 0, 0, 0}, ColorModel::CMYK, -1, {-7, -7, -7, -7}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // No conversion in the table yields -7, so a component still holding it was not written.
        Components output{-7, -7, -7, -7};
        EXPECT_EQ(StandaloneColorServices::ConvertColor(c.from, c.input.data(), c.to, output.data()), c.code);
        EXPECT_EQ(output, c.expected);
    }
}

// The colour starts as CMYK with 77 in its fourth component. The calls must switch the model to
// RGB and set three components, leaving the 77 alone.
TEST(StandaloneColorServices, ForegroundAndBackgroundAreFixedGreys)
{
    VlColor color;
    color.model = ColorModel::CMYK;
    color.components[3] = 77;
    VlResult result = -1;
    StandaloneColorServices::GetForegroundColor(result, color);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(color.model, ColorModel::RGB);
    EXPECT_EQ((Components{color.components[0], color.components[1], color.components[2], color.components[3]}),
              (Components{170, 170, 170, 77}));
    // Set back to -1 so that the 0 expected below has to come from the second call, not from the
    // first.
    result = -1;
    StandaloneColorServices::GetBackgroundColor(result, color);
    EXPECT_EQ(result, 0);
    EXPECT_EQ((Components{color.components[0], color.components[1], color.components[2], color.components[3]}),
              (Components{85, 85, 85, 77}));
}

TEST(StandaloneColorServices, PickColorStartsFromTheComponentsAndKeepsThemWhenCancelled)
{
    // The answers are used up in order: the first pick is cancelled, the second returns red.
    ScriptedPrompt prompt({"cancel", "color:255,0,0"}, QString());
    int model = ColorModel::CMYK;
    Components color{12, 34, 56, 78};
    VlResult result = 0;
    StandaloneColorServices::PickColor(prompt, result, model, color.data());
    EXPECT_EQ(result, 1);
    EXPECT_EQ(model, ColorModel::CMYK);
    EXPECT_EQ(color, (Components{12, 34, 56, 78}));

    // Goes on with the variables of the cancelled pick: result holds 1 and the model is CMYK, so
    // both expected changes must come from this call. The fourth component, 78, survives the new
    // colour.
    StandaloneColorServices::PickColor(prompt, result, model, color.data());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(model, ColorModel::RGB);
    EXPECT_EQ(color, (Components{255, 0, 0, 78}));
}

TEST_F(DisplayColorCorrectionTest, SrgbOntoSrgbKeepsEveryPixelWithinOne)
{
    ForceSrgb(true);
    displayProfile = LinearRedProfile(); // ignored while sRGB is forced
    auto image = MakeImage(16, 16, Gradient);
    correction.Correct(*image, nullptr, nullptr, 0);
    // With sRGB forced the display must not even be asked for its profile, which a comparison of
    // pixels alone could not show.
    EXPECT_EQ(displayQueries, 0);
    for (int y = 0; y < 16; ++y)
    {
        for (int x = 0; x < 16; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                // One step of tolerance allows for rounding on the way through the 8-bit
                // transform.
                ASSERT_NEAR(image->PixelAddress(x, y)[c], Gradient(x, y, c), 1) << x << "," << y << "," << c;
            }
        }
    }
}

TEST_F(DisplayColorCorrectionTest, AProfileWhoseRedCurveDiffersChangesRedOnly)
{
    ForceSrgb(true);
    const QByteArray profile = LinearRedProfile();
    auto image = MakeImage(4, 2, [](int, int, int) { return 128; });
    // The profile is passed as the source and the target is sRGB, so linear red is encoded and
    // gets brighter; the next test goes the other way.
    correction.Correct(*image, nullptr, Data(profile), std::uint32_t(profile.size()));
    // Linear 0.5 is sRGB 188; green and blue keep their curve and primaries.
    EXPECT_NEAR(image->PixelAddress(1, 1)[0], 188, 2);
    EXPECT_NEAR(image->PixelAddress(1, 1)[1], 128, 1);
    EXPECT_NEAR(image->PixelAddress(1, 1)[2], 128, 1);
}

TEST_F(DisplayColorCorrectionTest, TheDisplayProfileIsTheTargetUnlessSrgbIsForced)
{
    // sRGB pixels onto a display whose red is linear: red darkens (sRGB 128 is linear 0.216, 55 in 8 bits).
    ForceSrgb(false);
    displayProfile = LinearRedProfile();
    auto image = MakeImage(4, 2, [](int, int, int) { return 128; });
    correction.Correct(*image, nullptr, nullptr, 0);
    // At least one query, not exactly one: how often the profile is fetched for a correction is
    // left open.
    EXPECT_GE(displayQueries, 1);
    EXPECT_NEAR(image->PixelAddress(3, 0)[0], 55, 2);
    EXPECT_NEAR(image->PixelAddress(3, 0)[1], 128, 1);

    // Without a display profile the display is sRGB.
    displayProfile.clear();
    auto plain = MakeImage(4, 2, [](int, int, int) { return 128; });
    // Runs on the same correction object. If it held on to the transform for the earlier display
    // profile, red would come out near 55 instead of 128.
    correction.Correct(*plain, nullptr, nullptr, 0);
    EXPECT_NEAR(plain->PixelAddress(3, 0)[0], 128, 1);
}

TEST_F(DisplayColorCorrectionTest, UnusableProfilesLeaveTheImageAsItWas)
{
    ForceSrgb(true);
    const QByteArray garbage("not an ICC profile at all, just some bytes to parse", 52);
    // A well-formed profile, but for one grey channel, so it parses and still cannot describe RGB
    // pixels.
    const QByteArray grey = SaveProfile(cmsCreateGrayProfile(cmsD50_xyY(), nullptr));
    struct Case
    {
        const char* label;
        QByteArray source;
        QByteArray display;
    };
    const Case cases[] = {
        {"garbage source", garbage, {}},
        {"grey source for RGB pixels", grey, {}},
        {"garbage display", {}, garbage},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The display profile counts only when sRGB is not forced, so forcing is switched off for
        // the case that supplies one.
        ForceSrgb(c.display.isEmpty());
        displayProfile = c.display;
        auto image = MakeImage(5, 3, Gradient);
        const std::vector<unsigned char> before = RawBytes(*image);
        correction.Correct(*image, nullptr, Data(c.source), std::uint32_t(c.source.size()));
        EXPECT_EQ(RawBytes(*image), before);
    }
}

TEST_F(DisplayColorCorrectionTest, RowPaddingStaysUntouched)
{
    ForceSrgb(true);
    const QByteArray profile = LinearRedProfile();
    // 3 pixels of 3 bytes: rows of 12 bytes, the last 3 padding.
    auto image = MakeImage(3, 4, [](int, int, int) { return 100; });
    // The offsets 12 and 9 used below depend on this row size, so the test stops here if it
    // differs.
    ASSERT_EQ(image->buffer.rowBytes, 12);
    for (int y = 0; y < 4; ++y)
    {
        std::fill_n(image->buffer.data + y * 12 + 9, 3, 0xEE);
    }
    correction.Correct(*image, nullptr, Data(profile), std::uint32_t(profile.size()));
    for (int y = 0; y < 4; ++y)
    {
        // Shows that the correction really ran: linear 100 becomes about 168 in sRGB. Without this
        // check, untouched padding would prove nothing.
        EXPECT_NE(image->buffer.data[y * 12], 100);
        for (int i = 9; i < 12; ++i)
        {
            EXPECT_EQ(image->buffer.data[y * 12 + i], 0xEE);
        }
    }
}

TEST_F(DisplayColorCorrectionTest, AnOutputBufferGetsArgbAndTheImageStaysAsItWas)
{
    ForceSrgb(true);
    const QByteArray profile = LinearRedProfile();
    auto image = MakeImage(3, 2, [](int x, int, int c) { return c == 0 ? 128 : 10 * x + c; });
    const std::vector<unsigned char> before = RawBytes(*image);
    // Exactly width times height entries with no row padding, so pixel (1, 1) sits at 1 * 3 + 1 =
    // 4.
    std::vector<quint32> out(6, 0);
    correction.Correct(*image, out.data(), Data(profile), std::uint32_t(profile.size()));
    EXPECT_EQ(RawBytes(*image), before);

    // The same picture corrected in place serves as the reference, so both kinds of output must
    // agree exactly, with no tolerance.
    auto inPlace = MakeImage(3, 2, [](int x, int, int c) { return c == 0 ? 128 : 10 * x + c; });
    correction.Correct(*inPlace, nullptr, Data(profile), std::uint32_t(profile.size()));
    for (int y = 0; y < 2; ++y)
    {
        for (int x = 0; x < 3; ++x)
        {
            const unsigned char* p = inPlace->PixelAddress(x, y);
            // Opaque alpha in the top byte, then red, green and blue, matching the channel order
            // of the image bytes.
            EXPECT_EQ(out[std::size_t(y) * 3 + x], 0xFF000000u | (quint32(p[0]) << 16) | (quint32(p[1]) << 8) | p[2]);
        }
    }
}

TEST(DisplayColorCorrection, NoX11ProfileWithoutAnX11Display)
{
    // Tests run on the offscreen platform.
    EXPECT_TRUE(DisplayColorCorrection::X11DisplayProfile().isEmpty());
}
