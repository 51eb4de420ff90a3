#pragma once

#include <cstdint>
#include <vector>

namespace halvo
{

// A camera maker's note (Exif tag 37500) moved to another place in its file. Most makers store the note as a
// tag directory, after a signature of their own or none, with the longer values behind it inside the block.
// Some (Canon, Panasonic, Sony among them) count those values' offsets from the start of the TIFF data, which
// in a TIFF file is its first byte; the others count from the note itself, or carry a TIFF header of their
// own, and stay valid wherever the block goes.
class MakerNote
{
public:
    // Prepares note, which stood at byte from of its file, to stand at byte to. When it is a tag directory
    // whose values all lie inside the block when counted from the file's start, and not when counted from the
    // note's own start, every such offset grows by to - from, and so does the copy of the note's own offset
    // that Canon keeps in its last 8 bytes. Any other note, and one whose offsets would no longer fit in 32
    // bits, is left as it is. The directory is looked for in bigEndian order first (the file's), then in the
    // other. True when the note was changed.
    static bool Relocate(std::vector<unsigned char>& note, std::uint64_t from, std::uint64_t to,
                         bool bigEndian);
};

} // namespace halvo
