#pragma once
// A console reporter that keeps the real time per iteration of every benchmark it reports, so that
// a benchmark program can print ratios between benchmarks of the same run once they have run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class TRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                seconds[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] =
                    run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    // The time of the benchmark of that name: the function's, with "/" and the arguments when it has
    // some ("BM_Draw/size:4"); the median of repetitions. 0 when it did not run.
    double TimeOf(const std::string& name) const
    {
        const auto found = seconds.find(name);
        return found == seconds.end() ? 0.0 : found->second;
    }

    // Prints the throughput of the measured benchmark as a multiple of the baseline's (the baseline's
    // time over the measured one's) with its goal; nothing when either did not run.
    void PrintThroughputRatio(const char* what, const char* measured, const char* baseline, const char* baselineWhat,
                              double goal) const
    {
        const double m = TimeOf(measured), b = TimeOf(baseline);
        if (m > 0 && b > 0)
            printf("%s: %.2fx the throughput of %s (goal: at least %gx)\n", what, b / m, baselineWhat, goal);
    }

    // Prints the measured benchmark's time as a multiple of the baseline's through the format (one
    // %.2f); nothing when either did not run.
    void PrintTimeRatio(const char* format, const char* measured, const char* baseline) const
    {
        const double m = TimeOf(measured), b = TimeOf(baseline);
        if (m > 0 && b > 0)
            printf(format, m / b);
    }

    // Runs the benchmarks the command line selects through this reporter.
    static void RunAll(TRatioReporter* reporter, int* argc, char** argv)
    {
        benchmark::Initialize(argc, argv);
        benchmark::RunSpecifiedBenchmarks(reporter);
    }

private:
    std::map<std::string, double> seconds;
};

// Prints one figure of a program that measures itself beside its goal, with whether the goal is met
// and, under an emulator, that the figure is an emulated one. The figure is printed through the format
// (one %.Nf or %g).
inline void PrintFigureAgainstGoal(const char* what, const char* format, double figure, const char* goal, bool met,
                                   bool emulated)
{
    char value[64];
    snprintf(value, sizeof(value), format, figure);
    printf("  %-44s %14s   goal: %-32s %s%s\n", what, value, goal, met ? "met" : "MISSED",
           emulated ? " (emulated)" : "");
}
