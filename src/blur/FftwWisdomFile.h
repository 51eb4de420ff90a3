#pragma once

#include <cstddef>
#include <string>

// The file that keeps FFTW's measured plans (its wisdom text) for later processes, in the folder kFolder of
// the user's cache. Each folder from the cache root down must be the user's own: a real folder, not a link,
// owned by this user, that neither group nor others may write to, so that nobody else can put a file, a link
// or a FIFO in it, nor a link in its place (as anybody can where the cache root is a folder open to all).
// Neither call follows a link below the root, and both use POSIX calls alone: the measuring thread writes the
// file and may still run while the process exits, after Qt and static objects are gone. Thread-safe.
class FftwWisdomFile
{
public:
    // The file's folder below the cache root, and its name there.
    static constexpr const char* kFolder = "Vorlund/Halvo 2";
    static constexpr const char* kName = "fftw3f-wisdom";
    // A larger file is not ours; the wisdom of the block sizes of many renders is a few kilobytes.
    static constexpr std::size_t kLimit = std::size_t(1) << 20;

    // The text of the file below the cache root (an absolute path, native bytes), or empty: no such
    // folder, one that is not private, the file not a regular one of this user (a link, a FIFO, a
    // device...) or longer than kLimit. Never blocks on what lies at the name.
    static std::string Read(const std::string& root);

    // Puts text in the file's place: makes the missing folders of the root and below it, each open to its
    // owner alone, writes a new file beside the name and renames it over the name, so that a failure leaves
    // the old file and a link at the name is replaced, not followed. Removes what such writes left behind
    // long ago (a process ended in the middle). False when a folder below the root is not private or a call
    // fails.
    static bool Write(const std::string& root, const std::string& text);
};
