// One minute of game time on the demo farm, played headless at 800x600 with the default detail
// settings: the game program's own entry runs the farm as its level (as the README's run command does
// without a display) in a data root of its own below /tmp. A probe manager, first in the frame's
// update list, starts a new game on the farm once the menu shows, counts the frames from the first
// one the game runs in until the game's clock has advanced 60 seconds, then asks the main loop to end.
// Reported: frames per second of wall time, the main thread's milliseconds per frame, and that time
// split by manager (update and render lists; what is left is the device's frame, its presenting and
// the loop itself), with each manager's update-worker milliseconds beside it. Then, per frame: the
// device's draws, GL calls, triangles, texture and program binds and redundant GL calls, the main
// thread's time by render pass (the probe also stands between the render list's entries and names
// the pass the following ones draw; the deferred renderer lends its shadow and light steps to their
// own passes), and the goals, each measured in this run:
// - meshes drawn more than once a frame take at most one draw per 48 of their objects;
// - no GL call sets a value GL already has;
// - the shadow pass and the post effects each take at most half the scene pass;
// - the game logic's own updates (player, machines, fields, economy, network) take at most 5% of the
//   frame, and allocate nothing after the first 100 frames (every malloc and engine allocation while
//   they update: the probe also stands before and after each of them in the update list), printed
//   split by the manager that made them.
//
//   bench_demofarm [SECONDS]     (game seconds to play, 60 unless given)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "directx/render/dxdevice.h"
#include "directx/render/dxmesh.h"
#include "emulation.h"
#include "engine/render/rendermanager.h"
#include "malloc_count.h"
#include "ratio_reporter.h"
#include "core/system/memory.h"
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

// The values of the probe's entries: in the update list, the frame's own entry and the windows around
// each game-logic manager; in the render list, the first pass plus kRenderPass....
enum : int32_t
{
    kProbeFrame = 0,
    kProbeLogicBegins = 1,
    kProbeLogicEnds = 2,
    kProbeRenderPass = 10,
};

// The managers whose updates are the game logic's own frame.
const std::set<std::string> kGameLogicManagers = {"Network", "MultiPlayer", "MultiPlayerGame", "Steam",
                                                   "Vehicle2", "Vehicle", "DynamicTerrain", "Crop",
                                                   "TradeLogic", "GameLogic", "Tutorial"};

// The pass each entry of the frame's render list draws for.
int PassOfRenderEntry(const std::string& manager, int value)
{
    if (manager == "Effects" || manager == "LensFlare")
        return kRenderPassPostEffects;
    if (manager == "Particle" || manager == "DynamicWeather")
        return kRenderPassParticles;
    if ((manager == "GameLogic" && value != 0) || manager == "Tutorial" || manager == "UX" || manager == "UI" ||
        manager == "DynamicTerrainEditor" || manager == "Debug" || manager == "Vehicle" || manager == "Console" ||
        manager == "Input")
        return kRenderPassInterface;
    if (manager == "Render" && value == 1)
        return kRenderPassOther;
    return kRenderPassScene;
}

const char* const kPassNames[kRenderPassCount] = {"other (frame end, update, present)", "shadow maps", "scene",
                                                  "lights", "post effects", "particles", "UI"};

