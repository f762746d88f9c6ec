#pragma once

// Scaffolding of the window layer's benchmarks: Qt offscreen, and a report of how
// each benchmark's time grows from its small argument to its large one.

#include <QApplication>
#include <QByteArray>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// The two arguments compared and the table's headings and widths.
struct RatioTable {
    const char* Title;       // heads the name column
    const char* Few;         // the small argument, as in the benchmark's name
    const char* Many;        // the large one
    const char* FewHeading;  // over the small argument's times
    const char* ManyHeading; // over the large one's
    int NameWidth;
    int ManyWidth; // of the large argument's column, its "us" included
};

// The console report, then each benchmark's time at the large argument over its
// time at the small one, flagged when over 3. With --benchmark_repetitions the
// times compared are the medians of the repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(const RatioTable& table)
        : Table(table) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            const std::string name = run.benchmark_name();
            const auto slash = name.rfind('/');
            Times[name.substr(0, slash)][name.substr(slash + 1)].push_back(
                run.GetAdjustedRealTime()); // per iteration, in the run's unit
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-*s %12s %*s %8s\n", Table.NameWidth, Table.Title, Table.FewHeading, Table.ManyWidth,
                    Table.ManyHeading, "ratio");
        for (const auto& [name, byArgument] : Times) {
            const auto few = byArgument.find(Table.Few);
            const auto many = byArgument.find(Table.Many);
            if (few == byArgument.end() || many == byArgument.end())
                continue;
            const double fewTime = Median(few->second);
            const double manyTime = Median(many->second);
            if (fewTime <= 0)
                continue;
            std::printf("%-*s %10.1fus %*.1fus %8.2f%s\n", Table.NameWidth, name.c_str(), fewTime, Table.ManyWidth - 2,
                        manyTime, manyTime / fewTime, manyTime <= 3 * fewTime ? "" : "  (over 3)");
        }
    }

private:
    static double Median(std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const std::size_t middle = values.size() / 2;
        return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }

    RatioTable Table;
    std::map<std::string, std::map<std::string, std::vector<double>>> Times;
};

// Runs the registered benchmarks in a QApplication, offscreen unless
// QT_QPA_PLATFORM says otherwise, reporting to reporter.
inline int RunUiBenchmarks(int argc, char** argv, benchmark::BenchmarkReporter& reporter) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
