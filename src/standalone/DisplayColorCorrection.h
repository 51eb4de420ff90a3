#pragma once

#include "image/Image.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

// Display colour correction of the standalone preview: maps 8-bit RGB pixels from the image's colour space
// (its embedded ICC profile, else sRGB) to the display's (sRGB when the setting "Force sRGB Default Color
// Space" is on, else the profile the display source answers, else sRGB), perceptual intent. Any failure (a
// profile LittleCMS cannot read, one of another colour space, no transform) leaves the pixels unchanged.
//
// The transform of the last profile pair is kept, since the preview corrects every tile with the same pair.
// Safe to call from any thread: the cache is locked per call, and the transform keeps no per-pixel state.
class DisplayColorCorrection
{
public:
    // Answers the display's ICC profile, or nothing for sRGB. Called once per correction unless sRGB is
    // forced.
    using DisplayProfileSource = std::function<QByteArray()>;

    // With no source: the X11 root window's profile (X11DisplayProfile).
    explicit DisplayColorCorrection(DisplayProfileSource displayProfile = {});
    ~DisplayColorCorrection();

    DisplayColorCorrection(const DisplayColorCorrection&) = delete;
    DisplayColorCorrection& operator=(const DisplayColorCorrection&) = delete;

    // Corrects the colour channels of image's buffer rectangle. With out32 null, in place (other channels and
    // row padding untouched); otherwise image stays as it is and out32 receives one QImage::Format_ARGB32
    // value per pixel (alpha from the image's alpha channel, else 255), rows of width values.
    // profile/profileSize: the image's embedded ICC profile; size 0 for none.
    void Correct(Image<unsigned char>& image, quint32* out32, const unsigned char* profile,
                 std::uint32_t profileSize);

    // The ICC profile in the _ICC_PROFILE property of the X11 root window of the first screen; empty when
    // the application does not run on X11 or the property is not set. GUI thread.
    static QByteArray X11DisplayProfile();

private:
    struct Transform;

    // The transform from source (empty: sRGB) to display (empty: sRGB), from the cache or made anew; null
    // when it cannot be made.
    std::shared_ptr<Transform> TransformFor(const QByteArray& source, const QByteArray& display);

    DisplayProfileSource displayProfile;
    std::mutex cacheMutex;
    QByteArray cachedSource;
    QByteArray cachedDisplay;
    std::shared_ptr<Transform> cachedTransform;
    bool cacheValid = false;
};
