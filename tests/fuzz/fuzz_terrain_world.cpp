/*
 * Keeps one terrain record in the manager and loads the base terrain into it again when its pages
 * or file are gone.
 */
#include "fuzz.h"
#include "fuzz_terrain.h"

TDynamicTerrain* FuzzTerrainRecord()
{
    FuzzOpenFiles();
    TDynamicTerrainManager* m = gDynamicTerrainManager;
    if (m->terrains.GetCount() == 0)
        m->terrains.Add();
    TDynamicTerrain* t = m->terrains[0];
    return t;
}

TDynamicTerrain* FuzzBaseTerrain()
{
    TDynamicTerrain* t = FuzzTerrainRecord();
    if (t->GetPageCount() == 0 || !t->terrainFile)
    {
        // The record is shared, so another terrain's state is cleared before the load.
        t->_Release();
        t->_ResetRuntime();
        if (FuzzWriteBaseTerrain("base.terrain") != 0)
            abort();
        t->name.Set("base.terrain");
        if (t->Load() != 0)
            abort();
    }
    return t;
}
