// Terrain files: the header, the levels and the page table checked as loading a level's terrain
// checks them (a refusal is the fatal error of the load), then pages of the first and the last level
// read through the page cache and the ground queried.
#include "fuzz.h"
#include "fuzz_terrain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    TDynamicTerrain* t = FuzzTerrainRecord();
    t->_Release();
    t->_ResetRuntime();
    FuzzWriteFile("fuzz.terrain", data, size);
    t->name.Set("fuzz.terrain");
    try
    {
        if (t->Load() == 0)
        {
            const int last = t->GetLevelCount() - 1;
            t->GetPage(0, 0, 0);
            t->GetPage(t->columns - 1, t->rows - 1, 0);
            t->GetPage(0, 0, last);
            TTerrainSurface surface;
            gDynamicTerrainManager->GetHeightAt(t->SampleToWorld(0.5f, 0.5f), &surface, 0, 1, 0);
            t->GetAverageHeight(1, 1, 2);
        }
    }
    catch (const TFuzzFatal&)
    {
    }
    t->_Release();
    t->_ResetRuntime();
    FuzzResetNames();
    return 0;
}
