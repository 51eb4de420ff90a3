#include "standalone/XmpMetadata.h"

#include <utility>

XmpMetadata::XmpMetadata()
{
    // Initialising is counted by the toolkit and cheap after the first time; it is never terminated.
    if (xmp_init())
    {
        xmp = xmp_new_empty();
    }
}

XmpMetadata::~XmpMetadata()
{
    if (xmp != nullptr)
    {
        xmp_free(xmp);
    }
}

XmpMetadata::XmpMetadata(XmpMetadata&& other) noexcept : xmp(std::exchange(other.xmp, nullptr)) {}

XmpMetadata& XmpMetadata::operator=(XmpMetadata&& other) noexcept
{
    if (this != &other)
    {
        if (xmp != nullptr)
        {
            xmp_free(xmp);
        }
        xmp = std::exchange(other.xmp, nullptr);
    }
    return *this;
}
