// 500 animals at mixed distances from the camera (5 to 400 m) in a herd level the content compiler
// builds at start (a flat ground, the camera, the animals with their bodies), with a real physics
// world: each frame's main-thread update and worker update with their rays: microseconds per animal
// per frame.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "ageia/dynamics.h"
#include "core/system/core.h"
#include "core/system/format.h"
#include "core/system/timer.h"
#include "engine/render/camera.h"
#include "engine/render/prop.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/resourcemanager.h"
#include "farm/gamelogic/animals/animal.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/menus/uimain.h"
#include "tools/contentc/compiler.h"

namespace
{
constexpr int kAnimals = 500;

double Now()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The ground's top at y 0, the camera 2 m up at the origin, animal i at 5 + (i % 100) * 4 m on
// alternate sides, free to wander anywhere.
std::string HerdLevel()
{
    std::string t = "[repository]\nid = 69\n[physics]\ngravity = [0.0, -9.81, 0.0]\nsteps = 120\nmax_steps = 8\n";
    t += "[[node]]\nname = \"Ground\"\nposition = [0.0, -0.5, 0.0]\n"
         "[[body]]\nnode = \"Ground\"\ndynamic = false\n"
         "[[geometry]]\nnode = \"Ground\"\nbody = \"Ground\"\ntype = \"box\"\nsize = [1000.0, 0.5, 1000.0]\n"
         "[[node]]\nname = \"Eye\"\nposition = [0.0, 2.0, 0.0]\n[[camera]]\nnode = \"Eye\"\n";
    for (int i = 0; i < kAnimals; ++i)
    {
        const std::string n = "Animal" + std::to_string(i);
        const float distance = 5.0f + float(i % 100) * 4.0f;
        t += "[[node]]\nname = \"" + n + "\"\n" +
             __FormatTemp("position = [%g, 0.0, %g]\n", double(distance * (i & 1 ? 1.0f : -1.0f)), double(i % 7));
        t += "[[body]]\nnode = \"" + n + "\"\nmass = 20.0\n[[geometry]]\nnode = \"" + n + "\"\nbody = \"" + n +
             "\"\ntype = \"box\"\nsize = [0.3, 0.3, 0.3]\n";
        t += "[[animal]]\nnode = \"" + n + "\"\nbody = \"" + n + "\"\nspeeds = [1.0, 1.0, 1.0, 3.0, 1.0]\n"
             "walk_range = [2.0, 6.0]\nrun_range = [4.0, 8.0, 0.0]\nidle_range = [2.0, 6.0]\n";
    }
    return t;
}

// Builds and loads the level once: false when it does not.
bool LoadHerd()
{
    const std::string folder = std::filesystem::temp_directory_path().string() + "/bench_animals";
    std::filesystem::create_directories(folder);
    const std::string manifest = folder + "/herd.toml", path = folder + "/herd.data";
    FILE* f = fopen(manifest.c_str(), "wb");
    const std::string text = HerdLevel();
    if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0)
        return false;
    // The level's game logic section carries the menus' state block, as in the program.
    gMenus.Install(&__GameMenus());
    PrepareContentEngine();
    TCompileResult result;
    if (CompileManifest(manifest, path, &result) != 0)
    {
        fprintf(stderr, "the herd level does not build: %s\n", result.errors.empty() ? "" : result.errors[0].Text().c_str());
        return false;
    }
    PrepareContentEngine();
    gResourceManager->BeginManager();
    if (!gNxDynamicsManager->world)
        gNxDynamicsManager->InitializeManager();
    gNodeManager->_ForgetDeferred();
    if (gResourceManager->LoadRepository(path.c_str(), 0) != 0)
        return false;
    gNxDynamicsManager->OnClusterLoad();
    std::filesystem::remove_all(folder);
    __SetCameraDeviceSize(1280, 720);
    gCameraManager->SetRenderCamera(gCameraManager->FindCamera(TName("Eye")));
    return gGameLogicManager->aAnimalControl.count == kAnimals && gCameraManager->GetRenderCamera();
}

void BM_Animals(benchmark::State& state)
{
    static const bool loaded = LoadHerd();
    if (!loaded)
    {
        state.SkipWithError("the herd level does not load");
        return;
    }
    TAnimalControl* list[2] = {nullptr, nullptr};
    gActiveAnimals.head = &list[0];
    gActiveAnimals.tail = &list[1];
    const MArray<TGameRecord<167>>& all = gGameLogicManager->aAnimalControl;
    for (int i = 0; i < all.count; ++i)
    {
        TAnimalControl* a = reinterpret_cast<TAnimalControl*>(all.items[i]);
        a->Attribute |= kAnimalWanderAnywhere;
        a->Reset();
    }
    const float dt = 1.0f / 30.0f;
    double time = 0;
    int64_t updates = 0;
    for (auto _ : state)
    {
        const double start = Now();
        for (int i = 0; i < all.count; ++i)
            reinterpret_cast<TAnimalControl*>(all.items[i])->Update(dt);
        for (int i = 0; i < all.count; ++i)
            reinterpret_cast<TAnimalControl*>(all.items[i])->ThreadUpdate(dt);
        time += Now() - start;
        updates += all.count;
        ++gTimer->frameCounter;
        gTimer->gameTime += dt;
    }
    state.counters["us_per_animal"] = updates ? time * 1e6 / double(updates) : 0;
    state.SetItemsProcessed(updates);
    gActiveAnimals.head = gActiveAnimals.tail = nullptr;
}
BENCHMARK(BM_Animals)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
