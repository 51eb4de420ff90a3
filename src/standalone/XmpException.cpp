/*
 * Puts the toolkit's code into the message and keeps it as a number.
 */
#include "standalone/XmpException.h"

#include <string>

XmpException::XmpException(int toolkitCode)
    : std::runtime_error("XMP toolkit error " + std::to_string(toolkitCode)), toolkitCode(toolkitCode)
{
}
