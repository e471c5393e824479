// The terrain benchmarks' world: a terrain made by the terrain's own creation in a scratch folder with
// every page loaded, and the thread's processor clock.
#pragma once

#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include "core/system/core.h"
#include "engine/system/manager.h"
#include "farm/dynamicterrain/terrainmanager.h"

namespace benchterrain
{
// A square terrain of the given side in metres and samples per metre, its heights from the function
// (and its samples' other values from the paint function, when given).
inline TDynamicTerrain* MakeTerrain(float side, int samplesPerMetre, float (*heights)(void*, int, int),
                                    TTerrainPaintFunction paint = nullptr)
{
    char folder[] = "/tmp/onda-terrain-bench-XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0)
        abort();
    gFileStreamManager->SetRoot(".");
    gManagerManager->lockState = kManagerInitialized;
    TDynamicTerrain* terrain = gDynamicTerrainManager->terrains.Add();
    terrain->name.Set("bench.terrain");
    TBoundingBox box;
    box.Set(TVector(0, 0, 0, 1), TVector(side, 100, side, 1));
    if (terrain->CreateTerrainFile(TMatrix::cIdentity, box, samplesPerMetre, heights, nullptr, paint, nullptr) != 0 ||
        terrain->Load() != 0)
        abort();
    for (int i = 0; i < terrain->GetPageCount(); ++i)
        terrain->GetPageEntry(i)->Load(terrain);
    return terrain;
}

// This thread's processor time in seconds (the machine may be shared: waiting does not count).
inline double Now()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
}  // namespace benchterrain
