#pragma once

#include "support/tempdir.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// What a finished command-line run left: its exit status (-1 when it did not
// exit normally) and everything it wrote.
struct CliResult {
    int Code = -1;
    std::string Out;
    std::string Err;
};

inline std::ostream& operator<<(std::ostream& os, const CliResult& r) {
    return os << "status " << r.Code << "\n--- stdout\n" << r.Out << "--- stderr\n" << r.Err;
}

// Starts program with args and input as its stdin (a file in dir, so not a
// terminal); env is set in the child only. Returns its process id; FinishCli
// waits for it.
inline pid_t StartCli(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                      const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& env = {}) {
    const std::string in = dir.File("stdin"), out = dir.File("stdout"), err = dir.File("stderr");
    WriteAll(in, input);
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int i = ::open(in.c_str(), O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (i < 0 || o < 0 || e < 0 || ::dup2(i, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0)
            ::_exit(127);
        for (const auto& [name, value] : env)
            ::setenv(name.c_str(), value.c_str(), 1);
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    return pid;
}

// Waits for a run StartCli began (in dir) and takes what it left; Code is -1
// when it did not exit normally (a signal ended it).
inline CliResult FinishCli(pid_t pid, const TempDir& dir) {
    CliResult result;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.Code = WEXITSTATUS(status);
    result.Out = ReadAll(dir.File("stdout"));
    result.Err = ReadAll(dir.File("stderr"));
    return result;
}

// Runs program as StartCli does and waits for it to end.
inline CliResult RunCli(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                        const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& env = {}) {
    return FinishCli(StartCli(program, args, input, dir, env), dir);
}
