/*
 * Runs 8-bit RGB samples through a LittleCMS transform, in place or into 32-bit output. Correct
 * expresses both colour spaces as byte arrays, where an empty array stands for sRGB, hands the
 * pair to TransformFor and applies what it gets back. The cache fields are read and written under
 * cacheMutex, but pixels are converted after it is released; the shared pointer keeps a transform
 * alive if another thread replaces the cached one meanwhile.
 */
#include "standalone/DisplayColorCorrection.h"

#include "image/SettingsKeys.h"

#include <QGuiApplication>
#include <QSettings>

#include <lcms2.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

namespace
{

// RAII owners of LittleCMS handles.
struct ProfileCloser
{
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;

// A profile LittleCMS cannot parse gives a null handle, which TransformFor tests before it builds
// a transform.
ProfileHandle OpenProfile(const QByteArray& bytes)
{
    if (bytes.isEmpty())
    {
        return ProfileHandle(cmsCreate_sRGBProfile());
    }
    return ProfileHandle(cmsOpenProfileFromMem(bytes.constData(), cmsUInt32Number(bytes.size())));
}

struct XcbFree
{
    // xcb allocates replies with malloc and leaves them to the caller, so they need free, not
    // delete.
    void operator()(void* reply) const { std::free(reply); }
};

} // namespace

// Owns one LittleCMS transform. Copying is deleted because two owners would delete the same handle
// twice.
struct DisplayColorCorrection::Transform
{
    explicit Transform(cmsHTRANSFORM handle) : handle(handle) {}
    ~Transform() { cmsDeleteTransform(handle); }
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    cmsHTRANSFORM handle;
};

// An empty function is replaced here, so Correct can call the member without testing it. The test
// reads the parameter, which hides the member of the same name.
DisplayColorCorrection::DisplayColorCorrection(DisplayProfileSource displayProfile)
    : displayProfile(displayProfile ? std::move(displayProfile) : DisplayProfileSource(X11DisplayProfile))
{
}

DisplayColorCorrection::~DisplayColorCorrection() = default;

std::shared_ptr<DisplayColorCorrection::Transform> DisplayColorCorrection::TransformFor(const QByteArray& source,
                                                                                        const QByteArray& display)
{
    // Held while a transform is built as well, so threads that arrive together with a new pair
    // wait for one build instead of repeating it.
    const std::lock_guard<std::mutex> lock(cacheMutex);
    // Two empty arrays are a real key (sRGB to sRGB) and also the initial field values; without
    // cacheValid the first such call would return the unset null transform.
    if (cacheValid && cachedSource == source && cachedDisplay == display)
    {
        return cachedTransform;
    }
    std::shared_ptr<Transform> transform;
    // Both profiles close when this function returns; a finished LittleCMS transform no longer
    // needs them.
    const ProfileHandle sourceProfile = OpenProfile(source);
    const ProfileHandle displayProfileHandle = OpenProfile(display);
    if (sourceProfile && displayProfileHandle)
    {
        // No one-pixel cache inside the transform: it is shared by every thread that corrects a tile.
        if (cmsHTRANSFORM handle =
                cmsCreateTransform(sourceProfile.get(), TYPE_RGB_8, displayProfileHandle.get(), TYPE_RGB_8,
                                   INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_NOCACHE))
        {
            transform = std::make_shared<Transform>(handle);
        }
    }
    // A pair that cannot be transformed is remembered too, so a broken profile is not parsed for every tile.
    cachedSource = source;
    cachedDisplay = display;
    cachedTransform = transform;
    cacheValid = true;
    return transform;
}

void DisplayColorCorrection::Correct(Image<unsigned char>& image, quint32* out32, const unsigned char* profile,
                                     std::uint32_t profileSize)
{
    const VlRect rect = image.Rect();
    // The loops below handle exactly three colour samples per pixel. This return and the one for a
    // missing transform write nothing to out32 either.
    if (rect.IsEmpty() || image.format.colorChannels != 3)
    {
        return;
    }
    // Read anew on each call, so a changed setting applies from the next correction on.
    const bool forceSrgb = QSettings().value(QLatin1String(ForceSrgbDefaultColorSpaceKey), false).toBool();
    const QByteArray display = forceSrgb ? QByteArray() : displayProfile();
    // This constructor copies the bytes, so the cached key does not depend on the caller's memory.
    const QByteArray source = profileSize > 0 && profile != nullptr
                                  ? QByteArray(reinterpret_cast<const char*>(profile), qsizetype(profileSize))
                                  : QByteArray();
    const std::shared_ptr<Transform> transform = TransformFor(source, display);
    if (!transform)
    {
        return;
    }

    const int width = rect.Width();
    const int height = rect.Height();
    const int step = image.pixelStep;
    const int first = image.format.FirstColorIndex();
    // A step of 3 leaves no room for a sample besides the colours, so LittleCMS can walk the rows
    // itself.
    if (out32 == nullptr && step == 3)
    {
        // Packed RGB rows: in place, row padding skipped by the stride.
        cmsDoTransformLineStride(transform->handle, image.buffer.data, image.buffer.data, cmsUInt32Number(width),
                                 cmsUInt32Number(height), cmsUInt32Number(image.buffer.rowBytes),
                                 cmsUInt32Number(image.buffer.rowBytes), 0, 0);
        return;
    }

    // Other layouts go through one packed row: gather the colour samples, transform, scatter them back.
    std::vector<unsigned char> row(std::size_t(width) * 3);
    // -1 marks an image without alpha, since 0 is a valid index.
    const int alpha = image.format.hasAlpha ? image.format.AlphaIndex() : -1;
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        unsigned char* pixel = image.PixelAddress(rect.left, y);
        for (int x = 0; x < width; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                // With step 4 and first 1, the pixel at x = 2 is read from offsets 9 to 11 and
                // stored in row at 6 to 8.
                row[std::size_t(x) * 3 + c] = pixel[std::ptrdiff_t(x) * step + first + c];
            }
        }
        cmsDoTransform(transform->handle, row.data(), row.data(), cmsUInt32Number(width));
        if (out32 == nullptr)
        {
            for (int x = 0; x < width; ++x)
            {
                for (int c = 0; c < 3; ++c)
                {
                    // Writes back the three colour samples alone, which keeps alpha and other
                    // channels as they were.
                    pixel[std::ptrdiff_t(x) * step + first + c] = row[std::size_t(x) * 3 + c];
                }
            }
            continue;
        }
        // Output rows start at 0 and have no padding: with rect.top 10 and width 100, row y = 12
        // starts at element 200.
        quint32* out = out32 + std::ptrdiff_t(y - rect.top) * width;
        for (int x = 0; x < width; ++x)
        {
            const quint32 a = alpha >= 0 ? pixel[std::ptrdiff_t(x) * step + alpha] : 255u;
            const unsigned char* rgb = &row[std::size_t(x) * 3];
            // Alpha 255 with samples 1, 2, 3 gives 0xFF010203. The operands are unsigned 32-bit
            // values, so a high alpha does not shift into a sign bit.
            out[x] = (a << 24) | (quint32(rgb[0]) << 16) | (quint32(rgb[1]) << 8) | quint32(rgb[2]);
        }
    }
}

