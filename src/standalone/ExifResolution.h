#pragma once

#include <cstddef>

namespace halvo
{

// XResolution, YResolution and ResolutionUnit of IFD0 in the data of a JPEG Exif segment (length bytes from
// "Exif\0\0" on), in dots per inch. The segment is all the data there is: every offset is checked against
// it. False, with x and y unchanged, when the segment is no Exif block, lacks either value, names another
// unit, or points past its end.
bool ReadExifResolution(const unsigned char* segment, std::size_t length, double& x, double& y);

} // namespace halvo
