#pragma once

#include "core/workers/host.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>

// A host that times every synchronized call: the window is frozen for as long as
// one runs.
class StallHost : public InlineHost {
public:
    void Synchronize(const std::function<void()>& call) override {
        InlineHost::Synchronize([&] {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = ThreadCpuMs();
            call();
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            Longest = std::max(Longest, took.count());
            LongestCpu = std::max(LongestCpu, ThreadCpuMs() - cpuStart);
            ++Calls;
        });
    }
    double Longest = 0;    // wall clock
    double LongestCpu = 0; // the calling thread's CPU time: what the work costs without the neighbours
    int Calls = 0;

private:
    static double ThreadCpuMs() {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    }
};
