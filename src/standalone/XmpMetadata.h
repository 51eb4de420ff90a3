#pragma once

#include <exempi/xmp.h>

// One XMP metadata object of the XMP toolkit (Exempi), owned for the lifetime of this value; move-only.
// Created empty. Get() is null only when the toolkit could not be initialised.
class XmpMetadata
{
public:
    XmpMetadata();
    ~XmpMetadata();
    XmpMetadata(XmpMetadata&& other) noexcept;
    XmpMetadata& operator=(XmpMetadata&& other) noexcept;
    XmpMetadata(const XmpMetadata&) = delete;
    XmpMetadata& operator=(const XmpMetadata&) = delete;

    XmpPtr Get() const { return xmp; }

private:
    XmpPtr xmp = nullptr;
};
