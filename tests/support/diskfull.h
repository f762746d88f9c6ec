#pragma once

#include "core/error.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs save in a child process whose file size limit (limitBytes) stops the
// write part way, as a full disk would, so the limit cannot touch the test
// runner. The save must fail with message; then intact, when given, must hold
// for what the save left in memory.
inline void ExpectFullDiskSave(const std::function<void()>& save, const std::string& message, rlim_t limitBytes = 1000,
                               const std::function<bool()>& intact = nullptr) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{limitBytes, limitBytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            save();
        } catch (const Exception& e) {
            ::_exit(e.what() != message ? 2 : !intact || intact() ? 0 : 3);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status))
        << "1: the save reported success, 2: wrong message, 3: what it left in memory changed";
}
