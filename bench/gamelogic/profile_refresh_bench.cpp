// Listing a profile's saved games reads only each file's first 192 bytes: a profile of 50 saved
// games with 10 MB bodies refreshes about as fast as one of 50 with 1 KB bodies. BM_RefreshRatio
// reports both times of one round and their ratio (at most 1.2 is the goal).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "core/system/core.h"
#include "core/system/text.h"
#include "engine/system/command.h"
#include "farm/gamelogic/playerprofile.h"
#include "farm/gamelogic/savedgame.h"

namespace
{
constexpr int kSavedGames = 50;

// A storage root with the profiles "large" and "small": 50 saved games each, copies of one real
// saved game's first 192 bytes followed by bodies of the given size.
struct TBenchRoot
{
    TBenchRoot()
    {
        root = "/tmp/onda-bench-refresh-" + std::to_string(getpid());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        gFileStreamManager->SetRoot(".");
        gCommandManager->FindVariable(TName("save.directory"))->SetName(TName(root.c_str()));
        gPlayerProfileManager->Initialize(14);
        for (const char16_t* name : {u"large", u"small"})
            gPlayerProfileManager->AddProfile(new TFarmPlayerProfile(name));
        TPlayerProfile* large = gPlayerProfileManager->GetProfile(0);
        TPlayerSavedGame* saved = large->SaveGame(-1);
        const std::string first = __PathUtf8(large->GetSavedGamePath(saved->id));
        std::string header(192, '\0');
        std::ifstream(first, std::ios::binary).read(header.data(), 192);
        std::filesystem::remove(first);
        const int64_t id = saved->id;
        for (int p = 0; p < 2; ++p)
        {
            TPlayerProfile* profile = gPlayerProfileManager->GetProfile(p);
            std::string uid(8, '\0');
            memcpy(uid.data(), &profile->uid, 8);
            header.replace(8, 8, uid);
            for (int i = 0; i < kSavedGames; ++i)
            {
                const std::string file = __PathUtf8(profile->GetSavedGamePath(id - i * 10000000ll));
                std::ofstream out(file, std::ios::binary);
                out.write(header.data(), 192);
                std::string body(p == 0 ? 10 << 20 : 1024, '\x5a');
                out.write(body.data(), std::streamsize(body.size()));
            }
        }
    }
    ~TBenchRoot() { std::filesystem::remove_all(root); }
    std::string root;
};

TBenchRoot& Root()
{
    static TBenchRoot root;
    return root;
}

double RefreshSeconds(int profileIndex)
{
    TPlayerProfile* profile = gPlayerProfileManager->GetProfile(profileIndex);
    const auto start = std::chrono::steady_clock::now();
    profile->RefreshSavedGames();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (profile->GetSavedGameCount() != kSavedGames)
        return -1.0;
    return seconds;
}

void BM_RefreshSavedGames(benchmark::State& state)
{
    Root();
    const int profile = int(state.range(0));
    for (auto _ : state)
        if (RefreshSeconds(profile) < 0)
            state.SkipWithError("saved games missing");
    state.SetLabel(profile == 0 ? "50 x 10 MB bodies" : "50 x 1 KB bodies");
}
BENCHMARK(BM_RefreshSavedGames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RefreshRatio(benchmark::State& state)
{
    Root();
    double large = 0, small = 0;
    for (auto _ : state)
    {
        large += RefreshSeconds(0);
        small += RefreshSeconds(1);
    }
    state.counters["large_ms"] = 1000.0 * large / double(state.iterations());
    state.counters["small_ms"] = 1000.0 * small / double(state.iterations());
    state.counters["ratio"] = small > 0 ? large / small : 0.0;
}
BENCHMARK(BM_RefreshRatio)->Unit(benchmark::kMillisecond)->Iterations(10);
}  // namespace
BENCHMARK_MAIN();
