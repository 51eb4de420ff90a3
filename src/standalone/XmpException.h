#pragma once

#include <stdexcept>

// An error that the XMP toolkit raised while reading or writing a file's packet (a malformed packet, a
// failed update). It is not an ImageIOException: callers report it as an unexpected failure of that file.
class XmpException : public std::runtime_error
{
public:
    explicit XmpException(int toolkitCode);

    // The toolkit's error code (XMPErr_*).
    int toolkitCode;
};