// Places the probe in the game's frame of the data root's system script: between the render list's
// entries where the pass changes, and around each game-logic manager of the update list.
bool PlaceProbeEntries(const std::string& data)
{
    const std::string path = data + "/system/system.ocom";
    std::string text;
    {
        std::ifstream in(path);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string renderFirst = "manager.render.add Render 0\n", renderLast = "manager.render.add Render 1\n";
    const size_t renderStart = text.find(renderFirst);
    const size_t renderEnd = text.find(renderLast, renderStart);
    const std::string updateAnchor = "manager.system.activate \"Normal\"\n\nmanager.update.add Input\n";
    const size_t updateStart = text.find(updateAnchor, renderEnd);
    if (renderStart == std::string::npos || renderEnd == std::string::npos || updateStart == std::string::npos)
        return false;
    std::string out = text.substr(0, renderStart);
    std::istringstream renderLines(text.substr(renderStart, renderEnd + renderLast.size() - renderStart));
    int pass = -1;
    for (std::string line; std::getline(renderLines, line);)
    {
        std::istringstream words(line.substr(std::string("manager.render.add ").size()));
        std::string manager;
        int value = 0;
        words >> manager >> value;
        const int p = PassOfRenderEntry(manager, value);
        if (p != pass)
            out += "manager.render.add DemoFarmProbe " + std::to_string(kProbeRenderPass + p) + "\n";
        pass = p;
        out += line + "\n";
    }
    out += text.substr(renderEnd + renderLast.size(), updateStart - renderEnd - renderLast.size());
    std::istringstream rest(text.substr(updateStart));
    bool inList = true;
    int lineNumber = 0;
    for (std::string line; std::getline(rest, line); ++lineNumber)
    {
        const std::string prefix = "manager.update.add ";
        if (lineNumber > 1 && line.rfind(prefix, 0) != 0)
            inList = false;
        const bool logic = inList && line.rfind(prefix, 0) == 0 &&
                           kGameLogicManagers.count(line.substr(prefix.size(), line.find(' ', prefix.size()) -
                                                                                   prefix.size())) != 0;
        if (logic)
            out += prefix + "DemoFarmProbe " + std::to_string(kProbeLogicBegins) + "\n";
        out += line + "\n";
        if (logic)
            out += prefix + "DemoFarmProbe " + std::to_string(kProbeLogicEnds) + "\n";
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << out;
    return true;
}

// The device's counters this benchmark reports.
struct TDeviceCounts
{
    double draws, glCalls, triangles, textureBinds, programBinds, redundant;
};

TDeviceCounts DeviceCounts()
{
    gfx::Device* device = gDxDeviceManager ? gDxDeviceManager->GetDevice() : nullptr;
    if (!device)
        return {};
    const gfx::Stats& s = device->stats();
    return {double(s.draws), double(s.glCalls), double(s.primitives), double(s.textureChanges),
            double(s.programChanges), double(s.glRedundantCalls)};
}

uint64_t Allocations()
{
    return uint64_t(sMallocs.load(std::memory_order_relaxed)) +
           uint64_t(uint32_t(gMemoryAllocCount.load(std::memory_order_relaxed)));
}

// Objects and device draws of one mesh data, over the frames measured.
struct TMeshDraws
{
    std::string name;
    uint64_t objects = 0, draws = 0;
    uint64_t fewest = 0;  // the draws one per 48 objects would take, frame by frame
};

class TDemoFarmProbe : public TManager
{
public:
    // Every entry runs once a frame, whatever the frame's length: a manager of a fixed rate would run
    // several times in a long frame (counting the frame, and the allocations of the manager before an
    // end entry, as often).
    TDemoFarmProbe()
    {
        rateClass = 0;
        updateFlags &= ~kUpdateSkipZeroStep;
    }

    void RenderManager() override
    {
        if (gRenderManager && currentValue >= kProbeRenderPass)
            gRenderManager->SetRenderPass(currentValue - kProbeRenderPass);
    }

    void UpdateManager(float step) override
    {
        if (currentValue == kProbeLogicBegins)
        {
            FindLogicManagers();
            for (int i = 0; i < logicCount; ++i)
                logicUpdates[i] = logic[i] ? logic[i]->updateCount : 0;
            logicStart = Allocations();
            return;
        }
        if (currentValue == kProbeLogicEnds)
        {
            const uint64_t made = Allocations() - logicStart;
            // The first frame measured is frame 1: after the first 100 frames means from frame 101 on.
            if (frames > 100 && !done)
            {
                logicAllocations += made;
                // The manager that updated in between (its update count moved) made them.
                int which = kLogicManagerRoom;
                for (int i = 0; i < logicCount; ++i)
                    if (logic[i] && logic[i]->updateCount != logicUpdates[i])
                        which = i;
                logicAllocationsBy[which] += made;
            }
            return;
        }
        TallyFrame();
        // The intro has loaded the farm before the main loop starts, and the main menu shows over it:
        // the first frame starts a new game on it, as the new-game menu does, and the measure starts
        // with the first frame the game runs in.
        if (!newGame)
        {
            newGame = true;
            fprintf(stderr, "bench_demofarm: the farm is loaded; starting a new game on it\n");
            // The level is the loaded repository that is neither shared nor the engine's own (the
            // resource manager's first repository is the engine's: a new game on it is an empty level).
            gGameLogicManager->NewGame(__GetLoadedLevel().GetString());
            return;
        }
        if (frames == 0 && (gGame.state != kGameStateRunning || gGame.paused))
            return;
        const auto now = std::chrono::steady_clock::now();
        if (frames == 0)
        {
            start = now;
            before = Snapshot();
            beforeDevice = DeviceCounts();
            for (int p = 0; p < kRenderPassCount; ++p)
                beforePasses[p] = gRenderManager->GetRenderPassSeconds(p);
            if (gDxMeshManager)
            {
                gDxMeshManager->tally.Clear();
                gDxMeshManager->tally.counting = true;
            }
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
            afterDevice = DeviceCounts();
            for (int p = 0; p < kRenderPassCount; ++p)
                afterPasses[p] = gRenderManager->GetRenderPassSeconds(p);
            if (gDxMeshManager)
                gDxMeshManager->tally.counting = false;
            logicFrames = frames > 101 ? frames - 101 : 0;
            TDxDeviceManager::RequestQuit();
        }
    }
    // The game-logic managers, in the order of their names (once, before the first window).
    void FindLogicManagers()
    {
        if (logicCount)
            return;
        for (const std::string& name : kGameLogicManagers)
        {
            if (logicCount == kLogicManagerRoom)
                break;
            logicNames[logicCount] = name;
            logic[logicCount++] = gManagerManager->FindManager(TName(name.c_str()));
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

    // Adds the mesh drawing of the frame that has ended to the run's, and starts the next frame's.
    void TallyFrame()
    {
        if (!gDxMeshManager || !gDxMeshManager->tally.counting)
            return;
        TMeshDrawTally& tally = gDxMeshManager->tally;
        for (const TMeshDrawTally::TEntry& e : tally.entries)
        {
            if (!e.data)
                continue;
            TMeshDraws& m = meshes[e.data];
            if (m.name.empty())
                m.name = e.data->GetName().GetString();
            // Drawn more than once in the frame: a repeated mesh.
            if (e.objects > 1)
            {
                m.objects += e.objects;
                m.draws += e.draws;
                m.fewest += (e.objects + 47) / 48;
            }
        }
        unlistedMeshes += tally.unlisted;
        tally.Clear();
        // The render pipeline's steps of the frame that has ended.
        for (int i = 0; i < gRenderManager->stepCount; ++i)
            stepSeconds[gRenderManager->steps[i].step] += gRenderManager->steps[i].seconds;
    }

    double goalSeconds = 60.0;
    double gameSeconds = 0.0;
    double wall = 0.0;
    int frames = 0;
    bool done = false;
    bool newGame = false;
    std::chrono::steady_clock::time_point start;
    std::vector<TManagerTimes> before, after;
    TDeviceCounts beforeDevice{}, afterDevice{};
    double beforePasses[kRenderPassCount] = {}, afterPasses[kRenderPassCount] = {};
    uint64_t logicStart = 0, logicAllocations = 0;
    // The game-logic managers and, for each, its update count at the window's start and the
    // allocations of its windows after the first 100 frames (the last slot: no manager updated).
    static constexpr int kLogicManagerRoom = 16;
    TManager* logic[kLogicManagerRoom] = {};
    std::string logicNames[kLogicManagerRoom];
    int32_t logicUpdates[kLogicManagerRoom] = {};
    uint64_t logicAllocationsBy[kLogicManagerRoom + 1] = {};
    int logicCount = 0;
    int logicFrames = 0;
    std::map<const TMeshData*, TMeshDraws> meshes;
    uint64_t unlistedMeshes = 0;
    std::map<std::string, double> stepSeconds;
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
        if (root.empty() || !PlaceProbeEntries(root + "/data") || !InsertFirstUpdateManager(root + "/data", "DemoFarmProbe"))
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

    const TDeviceCounts& a = sProbe.afterDevice;
    const TDeviceCounts& b = sProbe.beforeDevice;
    printf("Per frame: %.1f draw calls, %.1f GL calls, %.0f triangles, %.1f texture binds, %.1f program binds, %.1f "
           "redundant GL calls\n",
           (a.draws - b.draws) / frames, (a.glCalls - b.glCalls) / frames, (a.triangles - b.triangles) / frames,
           (a.textureBinds - b.textureBinds) / frames, (a.programBinds - b.programBinds) / frames,
           (a.redundant - b.redundant) / frames);
    double passMs[kRenderPassCount];
    printf("Main thread by pass, of a %.2f ms frame:\n", frameMs);
    for (int p = 0; p < kRenderPassCount; ++p)
    {
        passMs[p] = (sProbe.afterPasses[p] - sProbe.beforePasses[p]) * 1000.0 / frames;
        printf("  %-36s %9.3f ms  %5.1f%%\n", kPassNames[p], passMs[p], 100.0 * passMs[p] / frameMs);
    }

    std::vector<std::pair<double, std::string>> steps;
    for (const auto& [name, seconds] : sProbe.stepSeconds)
        steps.emplace_back(seconds * 1000.0 / frames, name);
    std::sort(steps.rbegin(), steps.rend());
    printf("Render pipeline steps (time since the step before), the longest:\n");
    for (size_t i = 0; i < steps.size() && i < 16; ++i)
        printf("  %-44s %9.3f ms\n", steps[i].second.c_str(), steps[i].first);

    uint64_t repeatedObjects = 0, repeatedDraws = 0, fewestDraws = 0;
    std::vector<TMeshDraws> repeated;
    for (const auto& [data, m] : sProbe.meshes)
        if (m.objects > 0)
        {
            repeatedObjects += m.objects;
            repeatedDraws += m.draws;
            fewestDraws += m.fewest;
            repeated.push_back(m);
        }
    std::sort(repeated.begin(), repeated.end(),
              [](const TMeshDraws& x, const TMeshDraws& y) { return x.draws > y.draws; });
    printf("Repeated meshes (drawn more than once in a frame): %.1f objects and %.1f draws per frame%s\n",
           double(repeatedObjects) / frames, double(repeatedDraws) / frames,
           sProbe.unlistedMeshes ? " (some mesh data were not tallied: the table was full)" : "");
    for (size_t i = 0; i < repeated.size() && i < 8; ++i)
        printf("  %-40s %9.1f objects %8.1f draws per frame\n", repeated[i].name.c_str(),
               double(repeated[i].objects) / frames, double(repeated[i].draws) / frames);

    double logicMs = 0.0;
    for (const TManagerTimes& t : spent)
        if (kGameLogicManagers.count(t.name))
            logicMs += t.update;

    const bool emulated = RunningEmulated();
    printf("Goals (measured in this run):\n");
    // One draw per 48 objects: a mesh drawn 3 times in a frame meets it with one draw, not with three.
    const double overFewest = fewestDraws ? double(repeatedDraws) / double(fewestDraws) : 0.0;
    PrintFigureAgainstGoal("repeated meshes: draws / one per 48 objects", "%.2fx", overFewest, "at most 1x",
                           repeatedDraws <= fewestDraws, emulated);
    const double redundant = (a.redundant - b.redundant) / frames;
    PrintFigureAgainstGoal("redundant GL state changes per frame", "%.1f", redundant, "0", redundant == 0.0,
                           emulated);
    const double scene = passMs[kRenderPassScene];
    const double shadowShare = scene > 0 ? passMs[kRenderPassShadows] / scene : 0.0;
    const double postShare = scene > 0 ? passMs[kRenderPassPostEffects] / scene : 0.0;
    PrintFigureAgainstGoal("shadow pass / scene pass", "%.2fx", shadowShare, "at most 0.5x", shadowShare <= 0.5,
                           emulated);
    PrintFigureAgainstGoal("post-effect chain / scene pass", "%.2fx", postShare, "at most 0.5x", postShare <= 0.5,
                           emulated);
    const double logicShare = logicMs / frameMs;
    PrintFigureAgainstGoal("game logic / frame", "%.1f%%", 100.0 * logicShare, "at most 5%", logicShare <= 0.05,
                           emulated);
    if (sProbe.logicFrames > 0)
    {
        const double perFrame = double(sProbe.logicAllocations) / sProbe.logicFrames;
        PrintFigureAgainstGoal("game logic allocations per frame after 100", "%.2f", perFrame, "0",
                               sProbe.logicAllocations == 0, emulated);
        for (int i = 0; i <= TDemoFarmProbe::kLogicManagerRoom; ++i)
            if (sProbe.logicAllocationsBy[i])
                printf("    %-42s %14.2f\n",
                       i < sProbe.logicCount ? sProbe.logicNames[i].c_str() : "(no manager updated)",
                       double(sProbe.logicAllocationsBy[i]) / sProbe.logicFrames);
    }
    else
        printf("  %-44s %14s   (the run had no frame after the first 100)\n",
               "game logic allocations per frame after 100", "-");
    // ONDA_DEMOFARM_BENCH_KEEP keeps the data root (and the program's log) for a look afterwards.
    if (getenv("ONDA_DEMOFARM_BENCH_KEEP"))
        printf("The data root is kept: %s\n", root.c_str());
    else
        system(("rm -rf '" + root + "'").c_str());
    return exitCode;
}
