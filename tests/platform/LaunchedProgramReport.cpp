// A stand-in for the desktop's opener (xdg-open) in the launcher's tests: writes into the file its first
// argument names what it was started with, one line each, as signal or descriptor numbers in ascending order:
//   blocked: the signals of its signal mask
//   ignored: the signals whose disposition is "ignore"
//   descriptors: its open file descriptors
// and ends with status 0.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include <dirent.h>

namespace
{

std::string Numbers(const std::set<int>& numbers)
{
    std::string text;
    for (const int number : numbers)
    {
        text += ' ' + std::to_string(number);
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        return 2;
    }
    std::set<int> blocked;
    std::set<int> ignored;
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    for (int signal = 1; signal < NSIG; ++signal)
    {
        if (sigismember(&mask, signal) == 1)
        {
            blocked.insert(signal);
        }
        // The C library's own signals cannot be asked about; they are never ignored.
        struct sigaction action;
        if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
        {
            ignored.insert(signal);
        }
    }

    // Read before the report is opened, which takes a descriptor of its own.
    std::set<int> descriptors;
    DIR* open = opendir("/proc/self/fd");
    if (open == nullptr)
    {
        return 3;
    }
    while (const dirent* entry = readdir(open))
    {
        if (entry->d_name[0] != '.')
        {
            const int descriptor = std::atoi(entry->d_name);
            if (descriptor != dirfd(open))
            {
                descriptors.insert(descriptor);
            }
        }
    }
    closedir(open);

    FILE* report = std::fopen(argv[1], "w");
    if (report == nullptr)
    {
        return 4;
    }
    std::fprintf(report, "blocked:%s\nignored:%s\ndescriptors:%s\n", Numbers(blocked).c_str(),
                 Numbers(ignored).c_str(), Numbers(descriptors).c_str());
    return std::fclose(report) == 0 ? 0 : 5;
}
