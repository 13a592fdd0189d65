#pragma once

// Ways for a test to make file writes fail, also when the tests run as root (for whom a
// read-only folder is no obstacle).

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

// While it lives, no file of this process can grow beyond `bytes`: a write past that fails with
// EFBIG as it would on a full disk (the signal that would end the process is ignored meanwhile).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool active = false;

private:
    rlimit saved{};
    void (*savedHandler)(int) = SIG_DFL;
};

// Root reads and writes whatever the permissions say.
inline bool runsAsRoot()
{
    return geteuid() == 0;
}
