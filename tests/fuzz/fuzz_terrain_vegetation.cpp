// Vegetation files: the header, the kind names and the cluster records checked as loading a
// terrain's vegetation checks them, every cluster's cells then read where the file says they are.
#include <vector>

#include "farm/dynamicterrain/terrainseams.h"
#include "fuzz.h"
#include "fuzz_terrain.h"

namespace
{
// Clusters that take a copy of their cells.
struct TCopyingVegetation : TTerrainVegetationSeam
{
    void SetClusterCount(int count) override { cells.assign(size_t(count), {}); }
    void SetCluster(int index, const TVegetationClusterInfo& info, const uint8_t* data) override
    {
        cells[size_t(index)].assign(data + info.offset, data + info.offset + size_t(info.cellCount) * kVegetationCellSize);
    }
    std::vector<std::vector<uint8_t>> cells;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    FuzzTerrainRecord();
    static TCopyingVegetation vegetation;
    gTerrainSeams.vegetation = &vegetation;
    FuzzWriteFile("fuzz.vegetation", data, size);
    gDynamicTerrainManager->LoadVegetation("fuzz.vegetation");
    vegetation.cells.clear();
    FuzzResetNames();
    return 0;
}
