// Vegetation files: the header, the kind names and the cluster records checked as loading a
// terrain's vegetation checks them, every cluster's cells then read where the file says they are.
#include "farm/dynamicterrain/terrainmanager.h"
#include "fuzz.h"
#include "fuzz_terrain.h"
#include "ogame/vegetation/vegetation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    FuzzTerrainRecord();
    FuzzWriteFile("fuzz.vegetation", data, size);
    gDynamicTerrainManager->LoadVegetation("fuzz.vegetation");
    // The vegetation manager's clusters took their cells in place: every byte is read.
    volatile uint8_t sum = 0;
    for (int i = 0; i < TDynamicTerrainManager::GetVegetationClusterCount(); ++i)
    {
        TVector bounds[4];
        const uint8_t* cells = nullptr;
        uint32_t count = 0;
        TDynamicTerrainManager::GetVegetationCluster(i, bounds, &cells, &count);
        for (size_t b = 0; cells && b < size_t(count) * kVegetationCellSize; ++b)
            sum = uint8_t(sum + cells[b]);
    }
    gVegetationManager->OnClusterClear();
    FuzzResetNames();
    return 0;
}
