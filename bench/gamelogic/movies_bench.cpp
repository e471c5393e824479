// Subtitles of a long movie: loading a SubRip file of 2,000 blocks (two text lines each) against
// plain reads of the same bytes in the same run, and the lookup of the text at a time across the
// whole movie.
//
// Counters: "MB/s" of the load and of the plain read, "per_find" the time per lookup,
// "allocations" the mallocs per lookup (the goal is none).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/system/format.h"
#include "farm/gamelogic/movies/subtitles.h"
#include "malloc_count.h"

namespace
{
constexpr int kBlocks = 2000;

const std::string& SubtitleFile()
{
    static const std::string path = [] {
        const std::string file = (std::filesystem::temp_directory_path() / "bench_movies.en.srt").string();
        std::ofstream out(file, std::ios::binary);
        char line[128];
        for (int i = 0; i < kBlocks; ++i)
        {
            const int start = i * 3000, end = start + 2500;
            FormatStringN(line, sizeof(line), "%d\r\n%02d:%02d:%02d,%03d --> %02d:%02d:%02d,%03d\r\n", i + 1,
                          start / 3600000, start / 60000 % 60, start / 1000 % 60, start % 1000, end / 3600000,
                          end / 60000 % 60, end / 1000 % 60, end % 1000);
            out << line << "The farmer drives the tractor to field " << i << ".\r\n"
                << "Then he ploughs it before the rain.\r\n\r\n";
        }
        return file;
    }();
    return path;
}

void BM_LoadSubtitles(benchmark::State& state)
{
    const std::string& path = SubtitleFile();
    const auto bytes = std::filesystem::file_size(path);
    TSubtitleList list;
    for (auto _ : state)
    {
        list.Load(path.c_str());
        benchmark::DoNotOptimize(list.entries.data());
    }
    if (list.entries.size() != size_t(kBlocks))
        state.SkipWithError("the file did not load whole");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_LoadSubtitles)->Unit(benchmark::kMillisecond);

void BM_PlainRead(benchmark::State& state)
{
    const std::string& path = SubtitleFile();
    const auto bytes = std::filesystem::file_size(path);
    std::vector<char> buffer(bytes);
    for (auto _ : state)
    {
        FILE* file = std::fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), file));
        std::fclose(file);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

void BM_FindAcrossTheMovie(benchmark::State& state)
{
    TSubtitleList list;
    list.Load(SubtitleFile().c_str());
    const float length = float(kBlocks) * 3.0f;
    float time = 0.0f;
    const uint32_t before = sMallocs.load();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(list.Find(time));
        time += 0.7f;
        if (time > length)
            time = 0.0f;
    }
    state.counters["allocations"] = double(sMallocs.load() - before) / double(state.iterations());
    state.counters["per_find"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate |
                                                                                     benchmark::Counter::kInvert);
}
BENCHMARK(BM_FindAcrossTheMovie);
}  // namespace

BENCHMARK_MAIN();