// Asks the server twice, first for the atom of the property name and then for the property. Each
// step that fails returns an empty array, which Correct takes as sRGB.
QByteArray DisplayColorCorrection::X11DisplayProfile()
{
    const auto* application = qGuiApp;
    if (application == nullptr)
    {
        return {};
    }
    const auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr)
    {
        return {};
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen == nullptr)
    {
        return {};
    }
    static const char name[] = "_ICC_PROFILE";
    // The argument 1 asks for an existing atom only: if the name is unknown, the server answers
    // XCB_ATOM_NONE instead of creating it. The length leaves out the terminating zero.
    const std::unique_ptr<xcb_intern_atom_reply_t, XcbFree> atom(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, sizeof(name) - 1, name), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE)
    {
        return {};
    }
    // Up to 64 MiB, far beyond any display profile; the length is counted in 32-bit units.
    const std::unique_ptr<xcb_get_property_reply_t, XcbFree> property(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, screen->root, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 16u << 20),
        nullptr));
    // A property that is not set answers with format 0, so this test rejects it along with data
    // that is not in bytes.
    if (!property || property->format != 8)
    {
        return {};
    }
    const int length = xcb_get_property_value_length(property.get());
    // The value lies inside the reply, so it is copied before the reply is freed.
    return QByteArray(static_cast<const char*>(xcb_get_property_value(property.get())), length);
}
