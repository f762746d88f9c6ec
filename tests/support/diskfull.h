#pragma once

#include "core/error.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

// Runs a save onto a real full file system: in a child process with a mount
// namespace of its own, a tmpfs of sizeBytes is mounted on folder (which must
// exist); fill writes what is there before the save, which must then fail with
// message and leave every file of the folder byte-identical (no temporary file
// either). Skipped where mounting is not allowed (not root, or a container).
inline void ExpectSaveOnFullTmpfs(const std::string& folder, std::size_t sizeBytes, const std::function<void()>& fill,
                                  const std::function<void()>& save, const std::string& message) {
    const auto listing = [&folder] {
        std::string all;
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (const dirent* e = ::readdir(dir)) {
                const std::string name = e->d_name;
                if (name == "." || name == "..")
                    continue;
                const std::string bytes = ReadAll(folder + "/" + name);
                all += name + ":" + std::to_string(bytes.size()) + ":" + bytes + "\n";
            }
            ::closedir(dir);
        }
        return all;
    };
    constexpr int kCannotMount = 77;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(kCannotMount);
        const std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0700";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
            ::_exit(kCannotMount);
        try {
            fill();
        } catch (...) {
            ::_exit(4);
        }
        const std::string before = listing();
        try {
            save();
        } catch (const Exception& e) {
            if (e.what() != message)
                ::_exit(2);
            ::_exit(listing() == before ? 0 : 3);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotMount)
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    EXPECT_EQ(0, WEXITSTATUS(status)) << "1: the save reported success, 2: wrong message, 3: the folder changed, "
                                         "4: the files before the save could not be written";
}
