// The join menu's per-frame handler over an unchanged list of 128 LAN games and over an empty list,
// and over an unchanged list of 128 Internet games (where the selected game's readiness is asked
// every frame). The handler rebuilds the rows only when the count of games changes, so a long list
// costs no more a frame than an empty one (the goal: at most 1.2 times) and a frame allocates nothing.
//
// Counters: "allocations" the mallocs of the process per frame (the goal is none).

#include <benchmark/benchmark.h>

#include <vector>

#include "malloc_count.h"
#include "ratio_reporter.h"
#include "farm/gamelogic/flowmenus/multiplayermenus.h"
#include "farm/gamelogic/flowmenus/multiplayerservices.h"
#include "farm/gamelogic/menus/menu.h"

namespace
{
// Lists of games held in memory, answered as the server browser's locked accessors would.
class TBenchBrowser : public TMultiplayerServices
{
public:
    int IsActive() override { return 0; }
    void LanSearch() override {}
    int LanCount() override { return int(lan.size()); }
    int LanEntry(int index, TServerEntry* entry) override
    {
        if (index < 0 || index >= int(lan.size()))
            return 1;
        *entry = lan[size_t(index)];
        return 0;
    }
    void RefreshServerList() override {}
    int ServerCount() override { return int(internet.size()); }
    int GetServer(int index, TServerInfo* info) override
    {
        if (index < 0 || index >= int(internet.size()))
            return 1;
        *info = internet[size_t(index)];
        return 0;
    }
    int IsServerReady(int index) override
    {
        TServerInfo info;
        return GetServer(index, &info) == 0 && info.state == TServerBrowserClient::kAnswered;
    }
    int IsOperationRunning() override { return 0; }

    std::vector<TServerEntry> lan;
    std::vector<TServerInfo> internet;
};

TServerEntry Entry(int i)
{
    TServerEntry e{};
    const char16_t name[] = u"Meadow farm of the bench";
    for (int c = 0; name[c]; ++c)
        e.name[c] = name[c];
    e.first = TNetworkAddress{0x0A000000u + uint32_t(i), 43312, 0};
    e.players = uint16_t(i % 4);
    e.maxPlayers = 4;
    e.flags = (1u << 3) | (i % 2 ? kServerFlagPassword : 0u);
    return e;
}

void RunFrames(benchmark::State& state, int games, int lanMode)
{
    static TBenchBrowser browser;
    browser.lan.clear();
    browser.internet.clear();
    for (int i = 0; i < games; ++i)
    {
        browser.lan.push_back(Entry(i));
        TServerInfo info{};
        info.state = TServerBrowserClient::kAnswered;
        info.entry = Entry(i);
        info.ping = 40 + i;
        browser.internet.push_back(info);
    }
    SetMultiplayerServices(&browser);
    TUIMultiplayerJoinMenu* menu = GetMenuPrototype<TUIMultiplayerJoinMenu>();
    menu->lanMode = uint8_t(lanMode);
    menu->joinPending = 0;
    menu->Rebuild();
    menu->OnUpdate();
    const uint32_t before = sMallocs.load();
    for (auto _ : state)
    {
        menu->OnUpdate();
        benchmark::DoNotOptimize(menu->lastCount);
    }
    state.counters["allocations"] =
        benchmark::Counter(double(sMallocs.load() - before), benchmark::Counter::kAvgIterations);
    SetMultiplayerServices(nullptr);
}

void BM_JoinFrameLan128(benchmark::State& state) { RunFrames(state, 128, 1); }
void BM_JoinFrameLanEmpty(benchmark::State& state) { RunFrames(state, 0, 1); }
void BM_JoinFrameInternet128(benchmark::State& state) { RunFrames(state, 128, 0); }
void BM_JoinFrameInternetEmpty(benchmark::State& state) { RunFrames(state, 0, 0); }
BENCHMARK(BM_JoinFrameLan128);
BENCHMARK(BM_JoinFrameLanEmpty);
BENCHMARK(BM_JoinFrameInternet128);
BENCHMARK(BM_JoinFrameInternetEmpty);
}  // namespace

int main(int argc, char** argv)
{
    TRatioReporter reporter;
    TRatioReporter::RunAll(&reporter, &argc, argv);
    reporter.PrintTimeRatio("LAN frame over 128 unchanged games: %.2fx the frame over none (goal: at most 1.2x)\n",
                            "BM_JoinFrameLan128", "BM_JoinFrameLanEmpty");
    reporter.PrintTimeRatio("Internet frame over 128 unchanged games: %.2fx the frame over none (goal: at most 1.2x)\n",
                            "BM_JoinFrameInternet128", "BM_JoinFrameInternetEmpty");
    return 0;
}
