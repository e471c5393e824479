// One minute of game time on the demo farm, played headless at 800x600 with the default detail
// settings: the game program's own entry runs the farm as its level (as the README's run command does
// without a display) in a data root of its own below /tmp. A probe manager, first in the frame's
// update list, starts a new game on the farm once the menu shows, counts the frames from the first
// one the game runs in until the game's clock has advanced 60 seconds, then asks the main loop to end. Reported: frames per second of wall time,
// the main thread's milliseconds per frame, and that time split by manager (update and render lists;
// what is left is the device's frame, its presenting and the loop itself), with each manager's
// update-worker milliseconds beside it.
//
//   bench_demofarm [SECONDS]     (game seconds to play, 60 unless given)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "directx/render/dxdevice.h"
#include "engine/system/manager.h"
#include "engine/system/resourcemanager.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/furrowdale/entry.h"
#include "program_child.h"

namespace
{
struct TManagerTimes
{
    // Taken while the program runs: the managers' names are gone once it has ended.
    std::string name;
    double update, render, worker;
};

class TDemoFarmProbe : public TManager
{
public:
    void UpdateManager(float step) override
    {
        // The intro has loaded the farm before the main loop starts, and the main menu shows over it:
        // the first frame starts a new game on it, as the new-game menu does, and the measure starts
        // with the first frame the game runs in.
        if (!newGame)
        {
            newGame = true;
            fprintf(stderr, "bench_demofarm: the farm is loaded; starting a new game on it\n");
            gGameLogicManager->NewGame(gResourceManager->GetRepositoryName().GetString());
            return;
        }
        if (frames == 0 && (gGame.state != kGameStateRunning || gGame.paused))
            return;
        const auto now = std::chrono::steady_clock::now();
        if (frames == 0)
        {
            start = now;
            before = Snapshot();
            fprintf(stderr, "bench_demofarm: the farm runs; playing %.0f game seconds\n", goalSeconds);
        }
        else
            gameSeconds += step;
        if (++frames % 50 == 0)
            fprintf(stderr, "bench_demofarm: %d frames, %.1f game seconds\n", frames, gameSeconds);
        if (gameSeconds >= goalSeconds && !done)
        {
            done = true;
            wall = std::chrono::duration<double>(now - start).count();
            after = Snapshot();
            TDxDeviceManager::RequestQuit();
        }
    }
    static std::vector<TManagerTimes> Snapshot()
    {
        std::vector<TManagerTimes> times;
        for (int i = 0; i < gManagerManager->GetManagerCount(); ++i)
        {
            TManager* m = gManagerManager->GetManager(i);
            times.push_back({m->name.GetString(), m->totalUpdateTime, m->totalRenderTime, m->totalWorkerUpdateTime});
        }
        return times;
    }

    double goalSeconds = 60.0;
    double gameSeconds = 0.0;
    double wall = 0.0;
    int frames = 0;
    bool done = false;
    bool newGame = false;
    std::chrono::steady_clock::time_point start;
    std::vector<TManagerTimes> before, after;
};

TDemoFarmProbe sProbe;
TDemoFarmProbe* gDemoFarmProbe = &sProbe;
struct TProbeRegistration
{
    TProbeRegistration() { gManagerManager->AddManager("DemoFarmProbe", "DemoFarmProbe", &gDemoFarmProbe, &sProbe); }
} sProbeRegistration;

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
        sProbe.goalSeconds = atof(argv[1]);
    // The program's settings read their environment while static objects are made: the first start
    // prepares the data root and the environment, then runs this program again in them.
    const char* prepared = getenv("ONDA_DEMOFARM_BENCH_ROOT");
    if (!prepared)
    {
        char self[4096] = {};
        if (readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0 && !realpath(argv[0], self))
        {
            fprintf(stderr, "bench_demofarm: cannot find its own program file\n");
            return 1;
        }
        const std::string root = MakeProgramDataRoot("onda-demofarm-bench");
        if (root.empty() || !InsertFirstUpdateManager(root + "/data", "DemoFarmProbe"))
        {
            fprintf(stderr, "bench_demofarm: could not prepare the data root below /tmp\n");
            return 1;
        }
        // The screen at 800x600.
        AppendDeviceScript(root + "/data", "set device.size 800 600\n");
        EnterProgramFolders(root + "/data", root);
        SetHeadlessEnvironment();
        setenv("ONDA_DEMOFARM_BENCH_ROOT", root.c_str(), 1);
        setenv("ONDA_RUN_LEVEL", "farm.data", 1);
        unsetenv("ONDA_RUN_FRAMES");
        execv(self, argv);
        fprintf(stderr, "bench_demofarm: could not run itself again: %s\n", strerror(errno));
        return 1;
    }
    const std::string root = prepared;

    const int exitCode = WinMain(nullptr, nullptr, nullptr, 0);
    const std::string log = ProgramLogPath(root);
    if (!sProbe.done || sProbe.frames < 2)
    {
        fprintf(stderr, "bench_demofarm: the farm did not play %.0f game seconds (exit code %d; log: %s)\n",
                sProbe.goalSeconds, exitCode, log.c_str());
        return 1;
    }

    const double frames = sProbe.frames - 1;
    const double frameMs = sProbe.wall * 1000.0 / frames;
    printf("Demo farm, headless 800x600, default detail: %.1f game seconds in %d frames, %.1f s of wall time\n",
           sProbe.gameSeconds, sProbe.frames - 1, sProbe.wall);
    printf("  %.2f frames per second, main thread %.2f ms per frame\n", frames / sProbe.wall, frameMs);
    std::vector<TManagerTimes> spent;
    for (size_t i = 0; i < sProbe.after.size() && i < sProbe.before.size(); ++i)
    {
        const TManagerTimes& a = sProbe.after[i];
        const TManagerTimes& b = sProbe.before[i];
        spent.push_back({a.name, (a.update - b.update) / frames, (a.render - b.render) / frames,
                         (a.worker - b.worker) / frames});
    }
    std::sort(spent.begin(), spent.end(), [](const TManagerTimes& x, const TManagerTimes& y) {
        return x.update + x.render > y.update + y.render;
    });
    printf("  %-22s %10s %10s %10s   %s\n", "manager", "update ms", "render ms", "main ms", "worker ms");
    double listed = 0.0;
    for (const TManagerTimes& t : spent)
    {
        if (t.update + t.render < 0.005 && t.worker < 0.005)
            continue;
        listed += t.update + t.render;
        printf("  %-22s %10.3f %10.3f %10.3f   %9.3f\n", t.name.c_str(), t.update, t.render,
               t.update + t.render, t.worker);
    }
    printf("  %-22s %10s %10s %10.3f\n", "device, present, loop", "", "", std::max(0.0, frameMs - listed));
    system(("rm -rf '" + root + "'").c_str());
    return exitCode;
}
