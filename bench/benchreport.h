#pragma once

// The console report of a core benchmark, keeping every run's times so the
// figures printed at the end are medians: with --benchmark_repetitions=N one
// slow or fast repetition does not decide them.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class MedianReporter : public benchmark::ConsoleReporter {
public:
    struct Figures {
        double Real = 0; // per iteration, in the benchmark's unit
        double Cpu = 0;
        std::map<std::string, double> Counters;
    };

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0 || run.error_occurred)
                continue;
            Sample& sample = Samples[run.benchmark_name()];
            sample.Real.push_back(run.GetAdjustedRealTime());
            sample.Cpu.push_back(run.GetAdjustedCPUTime());
            for (const auto& [name, counter] : run.counters)
                sample.Counters[name].push_back(counter.value);
        }
    }

    // The medians of the runs of one benchmark; false when it did not run.
    bool Median(const std::string& name, Figures& figures) const {
        const auto found = Samples.find(name);
        if (found == Samples.end())
            return false;
        figures.Real = MedianOf(found->second.Real);
        figures.Cpu = MedianOf(found->second.Cpu);
        for (const auto& [counter, values] : found->second.Counters)
            figures.Counters[counter] = MedianOf(values);
        return true;
    }

private:
    struct Sample {
        std::vector<double> Real;
        std::vector<double> Cpu;
        std::map<std::string, std::vector<double>> Counters;
    };

    static double MedianOf(std::vector<double> values) {
        if (values.empty())
            return 0;
        std::sort(values.begin(), values.end());
        const std::size_t middle = values.size() / 2;
        return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }

    std::map<std::string, Sample> Samples;
};

// printf into a string, for the fields of a goal line.
inline std::string Formatted(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The line tools/bench.sh gathers into its table, one per goal a benchmark measures:
// "goal | what | figure | target | met" (or EXCEEDED). No field holds a '|'.
inline void PrintGoal(const std::string& what, const std::string& figure, const std::string& target, bool met) {
    std::printf("goal | %s | %s | %s | %s\n", what.c_str(), figure.c_str(), target.c_str(), met ? "met" : "EXCEEDED");
    std::fflush(stdout);
}

// The main of a core benchmark: runs the registered benchmarks with a
// MedianReporter, then summary(reporter) prints the figures they are about.
template <typename Summary> int RunWithMedians(int argc, char** argv, Summary summary) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    summary(reporter);
    benchmark::Shutdown();
    return 0;
}
