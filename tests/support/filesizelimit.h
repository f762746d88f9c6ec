#pragma once

// A full disk inside the running test: while a FileSizeLimit lives, a write
// that would make a regular file larger than the limit fails (EFBIG) instead of
// raising SIGXFSZ. Pipes and terminals are not touched, so the test's output
// goes on. Only the soft limit moves; the old one comes back at the end.

#include <csignal>
#include <sys/resource.h>

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &Old);
        rlimit limit = Old;
        limit.rlim_cur = bytes;
        Ok = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &Old);
        std::signal(SIGXFSZ, OldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // False when the limit could not be set (the test should skip).
    bool Ok = false;

private:
    rlimit Old{};
    void (*OldHandler)(int) = SIG_DFL;
};
