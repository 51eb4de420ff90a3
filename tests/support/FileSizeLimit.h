#pragma once

#include <csignal>
#include <sys/resource.h>

namespace halvo_test
{

// Writes beyond this many bytes fail with EFBIG while the object lives, root included. The SIGXFSZ that
// crossing the limit raises, which would end the process, is ignored meanwhile. Both are restored on
// destruction.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        if (::getrlimit(RLIMIT_FSIZE, &previous) != 0)
        {
            return;
        }
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        applied = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        restore = true;
    }
    ~FileSizeLimit()
    {
        if (restore)
        {
            ::setrlimit(RLIMIT_FSIZE, &previous);
            std::signal(SIGXFSZ, previousHandler);
        }
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Whether the limit is in force.
    bool Applied() const { return applied; }

private:
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
    bool applied = false;
    bool restore = false;
};

} // namespace halvo_test
